/*
 * Swaps the carriage returns that are data in an entity's replacement text for a substitute
 * character before the text is parsed, and swaps them back in the strings that come out. The
 * forward step picks a three-byte character absent from the text, then walks the text with a small
 * state machine of markup contexts. The backward step needs that same placeholder, so a caller has
 * to keep it as long as strings from that text are still to be restored.
 */
#include "xml/replacement_text.h"

#include <bitset>
#include <cstring>

namespace xmllib::xml {
namespace {

// Placeholders: U+E000 to U+EFFF, encoded EE 80 80 to EE BF BF.
constexpr unsigned kCandidates = 4096;

// The first candidate that `text` does not contain, or -1.
int freeCandidate(std::string_view text) {
    // One bit per candidate, numbered by the low six bits of its second and third bytes: EE 81 82
    // gives (1 << 6) | 2 = 66.
    std::bitset<kCandidates> used;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != 0xEE) continue;
        const unsigned b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) used.set(((b1 & 0x3F) << 6) | (b2 & 0x3F));
    }
    for (unsigned k = 0; k < kCandidates; ++k)
        if (!used.test(k)) return static_cast<int>(k);
    return -1;
}

bool startsWith(std::string_view text, std::size_t at, const char *what) {
    // compare() clamps the count at the end of the text, so a tail shorter than `what` is simply
    // unequal.
    return text.compare(at, std::strlen(what), what) == 0;
}

}  // namespace

void protectCarriageReturns(std::string_view text, ProtectedText &out) {
    out.placeholder.clear();
    if (text.find('\r') == std::string_view::npos) {
        out.text.assign(text.data(), text.size());
        return;
    }
    const int k = freeCandidate(text);
    if (k < 0) {
        out.text.assign(text.data(), text.size());
        return;
    }
    // The reverse of the numbering in freeCandidate(): k = 66 gives EE 81 82 again.
    const char placeholder[3] = {static_cast<char>(0xEE), static_cast<char>(0x80 | (k >> 6)),
                                 static_cast<char>(0x80 | (k & 0x3F))};
    out.placeholder.assign(placeholder, 3);
    out.text.clear();
    // Each protected CR adds two bytes, so eight of them fit before the string must grow.
    out.text.reserve(text.size() + 16);

    // Where the scan is: a CR is protected everywhere but between the
    // parts of a tag (outside its quoted values).
    enum class At { Content, Tag, Value, Comment, Pi, Cdata } at = At::Content;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (at) {
        case At::Content:
            if (c == '<') {
                if (startsWith(text, i, "<!--")) {
                    out.text.append("<!--");
                    // The whole opening is consumed here, so its own dashes cannot be taken for
                    // the start of "-->".
                    i += 3;
                    at = At::Comment;
                    continue;
                }
                if (startsWith(text, i, "<![CDATA[")) {
                    out.text.append("<![CDATA[");
                    i += 8;
                    at = At::Cdata;
                    continue;
                }
                at = i + 1 < text.size() && text[i + 1] == '?' ? At::Pi : At::Tag;
            }
            break;
        case At::Tag:
            if (c == '"' || c == '\'') {
                quote = c;
                at = At::Value;
            } else if (c == '>') {
                at = At::Content;
            } else if (c == '\r') {
                // Copied raw; `continue` skips the replacement after the switch.
                out.text.push_back(c);
                continue;
            }
            break;
        case At::Value:
            if (c == quote) at = At::Tag;
            break;
        case At::Comment:
            if (startsWith(text, i, "-->")) {
                out.text.append("-->");
                i += 2;
                at = At::Content;
                continue;
            }
            break;
        case At::Pi:
            if (startsWith(text, i, "?>")) {
                out.text.append("?>");
                i += 1;
                at = At::Content;
                continue;
            }
            break;
        case At::Cdata:
            if (startsWith(text, i, "]]>")) {
                out.text.append("]]>");
                i += 2;
                at = At::Content;
                continue;
            }
            break;
        }
        if (c == '\r')
            out.text.append(placeholder, 3);
        else
            out.text.push_back(c);
    }
}

bool restoreCarriageReturns(ReplacementString &s, std::string_view placeholder, char with) {
    // An empty placeholder means that nothing was protected, so `s` stays as it is.
    if (placeholder.size() != 3) return false;
    std::size_t at = s.find(placeholder.data(), 0, 3);
    if (at == ReplacementString::npos) return false;
    // Compacts in one pass: `to` never overtakes `from`, because three bytes become one. The
    // letter a, a placeholder and the letter b shrink from five bytes to three.
    std::size_t to = at;
    for (std::size_t from = at; from < s.size();) {
        if (from + 3 <= s.size() && s.compare(from, 3, placeholder.data(), 3) == 0) {
            s[to++] = with;
            from += 3;
        } else {
            s[to++] = s[from++];
        }
    }
    s.resize(to);
    return true;
}

}  // namespace xmllib::xml
