// Tokens of the HTML standard's tokenization stage, and the boundary
// between the tokenizer and tree construction.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/memory.h"

namespace xmllib::html {

using Text = mem::String<mem::Kind::Html>;

// "13.2.5 Tokenization": the tokenizer emits DOCTYPE, start tag, end tag,
// comment, character and end-of-file tokens. Text is UTF-8.
enum class TokenType : std::uint8_t { Doctype, StartTag, EndTag, Comment, Character, EndOfFile };

struct Attribute {
    Text name;   // lower-cased by the tokenizer
    Text value;
};

struct Token {
    TokenType type = TokenType::EndOfFile;
    // Tag name (lower-cased) or DOCTYPE name.
    Text name;
    // Start and end tags.
    bool selfClosing = false;
    mem::Vector<Attribute, mem::Kind::Html> attributes;
    // Comment text, or a run of character tokens (consecutive characters are
    // delivered together; tree construction splits where it must).
    Text data;
    // DOCTYPE: "missing" is distinct from empty for the name and both ids.
    bool nameMissing = true;
    bool publicIdMissing = true;
    bool systemIdMissing = true;
    Text publicId;
    Text systemId;
    bool forceQuirks = false;
    // Where the token began, counted from 1.
    std::uint32_t line = 1;
    std::uint32_t column = 1;
};

// The tokenizer states that tree construction switches to ("13.2.6 Tree
// construction" sets them for title/textarea, style/xmp/iframe/noembed/
// noframes, script, plaintext).
enum class TokenizerState : std::uint8_t { Data, RCDATA, RAWTEXT, ScriptData, PLAINTEXT };

// What the tokenizer asks of its consumer: tokens in order, and whether
// the adjusted current node is an element outside the HTML namespace (CDATA
// sections are allowed only there).
class TokenSink {
public:
    virtual ~TokenSink() = default;
    virtual void processToken(Token &token) = 0;
    virtual bool adjustedCurrentNodeIsForeign() const = 0;
    // The state tree construction asked for while it processed the last
    // token ("switch the tokenizer to the RCDATA state" after <title>), handed
    // out once: the tokenizer calls this after every processToken and, when
    // it gets a state, switches to it before reading the next character.
    virtual std::optional<TokenizerState> takeRequestedState() { return std::nullopt; }
};

// A parse error, with the standard's error code ("unexpected-null-character").
struct ParseError {
    std::string_view code;
    std::uint32_t line;
    std::uint32_t column;
};

}  // namespace xmllib::html
