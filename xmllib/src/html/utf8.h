// UTF-8: strict decoding of one sequence and encoding of one code point,
// shared by the encoder, the input stream, the tokenizer and the serializer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xmllib::html {

struct Utf8Decode {
    std::uint32_t codePoint;
    // Bytes of the sequence; 0 when `size` ends inside a sequence that is
    // well-formed so far; negative (minus the bytes that form the maximal
    // ill-formed prefix, at least 1) when the bytes are not UTF-8: an
    // overlong form, a surrogate, a value above U+10FFFF, a stray
    // continuation byte or a lead byte without its continuation.
    int length;
};

// Decodes the sequence at `p` (size >= 1).
inline Utf8Decode decodeUtf8(const unsigned char *p, std::size_t size) {
    unsigned char b = p[0];
    if (b < 0x80) return {b, 1};
    int need;
    std::uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {0, -1};
    }
    for (int i = 1; i <= need; ++i) {
        if (static_cast<std::size_t>(i) >= size) return {0, 0};
        unsigned char c = p[i];
        if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return {0, -i};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, need + 1};
}

// Appends the UTF-8 form of the scalar value `c` to `out` (any string type).
template <class String>
inline void appendUtf8(String &out, std::uint32_t c) {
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

}  // namespace xmllib::html
