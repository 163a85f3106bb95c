/*
 * Turns UTF-8 text, given in chunks of any size, into tokens for a TokenSink by running one state
 * machine, run(), over the bytes. Everything unfinished lives in members (the state, pending text
 * in text_, the tag, comment or DOCTYPE being built in current_, look-ahead in temp_), so a chunk
 * may end anywhere, even inside a tag or a character reference. feed() is called for each chunk
 * and finish() once at the end. Pending text is delivered before the next token, and after each
 * delivery the sink may redirect the state. Positions and parse errors are worked out on demand
 * from a scan pointer that moves forward through the current chunk.
 */
#include "html/tokenizer.h"

#include <cassert>
#include <cstring>

#include "core/ascii.h"
#include "core/utf8.h"
#include "html/scan.h"

namespace xmllib::html {
namespace {

using ascii::toLower;
// The tokenizer's whitespace (no CR: see ascii::isTokenizerWhitespace).
constexpr bool isWhitespace(int c) { return ascii::isTokenizerWhitespace(c); }

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Bytes that end a run of "anything else" in the hot states: the run
// between them is handled in one step.
struct StopTable {
    // Indexed by byte value, so a lookup needs the byte as unsigned char; a plain char above 0x7F
    // could index below the array.
    bool stop[256] = {};
    constexpr StopTable(const char *chars, bool upper, bool whitespace) {
        // NUL is a stop in each table because the states report it and replace it. It has to be
        // set here, since the loop below ends at the terminator of `chars` and could not take it
        // from the string.
        stop[0] = true;
        for (const char *c = chars; *c; ++c) stop[static_cast<unsigned char>(*c)] = true;
        // Upper case letters stop the run where the state has to lower-case them one by one; the
        // table for unquoted values leaves them out, because values keep their case.
        if (upper)
            for (int b = 'A'; b <= 'Z'; ++b) stop[b] = true;
        if (whitespace) stop['\t'] = stop['\n'] = stop['\f'] = stop[' '] = true;
    }
};
constexpr StopTable kTagNameStop("/>", true, true);
// The quotes and "<" do not end an attribute name, they are errors that stay in it. They are stops
// so that the state sees each of them and can report it.
constexpr StopTable kAttributeNameStop("/>=\"'<", true, true);
constexpr StopTable kUnquotedStop("&>\"'<=`", false, true);

// Returns the first stop byte at or after `p`, or `end`. Callers have already consumed and checked
// the byte before `p`, so the run they append starts at p - 1 and holds at least one byte, even
// when this returns `p` unchanged.
const unsigned char *scan(const unsigned char *p, const unsigned char *end, const StopTable &t) {
    while (p < end && !t.stop[*p]) ++p;
    return p;
}

// Whether `buffer` is a prefix of `word`, ASCII case-insensitively when
// `anyCase` (`word` in lower case then).
bool isPrefixOf(std::string_view buffer, std::string_view word, bool anyCase) {
    // Together with a size check by the caller this also serves as an equality test: a 7-byte
    // buffer that is a prefix of "doctype" is that word.
    if (buffer.size() > word.size()) return false;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        // Folds the buffer's side only, hence the demand that `word` be in lower case when
        // `anyCase` is set.
        char b = anyCase ? toLower(static_cast<unsigned char>(buffer[i])) : buffer[i];
        if (b != word[i]) return false;
    }
    return true;
}

// Picks a start slot for isDuplicateAttribute(). Unsigned arithmetic wraps by definition, and a
// collision does no harm because the names themselves are compared afterwards.
std::uint32_t hashName(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

}  // namespace

// Keeps a reference to the sink, which must therefore outlive the tokenizer. `onError` may be
// null: then errors are neither queued nor reported, and tokenization goes on the same way.
Tokenizer::Tokenizer(TokenSink &sink, ErrorFunc onError, void *context)
    : sink_(sink), onError_(onError), errorContext_(context) {
    // The type of text_ is set once here; flushText() clears just its data, so the token is reused
    // for each run of text.
    text_.type = TokenType::Character;
}

// Maps the five states that tree construction may ask for onto the internal ones. It overwrites
// state_ at once, which is why deliver() calls it after the token is processed and callers of
// emitCurrent() set their own next state before.
void Tokenizer::setState(TokenizerState state) {
    switch (state) {
    case TokenizerState::Data: state_ = State::Data; break;
    case TokenizerState::RCDATA: state_ = State::RCDATA; break;
    case TokenizerState::RAWTEXT: state_ = State::RAWTEXT; break;
    case TokenizerState::ScriptData: state_ = State::ScriptData; break;
    case TokenizerState::PLAINTEXT: state_ = State::PLAINTEXT; break;
    }
}

// Sets the name that appropriateEndTag() compares with. emitCurrent() keeps it up to date for
// start tags seen in the input; a caller that begins in a text state such as RCDATA, with no start
// tag emitted yet, needs this, or no end tag would be recognized there.
void Tokenizer::setLastStartTag(std::string_view name) { lastStartTag_.assign(name); }

// Tokenizes one chunk. The text is needed during the call only: whatever outlives it has been
// copied into the tokens or temp_. Text at the end of the chunk is not delivered yet, so that a
// run which continues in the next chunk reaches the sink as one token. After the end of file has
// been emitted further input is ignored.
void Tokenizer::feed(const char *text, std::size_t size) {
    if (finished_) return;
    if (size == 0) {
        flushInputErrors(0, 0);
        return;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    // Position counting starts at the first byte of the chunk, while line_ and column_ go on from
    // where the last chunk left them.
    scan_ = p;
    chunkEnd_ = p + size;
    run(p, p + size, false);
    // Counts the rest of the chunk, after the last byte whose position was asked for. Without it
    // the lines and columns of the next chunk would start too low.
    advanceTo(p + size);
    // The pointers must not outlast the caller's buffer; with scan_ null, advanceTo() does
    // nothing.
    scan_ = nullptr;
    chunkEnd_ = nullptr;
    // The whole chunk is read: its input stream errors are all due.
    flushInputErrors(0, 0);
}

// Ends the input: runs the machine with no bytes and `eof` set, so the current state sees kEOF and
// the run goes on until the end-of-file token is out. A second call returns at once because
// finished_ is set by then.
void Tokenizer::finish() {
    if (finished_) return;
    flushInputErrors(0, 0);
    const unsigned char none = 0;
    // An empty range at a valid address gives the states something to pass as a position. It
    // equals scan_, so advanceTo() leaves line_ and column_ at the end of the last chunk, and
    // errors at the end of input are reported there.
    scan_ = &none;
    chunkEnd_ = &none;
    run(&none, &none, true);
    // Both pointed at `none`, which ends here.
    scan_ = nullptr;
    chunkEnd_ = nullptr;
}

// ---------------------------------------------------------------------------
// Positions: the line and column of a byte of the current chunk, found by
// scanning forward from the last byte asked about, so that the whole input
// is scanned once however many tokens it holds.

void Tokenizer::advanceTo(const unsigned char *at) {
    // Three cases leave the position as it is: replayed characters lie in a buffer of their own
    // and were counted when first read, outside feed() and finish() there is no chunk, and a byte
    // at or before scan_ has been passed already, since counting does not go backwards.
    if (replaying_ || scan_ == nullptr || at <= scan_) return;
    countPositions(scan_, at, chunkEnd_, line_, column_);
    scan_ = at;
}

// Remembers where a "<" stands. emitCurrent() stamps the finished tag, comment or DOCTYPE with it,
// and positionText() uses it when the "<" turns out to be text.
void Tokenizer::markMarkup(const unsigned char *at) {
    advanceTo(at);
    markupLine_ = line_;
    // column_ is the count before the byte, so one is added for a column counted from 1.
    markupColumn_ = column_ + 1;
}

// Reports an error at a byte of the current chunk. The test for a handler comes first so that no
// position is computed when nobody listens.
void Tokenizer::error(const char *code, const unsigned char *at) {
    if (!onError_) return;
    advanceTo(at);
    errorAt(code, line_, column_ + 1);
}

void Tokenizer::errorAt(const char *code, std::uint32_t line, std::uint32_t column) {
    if (!onError_) return;
    // Queued input stream errors at or before this place go first, so the handler gets both kinds
    // of error in the order of the text.
    flushInputErrors(line, column);
    onError_(errorContext_, ParseError{code, line, column});
}

// Where the characters that a state gathers to look ahead begin: its
// error belongs there.
void Tokenizer::markLookahead(const unsigned char *at) {
    advanceTo(at);
    lookaheadLine_ = line_;
    lookaheadColumn_ = column_ + 1;
}

// A callback with the tokenizer as its context. It queues instead of reporting, because the error
// may lie ahead of the character being tokenized; flushInputErrors() hands it on when the
// tokenizer gets there.
void Tokenizer::inputStreamError(void *tokenizer, const ParseError &error) {
    auto *self = static_cast<Tokenizer *>(tokenizer);
    // With no handler nothing is queued, so the loop in flushInputErrors() has no entries and
    // never calls a null onError_.
    if (self->onError_) self->inputErrors_.push_back(error);
}

// Reports the input stream's errors at or before (line, column); all of
// them for line 0. A moving head rather than erasing from the front keeps
// a chunk with many errors linear.
void Tokenizer::flushInputErrors(std::uint32_t line, std::uint32_t column) {
    while (inputErrorsHead_ < inputErrors_.size()) {
        const ParseError &e = inputErrors_[inputErrorsHead_];
        if (line != 0 && (e.line > line || (e.line == line && e.column > column))) return;
        ++inputErrorsHead_;
        onError_(errorContext_, e);
    }
    // Reached when each entry has been reported: both the list and the head go back to the start,
    // so the storage is used again.
    inputErrors_.clear();
    inputErrorsHead_ = 0;
}

// ---------------------------------------------------------------------------
// Emitting tokens.

void Tokenizer::appendText(const unsigned char *at, const char *bytes, std::size_t size) {
    // The first piece of a run fixes its position, unless positionText() has already set an
    // earlier one. Later pieces only add bytes, so one run keeps one start however many states
    // feed it.
    if (text_.data.empty() && !textPositioned_) {
        advanceTo(at);
        text_.line = line_;
        text_.column = column_ + 1;
        textPositioned_ = true;
    }
    text_.data.append(bytes, size);
}

// A run of text that begins with characters consumed earlier (a '<' that
// opened no tag, a character reference) begins where they did.
void Tokenizer::positionText(std::uint32_t line, std::uint32_t column) {
    // Does nothing when text is already pending: the characters then join a run that began
    // earlier. In "a<3" the run starts at "a" and the "<" does not move it.
    if (!text_.data.empty() || textPositioned_) return;
    text_.line = line;
    text_.column = column;
    textPositioned_ = true;
}

// Hands a token to tree construction, then takes the tokenizer state it
// asked for, if any ("switch the tokenizer to the RCDATA state"), before
// the next character is read.
void Tokenizer::deliver(Token &token, const unsigned char *at) {
    if (inputErrorsHead_ < inputErrors_.size()) {
        // Input stream errors up to here come first, as they would had
        // this chunk ended here.
        advanceTo(at);
        flushInputErrors(line_, column_ + 1);
    }
    // The sink gets the token by reference, and the tokenizer reuses the same object for later
    // tokens. A sink that keeps something beyond the call must copy or move it out.
    sink_.processToken(token);
    // Runs after the caller has set state_, so the sink's wish wins. For "<title>" the TagName
    // state sets Data, the sink asks for RCDATA, and the next character is read as RCDATA.
    if (std::optional<TokenizerState> state = sink_.takeRequestedState()) setState(*state);
}

// Delivers the pending run, if there is one; an empty run makes no token. The data is cleared
// after delivery and the position flag reset, so the next run takes a position of its own.
void Tokenizer::flushText(const unsigned char *at) {
    if (text_.data.empty()) return;
    deliver(text_, at);
    text_.data.clear();
    textPositioned_ = false;
}

// Finishes the token in current_ and delivers it, after the text that stood before it. Callers
// that go on reading must set state_ before the call, because the sink may replace it during
// delivery.
void Tokenizer::emitCurrent(const unsigned char *at) {
    flushText(at);
    if (current_.type == TokenType::StartTag || current_.type == TokenType::EndTag) {
        // A duplicate attribute is still in the list if it was the last one of the tag; earlier
        // ones were removed by startAttribute().
        if (dropAttribute_) {
            dropLastAttribute();
            dropAttribute_ = false;
        }
        if (current_.type == TokenType::StartTag) {
            // Remembered for appropriateEndTag(): inside <script> text, an end tag with this name
            // is the one that ends the text.
            lastStartTag_.assign(current_.name);
        } else {
            if (!current_.attributes.empty()) error("end-tag-with-attributes", at);
            if (current_.selfClosing) error("end-tag-with-trailing-solidus", at);
            // End tags are delivered without attributes; these were gathered just to be reported.
            // The strings go back to the spare list.
            recycleAttributes();
        }
    }
    current_.line = markupLine_;
    current_.column = markupColumn_;
    deliver(current_, at);
}

// Delivers pending text and then the end-of-file token. A tag still being built in current_ is
// thrown away here, so "<a href=" at the end of input yields no tag; states that want their
// comment or DOCTYPE kept call emitCurrent() first.
void Tokenizer::emitEndOfFile(const unsigned char *at) {
    flushText(at);
    advanceTo(at);
    current_ = Token();
    current_.type = TokenType::EndOfFile;
    current_.line = line_;
    current_.column = column_ + 1;
    // Set before delivery: from here on run() produces no further kEOF, and feed() and finish()
    // return at once.
    finished_ = true;
    deliver(current_, at);
}

// Starts a tag in current_, clearing just the fields a tag uses. Comment and DOCTYPE fields may
// still hold data of earlier tokens, so a consumer has to look at the type first.
void Tokenizer::createTag(TokenType type) {
    current_.type = type;
    current_.name.clear();
    current_.selfClosing = false;
    recycleAttributes();
    dropAttribute_ = false;
    attributesHashed_ = 0;
    // An empty table forces isDuplicateAttribute() to build a new one; slots kept from the
    // previous tag would point at attributes that are gone.
    attributeSlots_.clear();
}

void Tokenizer::createComment(std::string_view data) {
    current_.type = TokenType::Comment;
    current_.data.assign(data);
}

// Resets each DOCTYPE field. The states call this when the name begins, or just before they emit a
// DOCTYPE that has no name; until then current_ still holds the previous token.
void Tokenizer::createDoctype() {
    current_.type = TokenType::Doctype;
    current_.name.clear();
    current_.publicId.clear();
    current_.systemId.clear();
    // The missing flags start out true and are cleared when a name or an opening quote is seen, so
    // that PUBLIC "" gives an empty identifier that is present.
    current_.nameMissing = true;
    current_.publicIdMissing = true;
    current_.systemIdMissing = true;
    current_.forceQuirks = false;
}

// Attributes of earlier tags keep their strings in spareAttributes_, so
// that the next tags reuse the storage instead of allocating for each
// attribute.
void Tokenizer::recycleAttributes() {
    while (!current_.attributes.empty()) dropLastAttribute();
}

// Moves the last attribute to the spare list; the list of attributes must not be empty.
void Tokenizer::dropLastAttribute() {
    spareAttributes_.push_back(std::move(current_.attributes.back()));
    current_.attributes.pop_back();
}

// Opens a new, empty attribute at the back of the list, where the name and value states append to
// it. A duplicate left there by leaveAttributeName() is removed first, so the attributes before
// the new one have distinct names.
void Tokenizer::startAttribute() {
    if (dropAttribute_) {
        dropLastAttribute();
        dropAttribute_ = false;
    }
    if (spareAttributes_.empty()) {
        current_.attributes.emplace_back();
        return;
    }
    Attribute &a = current_.attributes.emplace_back(std::move(spareAttributes_.back()));
    spareAttributes_.pop_back();
    // A spare attribute still carries the text of its earlier use.
    a.name.clear();
    a.value.clear();
}

// Whether the last attribute has the name of an earlier one. Up to 16 earlier attributes are
// compared directly; beyond that a hash table keeps the work for a tag with very many attributes
// from growing with the square of their number.
bool Tokenizer::isDuplicateAttribute() {
    auto &attrs = current_.attributes;
    // Needs at least one attribute in the list, or the subtraction would wrap; the attribute name
    // state has opened one by the time it calls this.
    const std::size_t count = attrs.size() - 1;  // earlier attributes
    const std::string_view name = attrs.back().name;
    if (count <= 16) {
        for (std::size_t i = 0; i < count; ++i)
            if (attrs[i].name == name) return true;
        return false;
    }
    // Open addressing over the earlier attributes; slots hold index + 1.
    if (attributeSlots_.size() < 2 * attrs.size()) {
        // Grows the table to a power of two of at least four times the attributes, so it is at
        // most half full until the next growth. With 18 attributes 64 is below 72, so 128 slots
        // are made, and they last up to 64 attributes; the 65th needs 130 and leads to 512.
        std::size_t size = 64;
        while (size < 4 * attrs.size()) size *= 2;
        attributeSlots_.assign(size, 0);
        attributesHashed_ = 0;
    }
    // The size is a power of two, so the mask takes the place of a modulo.
    const std::size_t mask = attributeSlots_.size() - 1;
    // Adds the attributes that have become "earlier" since the last call. The one being checked
    // stays out, or it would be found as its own duplicate. Once hashed, an attribute keeps its
    // index, since only the last one is ever dropped and that one is not in the table yet.
    for (; attributesHashed_ < count; ++attributesHashed_) {
        std::size_t slot = hashName(attrs[attributesHashed_].name) & mask;
        while (attributeSlots_[slot] != 0) slot = (slot + 1) & mask;
        attributeSlots_[slot] = static_cast<std::uint32_t>(attributesHashed_ + 1);
    }
    // Probes from the name's slot to the first empty one. There is an empty slot because at least
    // half of the table is free, so the loop ends.
    for (std::size_t slot = hashName(name) & mask; attributeSlots_[slot] != 0;
         slot = (slot + 1) & mask)
        if (attrs[attributeSlots_[slot] - 1].name == name) return true;
    return false;
}

// "When the user agent leaves the attribute name state (and before emitting
// the tag token, if appropriate), the complete attribute's name must be
// compared to the other attributes on the same token; if there is already
// an attribute on the token with the exact same name, then this is a
// duplicate-attribute parse error and the new attribute must be removed
// from the token."
void Tokenizer::leaveAttributeName(const unsigned char *at) {
    if (isDuplicateAttribute()) {
        error("duplicate-attribute", at);
        // Marked now and removed later, by startAttribute() or emitCurrent(): the states that
        // follow still append the value to the last attribute. For <a x=1 x=2> the "2" goes into
        // the second x, which is then dropped, and x stays "1".
        dropAttribute_ = true;
    }
}

// "An appropriate end tag token is an end tag token whose tag name matches
// the tag name of the last start tag to have been emitted from this
// tokenizer, if any."
bool Tokenizer::appropriateEndTag() const {
    // With no start tag emitted or set, the name is empty and no end tag is appropriate.
    // current_.name is in lower case by now, so </SCRIPT> matches "script".
    return !lastStartTag_.empty() && current_.name == lastStartTag_;
}

// "consumed as part of an attribute": the return state is an attribute
// value state.
bool Tokenizer::inAttribute() const {
    // Looks at returnState_, which the "&" set on the way into the reference, because state_ is
    // one of the reference states by now.
    return returnState_ == State::AttributeValueDoubleQuoted ||
           returnState_ == State::AttributeValueSingleQuoted ||
           returnState_ == State::AttributeValueUnquoted;
}

// "Flush code points consumed as a character reference."
void Tokenizer::flushCharacterReference(const unsigned char *at) {
    // temp_ holds either the characters as written ("&foo") or what they stand for; in both cases
    // they go where the return state gathers its text, the value of the last attribute or the
    // pending text.
    if (inAttribute()) current_.attributes.back().value.append(temp_);
    else appendText(at, temp_.data(), temp_.size());
    temp_.clear();
}

// Runs `chars` (at most a name's length) through the tokenizer before the
// current input character: the characters that a state consumed looking
// ahead and gives back ("the consumed characters" beyond a match, or the
// characters after "<!" that open no known declaration).
void Tokenizer::replay(std::string_view chars) {
    if (chars.empty()) return;
    unsigned char buf[64];
    // The callers pass an unfinished "doctype", "--", "[CDATA[", "public" or "system", or the tail
    // of a partly matched reference name.
    assert(chars.size() <= sizeof buf);
    std::memcpy(buf, chars.data(), chars.size());
    bool was = replaying_;
    // While this is set advanceTo() does nothing: the bytes in `buf` have no place in the chunk,
    // and comparing their addresses with scan_ would be meaningless.
    replaying_ = true;
    // A nested run over the given characters, starting in the current state_, so callers set the
    // state first. With `eof` false it returns when they are used up, leaving the machine where
    // the outer run goes on with its own character.
    run(buf, buf + chars.size(), false);
    replaying_ = was;
}

// The end of the "named character reference state": `next` is the
// character after the consumed ones (kEOF at the end of input).
void Tokenizer::resolveNamedReference(const unsigned char *at, int next) {
    // The characters consumed beyond the longest match are given back.
    Text rest;
    // The leading 1 is the "&". For "&notit;" the search takes "noti" as the start of a longer
    // name, with "not" as the longest full match; `rest` becomes "i" and temp_ is cut to "&not".
    rest.assign(temp_, 1 + namedMatchLength_);
    temp_.resize(1 + namedMatchLength_);
    if (namedMatch_ < 0) {
        // "Flush code points consumed as a character reference. Switch to
        // the ambiguous ampersand state."
        flushCharacterReference(at);
        // Set before the replay, so the letters given back are read as the rest of an unknown
        // name: in "&xyz;" they are kept as text, and the ";" is then reported.
        state_ = State::AmbiguousAmpersand;
        replay(rest);
        return;
    }
    std::string_view name = namedReferenceName(static_cast<std::size_t>(namedMatch_));
    bool semicolon = name.back() == ';';
    // The character that follows the name in the text: the first one given back if there is one,
    // otherwise the current input character, which may be kEOF.
    int after = rest.empty() ? next : static_cast<unsigned char>(rest[0]);
    // Keeps query strings in attributes whole: in href="?a=1&not=2" the name "not" has no
    // semicolon and "=" follows, so "&not" stays as written. In ordinary text, or with a
    // semicolon, the reference is replaced.
    if (inAttribute() && !semicolon && (after == '=' || ascii::isAlphanumeric(after))) {
        // "For historical reasons, flush code points consumed as a
        // character reference and switch to the return state."
        flushCharacterReference(at);
    } else {
        // The error is at the character after the name (names hold no LF).
        if (!semicolon)
            errorAt("missing-semicolon-after-character-reference", lookaheadLine_,
                    lookaheadColumn_ + namedMatchLength_);
        const NamedReference &ref = namedReference(static_cast<std::size_t>(namedMatch_));
        temp_.clear();
        utf8::append(temp_, ref.first);
        // A second code point of 0 means the name stands for one character.
        if (ref.second) utf8::append(temp_, ref.second);
        flushCharacterReference(at);
    }
    // The return state is set before the characters are given back, so they are read as ordinary
    // text or attribute value. For "&notit;" in text the result is the not sign, then "i" from the
    // replay, then "t;" from the input.
    state_ = returnState_;
    replay(rest);
}

// "Numeric character reference end state".
void Tokenizer::numericReferenceEnd(const unsigned char *at) {
    // The digits have been read by now. Null, values beyond U+10FFFF and surrogates become U+FFFD,
    // noncharacters are reported but kept, and control characters are reported and looked up for a
    // replacement.
    std::uint32_t code = characterReferenceCode_;
    if (code == 0) {
        error("null-character-reference", at);
        code = 0xFFFD;
    } else if (code > 0x10FFFF) {
        error("character-reference-outside-unicode-range", at);
        // Values that would be too large for 32 bits land here as well, since the digit state caps
        // them at 0x110000.
        code = 0xFFFD;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
        error("surrogate-character-reference", at);
        code = 0xFFFD;
    } else if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) {
        // The mask tests the last two code points of each plane: 0x1FFFE and 0x1FFFF both give
        // 0xFFFE. The code is left as it is.
        error("noncharacter-character-reference", at);
    } else if (code == 0x0D || ((code < 0x20 || (code >= 0x7F && code <= 0x9F)) &&
                                code != '\t' && code != '\n' && code != '\f' && code != ' ')) {
        error("control-character-reference", at);
        // A result of 0 means there is no replacement, and the control character itself is used.
        if (std::uint32_t replacement = numericReplacement(code)) code = replacement;
    }
    // Replaces the digits as written ("&#65") with the character, so that the flush adds "A" and
    // not the source text.
    temp_.clear();
    utf8::append(temp_, code);
    flushCharacterReference(at);
}

// ---------------------------------------------------------------------------
// The state machine. Each case consumes the current input character `c`
// (kEOF at the end of the input); "reconsume" steps back one byte. Input is
// UTF-8: the states look at ASCII only and treat the bytes of other
// characters as "anything else", in order, so no character is split.

#define AT (c == kEOF ? p : p - 1)
// The position of the current character: AT steps back over the byte just consumed, except at
// kEOF, where none was.
#define ERROR(code) error(code, AT)
// Not wrapped in do/while: "continue" must reach the loop over the input.
#define RECONSUME_IN(s)     \
    {                       \
        state_ = (s);       \
        if (c != kEOF) --p; \
        continue;           \
    }
// Goes on with the next character in state `s`; the current one counts as consumed. Like
// RECONSUME_IN it continues the loop of run(), so statements after it are not reached.
#define SWITCH_TO(s)  \
    {                 \
        state_ = (s); \
        continue;     \
    }
#define EMIT_CHAR(ch) appendText(AT, static_cast<char>(ch))
// For arrays and literals whose size is known: sizeof includes the terminating NUL, hence the - 1.
// A pointer would give the wrong length.
#define EMIT_TEXT(s) appendText(AT, s, sizeof(s) - 1)
// Returns from run(), so a state that still has a comment or DOCTYPE to deliver must do it before
// this.
#define EMIT_EOF()         \
    {                      \
        emitEndOfFile(AT); \
        return;            \
    }

// Reads [p, end) and, with `eof`, one kEOF after it for as long as the end-of-file token is not
// out. Each turn takes one character and dispatches on state_; many states then take a whole run
// of ordinary bytes at once. These shortcuts only spare turns of the loop: where a chunk ends in
// the middle of one, the state they leave behind carries on with the next chunk.
void Tokenizer::run(const unsigned char *p, const unsigned char *end, bool eof) {
    for (;;) {
        int c;
        // At kEOF `p` does not move, which is why AT and RECONSUME_IN treat that case apart:
        // stepping back then would give a character out twice.
        if (p < end) c = *p++;
        else if (eof && !finished_) c = kEOF;
        else return;

        switch (state_) {
        case State::Data:
            switch (c) {
            case '&':
                // A text run that starts with a reference begins at its "&". The position is taken
                // now because by the time the reference is resolved the input has moved past it.
                advanceTo(p - 1);
                positionText(line_, column_ + 1);
                returnState_ = State::Data;
                SWITCH_TO(State::CharacterReference);
            case '<':
                // The "<" is not added to the text yet. If it opens a tag, this is the tag's
                // position; if not, the TagOpen state adds it and uses the position for the text.
                markMarkup(p - 1);
                SWITCH_TO(State::TagOpen);
            case 0:
                ERROR("unexpected-null-character");
                // A NUL in normal content goes through to tree construction unchanged, unlike in
                // the RCDATA, RAWTEXT, script and PLAINTEXT states, which put U+FFFD in its place.
                EMIT_CHAR(0);
                continue;
            case kEOF: EMIT_EOF();
            default: {
                // The character in `c` is known to be ordinary, so the run starts one byte before
                // `p` and extends to the next byte that needs a state of its own, or to the end of
                // the chunk.
                const unsigned char *start = p - 1;
                p = findFirstOf<'&', '<', 0>(p, end);
                appendText(start, reinterpret_cast<const char *>(start),
                           static_cast<std::size_t>(p - start));
                // The usual next character, taken here rather than by
                // another turn of the loop: "<" opens a tag.
                if (p < end && *p == '<') {
                    markMarkup(p++);
                    state_ = State::TagOpen;
                }
                continue;
            }
            }

        case State::RCDATA:
            switch (c) {
            case '&':
                advanceTo(p - 1);
                positionText(line_, column_ + 1);
                returnState_ = State::RCDATA;
                SWITCH_TO(State::CharacterReference);
            case '<':
                markMarkup(p - 1);
                SWITCH_TO(State::RCDATALessThanSign);
            case 0:
                ERROR("unexpected-null-character");
                EMIT_TEXT(kReplacement);
                continue;
            case kEOF: EMIT_EOF();
            default: {
                const unsigned char *start = p - 1;
                p = findFirstOf<'&', '<', 0>(p, end);
                appendText(start, reinterpret_cast<const char *>(start),
                           static_cast<std::size_t>(p - start));
                continue;
            }
            }

        case State::RAWTEXT:
        case State::ScriptData:
            switch (c) {
            case '<':
                markMarkup(p - 1);
                // The two states share their handling, but the "<" must lead to separate ones:
                // script text has the additional "<!--" escapes.
                SWITCH_TO(state_ == State::RAWTEXT ? State::RAWTEXTLessThanSign
                                                   : State::ScriptDataLessThanSign);
            case 0:
                ERROR("unexpected-null-character");
                EMIT_TEXT(kReplacement);
                continue;
            case kEOF: EMIT_EOF();
            default: {
                const unsigned char *start = p - 1;
                p = findFirstOf<'<', 0>(p, end);
                appendText(start, reinterpret_cast<const char *>(start),
                           static_cast<std::size_t>(p - start));
                continue;
            }
            }

        case State::PLAINTEXT:
            switch (c) {
            case 0:
                ERROR("unexpected-null-character");
                EMIT_TEXT(kReplacement);
                continue;
            case kEOF: EMIT_EOF();
            default: {
                const unsigned char *start = p - 1;
                p = findFirstOf<0>(p, end);
                appendText(start, reinterpret_cast<const char *>(start),
                           static_cast<std::size_t>(p - start));
                continue;
            }
            }

        case State::TagOpen:
            if (c == '!') {
                temp_.clear();
                // `p` is already past the "!", so this marks the first character after "<!", where
                // an incorrectly opened comment is reported.
                markLookahead(p);
                SWITCH_TO(State::MarkupDeclarationOpen);
            }
            if (c == '/') SWITCH_TO(State::EndTagOpen);
            if (ascii::isAlpha(c)) {
                createTag(TokenType::StartTag);
                // The letter is given back so that the TagName state alone deals with building and
                // lower-casing the name.
                RECONSUME_IN(State::TagName);
            }
            if (c == '?') {
                ERROR("unexpected-question-mark-instead-of-tag-name");
                createComment("");
                // The "?" is given back and becomes part of the comment: <?xml?> gives a comment
                // with the text "?xml?".
                RECONSUME_IN(State::BogusComment);
            }
            // From here on the "<" is text, and a run that starts with it begins at the "<", not
            // at the character after it. In "3 < 4" the "<" joins the text that is already
            // pending.
            positionText(markupLine_, markupColumn_);
            if (c == kEOF) {
                ERROR("eof-before-tag-name");
                EMIT_CHAR('<');
                EMIT_EOF();
            }
            ERROR("invalid-first-character-of-tag-name");
            EMIT_CHAR('<');
            RECONSUME_IN(State::Data);

        case State::EndTagOpen:
            if (ascii::isAlpha(c)) {
                createTag(TokenType::EndTag);
                RECONSUME_IN(State::TagName);
            }
            if (c == '>') {
                ERROR("missing-end-tag-name");
                // "</>" disappears: it is reported, but no token is made and no text is added.
                SWITCH_TO(State::Data);
            }
            if (c == kEOF) {
                ERROR("eof-before-tag-name");
                positionText(markupLine_, markupColumn_);
                EMIT_TEXT("</");
                EMIT_EOF();
            }
            ERROR("invalid-first-character-of-tag-name");
            // "</" before something other than a letter opens a comment that lasts to the next
            // ">": "</ x>" gives a comment with the text " x".
            createComment("");
            RECONSUME_IN(State::BogusComment);

        case State::TagName:
            if (isWhitespace(c)) SWITCH_TO(State::BeforeAttributeName);
            if (c == '/') SWITCH_TO(State::SelfClosingStartTag);
            if (c == '>') {
                // The next state is set before the tag is delivered. The other way round would
                // overwrite what the sink asked for, and the content of <title> or <script> would
                // be read as markup.
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (ascii::isUpperAlpha(c)) {
                // Upper case letters come one at a time, since the scan below stops at them: "DIV"
                // takes three turns, while "div" is taken in one.
                current_.name += toLower(c);
                continue;
            }
            if (c == 0) {
                ERROR("unexpected-null-character");
                current_.name += kReplacement;
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-tag");
                EMIT_EOF();
            }
            {
                // Takes the rest of the name up to a byte that the tests above handle. The name
                // may be continued in a later chunk, as it is appended to current_.name.
                const unsigned char *start = p - 1;
                p = scan(p, end, kTagNameStop);
                current_.name.append(reinterpret_cast<const char *>(start),
                                     static_cast<std::size_t>(p - start));
            }
            if (p < end && *p == '>') {  // a tag without attributes ends here
                ++p;
                state_ = State::Data;
                // `p` has moved past the ">", so p - 1 is the position that AT gives in the
                // ordinary branch.
                emitCurrent(p - 1);
            }
            continue;

        case State::RCDATALessThanSign:
        case State::RAWTEXTLessThanSign:
        case State::ScriptDataLessThanSign: {
            // Recovers the text state that led here, so that one body serves all three; a "<" that
            // opens nothing returns to it.
            State text = state_ == State::RCDATALessThanSign    ? State::RCDATA
                         : state_ == State::RAWTEXTLessThanSign ? State::RAWTEXT
                                                                : State::ScriptData;
            if (c == '/') {
                temp_.clear();
                SWITCH_TO(text == State::RCDATA    ? State::RCDATAEndTagOpen
                          : text == State::RAWTEXT ? State::RAWTEXTEndTagOpen
                                                   : State::ScriptDataEndTagOpen);
            }
            positionText(markupLine_, markupColumn_);
            if (text == State::ScriptData && c == '!') {
                // "<!" in a script may begin "<!--", after which </script> is looked at
                // differently. The characters are text in either case and are added now.
                state_ = State::ScriptDataEscapeStart;
                EMIT_TEXT("<!");
                continue;
            }
            EMIT_CHAR('<');
            RECONSUME_IN(text);
        }

        case State::RCDATAEndTagOpen:
        case State::RAWTEXTEndTagOpen:
        case State::ScriptDataEndTagOpen:
        case State::ScriptDataEscapedEndTagOpen: {
            State text = state_ == State::RCDATAEndTagOpen    ? State::RCDATA
                         : state_ == State::RAWTEXTEndTagOpen ? State::RAWTEXT
                         : state_ == State::ScriptDataEndTagOpen ? State::ScriptData
                                                                 : State::ScriptDataEscaped;
            if (ascii::isAlpha(c)) {
                // The tag is built in current_ while the pending text waits in text_. If the name
                // turns out not to fit, the tag is simply not emitted.
                createTag(TokenType::EndTag);
                RECONSUME_IN(text == State::RCDATA       ? State::RCDATAEndTagName
                             : text == State::RAWTEXT    ? State::RAWTEXTEndTagName
                             : text == State::ScriptData ? State::ScriptDataEndTagName
                                                         : State::ScriptDataEscapedEndTagName);
            }
            positionText(markupLine_, markupColumn_);
            EMIT_TEXT("</");
            RECONSUME_IN(text);
        }

        case State::RCDATAEndTagName:
        case State::RAWTEXTEndTagName:
        case State::ScriptDataEndTagName:
        case State::ScriptDataEscapedEndTagName: {
            // The end tag counts only if its name is that of the last start tag; otherwise these
            // three tests fail and the characters end up as text further down. In
            // <title>a</b></title> the "</b>" is part of the title.
            if (isWhitespace(c) && appropriateEndTag()) SWITCH_TO(State::BeforeAttributeName);
            if (c == '/' && appropriateEndTag()) SWITCH_TO(State::SelfClosingStartTag);
            if (c == '>' && appropriateEndTag()) {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (ascii::isAlpha(c)) {
                current_.name += toLower(c);
                // current_.name gets the lower-case form for comparing, temp_ the letters as
                // written, so that a name which does not match can be put back unchanged: "</Foo"
                // stays "</Foo".
                temp_ += static_cast<char>(c);
                continue;
            }
            // "Anything else": the text was not an end tag after all.
            State text = state_ == State::RCDATAEndTagName    ? State::RCDATA
                         : state_ == State::RAWTEXTEndTagName ? State::RAWTEXT
                         : state_ == State::ScriptDataEndTagName ? State::ScriptData
                                                                 : State::ScriptDataEscaped;
            // The "<", the "/" and the letters were held back until now. They go to the text
            // together, positioned at the "<", and the current character is read again in the text
            // state.
            positionText(markupLine_, markupColumn_);
            EMIT_TEXT("</");
            appendText(AT, temp_.data(), temp_.size());
            RECONSUME_IN(text);
        }

        case State::ScriptDataEscapeStart:
            if (c == '-') {
                state_ = State::ScriptDataEscapeStartDash;
                EMIT_CHAR('-');
                continue;
            }
            RECONSUME_IN(State::ScriptData);

        case State::ScriptDataEscapeStartDash:
            if (c == '-') {
                // Goes straight to the state for two dashes already seen, so a ">" right after
                // "<!--" ends the escape: "<!-->" returns to plain script data.
                state_ = State::ScriptDataEscapedDashDash;
                EMIT_CHAR('-');
                continue;
            }
            RECONSUME_IN(State::ScriptData);

        case State::ScriptDataEscaped:
            switch (c) {
            case '-':
                state_ = State::ScriptDataEscapedDash;
                EMIT_CHAR('-');
                continue;
            case '<':
                // Within the escaped part </script> still ends the script, so the "<" may begin a
                // tag and its position is needed.
                markMarkup(p - 1);
                SWITCH_TO(State::ScriptDataEscapedLessThanSign);
            case 0:
                ERROR("unexpected-null-character");
                EMIT_TEXT(kReplacement);
                continue;
            case kEOF:
                ERROR("eof-in-script-html-comment-like-text");
                EMIT_EOF();
            // One character a turn, unlike the plain script state.
            default: EMIT_CHAR(c); continue;
            }

        case State::ScriptDataEscapedDash:
        case State::ScriptDataEscapedDashDash:
            switch (c) {
            case '-':
                // Further dashes stay in this state, so "--->" ends the escape just as "-->" does.
                state_ = State::ScriptDataEscapedDashDash;
                EMIT_CHAR('-');
                continue;
            case '<':
                markMarkup(p - 1);
                SWITCH_TO(State::ScriptDataEscapedLessThanSign);
            case '>':
                // Only a ">" after two or more dashes leaves the escape; after a single dash it is
                // ordinary text.
                if (state_ == State::ScriptDataEscapedDashDash) {
                    state_ = State::ScriptData;
                    EMIT_CHAR('>');
                    continue;
                }
                state_ = State::ScriptDataEscaped;
                EMIT_CHAR(c);
                continue;
            case 0:
                ERROR("unexpected-null-character");
                state_ = State::ScriptDataEscaped;
                EMIT_TEXT(kReplacement);
                continue;
            case kEOF:
                ERROR("eof-in-script-html-comment-like-text");
                EMIT_EOF();
            default:
                state_ = State::ScriptDataEscaped;
                EMIT_CHAR(c);
                continue;
            }

        case State::ScriptDataEscapedLessThanSign:
            if (c == '/') {
                temp_.clear();
                SWITCH_TO(State::ScriptDataEscapedEndTagOpen);
            }
            positionText(markupLine_, markupColumn_);
            if (ascii::isAlpha(c)) {
                // Gathers the name after "<" to see whether it is "script". The letters are also
                // added to the text as they come, so nothing has to be given back if it is not.
                temp_.clear();
                EMIT_CHAR('<');
                RECONSUME_IN(State::ScriptDataDoubleEscapeStart);
            }
            EMIT_CHAR('<');
            RECONSUME_IN(State::ScriptDataEscaped);

        case State::ScriptDataDoubleEscapeStart:
        case State::ScriptDataDoubleEscapeEnd: {
            bool start = state_ == State::ScriptDataDoubleEscapeStart;
            if (isWhitespace(c) || c == '/' || c == '>') {
                bool script = temp_ == "script";
                // One expression for both directions. At the start, "script" enters the double
                // escape and another name stays escaped; at the end, "script" returns to escaped
                // and another name stays double escaped. In "<!--<script></script>" the inner end
                // tag thus just undoes the inner start tag, and the script element goes on.
                state_ = (script == start) ? State::ScriptDataDoubleEscaped
                                           : State::ScriptDataEscaped;
                EMIT_CHAR(c);
                continue;
            }
            if (ascii::isAlpha(c)) {
                // Lower-cased for the comparison with "script"; the text itself keeps the letter
                // as written.
                temp_ += toLower(c);
                EMIT_CHAR(c);
                continue;
            }
            RECONSUME_IN(start ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped);
        }

        case State::ScriptDataDoubleEscaped:
        case State::ScriptDataDoubleEscapedDash:
        case State::ScriptDataDoubleEscapedDashDash:
            switch (c) {
            case '-':
                // The first dash leads to the one-dash state, and the second and later ones to the
                // two-dash state, which counts no further.
                state_ = state_ == State::ScriptDataDoubleEscaped
                             ? State::ScriptDataDoubleEscapedDash
                             : State::ScriptDataDoubleEscapedDashDash;
                EMIT_CHAR('-');
                continue;
            case '<':
                // The "<" is added to the text at once and its position is not marked, because no
                // tag can begin in the double escaped part.
                state_ = State::ScriptDataDoubleEscapedLessThanSign;
                EMIT_CHAR('<');
                continue;
            case '>':
                if (state_ == State::ScriptDataDoubleEscapedDashDash) {
                    state_ = State::ScriptData;
                    EMIT_CHAR('>');
                    continue;
                }
                state_ = State::ScriptDataDoubleEscaped;
                EMIT_CHAR(c);
                continue;
            case 0:
                ERROR("unexpected-null-character");
                state_ = State::ScriptDataDoubleEscaped;
                EMIT_TEXT(kReplacement);
                continue;
            case kEOF:
                ERROR("eof-in-script-html-comment-like-text");
                EMIT_EOF();
            default:
                state_ = State::ScriptDataDoubleEscaped;
                EMIT_CHAR(c);
                continue;
            }

        case State::ScriptDataDoubleEscapedLessThanSign:
            if (c == '/') {
                // temp_ now collects the name after "</" for ScriptDataDoubleEscapeEnd.
                temp_.clear();
                state_ = State::ScriptDataDoubleEscapeEnd;
                EMIT_CHAR('/');
                continue;
            }
            RECONSUME_IN(State::ScriptDataDoubleEscaped);

        case State::BeforeAttributeName:
            if (isWhitespace(c)) continue;
            // The end of the tag is left to the AfterAttributeName state, which also reports the
            // end of input within a tag.
            if (c == '/' || c == '>' || c == kEOF) RECONSUME_IN(State::AfterAttributeName);
            if (c == '=') {
                ERROR("unexpected-equals-sign-before-attribute-name");
                startAttribute();
                // Here "=" is the first character of a name and not a separator: <a =b> has an
                // attribute named "=b".
                current_.attributes.back().name += '=';
                SWITCH_TO(State::AttributeName);
            }
            startAttribute();
            RECONSUME_IN(State::AttributeName);

        case State::AttributeName:
            if (isWhitespace(c) || c == '/' || c == '>' || c == kEOF) {
                // The name is complete, so it is checked for a duplicate now, also when no value
                // follows. The character is given back, as it may be white space, "/" or ">".
                leaveAttributeName(AT);
                RECONSUME_IN(State::AfterAttributeName);
            }
            if (c == '=') {
                leaveAttributeName(AT);
                SWITCH_TO(State::BeforeAttributeValue);
            }
            if (ascii::isUpperAlpha(c)) {
                current_.attributes.back().name += toLower(c);
                continue;
            }
            if (c == 0) {
                ERROR("unexpected-null-character");
                current_.attributes.back().name += kReplacement;
                continue;
            }
            if (c == '"' || c == '\'' || c == '<') {
                ERROR("unexpected-character-in-attribute-name");
                // These characters are reported but stay in the name: <a b"c> has an attribute
                // named b"c.
                current_.attributes.back().name += static_cast<char>(c);
                continue;
            }
            {
                const unsigned char *start = p - 1;
                p = scan(p, end, kAttributeNameStop);
                current_.attributes.back().name.append(reinterpret_cast<const char *>(start),
                                                       static_cast<std::size_t>(p - start));
            }
            // The usual continuation, name="value": the attribute name and
            // the before attribute value states done here.
            if (p < end && *p == '=') {
                // `p` is still at the "=", so a duplicate is reported at the same place as in the
                // branch for "=" above. The check has to come before the value is read.
                leaveAttributeName(p);
                ++p;
                state_ = State::BeforeAttributeValue;
                if (p < end && *p == '"') {
                    ++p;
                    state_ = State::AttributeValueDoubleQuoted;
                }
            }
            continue;

        case State::AfterAttributeName:
            if (isWhitespace(c)) continue;
            if (c == '/') SWITCH_TO(State::SelfClosingStartTag);
            // White space is allowed before the "=": in <a b = c> the value goes to "b", which is
            // still the last attribute.
            if (c == '=') SWITCH_TO(State::BeforeAttributeValue);
            if (c == '>') {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-tag");
                EMIT_EOF();
            }
            // Another character begins a new attribute, so the previous one keeps its empty value,
            // as "b" does in <a b c=1>.
            startAttribute();
            RECONSUME_IN(State::AttributeName);

        case State::BeforeAttributeValue:
            if (isWhitespace(c)) continue;
            if (c == '"') SWITCH_TO(State::AttributeValueDoubleQuoted);
            if (c == '\'') SWITCH_TO(State::AttributeValueSingleQuoted);
            if (c == '>') {
                ERROR("missing-attribute-value");
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            // The character is given back to the unquoted state, which also deals with kEOF and
            // with characters that do not belong in such a value.
            RECONSUME_IN(State::AttributeValueUnquoted);

        case State::AttributeValueDoubleQuoted:
        case State::AttributeValueSingleQuoted: {
            bool dq = state_ == State::AttributeValueDoubleQuoted;
            if (c == (dq ? '"' : '\'')) SWITCH_TO(State::AfterAttributeValueQuoted);
            if (c == '&') {
                // The state is remembered with its kind of quote, so that after the reference the
                // value goes on to the right closing quote; inAttribute() reads it as well.
                returnState_ = state_;
                SWITCH_TO(State::CharacterReference);
            }
            if (c == 0) {
                ERROR("unexpected-null-character");
                current_.attributes.back().value += kReplacement;
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-tag");
                EMIT_EOF();
            }
            const unsigned char *start = p - 1;
            // The other kind of quote is not a stop: it is an ordinary character of the value.
            p = dq ? findFirstOf<'"', '&', 0>(p, end) : findFirstOf<'\'', '&', 0>(p, end);
            current_.attributes.back().value.append(reinterpret_cast<const char *>(start),
                                                    static_cast<std::size_t>(p - start));
            // The closing quote, and the after attribute value (quoted)
            // state for ">" or whitespace, done here.
            if (p < end && *p == (dq ? '"' : '\'')) {
                ++p;
                // Holds when the chunk ends right after the quote, or when neither ">" nor white
                // space follows; the next character is then judged in that state.
                state_ = State::AfterAttributeValueQuoted;
                if (p < end && *p == '>') {
                    ++p;
                    state_ = State::Data;
                    emitCurrent(p - 1);
                } else if (p < end && isWhitespace(*p)) {
                    ++p;
                    state_ = State::BeforeAttributeName;
                }
            }
            continue;
        }

        case State::AttributeValueUnquoted:
            if (isWhitespace(c)) SWITCH_TO(State::BeforeAttributeName);
            if (c == '&') {
                returnState_ = State::AttributeValueUnquoted;
                SWITCH_TO(State::CharacterReference);
            }
            if (c == '>') {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == 0) {
                ERROR("unexpected-null-character");
                current_.attributes.back().value += kReplacement;
                continue;
            }
            if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`') {
                ERROR("unexpected-character-in-unquoted-attribute-value");
                // Reported, but part of the value: in <a href=x?y=1> the value is "x?y=1".
                current_.attributes.back().value += static_cast<char>(c);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-tag");
                EMIT_EOF();
            }
            {
                const unsigned char *start = p - 1;
                p = scan(p, end, kUnquotedStop);
                current_.attributes.back().value.append(reinterpret_cast<const char *>(start),
                                                        static_cast<std::size_t>(p - start));
            }
            continue;

        case State::AfterAttributeValueQuoted:
            if (isWhitespace(c)) SWITCH_TO(State::BeforeAttributeName);
            if (c == '/') SWITCH_TO(State::SelfClosingStartTag);
            if (c == '>') {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-tag");
                EMIT_EOF();
            }
            ERROR("missing-whitespace-between-attributes");
            // Reads the character as the start of the next attribute, so <a b="1"c="2"> still has
            // both attributes.
            RECONSUME_IN(State::BeforeAttributeName);

        case State::SelfClosingStartTag:
            if (c == '>') {
                // Set only when ">" directly follows the "/". In <a / b> the slash is reported and
                // otherwise ignored.
                current_.selfClosing = true;
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-tag");
                EMIT_EOF();
            }
            ERROR("unexpected-solidus-in-tag");
            RECONSUME_IN(State::BeforeAttributeName);

        case State::BogusComment:
            if (c == '>') {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                // At the end of input the comment gathered so far is still delivered, ahead of the
                // end-of-file token.
                emitCurrent(AT);
                EMIT_EOF();
            }
            if (c == 0) {
                ERROR("unexpected-null-character");
                current_.data += kReplacement;
                continue;
            }
            {
                const unsigned char *start = p - 1;
                p = findFirstOf<'>', 0>(p, end);
                current_.data.append(reinterpret_cast<const char *>(start),
                                     static_cast<std::size_t>(p - start));
            }
            continue;

        case State::MarkupDeclarationOpen: {
            // "If the next few characters are ...": the characters after
            // "<!" gather in the temporary buffer until they match one of
            // the three openings or can no longer match any.
            if (c != kEOF) {
                temp_ += static_cast<char>(c);
                // Of the three openings, "--" and "[CDATA[" must match exactly, while "doctype"
                // matches in either case. They differ in their first character, so at most one is
                // still possible after it.
                if (temp_ == "--") {
                    temp_.clear();
                    createComment("");
                    SWITCH_TO(State::CommentStart);
                }
                if (temp_.size() == 7 && isPrefixOf(temp_, "doctype", true)) {
                    temp_.clear();
                    SWITCH_TO(State::DOCTYPE);
                }
                if (temp_ == "[CDATA[") {
                    temp_.clear();
                    // Text before the section reaches tree construction
                    // first, so the answer is about the right node.
                    flushText(AT);
                    // The CDATA state is entered only if the sink says that the adjusted current
                    // node is foreign. Otherwise the opening is reported and becomes the beginning
                    // of a bogus comment.
                    if (sink_.adjustedCurrentNodeIsForeign()) SWITCH_TO(State::CDATASection);
                    ERROR("cdata-in-html-content");
                    createComment("[CDATA[");
                    SWITCH_TO(State::BogusComment);
                }
                if (isPrefixOf(temp_, "--", false) || isPrefixOf(temp_, "doctype", true) ||
                    isPrefixOf(temp_, "[CDATA[", false))
                    continue;
                temp_.pop_back();  // the current character is reconsumed below
            }
            // Reported at the first character after "<!", not at the one where the match failed.
            errorAt("incorrectly-opened-comment", lookaheadLine_, lookaheadColumn_);
            createComment("");
            // The state is set before the replay, so the characters given back go into the
            // comment. For "<!doc>" the replay adds "doc", and the ">" is read again and ends the
            // comment.
            state_ = State::BogusComment;
            {
                Text given;
                // Takes the characters out of temp_, which leaves it empty for its next user.
                given.swap(temp_);
                replay(given);
            }
            if (c != kEOF) --p;
            continue;
        }

        case State::CommentStart:
            if (c == '-') SWITCH_TO(State::CommentStartDash);
            if (c == '>') {
                // "<!-->" is a complete, empty comment; CommentStartDash handles "<!--->" in the
                // same way.
                ERROR("abrupt-closing-of-empty-comment");
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            RECONSUME_IN(State::Comment);

        case State::CommentStartDash:
            if (c == '-') SWITCH_TO(State::CommentEnd);
            if (c == '>') {
                ERROR("abrupt-closing-of-empty-comment");
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-comment");
                emitCurrent(AT);
                EMIT_EOF();
            }
            // The dash was held back because it could have been part of the closing "-->"; now it
            // is known to be text.
            current_.data += '-';
            RECONSUME_IN(State::Comment);

        case State::Comment:
            switch (c) {
            case '<':
                // Enters the states that look for "<!--" inside a comment. They exist to report
                // it: the characters belong to the comment either way.
                current_.data += '<';
                SWITCH_TO(State::CommentLessThanSign);
            case '-': SWITCH_TO(State::CommentEndDash);
            case 0:
                ERROR("unexpected-null-character");
                current_.data += kReplacement;
                continue;
            case kEOF:
                ERROR("eof-in-comment");
                emitCurrent(AT);
                EMIT_EOF();
            default: {
                const unsigned char *start = p - 1;
                p = findFirstOf<'<', '-', 0>(p, end);
                current_.data.append(reinterpret_cast<const char *>(start),
                                     static_cast<std::size_t>(p - start));
                continue;
            }
            }

        case State::CommentLessThanSign:
            if (c == '!') {
                current_.data += '!';
                SWITCH_TO(State::CommentLessThanSignBang);
            }
            if (c == '<') {
                current_.data += '<';
                // Stays here, since the second "<" may itself begin "<!--".
                continue;
            }
            RECONSUME_IN(State::Comment);

        case State::CommentLessThanSignBang:
            if (c == '-') SWITCH_TO(State::CommentLessThanSignBangDash);
            RECONSUME_IN(State::Comment);

        case State::CommentLessThanSignBangDash:
            if (c == '-') SWITCH_TO(State::CommentLessThanSignBangDashDash);
            // The dash read on the way here is not in the data yet. CommentEndDash adds it, or
            // takes it as the first dash of the closing if another one follows.
            RECONSUME_IN(State::CommentEndDash);

        case State::CommentLessThanSignBangDashDash:
            // "<!--" followed directly by ">" closes the comment, so it is not reported as nested.
            // In other cases the two dashes are still pending, and CommentEnd adds them.
            if (c != '>' && c != kEOF) ERROR("nested-comment");
            RECONSUME_IN(State::CommentEnd);

        case State::CommentEndDash:
            if (c == '-') SWITCH_TO(State::CommentEnd);
            if (c == kEOF) {
                ERROR("eof-in-comment");
                emitCurrent(AT);
                EMIT_EOF();
            }
            current_.data += '-';
            RECONSUME_IN(State::Comment);

        case State::CommentEnd:
            if (c == '>') {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == '!') SWITCH_TO(State::CommentEndBang);
            if (c == '-') {
                // With three or more dashes the last two may be the closing ones, so one goes to
                // the text and the state stays: "--->" adds a single "-" and ends the comment.
                current_.data += '-';
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-comment");
                emitCurrent(AT);
                EMIT_EOF();
            }
            // The two dashes were held back as a possible end. At the end of input, above, they
            // are left out of the comment instead.
            current_.data += "--";
            RECONSUME_IN(State::Comment);

        case State::CommentEndBang:
            if (c == '-') {
                // "--!" was no end after all and goes to the text. The new dash is kept pending in
                // CommentEndDash, since it may begin a real "-->".
                current_.data += "--!";
                SWITCH_TO(State::CommentEndDash);
            }
            if (c == '>') {
                ERROR("incorrectly-closed-comment");
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-comment");
                emitCurrent(AT);
                EMIT_EOF();
            }
            current_.data += "--!";
            RECONSUME_IN(State::Comment);

        case State::DOCTYPE:
            if (isWhitespace(c)) SWITCH_TO(State::BeforeDOCTYPEName);
            // The ">" is given back so that BeforeDOCTYPEName reports the missing name and emits
            // the DOCTYPE.
            if (c == '>') RECONSUME_IN(State::BeforeDOCTYPEName);
            if (c == kEOF) {
                ERROR("eof-in-doctype");
                // current_ still holds an earlier token at this point, so a fresh DOCTYPE is made
                // before it is emitted.
                createDoctype();
                current_.forceQuirks = true;
                emitCurrent(AT);
                EMIT_EOF();
            }
            ERROR("missing-whitespace-before-doctype-name");
            RECONSUME_IN(State::BeforeDOCTYPEName);

        case State::BeforeDOCTYPEName:
            if (isWhitespace(c)) continue;
            if (c == '>') {
                ERROR("missing-doctype-name");
                createDoctype();
                current_.forceQuirks = true;
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-doctype");
                createDoctype();
                current_.forceQuirks = true;
                emitCurrent(AT);
                EMIT_EOF();
            }
            createDoctype();
            current_.nameMissing = false;
            if (c == 0) {
                ERROR("unexpected-null-character");
                current_.name = kReplacement;
            } else {
                // Begins the name with the current character; DOCTYPEName appends the rest,
                // lower-cased as well. <!DOCTYPE HTML> gets the name "html".
                current_.name += toLower(c);
            }
            SWITCH_TO(State::DOCTYPEName);

        case State::DOCTYPEName:
            if (isWhitespace(c)) {
                // AfterDOCTYPEName takes an empty temp_ to mean that no keyword has begun, so
                // leftovers here would be read as part of PUBLIC or SYSTEM.
                temp_.clear();
                SWITCH_TO(State::AfterDOCTYPEName);
            }
            if (c == '>') {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == 0) {
                ERROR("unexpected-null-character");
                current_.name += kReplacement;
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-doctype");
                current_.forceQuirks = true;
                emitCurrent(AT);
                EMIT_EOF();
            }
            current_.name += toLower(c);
            continue;

        case State::AfterDOCTYPEName: {
            // White space, ">" and the end of input have their usual meaning only before a keyword
            // begins. After "pu" they break the match and take the path for invalid characters
            // below.
            if (temp_.empty()) {
                if (isWhitespace(c)) continue;
                if (c == '>') {
                    state_ = State::Data;
                    emitCurrent(AT);
                    continue;
                }
                if (c == kEOF) {
                    ERROR("eof-in-doctype");
                    current_.forceQuirks = true;
                    emitCurrent(AT);
                    EMIT_EOF();
                }
            }
            // "If the six characters starting from the current input
            // character are an ASCII case-insensitive match for the word
            // PUBLIC / SYSTEM": they gather in the temporary buffer.
            if (temp_.empty()) markLookahead(AT);
            if (c != kEOF) {
                temp_ += static_cast<char>(c);
                if (temp_.size() == 6 && isPrefixOf(temp_, "public", true)) {
                    temp_.clear();
                    SWITCH_TO(State::AfterDOCTYPEPublicKeyword);
                }
                if (temp_.size() == 6 && isPrefixOf(temp_, "system", true)) {
                    temp_.clear();
                    SWITCH_TO(State::AfterDOCTYPESystemKeyword);
                }
                if (isPrefixOf(temp_, "public", true) || isPrefixOf(temp_, "system", true))
                    continue;
                // The current character is not part of what is given back; it is read again after
                // the replay.
                temp_.pop_back();
            }
            errorAt("invalid-character-sequence-after-doctype-name", lookaheadLine_,
                    lookaheadColumn_);
            current_.forceQuirks = true;
            // BogusDOCTYPE skips what it reads up to ">", so the replayed letters vanish and the
            // DOCTYPE comes out with forceQuirks set: <!DOCTYPE html foo> keeps its name "html".
            state_ = State::BogusDOCTYPE;
            {
                Text given;
                given.swap(temp_);
                replay(given);
            }
            if (c != kEOF) --p;
            continue;
        }

        case State::AfterDOCTYPEPublicKeyword:
        case State::AfterDOCTYPESystemKeyword: {
            bool pub = state_ == State::AfterDOCTYPEPublicKeyword;
            if (isWhitespace(c))
                SWITCH_TO(pub ? State::BeforeDOCTYPEPublicIdentifier
                              : State::BeforeDOCTYPESystemIdentifier);
            if (c == '"' || c == '\'') {
                ERROR(pub ? "missing-whitespace-after-doctype-public-keyword"
                          : "missing-whitespace-after-doctype-system-keyword");
                if (pub) {
                    // The opening quote makes the identifier present, even if nothing follows
                    // before the closing one.
                    current_.publicIdMissing = false;
                    current_.publicId.clear();
                    SWITCH_TO(c == '"' ? State::DOCTYPEPublicIdentifierDoubleQuoted
                                       : State::DOCTYPEPublicIdentifierSingleQuoted);
                }
                current_.systemIdMissing = false;
                current_.systemId.clear();
                SWITCH_TO(c == '"' ? State::DOCTYPESystemIdentifierDoubleQuoted
                                   : State::DOCTYPESystemIdentifierSingleQuoted);
            }
            if (c == '>') {
                ERROR(pub ? "missing-doctype-public-identifier" : "missing-doctype-system-identifier");
                current_.forceQuirks = true;
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-doctype");
                current_.forceQuirks = true;
                emitCurrent(AT);
                EMIT_EOF();
            }
            ERROR(pub ? "missing-quote-before-doctype-public-identifier"
                      : "missing-quote-before-doctype-system-identifier");
            current_.forceQuirks = true;
            RECONSUME_IN(State::BogusDOCTYPE);
        }

        case State::BeforeDOCTYPEPublicIdentifier:
        case State::BeforeDOCTYPESystemIdentifier: {
            bool pub = state_ == State::BeforeDOCTYPEPublicIdentifier;
            if (isWhitespace(c)) continue;
            if (c == '"' || c == '\'') {
                if (pub) {
                    current_.publicIdMissing = false;
                    current_.publicId.clear();
                    SWITCH_TO(c == '"' ? State::DOCTYPEPublicIdentifierDoubleQuoted
                                       : State::DOCTYPEPublicIdentifierSingleQuoted);
                }
                current_.systemIdMissing = false;
                current_.systemId.clear();
                SWITCH_TO(c == '"' ? State::DOCTYPESystemIdentifierDoubleQuoted
                                   : State::DOCTYPESystemIdentifierSingleQuoted);
            }
            if (c == '>') {
                ERROR(pub ? "missing-doctype-public-identifier" : "missing-doctype-system-identifier");
                current_.forceQuirks = true;
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-doctype");
                current_.forceQuirks = true;
                emitCurrent(AT);
                EMIT_EOF();
            }
            ERROR(pub ? "missing-quote-before-doctype-public-identifier"
                      : "missing-quote-before-doctype-system-identifier");
            // Without a quote there is no identifier: it stays missing, and the rest up to ">" is
            // skipped.
            current_.forceQuirks = true;
            RECONSUME_IN(State::BogusDOCTYPE);
        }

        case State::DOCTYPEPublicIdentifierDoubleQuoted:
        case State::DOCTYPEPublicIdentifierSingleQuoted:
        case State::DOCTYPESystemIdentifierDoubleQuoted:
        case State::DOCTYPESystemIdentifierSingleQuoted: {
            bool pub = state_ == State::DOCTYPEPublicIdentifierDoubleQuoted ||
                       state_ == State::DOCTYPEPublicIdentifierSingleQuoted;
            bool dq = state_ == State::DOCTYPEPublicIdentifierDoubleQuoted ||
                      state_ == State::DOCTYPESystemIdentifierDoubleQuoted;
            // One body serves both identifiers and both kinds of quote; the reference picks the
            // string to append to.
            Text &id = pub ? current_.publicId : current_.systemId;
            if (c == (dq ? '"' : '\''))
                SWITCH_TO(pub ? State::AfterDOCTYPEPublicIdentifier
                              : State::AfterDOCTYPESystemIdentifier);
            if (c == 0) {
                ERROR("unexpected-null-character");
                id += kReplacement;
                continue;
            }
            // A ">" inside the quotes ends the whole DOCTYPE, so an unclosed quote cannot swallow
            // the document after it. The part read so far is kept.
            if (c == '>') {
                ERROR(pub ? "abrupt-doctype-public-identifier" : "abrupt-doctype-system-identifier");
                current_.forceQuirks = true;
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-doctype");
                current_.forceQuirks = true;
                emitCurrent(AT);
                EMIT_EOF();
            }
            id += static_cast<char>(c);
            continue;
        }

        case State::AfterDOCTYPEPublicIdentifier:
        case State::BetweenDOCTYPEPublicAndSystemIdentifiers: {
            bool after = state_ == State::AfterDOCTYPEPublicIdentifier;
            if (isWhitespace(c)) {
                // The first white space moves to the state between the identifiers, where a quote
                // is no longer reported as lacking white space before it.
                if (after) SWITCH_TO(State::BetweenDOCTYPEPublicAndSystemIdentifiers);
                continue;
            }
            if (c == '>') {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == '"' || c == '\'') {
                if (after) ERROR("missing-whitespace-between-doctype-public-and-system-identifiers");
                current_.systemIdMissing = false;
                current_.systemId.clear();
                SWITCH_TO(c == '"' ? State::DOCTYPESystemIdentifierDoubleQuoted
                                   : State::DOCTYPESystemIdentifierSingleQuoted);
            }
            if (c == kEOF) {
                ERROR("eof-in-doctype");
                current_.forceQuirks = true;
                emitCurrent(AT);
                EMIT_EOF();
            }
            ERROR("missing-quote-before-doctype-system-identifier");
            current_.forceQuirks = true;
            RECONSUME_IN(State::BogusDOCTYPE);
        }

        case State::AfterDOCTYPESystemIdentifier:
            if (isWhitespace(c)) continue;
            if (c == '>') {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == kEOF) {
                ERROR("eof-in-doctype");
                current_.forceQuirks = true;
                emitCurrent(AT);
                EMIT_EOF();
            }
            // Unlike the other ways into BogusDOCTYPE this one leaves forceQuirks alone, as both
            // identifiers have been read properly by now.
            ERROR("unexpected-character-after-doctype-system-identifier");
            RECONSUME_IN(State::BogusDOCTYPE);

        case State::BogusDOCTYPE:
            if (c == '>') {
                state_ = State::Data;
                emitCurrent(AT);
                continue;
            }
            if (c == 0) {
                ERROR("unexpected-null-character");
                // Reported but not replaced, since nothing read in this state is kept.
                continue;
            }
            if (c == kEOF) {
                emitCurrent(AT);
                EMIT_EOF();
            }
            continue;

        case State::CDATASection:
            // "]" is held back, because "]]>" ends the section; the two states below add it to the
            // text if it does not.
            if (c == ']') SWITCH_TO(State::CDATASectionBracket);
            if (c == kEOF) {
                ERROR("eof-in-cdata");
                EMIT_EOF();
            }
            {
                const unsigned char *start = p - 1;
                p = findFirstOf<']', 0>(p, end);
                // NUL included: tree construction deals with it.
                while (p < end && *p == 0) p = findFirstOf<']', 0>(p + 1, end);
                appendText(start, reinterpret_cast<const char *>(start),
                           static_cast<std::size_t>(p - start));
            }
            continue;

        case State::CDATASectionBracket:
            if (c == ']') SWITCH_TO(State::CDATASectionEnd);
            // A single "]" was text after all, as in "a]b"; the character after it is read again
            // in the section.
            EMIT_CHAR(']');
            RECONSUME_IN(State::CDATASection);

        case State::CDATASectionEnd:
            if (c == ']') {
                // Of three or more brackets the last two may close the section, so one is added
                // and the state stays: "]]]>" gives the text "]" and ends.
                EMIT_CHAR(']');
                continue;
            }
            if (c == '>') SWITCH_TO(State::Data);
            EMIT_TEXT("]]");
            RECONSUME_IN(State::CDATASection);

        case State::CharacterReference:
            // temp_ keeps the reference as written from the "&" on, so that it can be put out
            // unchanged if it proves not to be one.
            temp_.assign(1, '&');
            if (ascii::isAlphanumeric(c)) {
                // The common case at once: the whole name and its
                // semicolon in this chunk. A name ending with ';' is the
                // longest match possible, since ';' ends every name it is
                // in; anything else takes the character-by-character search.
                {
                    const unsigned char *name = p - 1;
                    const unsigned char *q = p;
                    const std::size_t longest = longestReferenceName();
                    // The limit on the length keeps a long run of letters after "&" from being
                    // scanned far beyond what a name can be.
                    while (q < end && ascii::isAlphanumeric(*q) &&
                           static_cast<std::size_t>(q - name) < longest)
                        ++q;
                    if (q < end && *q == ';') {
                        // The semicolon is part of the name in the table, hence the + 1: for
                        // "&amp;" the lookup is for "amp;". Since the name ends with ";", the
                        // exception for attributes does not apply here.
                        int index = findNamedReference(std::string_view(
                            reinterpret_cast<const char *>(name), static_cast<std::size_t>(q - name) + 1));
                        if (index >= 0) {
                            const NamedReference &ref = namedReference(static_cast<std::size_t>(index));
                            temp_.clear();
                            utf8::append(temp_, ref.first);
                            if (ref.second) utf8::append(temp_, ref.second);
                            flushCharacterReference(AT);
                            p = q + 1;
                            SWITCH_TO(returnState_);
                        }
                    }
                }
                // Marks the first character of the name, from which resolveNamedReference() works
                // out where a missing semicolon is reported.
                markLookahead(AT);
                // The search starts with the whole table, no characters consumed and -1 for "no
                // match yet". It works from members, so a name cut in two by the end of a chunk is
                // still found.
                namedRange_ = allNamedReferences();
                namedLength_ = 0;
                namedMatch_ = -1;
                namedMatchLength_ = 0;
                RECONSUME_IN(State::NamedCharacterReference);
            }
            if (c == '#') {
                temp_ += '#';
                SWITCH_TO(State::NumericCharacterReference);
            }
            // "&" before something else, as in "a & b", is plain text and no error.
            flushCharacterReference(AT);
            RECONSUME_IN(returnState_);

        case State::NamedCharacterReference: {
            // "Consume the maximum number of characters possible, where the
            // consumed characters are one of the identifiers in the first
            // column of the named character references table": the set of
            // names with the consumed prefix narrows one character at a
            // time; the longest full name seen is the match.
            if (c != kEOF) {
                NamedReferenceRange range =
                    narrowNamedReferences(namedRange_, namedLength_, static_cast<char>(c));
                // As long as some name begins with the characters read, they are consumed; a full
                // name on the way is noted, and the search goes on for a longer one.
                if (!range.empty()) {
                    temp_ += static_cast<char>(c);
                    namedRange_ = range;
                    ++namedLength_;
                    int exact = exactNamedReference(range, namedLength_);
                    if (exact >= 0) {
                        namedMatch_ = exact;
                        namedMatchLength_ = namedLength_;
                    }
                    continue;
                }
            }
            const unsigned char *at = AT;
            // The character that ended the search has not been added to temp_. It is given back
            // here and read after the replayed ones, which keeps the order of the text.
            if (c != kEOF) --p;
            resolveNamedReference(at, c);
            continue;
        }

        case State::AmbiguousAmpersand:
            if (ascii::isAlphanumeric(c)) {
                if (inAttribute()) current_.attributes.back().value += static_cast<char>(c);
                else EMIT_CHAR(c);
                continue;
            }
            // "&xyz;" is reported because of its semicolon, while "&xyz " passes as plain text.
            // The ";" itself is given back and becomes text.
            if (c == ';') ERROR("unknown-named-character-reference");
            RECONSUME_IN(returnState_);

        case State::NumericCharacterReference:
            characterReferenceCode_ = 0;
            if (c == 'x' || c == 'X') {
                // Kept for the case that no digit follows: "&#xg" then comes out as written, "&#x"
                // from temp_ and the "g" read again.
                temp_ += static_cast<char>(c);
                SWITCH_TO(State::HexadecimalCharacterReferenceStart);
            }
            RECONSUME_IN(State::DecimalCharacterReferenceStart);

        case State::HexadecimalCharacterReferenceStart:
        case State::DecimalCharacterReferenceStart: {
            bool hex = state_ == State::HexadecimalCharacterReferenceStart;
            // Only checks that there is a first digit and gives it back to the state that adds up
            // the value.
            if (hex ? ascii::isHexDigit(c) : ascii::isDigit(c))
                RECONSUME_IN(hex ? State::HexadecimalCharacterReference
                                 : State::DecimalCharacterReference);
            ERROR("absence-of-digits-in-numeric-character-reference");
            flushCharacterReference(AT);
            RECONSUME_IN(returnState_);
        }

        case State::HexadecimalCharacterReference:
        case State::DecimalCharacterReference: {
            bool hex = state_ == State::HexadecimalCharacterReference;
            // -1 stands for "not a digit", so one test below serves both number bases.
            const int digit = hex ? ascii::hexValue(c) : ascii::isDigit(c) ? c - '0' : -1;
            if (digit >= 0) {
                // Past U+10FFFF the value only has to stay out of range.
                std::uint32_t code = characterReferenceCode_ * (hex ? 16 : 10) + digit;
                // The cap keeps the arithmetic within 32 bits however many digits follow: 0x110000
                // * 16 + 15 is 0x110000F, which is capped again. For "&#x41" the value goes 4,
                // then 4 * 16 + 1 = 65.
                characterReferenceCode_ = code > 0x10FFFF ? 0x110000 : code;
                continue;
            }
            // The semicolon is consumed as part of the reference; another character is reported
            // and kept for the return state.
            if (c == ';') SWITCH_TO(State::NumericCharacterReferenceEnd);
            ERROR("missing-semicolon-after-character-reference");
            RECONSUME_IN(State::NumericCharacterReferenceEnd);
        }

        case State::NumericCharacterReferenceEnd:
            // Entered without consuming: the current character belongs to
            // the return state.
            numericReferenceEnd(AT);
            // In "&#65;b" the "b" brings the machine here: the "A" is added first, then the "b" is
            // read again in the return state.
            RECONSUME_IN(returnState_);
        }
    }
}

#undef AT
#undef ERROR
#undef RECONSUME_IN
#undef SWITCH_TO
#undef EMIT_CHAR
#undef EMIT_TEXT
#undef EMIT_EOF

}  // namespace xmllib::html
