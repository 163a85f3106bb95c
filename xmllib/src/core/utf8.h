// UTF-8 (RFC 3629, and the Encoding standard's "UTF-8 decoder"): the lead
// bytes and their bounds, strict decoding of one sequence and encoding of
// one scalar value. The library's text is UTF-8 everywhere; these are the
// only rules of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xmllib::utf8 {

// What a first byte says: `needed` continuation bytes (0 for ASCII, -1
// for a byte that starts no sequence: 0x80-0xC1, 0xF5-0xFF), the value
// bits it carries, and the range of the byte after it. The ranges leave out
// overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4);
// every later continuation byte is 0x80-0xBF.
struct Lead {
    int needed;
    std::uint32_t bits;
    unsigned char lower, upper;
};
constexpr Lead lead(unsigned char b) {
    if (b < 0x80) return {0, b, 0x80, 0xBF};
    if (b >= 0xC2 && b <= 0xDF) return {1, b & 0x1Fu, 0x80, 0xBF};
    if (b >= 0xE0 && b <= 0xEF)
        return {2, b & 0x0Fu, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};
    if (b >= 0xF0 && b <= 0xF4)
        return {3, b & 0x07u, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};
    return {-1, 0, 0x80, 0xBF};
}

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The number of characters of well-formed UTF-8 `text`: the bytes that are
// not continuation bytes.
constexpr std::size_t countCharacters(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if (!isContinuation(static_cast<unsigned char>(c))) ++n;
    return n;
}

struct Decoded {
    std::uint32_t codePoint;
    // Bytes of the sequence; 0 when `size` ends inside a sequence that is
    // well-formed so far; negative (minus the bytes that form the maximal
    // ill-formed prefix, at least 1) when the bytes are not UTF-8: an
    // overlong form, a surrogate, a value above U+10FFFF, a stray
    // continuation byte or a lead byte without its continuation.
    int length;
};

// Decodes the sequence at `p` (size >= 1).
inline Decoded decode(const unsigned char *p, std::size_t size) {
    const Lead l = lead(p[0]);
    if (l.needed == 0) return {p[0], 1};
    if (l.needed < 0) return {0, -1};
    std::uint32_t cp = l.bits;
    for (int i = 1; i <= l.needed; ++i) {
        if (static_cast<std::size_t>(i) >= size) return {0, 0};
        const unsigned char c = p[i];
        if (i == 1 ? (c < l.lower || c > l.upper) : !isContinuation(c)) return {0, -i};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, l.needed + 1};
}

// Appends the UTF-8 form of the scalar value `c` to `out` (any string type
// with += of a char).
template <class String>
inline void append(String &out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace xmllib::utf8
