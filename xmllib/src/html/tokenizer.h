// The HTML standard's tokenizer ("13.2.5 Tokenization"), push-driven.
//
// Input is the preprocessed UTF-8 text of the input stream (InputStream:
// newlines normalised, no invalid bytes), in chunks of any size: a chunk
// may end anywhere, inside a tag, an attribute, a character reference or
// a multi-byte character, since all state lives in the object and no state
// reads ahead of the input it has. Tokens go to a TokenSink as soon as
// they are complete; character tokens are coalesced into one token per run
// of text between other tokens, so the runs do not depend on the chunking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html/entities.h"
#include "html/input_stream.h"
#include "html/token.h"

namespace xmllib::html {

class Tokenizer {
public:
    // Every state of "13.2.5 Tokenization", named as the standard names it.
    enum class State : std::uint8_t {
        Data, RCDATA, RAWTEXT, ScriptData, PLAINTEXT, TagOpen, EndTagOpen, TagName,
        RCDATALessThanSign, RCDATAEndTagOpen, RCDATAEndTagName,
        RAWTEXTLessThanSign, RAWTEXTEndTagOpen, RAWTEXTEndTagName,
        ScriptDataLessThanSign, ScriptDataEndTagOpen, ScriptDataEndTagName,
        ScriptDataEscapeStart, ScriptDataEscapeStartDash, ScriptDataEscaped,
        ScriptDataEscapedDash, ScriptDataEscapedDashDash, ScriptDataEscapedLessThanSign,
        ScriptDataEscapedEndTagOpen, ScriptDataEscapedEndTagName, ScriptDataDoubleEscapeStart,
        ScriptDataDoubleEscaped, ScriptDataDoubleEscapedDash, ScriptDataDoubleEscapedDashDash,
        ScriptDataDoubleEscapedLessThanSign, ScriptDataDoubleEscapeEnd,
        BeforeAttributeName, AttributeName, AfterAttributeName, BeforeAttributeValue,
        AttributeValueDoubleQuoted, AttributeValueSingleQuoted, AttributeValueUnquoted,
        AfterAttributeValueQuoted, SelfClosingStartTag, BogusComment, MarkupDeclarationOpen,
        CommentStart, CommentStartDash, Comment, CommentLessThanSign, CommentLessThanSignBang,
        CommentLessThanSignBangDash, CommentLessThanSignBangDashDash, CommentEndDash,
        CommentEnd, CommentEndBang, DOCTYPE, BeforeDOCTYPEName, DOCTYPEName, AfterDOCTYPEName,
        AfterDOCTYPEPublicKeyword, BeforeDOCTYPEPublicIdentifier,
        DOCTYPEPublicIdentifierDoubleQuoted, DOCTYPEPublicIdentifierSingleQuoted,
        AfterDOCTYPEPublicIdentifier, BetweenDOCTYPEPublicAndSystemIdentifiers,
        AfterDOCTYPESystemKeyword, BeforeDOCTYPESystemIdentifier,
        DOCTYPESystemIdentifierDoubleQuoted, DOCTYPESystemIdentifierSingleQuoted,
        AfterDOCTYPESystemIdentifier, BogusDOCTYPE, CDATASection, CDATASectionBracket,
        CDATASectionEnd, CharacterReference, NamedCharacterReference, AmbiguousAmpersand,
        NumericCharacterReference, HexadecimalCharacterReferenceStart,
        DecimalCharacterReferenceStart, HexadecimalCharacterReference,
        DecimalCharacterReference, NumericCharacterReferenceEnd,
    };

    // `sink` receives the tokens and answers the foreign-content question;
    // `onError` (may be null) receives parse errors with the standard's
    // codes. Neither is owned.
    explicit Tokenizer(TokenSink &sink, ErrorFunc onError = nullptr, void *context = nullptr);
    Tokenizer(const Tokenizer &) = delete;
    Tokenizer &operator=(const Tokenizer &) = delete;

    // Tree construction switches the content model: call it while handling
    // the start tag token that asks for it (inside processToken), or before
    // the first feed for the fragment case. A sink may instead answer
    // TokenSink::takeRequestedState, which the tokenizer asks after every
    // token it delivers.
    void setState(TokenizerState state);
    // Any state; for tests ("CDATA section state" included).
    void setInternalState(State state) { state_ = state; }
    State state() const { return state_; }

    // "The tag name of the last start tag to have been emitted", for tests
    // that start in a text state; empty for none. (The fragment case sets
    // none: no end tag is appropriate until a start tag has been emitted.)
    void setLastStartTag(std::string_view name);

    // An ErrorFunc for the InputStream that feeds this tokenizer (context:
    // the tokenizer): its errors wait until the tokenizer has read up to
    // their character and then go out through this tokenizer's `onError`,
    // so that all errors come in document order whatever the chunking.
    static void inputStreamError(void *tokenizer, const ParseError &error);

    // Tokenizes the next chunk of preprocessed UTF-8 text.
    void feed(const char *text, std::size_t size);
    // The end of the input: finishes what is pending and emits the
    // end-of-file token. Later feeds and finishes are ignored.
    void finish();

private:
    static constexpr int kEOF = -1;

    TokenSink &sink_;
    ErrorFunc onError_;
    void *errorContext_;
    State state_ = State::Data;
    State returnState_ = State::Data;
    bool finished_ = false;
    bool replaying_ = false;
    bool textPositioned_ = false;  // text_ has its start position

    Token current_;  // the tag, comment or DOCTYPE being built
    Token text_;     // the run of character tokens not yet emitted
    Text lastStartTag_;
    Text temp_;  // "the temporary buffer"
    std::uint32_t characterReferenceCode_ = 0;
    // The named character reference search: the names that still match,
    // the characters matched so far after '&', and the longest full match.
    NamedReferenceRange namedRange_{0, 0};
    std::uint32_t namedLength_ = 0;
    int namedMatch_ = -1;
    std::uint32_t namedMatchLength_ = 0;
    // The attribute being read duplicates an earlier one: it is dropped
    // when complete.
    bool dropAttribute_ = false;
    mem::Vector<Attribute, mem::Kind::Html> spareAttributes_;
    // Hash set of attribute names for tags with many attributes, so that
    // the duplicate check stays linear.
    mem::Vector<std::uint32_t, mem::Kind::Html> attributeSlots_;
    std::size_t attributesHashed_ = 0;

    // Errors of the input stream not yet reported, in order.
    mem::Vector<ParseError, mem::Kind::Html> inputErrors_;
    std::size_t inputErrorsHead_ = 0;

    // Where the next unscanned byte of the chunk is, and its line and column.
    const unsigned char *scan_ = nullptr;
    const unsigned char *chunkEnd_ = nullptr;  // the end of the chunk being read
    // Where the tag, comment or DOCTYPE being built began (its "<").
    std::uint32_t markupLine_ = 1;
    std::uint32_t markupColumn_ = 1;
    // Where the characters gathered by a look-ahead began.
    std::uint32_t lookaheadLine_ = 1;
    std::uint32_t lookaheadColumn_ = 1;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 0;

    void run(const unsigned char *p, const unsigned char *end, bool eof);
    void replay(std::string_view chars);

    void advanceTo(const unsigned char *at);
    void markMarkup(const unsigned char *at);
    // Errors are the rare path: kept out of line so the state machine
    // stays small.
    [[gnu::noinline, gnu::cold]] void error(const char *code, const unsigned char *at);
    [[gnu::noinline, gnu::cold]] void errorAt(const char *code, std::uint32_t line,
                                              std::uint32_t column);
    [[gnu::noinline]] void flushInputErrors(std::uint32_t line, std::uint32_t column);
    void markLookahead(const unsigned char *at);

    void appendText(const unsigned char *at, const char *bytes, std::size_t size);
    void appendText(const unsigned char *at, char c) { appendText(at, &c, 1); }
    void positionText(std::uint32_t line, std::uint32_t column);
    void deliver(Token &token, const unsigned char *at);
    void flushText(const unsigned char *at);
    void emitCurrent(const unsigned char *at);
    void emitEndOfFile(const unsigned char *at);
    void createTag(TokenType type);
    void createComment(std::string_view data);
    void createDoctype();
    void startAttribute();
    void recycleAttributes();
    void dropLastAttribute();
    void leaveAttributeName(const unsigned char *at);
    bool isDuplicateAttribute();
    bool appropriateEndTag() const;
    bool inAttribute() const;
    void flushCharacterReference(const unsigned char *at);
    void resolveNamedReference(const unsigned char *at, int next);
    void numericReferenceEnd(const unsigned char *at);
};

}  // namespace xmllib::html
