// htmlEncodeEntities: UTF-8 text to HTML text with '&', '<', '>', a quote
// character and every non-ASCII character written as character references.
#include <cstdint>
#include <cstring>

#include <xmllib/html.h>

#include "core/boundary.h"
#include "core/utf8.h"
#include "html/entities.h"

namespace {

// Writes the escape of `c` into `buf` (room for kMaxEscape bytes); returns
// its length. Named where the HTML standard has a name, else decimal.
constexpr std::size_t kMaxEscape = 24;
// A name from shortestNameFor already ends in its semicolon, so only the '&' is added: "amp;"
// becomes the 5 bytes "&amp;". The result is not NUL-terminated; callers must use the returned
// length.
std::size_t escapeOf(std::uint32_t c, unsigned char *buf) {
    std::string_view name = xmllib::html::shortestNameFor(c);
    if (!name.empty() && name.size() + 1 <= kMaxEscape) {
        buf[0] = '&';
        std::memcpy(buf + 1, name.data(), name.size());
        return name.size() + 1;
    }
    // "&#1114111;" is the longest: 10 bytes.
    char digits[8];
    // Digits come out lowest first and are copied back in reverse: 1234 fills the array as 4, 3,
    // 2, 1 and is written as "&#1234;", 7 bytes.
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + c % 10);
        c /= 10;
    } while (c != 0);
    std::size_t len = 0;
    buf[len++] = '&';
    buf[len++] = '#';
    while (n > 0) buf[len++] = static_cast<unsigned char>(digits[--n]);
    buf[len++] = ';';
    return len;
}

// htmlEncodeEntities (html.h has the contract).
int encodeEntities(unsigned char *out, int *outlen, const unsigned char *in, int *inlen, int quoteChar) {
    if (outlen == nullptr || inlen == nullptr) {
        if (outlen) *outlen = 0;
        if (inlen) *inlen = 0;
        return -2;
    }
    int capacity = *outlen;
    int available = *inlen;
    *outlen = 0;
    *inlen = 0;
    if (available == 0) return 0;
    if (capacity < 0 || available < 0 || in == nullptr || (out == nullptr && capacity > 0))
        return -2;

    int written = 0;
    int consumed = 0;
    unsigned char escape[kMaxEscape];
    while (consumed < available) {
        unsigned char b = in[consumed];
        if (b < 0x80) {
            bool escaped = b == '&' || b == '<' || b == '>' || (quoteChar != 0 && b == quoteChar);
            if (!escaped) {
                if (written >= capacity) break;
                out[written++] = b;
                ++consumed;
                continue;
            }
            std::size_t len = escapeOf(b, escape);
            if (static_cast<std::size_t>(capacity - written) < len) break;
            std::memcpy(out + written, escape, len);
            written += static_cast<int>(len);
            ++consumed;
            continue;
        }
        xmllib::utf8::Decoded d =
            xmllib::utf8::decode(in + consumed, static_cast<std::size_t>(available - consumed));
        if (d.length == 0) {
            // An incomplete sequence at the end stays unconsumed.
            break;
        }
        if (d.length < 0) {
            *outlen = written;
            *inlen = consumed;
            return -1;
        }
        std::size_t len = escapeOf(d.codePoint, escape);
        if (static_cast<std::size_t>(capacity - written) < len) break;
        std::memcpy(out + written, escape, len);
        written += static_cast<int>(len);
        consumed += d.length;
    }
    *outlen = written;
    *inlen = consumed;
    return available - consumed;
}

}  // namespace

extern "C" int htmlEncodeEntities(unsigned char *out, int *outlen, const unsigned char *in,
                                  int *inlen, int quoteChar) {
    // Nothing here allocates; the boundary keeps that promise if it changes.
    return xmllib::core::boundary(-2, [&] { return encodeEntities(out, outlen, in, inlen, quoteChar); });
}
