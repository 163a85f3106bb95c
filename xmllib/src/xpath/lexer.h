// Section 3.7, "Lexical Structure": the tokens of an expression, with the
// disambiguation rules that make "*", the operator names and the names
// before "(" and "::" context dependent.
#pragma once

#include <cstdint>
#include <string_view>

namespace xmllib::xpath {

enum class Token : std::uint8_t {
    End,
    LeftParen,     // (
    RightParen,    // )
    LeftBracket,   // [
    RightBracket,  // ]
    Dot,           // .
    DotDot,        // ..
    At,            // @
    Comma,         // ,
    ColonColon,    // ::
    Slash,         // /
    DoubleSlash,   // //
    Pipe,          // |
    Plus,          // +
    Minus,         // -
    Equal,         // =
    NotEqual,      // !=
    Less,          // <
    LessEqual,     // <=
    Greater,       // >
    GreaterEqual,  // >=
    Multiply,      // * as MultiplyOperator
    And,           // OperatorName
    Or,
    Mod,
    Div,
    Literal,       // text: the characters between the quotes
    Number,        // text: the digits
    Variable,      // text: the QName after "$"
    NameTest,      // text: "*", "prefix:*" or a QName
    NodeType,      // text: comment, text, processing-instruction, node (before "(")
    FunctionName,  // text: a QName before "("
    AxisName,      // text: an NCName before "::"
    Error,         // text: what is wrong
};

// Reads one token at a time. The lexer keeps the previous token to apply
// the first disambiguation rule.
class Lexer {
public:
    explicit Lexer(std::string_view expression) : text_(expression) { next(); }

    Token token() const { return token_; }
    // The token's text (see Token) and its offset in the expression.
    std::string_view text() const { return value_; }
    std::uint32_t offset() const { return offset_; }
    // The text after the current token.
    std::string_view rest() const { return text_.substr(pos_); }
    void next();

private:
    Token scan(std::size_t &pos, std::string_view &value, std::uint32_t &offset, Token previous) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    Token token_ = Token::End;
    Token previous_ = Token::End;  // End: there is no preceding token
    bool started_ = false;
    std::string_view value_;
    std::uint32_t offset_ = 0;
};

// Name characters of XML 1.0 (fifth edition) without ":", read from
// UTF-8. Returns the length of the NCName at the start of `s`, 0 when none.
std::size_t scanNCName(std::string_view s);

}  // namespace xmllib::xpath
