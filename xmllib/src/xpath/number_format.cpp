/*
 * Turns doubles into decimal text without an exponent, and such text back into doubles. Formatting
 * takes the shortest digits and the exponent from std::to_chars and lays the digits out around the
 * point by hand; parsing checks the grammar by hand and leaves the conversion to std::from_chars.
 * Formatted text is either a literal or lies in the caller's buffer.
 */
#include "xpath/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/ascii.h"

namespace xmllib::xpath {

std::string_view formatNumber(double value, char *out) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Also true of -0.0, which so loses its sign. These early returns give literals and leave
    // `out` unwritten, so callers must read the returned view.
    if (value == 0) return "0";
    // The shortest digits that round-trip, in scientific form: d[.ddd]e±x.
    char sci[64];
    auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
    std::size_t i = 0;
    char *o = out;
    if (s[0] == '-') {
        *o++ = '-';
        i = 1;
    }
    // The significant digits, without the point.
    char digits[32];
    std::size_t n = 0;
    for (; i < s.size() && s[i] != 'e'; ++i)
        if (s[i] != '.') digits[n++] = s[i];
    int exponent = 0;
    // Steps over a '+', which from_chars does not accept; a '-' is left for it to read.
    std::from_chars(s.data() + i + 1 + (s[i + 1] == '+'), s.data() + s.size(), exponent);
    while (n > 1 && digits[n - 1] == '0') --n;
    // The value is 0.d1d2...dn times 10^(exponent + 1).
    const int point = exponent + 1;  // digits before the decimal point
    // 0.00125 has digits 125 and point -2, so two zeros follow "0."; 1500 has digits 15 and point
    // 4, so two zeros are appended; 12.5 has point 2 and splits into "12" and "5".
    if (point <= 0) {
        *o++ = '0';
        *o++ = '.';
        for (int k = 0; k < -point; ++k) *o++ = '0';
        std::memcpy(o, digits, n);
        o += n;
    } else if (static_cast<std::size_t>(point) >= n) {
        std::memcpy(o, digits, n);
        o += n;
        for (std::size_t k = n; k < static_cast<std::size_t>(point); ++k) *o++ = '0';
    } else {
        std::memcpy(o, digits, static_cast<std::size_t>(point));
        o += point;
        *o++ = '.';
        std::memcpy(o, digits + point, n - static_cast<std::size_t>(point));
        o += n - static_cast<std::size_t>(point);
    }
    return {out, static_cast<std::size_t>(o - out)};
}

double parseNumberToken(std::string_view digits) {
    // from_chars reads "1.", ".5" and long digit strings, rounding
    // correctly.
    double d = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d, std::chars_format::fixed);
    // from_chars leaves d unchanged here, so the text decides: a nonzero digit before the point
    // means a value of at least 1, which cannot underflow.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity; underflow zero.
        bool big = false;
        for (char c : digits) {
            if (c == '.') break;
            if (c != '0') {
                big = true;
                break;
            }
        }
        return big ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return d;
}

double parseNumber(std::string_view text) {
    std::size_t i = 0, end = text.size();
    while (i < end && ascii::isXmlWhitespace(text[i])) ++i;
    while (end > i && ascii::isXmlWhitespace(text[end - 1])) --end;
    bool negative = false;
    if (i < end && text[i] == '-') {
        negative = true;
        ++i;
    }
    const std::size_t start = i;
    bool any = false;
    while (i < end && ascii::isDigit(text[i])) {
        ++i;
        any = true;
    }
    if (i < end && text[i] == '.') {
        ++i;
        while (i < end && ascii::isDigit(text[i])) {
            ++i;
            any = true;
        }
    }
    // `any` turns away "", "-" and "."; `i != end` turns away leftovers, as in "1e3" or "1 2".
    if (!any || i != end) return std::numeric_limits<double>::quiet_NaN();
    double d = parseNumberToken(text.substr(start, end - start));
    return negative ? -d : d;
}

}  // namespace xmllib::xpath
