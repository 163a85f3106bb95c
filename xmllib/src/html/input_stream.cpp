/*
 * Turns input bytes, in chunks of any size, into UTF-8 text with normalised newlines.
 * InputStream::push holds bytes back until decide can settle the encoding, then hands them to
 * decode. UTF-8 goes straight to the Preprocessor; windows-1252 and the other encodings are first
 * converted to UTF-8 in decoded_. The Preprocessor is the last stage on every path: it replaces
 * ill-formed bytes, and its line and column serve the error reports. Between chunks it remembers a
 * cut sequence and whether the last character was a CR.
 */
#include "html/input_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/utf8.h"
#include "html/encoding.h"
#include "html/scan.h"

namespace xmllib::html {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// windows-1252 bytes 0x80-0x9F; the rest of the encoding is ISO-8859-1.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::size_t Preprocessor::sequence(const unsigned char *p, std::size_t size, bool last, Text &out) {
    unsigned char b = p[0];
    // push copies harmless ASCII and converts CR itself, so an ASCII byte that arrives here is a
    // control character. It is reported but kept.
    if (b < 0x80) {
        report("control-character-in-input-stream");
        out += static_cast<char>(b);
        ++column_;
        return 1;
    }
    // Tested before utf8::decode, which treats these bytes as ill-formed. ED A0 80, the form of
    // U+D800, is kept whole; with only ED A0 at hand the answer waits for the third byte.
    if (allowSurrogates_ && b == 0xED && size >= 2 && p[1] >= 0xA0 && p[1] <= 0xBF) {
        if (size < 3 && !last) return 0;
        if (size >= 3 && p[2] >= 0x80 && p[2] <= 0xBF) {
            report("surrogate-in-input-stream");
            out.append(reinterpret_cast<const char *>(p), 3);
            ++column_;
            return 3;
        }
    }
    utf8::Decoded d = utf8::decode(p, size);
    if (d.length == 0) {
        if (!last) return 0;
        // A negative length is the number of ill-formed bytes to replace. E2 82 at the end of the
        // input gives -2: one U+FFFD for both bytes.
        d.length = -static_cast<int>(size);  // cut by the end of the input
    }
    if (d.length < 0) {
        report("invalid-byte-sequence");
        out.append(kReplacement, 3);
        ++column_;
        return static_cast<std::size_t>(-d.length);
    }
    std::uint32_t c = d.codePoint;
    // ASCII has returned above, so this catches 0x80 to 0x9F. The mask below finds the last two
    // code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
    if (c <= 0x9F) report("control-character-in-input-stream");
    else if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
        report("noncharacter-in-input-stream");
    out.append(reinterpret_cast<const char *>(p), static_cast<std::size_t>(d.length));
    ++column_;
    return static_cast<std::size_t>(d.length);
}

void Preprocessor::push(const char *bytes, std::size_t size, bool last, Text &out) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    std::size_t i = 0;
    // A sequence that the previous chunk cut: complete it from this one.
    while (pendingLength_ > 0) {
        // With `last` set the loop goes on even without new bytes, so that the held ones still
        // come out as U+FFFD.
        if (i >= size && !last) return;
        unsigned char joined[8];
        std::memcpy(joined, pending_, pendingLength_);
        // Four bytes are the longest UTF-8 sequence, so topping up to four settles any held one.
        std::size_t take = std::min<std::size_t>(4 - pendingLength_, size - i);
        if (take > 0) std::memcpy(joined + pendingLength_, p + i, take);
        std::size_t total = pendingLength_ + take;
        // The joined bytes end the input only when they reach the end of the last chunk; otherwise
        // a cut sequence must not be replaced yet.
        std::size_t used = sequence(joined, total, last && i + take == size, out);
        if (used == 0) {
            std::memcpy(pending_, joined, total);
            pendingLength_ = total;
            return;
        }
        // Only bytes taken from this chunk move `i`. With E2 82 held and AC 41 arriving, three of
        // the four joined bytes are used, so `i` becomes 1 and 41 is read again below.
        if (used >= pendingLength_) {
            i += used - pendingLength_;
            pendingLength_ = 0;
        } else {
            // An ill-formed start can use fewer bytes than were held: with surrogates allowed, ED
            // A0 followed by 41 gives up ED alone, and A0 goes round again.
            std::memmove(pending_, pending_ + used, pendingLength_ - used);
            pendingLength_ -= used;
        }
    }
    while (i < size) {
        // The flag is a member so that a CR ending one chunk still swallows an LF that opens the
        // next. The line was already counted at the CR.
        if (afterCR_) {
            afterCR_ = false;
            if (p[i] == '\n') {  // the LF of a CR LF pair
                ++i;
                continue;
            }
        }
        // Bytes that pass through untouched: printable ASCII, TAB, LF, FF
        // and NUL (the tokenizer deals with NUL).
        std::size_t start = i;
        i = static_cast<std::size_t>(skipPrintableAscii<'\t', '\n', '\f', 0>(p + i, p + size) - p);
        if (i > start) {
            out.append(bytes + start, i - start);
            // Positions serve only the error reports.
            if (onError_) countPositions(p + start, p + i, p + size, line_, column_);
            if (i >= size) break;
        }
        if (p[i] == '\r') {
            ++i;
            out += '\n';
            ++line_;
            column_ = 0;
            afterCR_ = true;
            continue;
        }
        std::size_t used = sequence(p + i, size - i, last, out);
        // Only an incomplete sequence gives 0, so at most three bytes are left and they fit in
        // pending_.
        if (used == 0) {
            pendingLength_ = size - i;
            std::memcpy(pending_, p + i, pendingLength_);
            break;
        }
        i += used;
    }
}

InputStream::InputStream(ErrorFunc onError, void *context) : pre_(onError, context) {}

bool InputStream::setEncoding(std::string_view label) {
    std::string_view name = encodingForLabel(label);
    // Once decide has chosen a path the call fails, since text may already have been decoded.
    if (name.empty() || path_ != Path::Undecided) return false;
    encoding_ = name;
    confidence_ = Confidence::Certain;
    callerEncoding_ = true;
    return true;
}

std::size_t InputStream::decide(std::string_view head) {
    std::size_t bomLength = 0;
    std::string_view bom = sniffByteOrderMark(head, &bomLength);
    if (!bom.empty()) {
        encoding_ = bom;
        confidence_ = Confidence::Certain;
    } else if (!callerEncoding_) {
        // The cut at 1024 keeps the result the same however large the first chunk is.
        encoding_ = prescanForEncoding(head.substr(0, 1024));
        if (encoding_.empty()) encoding_ = "windows-1252";
        confidence_ = Confidence::Tentative;
    }
    codec_ = findEncoding(encoding_);
    assert(codec_);  // every label names an encoding of the standard
    if (codec_->kind == EncodingKind::Utf8) {
        // No decoder is needed: the Preprocessor itself checks UTF-8 and replaces what is
        // ill-formed.
        path_ = Path::Utf8;
    } else if (encoding_ == "windows-1252") {
        path_ = Path::Windows1252;
    } else {
        path_ = Path::Decoder;
        decoder_.emplace_back(*codec_, decoderError, this);
    }
    return bomLength;
}

void InputStream::push(const char *bytes, std::size_t size, bool last, Text &out) {
    if (path_ == Path::Undecided) {
        // With the caller's encoding set, only a byte order mark can change the outcome, and the
        // longest has 3 bytes.
        std::size_t needed = callerEncoding_ ? 3 : 1024;
        if (held_.empty() && (size >= needed || last)) {
            // The first chunk holds all that the decision looks at: no
            // need to hold it back.
            std::size_t bomLength = decide(std::string_view(bytes, size));
            decode(bytes + bomLength, size - bomLength, last, out);
            return;
        }
        if (size > 0) held_.append(bytes, size);
        if (held_.size() < needed && !last) return;
        std::size_t bomLength = decide(held_);
        // Moved to a local so that the held bytes are freed on return.
        Text held;
        held.swap(held_);
        decode(held.data() + bomLength, held.size() - bomLength, last, out);
        return;
    }
    decode(bytes, size, last, out);
}

void InputStream::decode(const char *bytes, std::size_t size, bool last, Text &out) {
    switch (path_) {
    case Path::Utf8: pre_.push(bytes, size, last, out); break;
    case Path::Windows1252: decodeWindows1252(bytes, size, last, out); break;
    case Path::Decoder:
        decoded_.clear();
        // Set only while the decoder runs, because decoderError needs somewhere to send the text
        // decoded so far.
        out_ = &out;
        decoder_.front().decode(bytes, size, last, decoded_);
        out_ = nullptr;
        // What is left in decoded_ is the text since the last reported error, or the whole chunk
        // if there was none.
        pre_.push(decoded_.data(), decoded_.size(), last, out);
        break;
    case Path::Undecided: break;
    }
}

void InputStream::decoderError(void *context, Text &decoded) {
    auto *self = static_cast<InputStream *>(context);
    if (!self->pre_.reportsErrors() || !self->out_) return;
    // Pushing the earlier text first brings line and column up to the error. `last` is false
    // because more of the chunk follows.
    self->pre_.push(decoded.data(), decoded.size(), false, *self->out_);
    decoded.clear();
    self->pre_.report("invalid-byte-sequence");
}

void InputStream::decodeWindows1252(const char *bytes, std::size_t size, bool last, Text &out) {
    decoded_.clear();
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        // From 0xA0 up the byte is the code point: E9 becomes U+00E9, or C3 A9 in UTF-8. Each byte
        // gives a whole character, so the Preprocessor never has to hold a cut sequence on this
        // path.
        if (b < 0x80) decoded_ += static_cast<char>(b);
        else if (b < 0xA0) utf8::append(decoded_, kWindows1252High[b - 0x80]);
        else utf8::append(decoded_, b);
    }
    pre_.push(decoded_.data(), decoded_.size(), last, out);
}

}  // namespace xmllib::html
