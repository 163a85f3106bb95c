// The HTML standard's input stream: "determining the character encoding"
// (byte order mark, the caller's encoding, the prescan of the first 1024
// bytes, windows-1252 by default), decoding to UTF-8 with the Encoding
// standard's decoders, and "preprocessing the input stream" (newlines normalised,
// errors for controls, noncharacters and surrogates). Push-driven: any
// chunk boundary, one inside a multi-byte sequence or between CR and LF
// included, gives the same text as one chunk would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html/codecs.h"
#include "html/token.h"

namespace xmllib::html {

// Where input stream errors go: the standard's code and where the character
// is in the decoded text (line and column counted from 1, in characters).
using ErrorFunc = void (*)(void *context, const ParseError &error);

// "Preprocessing the input stream" over UTF-8 bytes: CR LF and lone CR
// become LF; bytes that are not UTF-8 become U+FFFD (one per maximal
// ill-formed subsequence) with an "invalid-byte-sequence" error; C0/C1
// controls other than whitespace and NUL give
// "control-character-in-input-stream", noncharacters
// "noncharacter-in-input-stream". The text itself is kept.
class Preprocessor {
public:
    Preprocessor(ErrorFunc onError, void *context) : onError_(onError), context_(context) {}

    // Accepts the three-byte forms of surrogate code points (generalised
    // UTF-8), reporting "surrogate-in-input-stream" and keeping them; for
    // test input that carries lone surrogates. Off by default (they are
    // then bytes that are not UTF-8).
    void allowSurrogates(bool allow) { allowSurrogates_ = allow; }

    // Appends the preprocessed text of `bytes` to `out`. A sequence cut by
    // the end of the chunk waits for the next one; `last` ends the input
    // (a sequence still incomplete then becomes U+FFFD).
    void push(const char *bytes, std::size_t size, bool last, Text &out);

    bool reportsErrors() const { return onError_ != nullptr; }
    void report(std::string_view code) const {
        if (onError_) onError_(context_, ParseError{code, line_, column_ + 1});
    }

private:
    ErrorFunc onError_;
    void *context_;
    bool allowSurrogates_ = false;
    bool afterCR_ = false;
    unsigned char pending_[4];
    std::size_t pendingLength_ = 0;
    // The position of the next character, kept only when errors are
    // reported (onError_ set).
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 0;

    // Handles one sequence at `p` (size >= 1) and returns the bytes it
    // used, or 0 when the sequence is incomplete and more input may come.
    std::size_t sequence(const unsigned char *p, std::size_t size, bool last, Text &out);
};

// How sure the stream is of its encoding ("13.2.3.1 Parsing with a known
// character encoding"): a byte order mark or the caller's choice is
// certain; a prescan result or the default is tentative.
enum class Confidence : std::uint8_t { Tentative, Certain };

class InputStream {
public:
    InputStream(ErrorFunc onError, void *context);
    InputStream(const InputStream &) = delete;
    InputStream &operator=(const InputStream &) = delete;

    // Fixes the encoding by label (before the first push): the caller's
    // choice, which only a byte order mark overrides. Returns false, and
    // changes nothing, for a label that names no encoding.
    bool setEncoding(std::string_view label);

    // Appends the decoded, preprocessed UTF-8 text of `bytes` to `out`.
    // Until the encoding is known the bytes are held back: the first 1024
    // bytes (or all the input, if shorter) are looked at before any text
    // comes out, or the first 3 when the caller fixed the encoding. `last`
    // ends the input.
    void push(const char *bytes, std::size_t size, bool last, Text &out);

    // The canonical name of the encoding in use; empty until it is known.
    std::string_view encoding() const { return encoding_; }
    Confidence confidence() const { return confidence_; }
    Preprocessor &preprocessor() { return pre_; }

private:
    enum class Path : std::uint8_t { Undecided, Utf8, Windows1252, Decoder };

    Preprocessor pre_;
    Path path_ = Path::Undecided;
    std::string_view encoding_;
    Confidence confidence_ = Confidence::Tentative;
    bool callerEncoding_ = false;
    const Encoding *codec_ = nullptr;
    // The other encodings' decoder: one element, made only for them.
    mem::Vector<Decoder, mem::Kind::Html> decoder_;
    Text held_;     // bytes waiting for the encoding decision
    Text decoded_;  // decoder output before preprocessing
    Text *out_ = nullptr;  // the caller's text while a chunk is decoded

    // Settles the encoding from the first bytes of the input (`head`: all
    // of them, or at least the 1024 the prescan looks at); returns the
    // length of the byte order mark to skip.
    std::size_t decide(std::string_view head);
    void decode(const char *bytes, std::size_t size, bool last, Text &out);
    void decodeWindows1252(const char *bytes, std::size_t size, bool last, Text &out);
    // A decoder error: the text before it goes to the preprocessor first, so
    // that the error is reported where it falls.
    static void decoderError(void *context, Text &decoded);
};

}  // namespace xmllib::html
