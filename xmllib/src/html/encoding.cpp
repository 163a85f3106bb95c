/*
 * Works out the encoding of an HTML byte stream from its first bytes: from a byte order mark, from
 * a scan for meta tags, or from an XML declaration. Labels found in a tag or a declaration go
 * through one look-up, encodingForLabel, which gives a canonical name or an empty view; empty
 * means "not found" throughout. The scan walks the bytes with a single position, which
 * getAnAttribute advances by reference, so that tags, comments and quoted values are stepped over
 * as units. Nothing is kept between calls.
 */
#include "html/encoding.h"

#include <algorithm>
#include <cstring>

#include "core/ascii.h"

namespace xmllib::html {
namespace {

// One row of kEncodingLabels. The look-up is a binary search with a lower-cased key, so labels
// must be in lower case and the rows sorted by label in byte order; a row out of place may not be
// found.
struct EncodingLabel {
    const char *label;
    const char *name;
};

#include "html/encoding_labels.inc"

using ascii::isAlpha;
using ascii::isWhitespace;
using ascii::toLower;

// Whether `bytes` at `pos` begins with `word` (lower case), ignoring ASCII
// case.
bool startsWithNoCase(std::string_view bytes, std::size_t pos, std::string_view word) {
    // substr throws for a position past the end, so callers must keep `pos` within the bytes.
    return ascii::startsWithIgnoringCase(bytes.substr(pos), word);
}

// The attribute found by "get an attribute": name and value lower-cased.
struct MetaAttribute {
    // Not NUL-terminated: nameLength says how many bytes count. A 32nd byte still fits; the 33rd
    // sets nameTruncated.
    char name[32];
    std::size_t nameLength = 0;
    bool nameTruncated = false;
    char value[256];
    std::size_t valueLength = 0;
    bool valueTruncated = false;

    void appendName(unsigned char c) {
        if (nameLength < sizeof name) name[nameLength++] = static_cast<char>(c);
        else nameTruncated = true;
    }
    void appendValue(unsigned char c) {
        if (valueLength < sizeof value) value[valueLength++] = static_cast<char>(c);
        else valueTruncated = true;
    }
    // A truncated name or value matches nothing the prescan looks for
    // (names compare to short words; a long value is no label).
    std::string_view nameView() const {
        return nameTruncated ? std::string_view() : std::string_view(name, nameLength);
    }
    std::string_view valueView() const {
        // Without the flag, a content value of 300 bytes would be judged by its first 256, where a
        // label could be cut in half.
        return valueTruncated ? std::string_view() : std::string_view(value, valueLength);
    }
};

// "Get an attribute": reads one attribute at `pos`. Returns false when
// there is none (a '>' was reached) or the bytes ran out.
bool getAnAttribute(std::string_view b, std::size_t &pos, MetaAttribute &attr) {
    // A false result with pos < n means that `pos` is on the tag's '>'; with pos >= n the input
    // ended inside the tag. The prescan relies on this difference.
    const std::size_t n = b.size();
    // Step 1: skip whitespace and '/'.
    while (pos < n && (isWhitespace(b[pos]) || b[pos] == '/')) ++pos;
    if (pos >= n) return false;
    // Step 2.
    if (b[pos] == '>') return false;
    // Step 3.
    attr = MetaAttribute();
    // Step 4: the attribute name.
    while (true) {
        if (pos >= n) return false;
        unsigned char c = b[pos];
        // An '=' that opens the name belongs to it: "=a=b" gives the name "=a" and the value "b".
        if (c == '=' && attr.nameLength > 0) {
            ++pos;
            goto value;
        }
        if (isWhitespace(c)) break;
        // The delimiter is not consumed: the next call skips a '/' and stops at a '>'.
        if (c == '/' || c == '>') return true;
        attr.appendName(toLower(c));
        ++pos;
    }
    // Step 5: spaces.
    while (pos < n && isWhitespace(b[pos])) ++pos;
    if (pos >= n) return false;
    // Step 6.
    if (b[pos] != '=') return true;
    // Step 7.
    ++pos;
value:
    // Step 8.
    while (pos < n && isWhitespace(b[pos])) ++pos;
    if (pos >= n) return false;
    // Step 9.
    {
        unsigned char c = b[pos];
        if (c == '"' || c == '\'') {
            unsigned char quote = c;
            while (true) {
                ++pos;
                if (pos >= n) return false;
                c = b[pos];
                // Only the same quote character ends the value, so a '>' or whitespace before it
                // is part of the value.
                if (c == quote) {
                    ++pos;
                    return true;
                }
                attr.appendValue(toLower(c));
            }
        }
        // An '=' followed by '>' gives an empty value, and the '>' stays for the next call to stop
        // on.
        if (c == '>') return true;
        attr.appendValue(toLower(c));
        ++pos;
    }
    // Step 10.
    while (true) {
        if (pos >= n) return false;
        unsigned char c = b[pos];
        // A '/' does not end an unquoted value: charset=a/b gives "a/b".
        if (isWhitespace(c) || c == '>') return true;
        attr.appendValue(toLower(c));
        ++pos;
    }
}

}  // namespace

// The result views the table's own string, not the label passed in.
std::string_view encodingForLabel(std::string_view label) {
    while (!label.empty() && isWhitespace(label.front())) label.remove_prefix(1);
    while (!label.empty() && isWhitespace(label.back())) label.remove_suffix(1);
    char lower[64];
    // A label longer than 64 bytes after trimming counts as unknown; it is not cut, so its
    // beginning cannot match by accident.
    if (label.empty() || label.size() > sizeof lower) return {};
    for (std::size_t i = 0; i < label.size(); ++i) lower[i] = static_cast<char>(toLower(label[i]));
    std::string_view key(lower, label.size());
    const EncodingLabel *begin = std::begin(kEncodingLabels), *end = std::end(kEncodingLabels);
    const EncodingLabel *it = std::lower_bound(
        begin, end, key, [](const EncodingLabel &e, std::string_view k) { return e.label < k; });
    // lower_bound gives the first label not below the key, which for an unknown label is some
    // other row or the end, so equality has to be checked.
    if (it == end || it->label != key) return {};
    return it->name;
}

std::string_view sniffByteOrderMark(std::string_view b, std::size_t *bomLength) {
    *bomLength = 0;
    if (b.size() >= 3 && b.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        *bomLength = 3;
        return "UTF-8";
    }
    if (b.size() >= 2 && b.compare(0, 2, "\xFE\xFF") == 0) {
        *bomLength = 2;
        return "UTF-16BE";
    }
    if (b.size() >= 2 && b.compare(0, 2, "\xFF\xFE") == 0) {
        *bomLength = 2;
        return "UTF-16LE";
    }
    return {};
}

// The result is a view into `s`, not yet checked against the labels. In "text/html; charset=utf-8"
// the word is found at 11, the '=' is at 18, and the view covers bytes 19 to 23.
std::string_view extractEncodingFromMeta(std::string_view s) {
    std::size_t pos = 0;
    while (true) {
        // Loop: the first "charset" after the position.
        std::size_t found = std::string_view::npos;
        // Written as a sum because size() - 7 would wrap round for a value shorter than 7 bytes.
        for (std::size_t i = pos; i + 7 <= s.size(); ++i)
            if (startsWithNoCase(s, i, "charset")) {
                found = i;
                break;
            }
        if (found == std::string_view::npos) return {};
        pos = found + 7;
        while (pos < s.size() && isWhitespace(s[pos])) ++pos;
        if (pos >= s.size()) return {};
        // In "charset charset=x" the first match leaves `pos` at 8, on the 'c' of the second word,
        // so the next round still finds it.
        if (s[pos] != '=') continue;  // back to Loop, from just before this character
        ++pos;
        while (pos < s.size() && isWhitespace(s[pos])) ++pos;
        if (pos >= s.size()) return {};
        char c = s[pos];
        if (c == '"' || c == '\'') {
            std::size_t close = s.find(c, pos + 1);
            // An opening quote without a partner gives no label, rather than the rest of the
            // value.
            if (close == std::string_view::npos) return {};
            return s.substr(pos + 1, close - pos - 1);
        }
        std::size_t stop = pos;
        while (stop < s.size() && !isWhitespace(s[stop]) && s[stop] != ';') ++stop;
        return s.substr(pos, stop - pos);
    }
}

std::string_view getXmlEncoding(std::string_view b) {
    // The declaration ends at the first '>'; "encoding" must come before it.
    std::size_t end = b.find('>', 5);
    if (end == std::string_view::npos) return {};
    std::string_view decl = b.substr(0, end);
    // Only the first "encoding", in lower case, is considered: when no '=' follows it the function
    // gives up, whereas extractEncodingFromMeta would search on.
    std::size_t pos = decl.find("encoding", 5);
    if (pos == std::string_view::npos) return {};
    pos += 8;
    auto skipSpaceAndControls = [&] {
        while (pos < decl.size() && static_cast<unsigned char>(decl[pos]) <= 0x20) ++pos;
    };
    skipSpaceAndControls();
    if (pos >= decl.size() || decl[pos] != '=') return {};
    ++pos;
    skipSpaceAndControls();
    if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return {};
    char quote = decl[pos++];
    std::size_t close = decl.find(quote, pos);
    if (close == std::string_view::npos) return {};
    std::string_view label = decl.substr(pos, close - pos);
    // encodingForLabel would trim whitespace around the label, so a label with a space or control
    // character has to be refused before the look-up.
    for (char c : label)
        if (static_cast<unsigned char>(c) <= 0x20) return {};
    std::string_view found = encodingForLabel(label);
    // The declaration has just been read one byte per character, so the input cannot really be
    // UTF-16.
    if (found == "UTF-16BE" || found == "UTF-16LE") return "UTF-8";
    return found;
}

std::string_view prescanForEncoding(std::string_view b) {
    const std::size_t n = b.size();
    // "Prescan for UTF-16 XML declarations": "<?x" in UTF-16 without a
    // byte order mark.
    if (b.compare(0, 6, std::string_view("<\0?\0x\0", 6)) == 0) return "UTF-16LE";
    // The explicit length is needed because the pattern contains NULs: taken as a plain C string,
    // this one would be empty.
    if (b.compare(0, 6, std::string_view("\0<\0?\0x", 6)) == 0) return "UTF-16BE";
    // An XML declaration's encoding is the fallback when no <meta> names
    // one.
    std::string_view fallback;
    // The loop below then steps over the declaration like any other "<?" construct.
    if (b.compare(0, 5, "<?xml") == 0) fallback = getXmlEncoding(b);
    std::size_t pos = 0;
    while (pos < n) {
        if (b.compare(pos, 4, "<!--") == 0) {
            // Past the first "-->" whose '-'s come after the "<!".
            std::size_t end = b.find("-->", pos + 2);
            // The search starts at the opener's own dashes, which may serve the closer too: the
            // shortest comment is five bytes, with `end` at pos + 2 and the scan resuming at pos +
            // 5.
            if (end == std::string_view::npos) return fallback;
            pos = end + 3;
            continue;
        }
        // The byte after the word must be whitespace or '/', so a tag named "metadata" falls
        // through to the ordinary tag branch.
        if (startsWithNoCase(b, pos, "<meta") && pos + 5 < n &&
            (isWhitespace(b[pos + 5]) || b[pos + 5] == '/')) {
            pos += 6;
            char seen[3] = {0, 0, 0};  // http-equiv, content, charset already seen
            bool gotPragma = false;
            int needPragma = -1;  // null
            std::string_view charset;
            bool charsetSet = false;
            MetaAttribute attr;
            // Nothing is decided until the whole tag has been read, so http-equiv may stand before
            // or after content.
            while (getAnAttribute(b, pos, attr)) {
                std::string_view name = attr.nameView();
                int which = name == "http-equiv" ? 0 : name == "content" ? 1 : name == "charset" ? 2 : -1;
                if (which < 0) continue;
                // The first of several attributes with the same name counts, even when its value
                // turned out to be of no use.
                if (seen[which]) continue;
                seen[which] = 1;
                if (which == 0) {
                    if (attr.valueView() == "content-type") gotPragma = true;
                } else if (which == 1) {
                    std::string_view found =
                        encodingForLabel(extractEncodingFromMeta(attr.valueView()));
                    if (!found.empty() && !charsetSet) {
                        // `found` points into the label table, not into `attr`, which the next
                        // call overwrites.
                        charset = found;
                        charsetSet = true;
                        needPragma = 1;
                    }
                } else if (!charsetSet) {
                    // An unknown label sets charset to failure, which later
                    // attributes do not replace.
                    charset = encodingForLabel(attr.valueView());
                    charsetSet = true;
                    needPragma = 0;
                }
            }
            // Processing.
            if (pos >= n) return fallback;
            // `pos` is on the tag's '>' here. The tag is passed over when it named no encoding,
            // when the encoding came from content without http-equiv="content-type", or when the
            // label is unknown; the scan then goes on to later tags.
            if (needPragma == -1 || (needPragma == 1 && !gotPragma) || charset.empty()) {
                ++pos;
                continue;
            }
            if (charset == "UTF-16BE" || charset == "UTF-16LE") return "UTF-8";
            if (charset == "x-user-defined") return "windows-1252";
            return charset;
        }
        if (b[pos] == '<' && pos + 1 < n &&
            (isAlpha(b[pos + 1]) || (b[pos + 1] == '/' && pos + 2 < n && isAlpha(b[pos + 2])))) {
            while (pos < n && !isWhitespace(b[pos]) && b[pos] != '>') ++pos;
            // The attributes are read only to find where the tag ends: a '>' inside quotes does
            // not close it, and a meta tag written inside a quoted value is not taken for a real
            // one.
            MetaAttribute attr;
            while (getAnAttribute(b, pos, attr)) {
            }
            if (pos >= n) return fallback;
            ++pos;
            continue;
        }
        // This has to come after the comment test: a comment also begins with "<!", but a '>'
        // inside it does not end it.
        if (b[pos] == '<' && pos + 1 < n && (b[pos + 1] == '!' || b[pos + 1] == '/' || b[pos + 1] == '?')) {
            std::size_t end = b.find('>', pos + 2);
            if (end == std::string_view::npos) return fallback;
            pos = end + 1;
            continue;
        }
        ++pos;
    }
    return fallback;
}

}  // namespace xmllib::html
