// The Encoding standard's decoders, one step per byte as its algorithms
// are written ("prepend to the queue" included), so that any chunk boundary
// leaves the state where the next chunk picks it up.
#include <cassert>
#include <cstring>

#include "core/utf8.h"
#include "html/codecs.h"
#include "html/encoding_indexes.h"

namespace xmllib::html {
namespace {

bool isAscii(int b) { return b >= 0 && b <= 0x7F; }
bool inRange(int b, int lo, int hi) { return b >= lo && b <= hi; }

}  // namespace

void Decoder::emit(std::uint32_t codePoint, Text &out) { utf8::append(out, codePoint); }

void Decoder::error(Text &out) {
    if (onError_) onError_(context_, out);
    out.append("\xEF\xBF\xBD", 3);
}

void Decoder::prepend(int byte) {
    // At most three bytes go back at once, and the queue is then drained.
    assert(queued_ < sizeof queue_ / sizeof queue_[0]);
    std::memmove(queue_ + 1, queue_, queued_ * sizeof(int));
    queue_[0] = byte;
    ++queued_;
}

void Decoder::prepend(int a, int b) {
    prepend(b);
    prepend(a);
}

void Decoder::prepend(int a, int b, int c) {
    prepend(c);
    prepend(b);
    prepend(a);
}

bool Decoder::idle() const {
    switch (encoding_.kind) {
    case EncodingKind::Utf8: return needed_ == 0;
    case EncodingKind::SingleByte:
    case EncodingKind::XUserDefined: return true;
    case EncodingKind::Gb18030:
    case EncodingKind::Gbk: return first_ == 0;
    case EncodingKind::Big5:
    case EncodingKind::EucJp:
    case EncodingKind::ShiftJis:
    case EncodingKind::EucKr: return lead_ == 0;
    default: return false;
    }
}

void Decoder::decode(const char *bytes, std::size_t size, bool last, Text &out) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const bool asciiFast = encoding_.asciiCompatible();
    std::size_t i = 0;
    while (i < size) {
        if (asciiFast && p[i] < 0x80 && idle()) {
            std::size_t start = i;
            while (i < size && p[i] < 0x80) ++i;
            out.append(bytes + start, i - start);
            continue;
        }
        step(p[i++], out);
        while (queued_ > 0) {
            int b = queue_[0];
            --queued_;
            std::memmove(queue_, queue_ + 1, queued_ * sizeof(int));
            step(b, out);
        }
    }
    if (!last) return;
    step(kEnd, out);
    while (queued_ > 0) {
        int b = queue_[0];
        --queued_;
        std::memmove(queue_, queue_ + 1, queued_ * sizeof(int));
        step(b, out);
    }
}

void Decoder::step(int byte, Text &out) {
    switch (encoding_.kind) {
    case EncodingKind::Utf8: {
        // "UTF-8 decoder".
        if (byte == kEnd) {
            if (needed_ != 0) {
                needed_ = seen_ = 0;
                codePoint_ = 0;
                lower_ = 0x80;
                upper_ = 0xBF;
                error(out);
            }
            return;
        }
        if (needed_ == 0) {
            // The lead byte: how many bytes follow, and the bounds of the
            // next (the standard's steps, as utf8::lead tabulates them).
            const utf8::Lead lead = utf8::lead(static_cast<unsigned char>(byte));
            if (lead.needed == 0) {
                out += static_cast<char>(byte);
            } else if (lead.needed > 0) {
                needed_ = static_cast<std::uint8_t>(lead.needed);
                codePoint_ = lead.bits;
                lower_ = lead.lower;
                upper_ = lead.upper;
            } else {
                error(out);
            }
            return;
        }
        if (byte < lower_ || byte > upper_) {
            codePoint_ = 0;
            needed_ = seen_ = 0;
            lower_ = 0x80;
            upper_ = 0xBF;
            prepend(byte);
            error(out);
            return;
        }
        lower_ = 0x80;
        upper_ = 0xBF;
        codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
        if (++seen_ != needed_) return;
        emit(codePoint_, out);
        codePoint_ = 0;
        needed_ = seen_ = 0;
        return;
    }

    case EncodingKind::SingleByte: {
        // "Single-byte decoder".
        if (byte == kEnd) return;
        if (isAscii(byte)) {
            out += static_cast<char>(byte);
            return;
        }
        std::uint32_t cp = encoding_.singleByte[byte - 0x80];
        if (cp == 0) error(out);
        else emit(cp, out);
        return;
    }

    case EncodingKind::XUserDefined:
        if (byte == kEnd) return;
        if (isAscii(byte)) out += static_cast<char>(byte);
        else emit(0xF780 + byte - 0x80, out);
        return;

    case EncodingKind::Gb18030:
    case EncodingKind::Gbk: {
        // "gb18030 decoder" (GBK's is the same).
        if (byte == kEnd) {
            if (first_ == 0 && second_ == 0 && third_ == 0) return;
            first_ = second_ = third_ = 0;
            error(out);
            return;
        }
        if (third_ != 0) {
            if (!inRange(byte, 0x30, 0x39)) {
                prepend(second_, third_, byte);
                first_ = second_ = third_ = 0;
                error(out);
                return;
            }
            std::uint32_t cp = indexes::gb18030RangesCodePoint(
                ((first_ - 0x81) * (10 * 126 * 10)) + ((second_ - 0x30) * (10 * 126)) + ((third_ - 0x81) * 10) +
                byte - 0x30);
            first_ = second_ = third_ = 0;
            if (cp == 0) error(out);
            else emit(cp, out);
            return;
        }
        if (second_ != 0) {
            if (inRange(byte, 0x81, 0xFE)) {
                third_ = static_cast<std::uint8_t>(byte);
                return;
            }
            prepend(second_, byte);
            first_ = second_ = 0;
            error(out);
            return;
        }
        if (first_ != 0) {
            if (inRange(byte, 0x30, 0x39)) {
                second_ = static_cast<std::uint8_t>(byte);
                return;
            }
            int lead = first_;
            first_ = 0;
            std::uint32_t cp = 0;
            if (inRange(byte, 0x40, 0x7E) || inRange(byte, 0x80, 0xFE)) {
                int offset = byte < 0x7F ? 0x40 : 0x41;
                cp = indexes::gb18030((lead - 0x81) * 190 + (byte - offset));
            }
            if (cp != 0) {
                emit(cp, out);
                return;
            }
            if (isAscii(byte)) prepend(byte);
            error(out);
            return;
        }
        if (isAscii(byte)) out += static_cast<char>(byte);
        else if (byte == 0x80) emit(0x20AC, out);
        else if (inRange(byte, 0x81, 0xFE)) first_ = static_cast<std::uint8_t>(byte);
        else error(out);
        return;
    }

    case EncodingKind::Big5: {
        // "Big5 decoder".
        if (byte == kEnd) {
            if (lead_ != 0) {
                lead_ = 0;
                error(out);
            }
            return;
        }
        if (lead_ != 0) {
            int lead = lead_;
            lead_ = 0;
            int pointer = -1;
            int offset = byte < 0x7F ? 0x40 : 0x62;
            if (inRange(byte, 0x40, 0x7E) || inRange(byte, 0xA1, 0xFE)) pointer = (lead - 0x81) * 157 + (byte - offset);
            // Four pointers stand for two code points each.
            switch (pointer) {
            case 1133: emit(0xCA, out); emit(0x304, out); return;
            case 1135: emit(0xCA, out); emit(0x30C, out); return;
            case 1164: emit(0xEA, out); emit(0x304, out); return;
            case 1166: emit(0xEA, out); emit(0x30C, out); return;
            default: break;
            }
            std::uint32_t cp = pointer < 0 ? 0 : indexes::big5(static_cast<std::uint32_t>(pointer));
            if (cp != 0) {
                emit(cp, out);
                return;
            }
            if (isAscii(byte)) prepend(byte);
            error(out);
            return;
        }
        if (isAscii(byte)) out += static_cast<char>(byte);
        else if (inRange(byte, 0x81, 0xFE)) lead_ = static_cast<std::uint8_t>(byte);
        else error(out);
        return;
    }

    case EncodingKind::EucJp: {
        // "EUC-JP decoder".
        if (byte == kEnd) {
            if (lead_ != 0) {
                lead_ = 0;
                error(out);
            }
            return;
        }
        if (lead_ == 0x8E && inRange(byte, 0xA1, 0xDF)) {
            lead_ = 0;
            emit(0xFF61 - 0xA1 + byte, out);
            return;
        }
        if (lead_ == 0x8F && inRange(byte, 0xA1, 0xFE)) {
            jis0212_ = true;
            lead_ = static_cast<std::uint8_t>(byte);
            return;
        }
        if (lead_ != 0) {
            int lead = lead_;
            lead_ = 0;
            std::uint32_t cp = 0;
            if (inRange(lead, 0xA1, 0xFE) && inRange(byte, 0xA1, 0xFE)) {
                std::uint32_t pointer = (lead - 0xA1) * 94 + byte - 0xA1;
                cp = jis0212_ ? indexes::jis0212(pointer) : indexes::jis0208(pointer);
            }
            jis0212_ = false;
            if (cp != 0) {
                emit(cp, out);
                return;
            }
            if (isAscii(byte)) prepend(byte);
            error(out);
            return;
        }
        if (isAscii(byte)) out += static_cast<char>(byte);
        else if (byte == 0x8E || byte == 0x8F || inRange(byte, 0xA1, 0xFE)) lead_ = static_cast<std::uint8_t>(byte);
        else error(out);
        return;
    }

    case EncodingKind::Iso2022Jp: {
        // "ISO-2022-JP decoder".
        switch (jpState_) {
        case JpState::Ascii:
            if (byte == 0x1B) {
                jpState_ = JpState::EscapeStart;
            } else if (isAscii(byte) && byte != 0x0E && byte != 0x0F) {
                jpOutput_ = false;
                out += static_cast<char>(byte);
            } else if (byte != kEnd) {
                jpOutput_ = false;
                error(out);
            }
            return;
        case JpState::Roman:
            if (byte == 0x1B) {
                jpState_ = JpState::EscapeStart;
            } else if (byte == 0x5C) {
                jpOutput_ = false;
                emit(0xA5, out);
            } else if (byte == 0x7E) {
                jpOutput_ = false;
                emit(0x203E, out);
            } else if (isAscii(byte) && byte != 0x0E && byte != 0x0F) {
                jpOutput_ = false;
                out += static_cast<char>(byte);
            } else if (byte != kEnd) {
                jpOutput_ = false;
                error(out);
            }
            return;
        case JpState::Katakana:
            if (byte == 0x1B) {
                jpState_ = JpState::EscapeStart;
            } else if (inRange(byte, 0x21, 0x5F)) {
                jpOutput_ = false;
                emit(0xFF61 - 0x21 + byte, out);
            } else if (byte != kEnd) {
                jpOutput_ = false;
                error(out);
            }
            return;
        case JpState::LeadByte:
            if (byte == 0x1B) {
                jpState_ = JpState::EscapeStart;
            } else if (inRange(byte, 0x21, 0x7E)) {
                jpOutput_ = false;
                lead_ = static_cast<std::uint8_t>(byte);
                jpState_ = JpState::TrailByte;
            } else if (byte != kEnd) {
                jpOutput_ = false;
                error(out);
            }
            return;
        case JpState::TrailByte:
            if (byte == 0x1B) {
                jpState_ = JpState::EscapeStart;
                error(out);
            } else if (inRange(byte, 0x21, 0x7E)) {
                jpState_ = JpState::LeadByte;
                std::uint32_t cp = indexes::jis0208((lead_ - 0x21) * 94 + byte - 0x21);
                if (cp == 0) error(out);
                else emit(cp, out);
            } else if (byte == kEnd) {
                jpState_ = JpState::LeadByte;
                prepend(byte);
                error(out);
            } else {
                jpState_ = JpState::LeadByte;
                error(out);
            }
            return;
        case JpState::EscapeStart:
            if (byte == 0x24 || byte == 0x28) {
                lead_ = static_cast<std::uint8_t>(byte);
                jpState_ = JpState::Escape;
                return;
            }
            prepend(byte);
            jpOutput_ = false;
            jpState_ = jpOutputState_;
            error(out);
            return;
        case JpState::Escape: {
            int lead = lead_;
            lead_ = 0;
            bool found = true;
            JpState state = JpState::Ascii;
            if (lead == 0x28 && byte == 0x42) state = JpState::Ascii;
            else if (lead == 0x28 && byte == 0x4A) state = JpState::Roman;
            else if (lead == 0x28 && byte == 0x49) state = JpState::Katakana;
            else if (lead == 0x24 && (byte == 0x40 || byte == 0x42)) state = JpState::LeadByte;
            else found = false;
            if (found) {
                jpState_ = jpOutputState_ = state;
                bool output = jpOutput_;
                jpOutput_ = true;
                // Two escape sequences in a row are an error.
                if (output) error(out);
                return;
            }
            prepend(lead, byte);
            jpOutput_ = false;
            jpState_ = jpOutputState_;
            error(out);
            return;
        }
        }
        return;
    }

    case EncodingKind::ShiftJis: {
        // "Shift_JIS decoder".
        if (byte == kEnd) {
            if (lead_ != 0) {
                lead_ = 0;
                error(out);
            }
            return;
        }
        if (lead_ != 0) {
            int lead = lead_;
            lead_ = 0;
            int pointer = -1;
            int offset = byte < 0x7F ? 0x40 : 0x41;
            int leadOffset = lead < 0xA0 ? 0x81 : 0xC1;
            if (inRange(byte, 0x40, 0x7E) || inRange(byte, 0x80, 0xFC))
                pointer = (lead - leadOffset) * 188 + byte - offset;
            if (pointer >= 8836 && pointer <= 10715) {
                emit(0xE000 - 8836 + pointer, out);
                return;
            }
            std::uint32_t cp = pointer < 0 ? 0 : indexes::jis0208(static_cast<std::uint32_t>(pointer));
            if (cp != 0) {
                emit(cp, out);
                return;
            }
            if (isAscii(byte)) prepend(byte);
            error(out);
            return;
        }
        if (isAscii(byte) || byte == 0x80) emit(static_cast<std::uint32_t>(byte), out);
        else if (inRange(byte, 0xA1, 0xDF)) emit(0xFF61 - 0xA1 + byte, out);
        else if (inRange(byte, 0x81, 0x9F) || inRange(byte, 0xE0, 0xFC)) lead_ = static_cast<std::uint8_t>(byte);
        else error(out);
        return;
    }

    case EncodingKind::EucKr: {
        // "EUC-KR decoder".
        if (byte == kEnd) {
            if (lead_ != 0) {
                lead_ = 0;
                error(out);
            }
            return;
        }
        if (lead_ != 0) {
            int lead = lead_;
            lead_ = 0;
            std::uint32_t cp = 0;
            if (inRange(byte, 0x41, 0xFE)) cp = indexes::eucKr((lead - 0x81) * 190 + (byte - 0x41));
            if (cp != 0) {
                emit(cp, out);
                return;
            }
            if (isAscii(byte)) prepend(byte);
            error(out);
            return;
        }
        if (isAscii(byte)) out += static_cast<char>(byte);
        else if (inRange(byte, 0x81, 0xFE)) lead_ = static_cast<std::uint8_t>(byte);
        else error(out);
        return;
    }

    case EncodingKind::Replacement:
        // "Replacement decoder": one error for the whole of a non-empty input.
        if (byte == kEnd || errorReturned_) return;
        errorReturned_ = true;
        error(out);
        return;

    case EncodingKind::Utf16BE:
    case EncodingKind::Utf16LE: {
        // "Shared UTF-16 decoder".
        if (byte == kEnd) {
            if (leadByteSet_ || leadSurrogate_ != 0) {
                leadByteSet_ = false;
                leadSurrogate_ = 0;
                error(out);
            }
            return;
        }
        if (!leadByteSet_) {
            lead_ = static_cast<std::uint8_t>(byte);
            leadByteSet_ = true;
            return;
        }
        leadByteSet_ = false;
        std::uint32_t unit = encoding_.kind == EncodingKind::Utf16LE
                                 ? (static_cast<std::uint32_t>(byte) << 8) | lead_
                                 : (static_cast<std::uint32_t>(lead_) << 8) | static_cast<std::uint32_t>(byte);
        if (leadSurrogate_ != 0) {
            std::uint32_t leadSurrogate = leadSurrogate_;
            leadSurrogate_ = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                emit(0x10000 + ((leadSurrogate - 0xD800) << 10) + (unit - 0xDC00), out);
                return;
            }
            // The code unit goes back to the queue: decoded afresh below.
            error(out);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            leadSurrogate_ = static_cast<std::uint16_t>(unit);
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            error(out);
            return;
        }
        emit(unit, out);
        return;
    }
    }
}

}  // namespace xmllib::html
