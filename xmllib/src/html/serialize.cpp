// HTML output: the HTML standard's "Serializing HTML fragments" applied to
// a whole document, written in a character encoding with the Encoding
// standard's encoders (iconv for names outside the standard), so that the
// bytes read back as the same document or are not written at all.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string_view>

#include <xmllib/html.h>
#include <xmllib/tree.h>

#include "core/boundary.h"
#include "core/error.h"
#include "core/iconv.h"
#include "core/memory.h"
#include "core/utf8.h"
#include "html/codecs.h"
#include "html/encoding.h"
#include "html/entities.h"

namespace xmllib::html {
namespace {

using Output = mem::String<mem::Kind::Html>;

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kMathMLNamespace = "http://www.w3.org/1998/Math/MathML";
constexpr std::string_view kHtmlNamespace = "http://www.w3.org/1999/xhtml";

bool isHtmlElement(const xmlNode *node) {
    return node->type == XML_ELEMENT_NODE && (!node->ns || !node->ns->href || node->ns->href == kHtmlNamespace);
}

bool nameIs(const xmlNode *node, std::initializer_list<std::string_view> names) {
    std::string_view name = node->name ? node->name : "";
    for (std::string_view n : names)
        if (name == n) return true;
    return false;
}

// Elements serialized with no content and no end tag.
bool isVoidElement(const xmlNode *node) {
    return isHtmlElement(node) &&
           nameIs(node, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
                         "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Text inside these is written as it is (scripting is disabled, so
// noscript is not among them).
bool isRawTextParent(const xmlNode *node) {
    return node && isHtmlElement(node) &&
           nameIs(node, {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"});
}

// Where a piece of output stands, for the writer: text that may hold
// character references, or text that must be written as it is.
enum class Place : std::uint8_t {
    Text,            // a text node's data (escapable)
    AttributeValue,  // escapable
    RawText,         // the text of a raw text element
    Comment,
    ElementName,
    AttributeName,
    Doctype,
    Other,  // processing instructions, entity references
};

bool escapable(Place p) { return p == Place::Text || p == Place::AttributeValue; }

// A piece of the UTF-8 serialization that holds characters other than
// printable ASCII: the writer checks each of them against the encoding.
struct Span {
    std::size_t begin, end;
    Place place;
    const xmlNode *node;  // the element (or comment, doctype) it belongs to
};
using Spans = mem::Vector<Span, mem::Kind::Html>;

// Whether `text` holds a byte that is not printable ASCII or the white
// space a document may hold as it is.
bool needsCheck(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r')) return true;
    return false;
}

// What to write for a <meta> when the output names its encoding: the
// charset attribute, or the charset= in a content-type's content, takes the
// encoding's name.
struct EncodingDeclaration {
    std::string_view name;  // empty: leave metas as they are
};

// "Serializing HTML fragments" over a whole document, into UTF-8. With
// `spans`, every piece that holds other characters than printable ASCII is
// recorded with its place, for the writer.
class Serializer {
public:
    Serializer(Output &out, Spans *spans, const EncodingDeclaration &declaration)
        : out_(out), spans_(spans), declaration_(declaration) {}

    void document(const xmlDoc *doc) {
        children(reinterpret_cast<const xmlNode *>(doc));
        out_.push_back('\n');
    }

private:
    Output &out_;
    Spans *spans_;
    const EncodingDeclaration &declaration_;

    // Appends `text` as it is, recording it when it needs checking.
    void append(std::string_view text, Place place, const xmlNode *node) {
        if (spans_ && needsCheck(text)) {
            std::size_t begin = out_.size();
            out_.append(text);
            spans_->push_back({begin, out_.size(), place, node});
            return;
        }
        out_.append(text);
    }

    // "Escaping a string": & and no-break space always; < and > in text, "
    // in attribute values. A carriage return is written as a reference too:
    // a parser reads a raw one as a line feed, so the tree would not survive
    // a round trip.
    void escape(std::string_view text, Place place, const xmlNode *node) {
        const bool attributeMode = place == Place::AttributeValue;
        std::size_t begin = out_.size();
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const char *replacement = nullptr;
            std::size_t length = 1;
            if (c == '&') {
                replacement = "&amp;";
            } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
                replacement = "&nbsp;";
                length = 2;
            } else if (c == '\r') {
                replacement = "&#13;";
            } else if (attributeMode && c == '"') {
                replacement = "&quot;";
            } else if (!attributeMode && c == '<') {
                replacement = "&lt;";
            } else if (!attributeMode && c == '>') {
                replacement = "&gt;";
            }
            if (!replacement) continue;
            out_.append(text.substr(start, i - start));
            out_.append(replacement);
            i += length - 1;
            start = i + 1;
        }
        out_.append(text.substr(start));
        if (spans_ && needsCheck(std::string_view(out_).substr(begin)))
            spans_->push_back({begin, out_.size(), place, node});
    }

    // The tag name: the local name for HTML, SVG and MathML elements, else
    // the qualified name.
    void tagName(const xmlNode *node) {
        std::string_view href = node->ns && node->ns->href ? node->ns->href : "";
        if (!href.empty() && href != kHtmlNamespace && href != kSvgNamespace && href != kMathMLNamespace &&
            node->ns->prefix) {
            append(node->ns->prefix, Place::ElementName, node);
            out_.push_back(':');
        }
        append(node->name ? node->name : "", Place::ElementName, node);
    }

    void attributes(const xmlNode *element) {
        const bool meta = !declaration_.name.empty() && isHtmlElement(element) && nameIs(element, {"meta"});
        for (const xmlAttr *attr = element->properties; attr; attr = attr->next) {
            out_.push_back(' ');
            // The attribute's serialized name: prefixed for xml, xmlns and
            // xlink attributes, else the local name.
            if (attr->ns && attr->ns->prefix) {
                append(attr->ns->prefix, Place::AttributeName, element);
                out_.push_back(':');
            }
            std::string_view name = attr->name ? attr->name : "";
            append(name, Place::AttributeName, element);
            out_.append("=\"");
            std::string_view value = attr->content ? attr->content : "";
            if (meta && !attr->ns && name == "charset") {
                escape(declaration_.name, Place::AttributeValue, element);
            } else if (meta && !attr->ns && name == "content" && !extractEncodingFromMeta(value).empty()) {
                escape("text/html; charset=", Place::AttributeValue, element);
                escape(declaration_.name, Place::AttributeValue, element);
            } else {
                escape(value, Place::AttributeValue, element);
            }
            out_.push_back('"');
        }
    }

    // Whether `head` already declares the encoding in a <meta>.
    static bool declaresEncoding(const xmlNode *head) {
        for (const xmlNode *child = head->children; child; child = child->next) {
            if (!isHtmlElement(child) || !nameIs(child, {"meta"})) continue;
            for (const xmlAttr *attr = child->properties; attr; attr = attr->next) {
                std::string_view name = attr->name ? attr->name : "";
                std::string_view value = attr->content ? attr->content : "";
                if (!attr->ns &&
                    (name == "charset" || (name == "content" && !extractEncodingFromMeta(value).empty())))
                    return true;
            }
        }
        return false;
    }

    // A doctype identifier, quoted with what it does not hold.
    void identifier(const char *id, const xmlNode *node) {
        std::string_view v = id;
        char quote = v.find('"') == std::string_view::npos ? '"' : '\'';
        out_.push_back(' ');
        out_.push_back(quote);
        append(v, Place::Doctype, node);
        out_.push_back(quote);
    }

    void endTag(const xmlNode *node) {
        out_.append("</");
        tagName(node);
        out_.push_back('>');
    }

    // The serialization of every child of `top`, without recursion.
    void children(const xmlNode *top) {
        const xmlNode *node = top->children;
        while (node) {
            bool descend = false;
            switch (node->type) {
            case XML_ELEMENT_NODE:
                out_.push_back('<');
                tagName(node);
                attributes(node);
                out_.push_back('>');
                if (!declaration_.name.empty() && isHtmlElement(node) && nameIs(node, {"head"}) &&
                    !declaresEncoding(node)) {
                    out_.append("<meta charset=\"");
                    escape(declaration_.name, Place::AttributeValue, node);
                    out_.append("\">");
                }
                descend = !isVoidElement(node);
                // A parser drops a line feed right after <pre>, <textarea> or
                // <listing>: one that belongs to the text needs another before
                // it.
                if (descend && isHtmlElement(node) && nameIs(node, {"pre", "textarea", "listing"}) &&
                    node->children && node->children->type == XML_TEXT_NODE && node->children->content &&
                    node->children->content[0] == '\n')
                    out_.push_back('\n');
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (isRawTextParent(node->parent))
                    append(node->content ? node->content : "", Place::RawText, node->parent);
                else
                    escape(node->content ? node->content : "", Place::Text, node->parent);
                break;
            case XML_COMMENT_NODE:
                out_.append("<!--");
                append(node->content ? node->content : "", Place::Comment, node);
                out_.append("-->");
                break;
            case XML_PI_NODE:
                out_.append("<?");
                append(node->name ? node->name : "", Place::Other, node);
                out_.push_back(' ');
                append(node->content ? node->content : "", Place::Other, node);
                out_.push_back('>');
                break;
            case XML_DTD_NODE: {
                // The identifiers are kept (the standard's serializer drops
                // them): they chose the document's quirks mode, which decides
                // how the rest of it parses.
                const xmlDtd *dtd = reinterpret_cast<const xmlDtd *>(node);
                out_.append("<!DOCTYPE ");
                append(node->name ? node->name : "", Place::Doctype, node);
                if (dtd->ExternalID) {
                    out_.append(" PUBLIC");
                    identifier(dtd->ExternalID, node);
                    if (dtd->SystemID) identifier(dtd->SystemID, node);
                } else if (dtd->SystemID) {
                    out_.append(" SYSTEM");
                    identifier(dtd->SystemID, node);
                }
                out_.push_back('>');
                break;
            }
            case XML_DOCUMENT_FRAG_NODE:
                // A template's contents.
                descend = true;
                break;
            case XML_ENTITY_REF_NODE:
                out_.push_back('&');
                append(node->name ? node->name : "", Place::Other, node);
                out_.push_back(';');
                break;
            default:
                break;
            }
            if (descend && node->children) {
                node = node->children;
                continue;
            }
            // Close every element that this step leaves.
            if (descend && node->type == XML_ELEMENT_NODE) endTag(node);
            while (node != top && !node->next) {
                node = node->parent;
                if (node == top || !node) return;
                if (node->type == XML_ELEMENT_NODE) endTag(node);
            }
            node = node->next;
        }
    }
};

// ---------------------------------------------------------------------------
// Characters to bytes

// One character encoder of the writer: the standard's, or iconv's for the
// names outside it.
class CharEncoder {
public:
    virtual ~CharEncoder() = default;
    // Whether printable ASCII may be copied as it is.
    virtual bool asciiCompatible() const = 0;
    // Appends the bytes of `cp` (its UTF-8 form is `utf8`, `n` bytes) and
    // returns true when they read back as `cp`; else appends nothing and
    // returns false.
    virtual bool encode(std::uint32_t cp, const char *utf8, std::size_t n, Output &out) = 0;
    // The bytes that end the output (a stateful encoding's return to its
    // initial state).
    virtual void finish(Output &out) = 0;
};

class StandardEncoder final : public CharEncoder {
public:
    explicit StandardEncoder(const Encoding &e) : encoding_(e), encoder_(e) {}
    bool asciiCompatible() const override { return encoding_.asciiCompatible(); }
    bool encode(std::uint32_t cp, const char *, std::size_t, Output &out) override {
        // Whether the character reads back as itself, remembered for the
        // Basic Multilingual Plane.
        bool exact;
        if (cp < kCached) {
            if (exact_.empty()) exact_.resize(kCached, 0);
            if (exact_[cp] == 0) exact_[cp] = encodesExactly(encoding_, cp) ? 1 : 2;
            exact = exact_[cp] == 1;
        } else {
            exact = encodesExactly(encoding_, cp);
        }
        return exact && encoder_.encode(cp, out);
    }
    void finish(Output &out) override { encoder_.finish(out); }

private:
    static constexpr std::uint32_t kCached = 0x10000;
    const Encoding &encoding_;
    Encoder encoder_;
    mem::Vector<std::uint8_t, mem::Kind::Html> exact_;
};

// Converts with iconv, character by character: a character that the
// encoding cannot hold, or that it would not give back as itself when
// decoded (iconv maps some characters to look-alikes), is refused.
class IconvEncoder final : public CharEncoder {
public:
    explicit IconvEncoder(const char *encoding) : forward_(encoding, "UTF-8"), backward_("UTF-8", encoding) {}

    bool ok() const { return forward_.ok() && backward_.ok(); }
    bool asciiCompatible() const override { return false; }

    bool encode(std::uint32_t cp, const char *utf8, std::size_t n, Output &out) override {
        Encoded local;
        Encoded &e = cp < kCached ? cache()[cp] : local;
        if (e.state == 0) {
            char encoded[16], decoded[16];
            std::size_t len = run(forward_, utf8, n, encoded, sizeof encoded);
            std::size_t back =
                len == SIZE_MAX ? SIZE_MAX : run(backward_, encoded, len, decoded, sizeof decoded);
            if (len == SIZE_MAX || len > sizeof e.bytes || back != n || std::memcmp(decoded, utf8, n) != 0) {
                e.state = 2;
            } else {
                e.state = 1;
                e.length = static_cast<std::uint8_t>(len);
                std::memcpy(e.bytes, encoded, len);
            }
        }
        if (e.state != 1) return false;
        out.append(e.bytes, e.length);
        return true;
    }

    void finish(Output &out) override {
        // The shift state of a stateful encoding returns to the initial one.
        char buffer[16];
        char *o = buffer;
        std::size_t oLeft = sizeof buffer;
        forward_.finish(o, oLeft);
        out.append(buffer, sizeof buffer - oLeft);
    }

private:
    static constexpr unsigned kCached = 0x10000;

    // The encoded bytes of one character, remembered per code point.
    struct Encoded {
        std::uint8_t state = 0;  // 0: not known yet, 1: exact, 2: refused
        std::uint8_t length = 0;
        char bytes[14];
    };

    mem::Vector<Encoded, mem::Kind::Html> &cache() {
        if (cache_.empty()) cache_.resize(kCached);
        return cache_;
    }

    static std::size_t run(core::IconvConverter &cd, const char *in, std::size_t n, char *out, std::size_t room) {
        char *op = out;
        std::size_t il = n, ol = room;
        cd.reset();
        if (cd.convert(in, il, op, ol) == static_cast<std::size_t>(-1) || il != 0) return SIZE_MAX;
        cd.finish(op, ol);
        return room - ol;
    }

    core::IconvConverter forward_;
    core::IconvConverter backward_;
    mem::Vector<Encoded, mem::Kind::Html> cache_;
};

// What a refused character stood in, for the message.
void describe(char *buf, std::size_t size, const Span &span) {
    const char *name = span.node && span.node->name ? span.node->name : "";
    switch (span.place) {
    case Place::Text: std::snprintf(buf, size, "in the text of <%s>", name); break;
    case Place::AttributeValue: std::snprintf(buf, size, "in an attribute value of <%s>", name); break;
    case Place::RawText: std::snprintf(buf, size, "in <%s>", name); break;
    case Place::Comment: std::snprintf(buf, size, "in a comment"); break;
    case Place::ElementName: std::snprintf(buf, size, "in the element name <%s>", name); break;
    case Place::AttributeName: std::snprintf(buf, size, "in an attribute name of <%s>", name); break;
    case Place::Doctype: std::snprintf(buf, size, "in the doctype"); break;
    case Place::Other: std::snprintf(buf, size, "in <?%s?>", name); break;
    }
}

// Writes the UTF-8 serialization `text` with `encoder`: markup outside the
// spans is printable ASCII; in a span each character is written as the
// encoder's bytes when they read back as it, else as a numeric character
// reference where references are read (text, attribute values) and the
// reference reads back as the character. Anything else makes the document
// unwritable in the encoding: returns false after a message naming the
// character and where it stands.
bool encodeText(const char *caller, std::string_view encodingName, const Output &text, const Spans &spans,
                CharEncoder &encoder, Output &bytes) {
    const auto *base = reinterpret_cast<const unsigned char *>(text.data());
    auto plain = [&](std::size_t from, std::size_t to) {
        if (encoder.asciiCompatible()) {
            bytes.append(text.data() + from, to - from);
            return;
        }
        for (std::size_t i = from; i < to;) {
            utf8::Decoded d = utf8::decode(base + i, to - i);
            std::size_t n = d.length > 0 ? static_cast<std::size_t>(d.length) : 1;
            if (d.length <= 0 || !encoder.encode(d.codePoint, text.data() + i, n, bytes))
                bytes.append(text.data() + i, n);
            i += n;
        }
    };
    std::size_t at = 0;
    for (const Span &span : spans) {
        plain(at, span.begin);
        for (std::size_t i = span.begin; i < span.end;) {
            utf8::Decoded d = utf8::decode(base + i, span.end - i);
            if (d.length <= 0) {
                // Not UTF-8 (a tree built by hand): the byte goes as it is.
                bytes.push_back(text[i]);
                ++i;
                continue;
            }
            std::size_t n = static_cast<std::size_t>(d.length);
            std::uint32_t cp = d.codePoint;
            if (cp < 0x7F && cp >= 0x20 && encoder.asciiCompatible()) {
                bytes.push_back(static_cast<char>(cp));
            } else if (!encoder.encode(cp, text.data() + i, n, bytes)) {
                // A numeric reference reads back as the character unless the
                // parser replaces it (C1 controls read as windows-1252).
                bool referenceHolds = escapable(span.place) && cp != 0 && numericReplacement(cp) == 0;
                if (!referenceHolds) {
                    char where[160];
                    describe(where, sizeof where, span);
                    mem::String<mem::Kind::Html> name(encodingName);
                    genericError("%s: U+%04X %s cannot be written in %s\n", caller, static_cast<unsigned>(cp),
                                 where, name.c_str());
                    return false;
                }
                char reference[16];
                int len = std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(cp));
                if (encoder.asciiCompatible()) {
                    bytes.append(reference, static_cast<std::size_t>(len));
                } else {
                    for (int k = 0; k < len; ++k)
                        encoder.encode(static_cast<unsigned char>(reference[k]), reference + k, 1, bytes);
                }
            }
            i += n;
        }
        at = span.end;
    }
    plain(at, text.size());
    encoder.finish(bytes);
    return true;
}

// The encoding that our own reader finds for `bytes` when no caller names
// one: the byte order mark, the prescan, else windows-1252.
std::string_view sniffedEncoding(const Output &bytes) {
    std::size_t bomLength = 0;
    std::string_view bom = sniffByteOrderMark(bytes, &bomLength);
    if (!bom.empty()) return bom;
    std::string_view found = prescanForEncoding(std::string_view(bytes).substr(0, 1024));
    return found.empty() ? "windows-1252" : found;
}

// Serializes `doc` and writes it with `encoder` into `bytes`; UTF-16 output
// begins with a byte order mark. False when the document cannot be written
// (after a message). Throws std::bad_alloc.
bool render(const char *caller, const xmlDoc *doc, std::string_view encodingName, CharEncoder &encoder,
            const EncodingDeclaration &declaration, bool byteOrderMark, Output &bytes) {
    Output text;
    Spans spans;
    if (byteOrderMark) text.append("\xEF\xBB\xBF");
    Serializer(text, &spans, declaration).document(doc);
    bytes.clear();
    return encodeText(caller, encodingName, text, spans, encoder, bytes);
}

bool isUtf16(const Encoding &e) { return e.kind == EncodingKind::Utf16BE || e.kind == EncodingKind::Utf16LE; }

int write(const char *name, const Output &bytes) {
    std::FILE *f = std::strcmp(name, "-") == 0 ? stdout : std::fopen(name, "wb");
    if (!f) {
        genericError("htmlSaveFileEnc: cannot open %s for writing\n", name);
        return -1;
    }
    std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
    bool ok = n == bytes.size();
    if (f == stdout)
        ok = std::fflush(f) == 0 && ok;
    else
        ok = std::fclose(f) == 0 && ok;
    return ok ? static_cast<int>(n) : -1;
}

// What the output entries say when they fail at the boundary.
auto reportFailure(const char *caller) {
    return [caller](core::Failure failure) noexcept {
        genericError("%s: %s\n", caller, failure == core::Failure::OutOfMemory ? "out of memory" : "internal error");
    };
}

// htmlDocDump. Throws std::bad_alloc.
int dump(FILE *f, const xmlDoc *doc) {
    Output bytes;
    const Encoding *source = doc->encoding ? findEncoding(doc->encoding) : nullptr;
    if (!source || outputEncoding(*source).kind == EncodingKind::Utf8) {
        // UTF-8 (or a tree that was not parsed, with no encoding of its
        // own): the serialization is the output.
        Serializer(bytes, nullptr, {}).document(doc);
    }
    if (source) {
        // The document is written in the encoding it was decoded from, so
        // that its own <meta> stays true. When our reader would not find
        // that encoding in the output (it came from the caller, a byte order
        // mark or an XML declaration), a byte order mark says it for UTF-8
        // and UTF-16, a <meta charset> for the others.
        const Encoding &target = outputEncoding(*source);
        const bool bom = isUtf16(target);
        if (target.kind != EncodingKind::Utf8) {
            StandardEncoder encoder(target);
            if (!render("htmlDocDump", doc, target.name, encoder, {}, bom, bytes)) return -1;
        }
        if (!bom && sniffedEncoding(bytes) != target.name) {
            if (target.kind == EncodingKind::Utf8) {
                bytes.insert(0, "\xEF\xBB\xBF");
            } else {
                StandardEncoder encoder(target);
                if (!render("htmlDocDump", doc, target.name, encoder, {target.name}, false, bytes)) return -1;
            }
        }
    }
    std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
    return n == bytes.size() ? static_cast<int>(n) : -1;
}

// htmlSaveFileEnc. Throws std::bad_alloc.
int saveFile(const char *filename, const xmlDoc *doc, const char *encoding) {
    // A label of the Encoding standard gives its canonical name, which is
    // what the document then declares, and the standard's encoder; other
    // names go to iconv as given.
    Output bytes;
    std::string_view canonical = encodingForLabel(encoding);
    if (!canonical.empty()) {
        const Encoding &target = outputEncoding(*findEncoding(canonical));
        StandardEncoder encoder(target);
        if (!render("htmlSaveFileEnc", doc, target.name, encoder, {target.name}, isUtf16(target), bytes))
            return -1;
        return write(filename, bytes);
    }
    IconvEncoder encoder(encoding);
    if (!encoder.ok()) {
        genericError("htmlSaveFileEnc: unknown encoding %s\n", encoding);
        return -1;
    }
    if (!render("htmlSaveFileEnc", doc, encoding, encoder, {encoding}, false, bytes)) return -1;
    return write(filename, bytes);
}

}  // namespace
}  // namespace xmllib::html

using namespace xmllib;

extern "C" {

int htmlDocDump(FILE *f, xmlDocPtr doc) {
    if (!f || !doc) return -1;
    return core::boundary(-1, [&] { return html::dump(f, doc); }, html::reportFailure("htmlDocDump"));
}

int htmlSaveFileEnc(const char *filename, xmlDocPtr doc, const char *encoding) {
    if (!filename || !doc) return -1;
    return core::boundary(
        -1, [&] { return html::saveFile(filename, doc, encoding ? encoding : "UTF-8"); },
        html::reportFailure("htmlSaveFileEnc"));
}

}  // extern "C"
