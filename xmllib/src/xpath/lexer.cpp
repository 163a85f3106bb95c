/*
 * Splits an XPath expression into tokens, one per call of Lexer::next, which remembers the token
 * before so that scan can tell an operand from an operator. Scan skips white space, settles
 * punctuation, literals and variables in a switch on the first byte, then tries numbers, dots and
 * names in that order. Names are measured in UTF-8 by scanNCName, and the text around them decides
 * their kind. A token's text is a view into the expression, or a fixed message for an error, so
 * the expression's buffer must outlive the lexer.
 */
#include "xpath/lexer.h"

#include "core/ascii.h"
#include "core/utf8.h"

namespace xmllib::xpath {

namespace {

// Decodes the UTF-8 character at s[i]; returns its length (0 for a byte
// that starts no well-formed character).
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t &c) {
    // The remaining length goes along with the pointer, so a sequence cut off by the end of the
    // view is not read past it.
    const utf8::Decoded d = utf8::decode(reinterpret_cast<const unsigned char *>(s.data()) + i, s.size() - i);
    c = d.codePoint;
    return d.length > 0 ? static_cast<std::size_t>(d.length) : 0;
}

// NameStartChar of XML 1.0 fifth edition, without ":".
bool nameStart(std::uint32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, "-" and "." may continue a name but not begin one. Leaving ":" out lets the caller split
// prefix from local name.
bool nameChar(std::uint32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    return nameStart(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Tokens after which "*" is a name test and an NCName a name: "@", "::",
// "(", "[", "," and the operators (the first rule of section 3.7).
bool beforeOperand(Token t) {
    // Closing brackets, names, literals, numbers and dots fall to the default: an operand has just
    // ended, so an operator must follow. A new operator token has to be listed here, or a name
    // after it would be read as an operator.
    switch (t) {
    case Token::End:  // no preceding token
    case Token::At:
    case Token::ColonColon:
    case Token::LeftParen:
    case Token::LeftBracket:
    case Token::Comma:
    case Token::And:
    case Token::Or:
    case Token::Mod:
    case Token::Div:
    case Token::Multiply:
    case Token::Slash:
    case Token::DoubleSlash:
    case Token::Pipe:
    case Token::Plus:
    case Token::Minus:
    case Token::Equal:
    case Token::NotEqual:
    case Token::Less:
    case Token::LessEqual:
    case Token::Greater:
    case Token::GreaterEqual: return true;
    default: return false;
    }
}

}  // namespace

// The length is in bytes, not characters: "é1" gives 3. A malformed byte ends the name just as a
// non-name character does, and "a:b" gives 1.
std::size_t scanNCName(std::string_view s) {
    std::size_t i = 0;
    std::uint32_t c;
    std::size_t n = s.empty() ? 0 : decode(s, 0, c);
    // Testing n first matters: c is not set when the view is empty.
    if (n == 0 || !nameStart(c)) return 0;
    i = n;
    while (i < s.size()) {
        n = decode(s, i, c);
        if (n == 0 || !nameChar(c)) break;
        i += n;
    }
    return i;
}

void Lexer::next() {
    if (started_) previous_ = token_;
    started_ = true;
    token_ = scan(pos_, value_, offset_, previous_);
}

Token Lexer::scan(std::size_t &pos, std::string_view &value, std::uint32_t &offset, Token previous) const {
    const std::string_view s = text_;
    while (pos < s.size() && ascii::isXmlWhitespace(s[pos])) ++pos;
    offset = static_cast<std::uint32_t>(pos);
    value = {};
    if (pos >= s.size()) return Token::End;
    const char c = s[pos];
    // At the end of the text d is a null character, which matches none of the two-character
    // tokens, so two() runs only when both characters exist.
    const char d = pos + 1 < s.size() ? s[pos + 1] : '\0';
    auto one = [&](Token t) {
        value = s.substr(pos, 1);
        ++pos;
        return t;
    };
    auto two = [&](Token t) {
        value = s.substr(pos, 2);
        pos += 2;
        return t;
    };
    switch (c) {
    case '(': return one(Token::LeftParen);
    case ')': return one(Token::RightParen);
    case '[': return one(Token::LeftBracket);
    case ']': return one(Token::RightBracket);
    case '@': return one(Token::At);
    case ',': return one(Token::Comma);
    case '|': return one(Token::Pipe);
    case '+': return one(Token::Plus);
    // Reached only where "-" begins a token. In "a-b" it belongs to the name, while "a -b" gives a
    // name, Minus and a name.
    case '-': return one(Token::Minus);
    case '=': return one(Token::Equal);
    case '/': return d == '/' ? two(Token::DoubleSlash) : one(Token::Slash);
    case '<': return d == '=' ? two(Token::LessEqual) : one(Token::Less);
    case '>': return d == '=' ? two(Token::GreaterEqual) : one(Token::Greater);
    case '!':
        if (d == '=') return two(Token::NotEqual);
        value = "\"!\" is not an operator (\"!=\" is)";
        // Errors leave pos at the start of the token, so rest() begins with the text that could
        // not be read.
        return Token::Error;
    case ':':
        if (d == ':') return two(Token::ColonColon);
        value = "unexpected \":\"";
        return Token::Error;
    case '"':
    case '\'': {
        std::size_t end = s.find(c, pos + 1);
        if (end == std::string_view::npos) {
            value = "unterminated string literal";
            return Token::Error;
        }
        // There are no escapes: the literal runs to the next quote of the same kind. For 'it' at
        // pos 0, end is 3, the text is the 2 characters from 1, and pos becomes 4.
        value = s.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        return Token::Literal;
    }
    case '*':
        value = s.substr(pos, 1);
        ++pos;
        // "* * *" reads as NameTest, Multiply, NameTest, since each result becomes the next call's
        // previous token.
        return beforeOperand(previous) ? Token::NameTest : Token::Multiply;
    case '$': {
        // VariableReference: "$" QName, with nothing between.
        std::size_t start = pos + 1;
        std::size_t n = scanNCName(s.substr(start));
        if (n == 0) {
            value = "expected a variable name after \"$\"";
            return Token::Error;
        }
        std::size_t end = start + n;
        // A single colon joins prefix and local name, but a double one is left for the next token.
        // A colon at the very end still counts as single and so fails below.
        if (end < s.size() && s[end] == ':' && (end + 1 == s.size() || s[end + 1] != ':')) {
            std::size_t m = scanNCName(s.substr(end + 1));
            if (m == 0) {
                value = "expected a local name after the prefix";
                // The offset moves to where the local name should start, though pos stays at the
                // "$": for "$p:1" they are 3 and 0.
                offset = static_cast<std::uint32_t>(end + 1);
                return Token::Error;
            }
            end += 1 + m;
        }
        value = s.substr(start, end - start);
        pos = end;
        return Token::Variable;
    }
    default: break;
    }
    // Number ::= Digits ("." Digits?)? | "." Digits
    if (ascii::isDigit(c) || (c == '.' && ascii::isDigit(d))) {
        // For ".5" the first loop takes nothing and the point is consumed below. "1.5.2" stops
        // after "1.5", leaving ".2" as a second number.
        std::size_t end = pos;
        while (end < s.size() && ascii::isDigit(s[end])) ++end;
        if (end < s.size() && s[end] == '.') {
            ++end;
            while (end < s.size() && ascii::isDigit(s[end])) ++end;
        }
        value = s.substr(pos, end - pos);
        pos = end;
        return Token::Number;
    }
    if (c == '.') return d == '.' ? two(Token::DotDot) : one(Token::Dot);

    std::size_t n = scanNCName(s.substr(pos));
    if (n == 0) {
        value = "unexpected character";
        return Token::Error;
    }
    const std::size_t start = pos;
    std::size_t end = pos + n;
    const std::string_view ncname = s.substr(start, n);
    // Rule 1: after an operand, an NCName is an operator name.
    if (!beforeOperand(previous)) {
        // The whole name must match, so in "a div-1" the name is "div-1" and is an error, while
        // "div div div" gives NameTest, Div, NameTest.
        pos = end;
        value = ncname;
        if (ncname == "and") return Token::And;
        if (ncname == "or") return Token::Or;
        if (ncname == "mod") return Token::Mod;
        if (ncname == "div") return Token::Div;
        value = "expected an operator";
        // Undoes the advance made above, to keep the rule that an error does not consume its text.
        pos = start;
        return Token::Error;
    }
    // A QName or "prefix:*" (no white space inside either).
    bool qualified = false;
    if (end < s.size() && s[end] == ':' && (end + 1 == s.size() || s[end + 1] != ':')) {
        // Checked before the local name is scanned, because "*" starts no name and would end in
        // the error below.
        if (end + 1 < s.size() && s[end + 1] == '*') {
            value = s.substr(start, end + 2 - start);
            pos = end + 2;
            return Token::NameTest;
        }
        std::size_t m = scanNCName(s.substr(end + 1));
        if (m == 0) {
            value = "expected a local name after the prefix";
            offset = static_cast<std::uint32_t>(end + 1);
            return Token::Error;
        }
        end += 1 + m;
        qualified = true;
    }
    // Rules 2 and 3: what follows, after white space, decides.
    std::size_t after = end;
    while (after < s.size() && ascii::isXmlWhitespace(s[after])) ++after;
    value = s.substr(start, end - start);
    // Only the name is consumed. The white space and the "(" or "::" found by looking ahead stay
    // for the next call, so "text ()" gives NodeType and then LeftParen.
    pos = end;
    if (after < s.size() && s[after] == '(') {
        // A prefix rules out a node type: "p:text(" is a function name.
        if (!qualified && (value == "comment" || value == "text" || value == "processing-instruction" ||
                           value == "node"))
            return Token::NodeType;
        return Token::FunctionName;
    }
    if (!qualified && after + 1 < s.size() && s[after] == ':' && s[after + 1] == ':') return Token::AxisName;
    return Token::NameTest;
}

}  // namespace xmllib::xpath
