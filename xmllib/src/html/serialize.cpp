// HTML output: the HTML standard's "Serializing HTML fragments" applied to
// a whole document, and its conversion to another character encoding.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string_view>

#include <xmllib/html.h>
#include <xmllib/tree.h>

#include "core/error.h"
#include "core/memory.h"
#include "html/encoding.h"
#include "html/utf8.h"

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

// "Escaping a string": & and no-break space always; < and > in text, " in
// attribute values. A carriage return is written as a reference too: a
// parser reads a raw one as a line feed, so the tree would not survive a
// round trip.
void escape(Output &out, std::string_view text, bool attributeMode) {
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
        out.append(text.substr(start, i - start));
        out.append(replacement);
        i += length - 1;
        start = i + 1;
    }
    out.append(text.substr(start));
}

// The tag name: the local name for HTML, SVG and MathML elements, else the
// qualified name.
void appendTagName(Output &out, const xmlNode *node) {
    std::string_view href = node->ns && node->ns->href ? node->ns->href : "";
    if (!href.empty() && href != kHtmlNamespace && href != kSvgNamespace && href != kMathMLNamespace &&
        node->ns->prefix) {
        out.append(node->ns->prefix);
        out.push_back(':');
    }
    out.append(node->name ? node->name : "");
}

// What to write for a <meta> when the output names its encoding: the
// charset attribute, or the charset= in a content-type's content, takes the
// encoding's name.
struct EncodingDeclaration {
    std::string_view name;  // empty: leave metas as they are
};

void appendAttributes(Output &out, const xmlNode *element, const EncodingDeclaration &declaration) {
    const bool meta = !declaration.name.empty() && isHtmlElement(element) && nameIs(element, {"meta"});
    for (const xmlAttr *attr = element->properties; attr; attr = attr->next) {
        out.push_back(' ');
        // The attribute's serialized name: prefixed for xml, xmlns and
        // xlink attributes, else the local name.
        if (attr->ns && attr->ns->prefix) {
            out.append(attr->ns->prefix);
            out.push_back(':');
        }
        std::string_view name = attr->name ? attr->name : "";
        out.append(name);
        out.append("=\"");
        std::string_view value = attr->content ? attr->content : "";
        if (meta && !attr->ns && name == "charset") {
            escape(out, declaration.name, true);
        } else if (meta && !attr->ns && name == "content" && !extractEncodingFromMeta(value).empty()) {
            escape(out, "text/html; charset=", true);
            escape(out, declaration.name, true);
        } else {
            escape(out, value, true);
        }
        out.push_back('"');
    }
}

// Whether `head` already declares the encoding in a <meta>.
bool declaresEncoding(const xmlNode *head) {
    for (const xmlNode *child = head->children; child; child = child->next) {
        if (!isHtmlElement(child) || !nameIs(child, {"meta"})) continue;
        for (const xmlAttr *attr = child->properties; attr; attr = attr->next) {
            std::string_view name = attr->name ? attr->name : "";
            std::string_view value = attr->content ? attr->content : "";
            if (!attr->ns && (name == "charset" || (name == "content" && !extractEncodingFromMeta(value).empty())))
                return true;
        }
    }
    return false;
}

// The serialization of every child of `top`, without recursion.
void serializeChildren(Output &out, const xmlNode *top, const EncodingDeclaration &declaration) {
    const xmlNode *node = top->children;
    while (node) {
        bool descend = false;
        switch (node->type) {
        case XML_ELEMENT_NODE:
            out.push_back('<');
            appendTagName(out, node);
            appendAttributes(out, node, declaration);
            out.push_back('>');
            if (!declaration.name.empty() && isHtmlElement(node) && nameIs(node, {"head"}) &&
                !declaresEncoding(node)) {
                out.append("<meta charset=\"");
                escape(out, declaration.name, true);
                out.append("\">");
            }
            descend = !isVoidElement(node);
            // A parser drops a line feed right after <pre>, <textarea> or
            // <listing>: one that belongs to the text needs another before it.
            if (descend && isHtmlElement(node) && nameIs(node, {"pre", "textarea", "listing"}) && node->children &&
                node->children->type == XML_TEXT_NODE && node->children->content &&
                node->children->content[0] == '\n')
                out.push_back('\n');
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (isRawTextParent(node->parent))
                out.append(node->content ? node->content : "");
            else
                escape(out, node->content ? node->content : "", false);
            break;
        case XML_COMMENT_NODE:
            out.append("<!--");
            out.append(node->content ? node->content : "");
            out.append("-->");
            break;
        case XML_PI_NODE:
            out.append("<?");
            out.append(node->name ? node->name : "");
            out.push_back(' ');
            out.append(node->content ? node->content : "");
            out.push_back('>');
            break;
        case XML_DTD_NODE:
            out.append("<!DOCTYPE ");
            out.append(node->name ? node->name : "");
            out.push_back('>');
            break;
        case XML_DOCUMENT_FRAG_NODE:
            // A template's contents.
            descend = true;
            break;
        case XML_ENTITY_REF_NODE:
            out.push_back('&');
            out.append(node->name ? node->name : "");
            out.push_back(';');
            break;
        default:
            break;
        }
        if (descend && node->children) {
            node = node->children;
            continue;
        }
        // Close every element that this step leaves.
        if (descend && node->type == XML_ELEMENT_NODE) {
            out.append("</");
            appendTagName(out, node);
            out.push_back('>');
        }
        while (node != top && !node->next) {
            node = node->parent;
            if (node == top || !node) return;
            if (node->type == XML_ELEMENT_NODE) {
                out.append("</");
                appendTagName(out, node);
                out.push_back('>');
            }
        }
        node = node->next;
    }
}

bool serialize(Output &out, const xmlDoc *doc, const EncodingDeclaration &declaration) {
    try {
        serializeChildren(out, reinterpret_cast<const xmlNode *>(doc), declaration);
        out.push_back('\n');
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Converts UTF-8 `text` to `encoding`, character by character: a character
// that the encoding cannot hold, or that it would not give back as itself
// when decoded (iconv maps some characters to look-alikes), is written as
// "&#N;". Returns false when iconv cannot convert to the encoding.
class Encoder {
public:
    explicit Encoder(const char *encoding)
        : forward_(iconv_open(encoding, "UTF-8")), backward_(iconv_open("UTF-8", encoding)) {}
    ~Encoder() {
        if (ok()) {
            iconv_close(forward_);
            iconv_close(backward_);
        } else {
            if (forward_ != kNone) iconv_close(forward_);
            if (backward_ != kNone) iconv_close(backward_);
        }
    }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    bool ok() const { return forward_ != kNone && backward_ != kNone; }

    void encode(const Output &text, Output &out) {
        const auto *p = reinterpret_cast<const unsigned char *>(text.data());
        const auto *end = p + text.size();
        while (p < end) {
            // The tree's text is UTF-8; a byte that is not is passed on by itself.
            Utf8Decode d = decodeUtf8(p, static_cast<std::size_t>(end - p));
            std::size_t n = d.length > 0 ? static_cast<std::size_t>(d.length) : 1;
            append(d.length > 0 ? d.codePoint : p[0], reinterpret_cast<const char *>(p), n, out);
            p += n;
        }
        // The shift state of a stateful encoding returns to the initial one.
        char buffer[16];
        char *o = buffer;
        std::size_t oLeft = sizeof buffer;
        iconv(forward_, nullptr, nullptr, &o, &oLeft);
        out.append(buffer, sizeof buffer - oLeft);
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

    // The encoded bytes of one character, remembered per code point.
    struct Encoded {
        std::uint8_t length = 0;  // 0: not known yet
        char bytes[15];
    };

    static std::size_t run(iconv_t cd, const char *in, std::size_t n, char *out, std::size_t room) {
        char *ip = const_cast<char *>(in);
        char *op = out;
        std::size_t il = n, ol = room;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return SIZE_MAX;
        iconv(cd, nullptr, nullptr, &op, &ol);
        return room - ol;
    }

    void append(unsigned cp, const char *utf8, std::size_t n, Output &out) {
        Encoded local;
        Encoded &e = cp < kCached ? cache_[cp] : local;
        if (e.length == 0) {
            char encoded[16], decoded[16];
            std::size_t len = run(forward_, utf8, n, encoded, sizeof encoded);
            std::size_t back = len == SIZE_MAX ? SIZE_MAX : run(backward_, encoded, len, decoded, sizeof decoded);
            if (len == SIZE_MAX || len > sizeof e.bytes || back != n || std::memcmp(decoded, utf8, n) != 0) {
                char reference[16];
                int rlen = std::snprintf(reference, sizeof reference, "&#%u;", cp);
                len = run(forward_, reference, static_cast<std::size_t>(rlen), encoded, sizeof encoded);
                if (len == SIZE_MAX || len > sizeof e.bytes) len = 0;
            }
            std::memcpy(e.bytes, encoded, len);
            e.length = static_cast<std::uint8_t>(len == 0 ? 0 : len);
            if (len == 0) return;
        }
        out.append(e.bytes, e.length);
    }

    static constexpr unsigned kCached = 0x10000;
    iconv_t forward_;
    iconv_t backward_;
    mem::Vector<Encoded, mem::Kind::Html> cache_{kCached};
};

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

}  // namespace
}  // namespace xmllib::html

using namespace xmllib;

extern "C" {

int htmlDocDump(FILE *f, xmlDocPtr doc) {
    if (!f || !doc) return -1;
    html::Output out;
    if (!html::serialize(out, doc, {})) return -1;
    std::size_t n = std::fwrite(out.data(), 1, out.size(), f);
    return n == out.size() ? static_cast<int>(n) : -1;
}

int htmlSaveFileEnc(const char *filename, xmlDocPtr doc, const char *encoding) {
    if (!filename || !doc) return -1;
    if (!encoding) encoding = "UTF-8";
    // A label of the Encoding standard gives its canonical name, which is
    // what the document then declares; other names go to iconv as given.
    std::string_view canonical = html::encodingForLabel(encoding);
    mem::String<mem::Kind::Html> name(canonical.empty() ? std::string_view(encoding) : canonical);
    iconv_t probe = iconv_open(name.c_str(), "UTF-8");
    if (probe == reinterpret_cast<iconv_t>(-1)) {
        genericError("htmlSaveFileEnc: unknown encoding %s\n", encoding);
        return -1;
    }
    iconv_close(probe);
    html::Output text, bytes;
    if (!html::serialize(text, doc, {name})) return -1;
    // UTF-16 output starts with its byte order mark, which is what tells a
    // reader the encoding (a <meta> cannot, in UTF-16).
    const bool utf16 = strcasecmp(name.c_str(), "UTF-16LE") == 0 || strcasecmp(name.c_str(), "UTF-16BE") == 0;
    if (utf16) text.insert(0, "\xEF\xBB\xBF");
    html::Encoder encoder(name.c_str());
    if (!encoder.ok()) return -1;
    encoder.encode(text, bytes);
    return html::write(filename, bytes);
}

}  // extern "C"
