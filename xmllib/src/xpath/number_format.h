// Numbers as text, both ways (section 4.4, the number function, and
// section 4.2, the string function).
#pragma once

#include <cstddef>
#include <string_view>

namespace xmllib::xpath {

// Room for any number as string() writes it (the longest is a subnormal:
// "0.", 323 zeros and 17 digits, with a sign).
inline constexpr std::size_t kNumberText = 400;

// Writes `value` as string() does into `out` (kNumberText bytes) and
// returns the text: "NaN", "Infinity", "-Infinity", an integer without a
// decimal point (negative zero as "0"), or else "-"? digits "." digits with
// no exponent, with the fewest significant digits that read back as the
// same number.
std::string_view formatNumber(double value, char *out);

// number() of a string: optional white space, an optional "-", a Number,
// optional white space; anything else is NaN.
double parseNumber(std::string_view text);

// The value of a Number token (digits with an optional point).
double parseNumberToken(std::string_view digits);

}  // namespace xmllib::xpath
