// The encodings of the Encoding standard: every decoder and encoder as its
// algorithms define them on the standard's indexes (generated into
// data/encoding_indexes.inc by tools/html_tables_gen.cpp).
//
// A decoder is a state machine over bytes: it may stop after any byte and
// resume with the next chunk, so push parsing gives the same text whatever
// the chunk boundaries, also inside a multi-byte or shift sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html/token.h"

namespace xmllib::html {

enum class EncodingKind : std::uint8_t {
    Utf8,
    SingleByte,
    XUserDefined,
    Gb18030,
    Gbk,
    Big5,
    EucJp,
    Iso2022Jp,
    ShiftJis,
    EucKr,
    Replacement,
    Utf16BE,
    Utf16LE,
};

struct Encoding {
    std::string_view name;  // the standard's name ("windows-1252", "Shift_JIS")
    EncodingKind kind;
    // Bytes 0x80-0xFF of a single-byte encoding (0: no code point).
    const std::uint16_t *singleByte;

    // Whether every ASCII byte stands for its ASCII character, in both
    // directions, so that markup can be copied as it is.
    bool asciiCompatible() const {
        return kind != EncodingKind::Iso2022Jp && kind != EncodingKind::Utf16BE &&
               kind != EncodingKind::Utf16LE && kind != EncodingKind::Replacement;
    }
};

// The encoding with the standard's name `name` (as encodingForLabel gives
// it), or null.
const Encoding *findEncoding(std::string_view name);

// "Get an output encoding": the replacement encoding and UTF-16 have no
// encoder of their own in the standard's sense for documents; the
// replacement encoding gives UTF-8. (UTF-16 is kept: our writer puts a byte
// order mark before it.)
const Encoding &outputEncoding(const Encoding &e);

// Called before a decoder writes U+FFFD for an error, with the text decoded
// so far (which the callee may take, clearing it).
using DecodeErrorFunc = void (*)(void *context, Text &decoded);

// The standard's decoder of one encoding, UTF-8 included, appending UTF-8.
class Decoder {
public:
    explicit Decoder(const Encoding &encoding, DecodeErrorFunc onError = nullptr, void *context = nullptr)
        : encoding_(encoding), onError_(onError), context_(context) {}

    // Decodes `bytes` (any split of the input), appending to `out`. `last`
    // is the end of the input ("end-of-queue"): an unfinished sequence then
    // becomes an error.
    void decode(const char *bytes, std::size_t size, bool last, Text &out);

private:
    static constexpr int kEnd = -1;  // end-of-queue

    const Encoding &encoding_;
    DecodeErrorFunc onError_;
    void *context_;
    // The decoders' state, named as in the standard.
    std::uint8_t lead_ = 0, first_ = 0, second_ = 0, third_ = 0;
    std::uint8_t needed_ = 0, seen_ = 0, lower_ = 0x80, upper_ = 0xBF;  // UTF-8
    std::uint32_t codePoint_ = 0;                                       // UTF-8
    std::uint16_t leadSurrogate_ = 0;                                   // UTF-16
    bool leadByteSet_ = false;                                          // UTF-16
    bool jis0212_ = false;                                              // EUC-JP
    bool errorReturned_ = false;                                        // replacement
    enum class JpState : std::uint8_t { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
    JpState jpState_ = JpState::Ascii, jpOutputState_ = JpState::Ascii;  // ISO-2022-JP
    bool jpOutput_ = false;
    // Bytes "prepended to the queue": handled before the next input byte.
    int queue_[4];
    std::uint8_t queued_ = 0;

    // Whether no sequence is under way, so that an ASCII byte decodes to
    // itself (the fast path for markup).
    bool idle() const;
    void step(int byte, Text &out);
    void prepend(int byte);
    void prepend(int a, int b);
    void prepend(int a, int b, int c);
    void error(Text &out);
    void emit(std::uint32_t codePoint, Text &out);
};

// The standard's encoder of one encoding (not the replacement encoding),
// writing bytes.
class Encoder {
public:
    explicit Encoder(const Encoding &encoding) : encoding_(encoding) {}

    // Appends the bytes of the scalar value `codePoint` and returns true, or
    // returns false, appending nothing but what returns a stateful encoding
    // to its initial state, when the encoder has no bytes for it ("error").
    // ISO-2022-JP refuses U+000E, U+000F and U+001B, which would change its
    // state when read.
    bool encode(std::uint32_t codePoint, Text &out);

    // "End-of-queue": the bytes that return ISO-2022-JP to ASCII.
    void finish(Text &out);

private:
    const Encoding &encoding_;
    enum class JpState : std::uint8_t { Ascii, Roman, Jis0208 };
    JpState jpState_ = JpState::Ascii;

    bool iso2022Jp(std::uint32_t codePoint, Text &out);
};

// Whether `codePoint` written with the encoder of `encoding` reads back as
// itself with its decoder: false where the encoder has no bytes for it and
// where it maps it to bytes of another character (Shift_JIS writes U+00A5
// as 0x5C, which reads back as '\').
bool encodesExactly(const Encoding &encoding, std::uint32_t codePoint);

}  // namespace xmllib::html
