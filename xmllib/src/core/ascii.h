// ASCII: the byte classes and case mapping that every area needs, in the
// words of the standards that define them (the Infra standard's "ASCII
// alpha", "ASCII whitespace", "ASCII lowercase", "ASCII case-insensitive";
// XML's S). Locale-free, unlike <cctype>. Each takes an int so that a code
// point, an unsigned char or a char's value can be asked about; a negative
// value (a char above 0x7F) is in no class.
#pragma once

#include <cstddef>
#include <string_view>

namespace xmllib::ascii {

constexpr bool isUpperAlpha(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLowerAlpha(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool isAlpha(int c) { return isUpperAlpha(c) || isLowerAlpha(c); }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool isAlphanumeric(int c) { return isAlpha(c) || isDigit(c); }
constexpr bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of a hex digit, or -1.
constexpr int hexValue(int c) {
    return isDigit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// "ASCII whitespace" (Infra): TAB, LF, FF, CR, SPACE. What the HTML
// standard's tree construction, its encoding sniffing and attribute values
// mean by white space.
constexpr bool isWhitespace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The white space of the HTML tokenizer's states: TAB, LF, FF, SPACE. No
// CR: the input stream has turned every CR into LF before the tokenizer
// sees it ("13.2.3.5 Preprocessing the input stream"), so that a CR the
// tokenizer meets came from a character reference and is not white space.
constexpr bool isTokenizerWhitespace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }

// XML's S production: SPACE, TAB, CR, LF (no FF).
constexpr bool isXmlWhitespace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "ASCII lowercase" of one character: A-Z become a-z, every other value
// stays.
constexpr char toLower(int c) { return static_cast<char>(isUpperAlpha(c) ? c + 0x20 : c); }

// "ASCII case-insensitive" equality.
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLower(static_cast<unsigned char>(a[i])) != toLower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Whether `text` begins with `prefix`, ASCII case-insensitively.
constexpr bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace xmllib::ascii
