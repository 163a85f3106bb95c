// The Encoding standard's encoders.
#include "core/utf8.h"
#include "html/codecs.h"
#include "html/encoding_indexes.h"

namespace xmllib::html {
namespace {

// Only the low 8 bits survive the cast, so wider values have to be split before they get here.
void byte(Text &out, unsigned b) { out += static_cast<char>(b); }

}  // namespace

// Appends the bytes for one code point, or returns false when the encoding has none. Surrogates
// and values past U+10FFFF are refused up front, so no case below has to handle them. False does
// not always mean that `out` is unchanged: ISO-2022-JP may have added an escape sequence. jpState_
// carries over between calls, so code points must come in text order, with finish() last.
bool Encoder::encode(std::uint32_t c, Text &out) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    switch (encoding_.kind) {
    case EncodingKind::Utf8:
        utf8::append(out, c);
        return true;

    case EncodingKind::SingleByte:
        // "Single-byte encoder": the first pointer for the code point.
        if (c < 0x80) {
            byte(out, c);
            return true;
        }
        // Index 0 stands for byte 0x80, so a match at 0x69 gives 0xE9. A code point listed twice
        // gets its lower byte.
        for (unsigned i = 0; i < 128; ++i)
            if (encoding_.singleByte[i] == c) {
                byte(out, 0x80 + i);
                return true;
            }
        return false;

    case EncodingKind::XUserDefined:
        if (c < 0x80) {
            byte(out, c);
            return true;
        }
        // These 128 code points map straight onto 0x80 to 0xFF: U+F7A5 gives 0xA5.
        if (c >= 0xF780 && c <= 0xF7FF) {
            byte(out, c - 0xF780 + 0x80);
            return true;
        }
        return false;

    case EncodingKind::Gb18030:
    case EncodingKind::Gbk: {
        // "gb18030 encoder", with "is GBK" for GBK.
        const bool gbk = encoding_.kind == EncodingKind::Gbk;
        if (c < 0x80) {
            byte(out, c);
            return true;
        }
        // Has to be refused here: the four-byte form at the end of this case has no failure exit.
        if (c == 0xE5E5) return false;
        if (gbk && c == 0x20AC) {
            byte(out, 0x80);
            return true;
        }
        // Private-use code points that GB18030-2022 gave to the two-byte
        // sequences now decoded as standard characters.
        static constexpr std::uint16_t kPua[][2] = {
            {0xE78D, 0xA6D9}, {0xE78E, 0xA6DA}, {0xE78F, 0xA6DB}, {0xE790, 0xA6DC}, {0xE791, 0xA6DD},
            {0xE792, 0xA6DE}, {0xE793, 0xA6DF}, {0xE794, 0xA6EC}, {0xE795, 0xA6ED}, {0xE796, 0xA6F3},
            {0xE81E, 0xFE59}, {0xE826, 0xFE61}, {0xE82B, 0xFE66}, {0xE82C, 0xFE67}, {0xE832, 0xFE6D},
            {0xE843, 0xFE7E}, {0xE854, 0xFE90}, {0xE864, 0xFEA0},
        };
        // Looked up before the index, so these rows win over it, for GBK too. U+E78D gives 0xA6
        // 0xD9.
        for (const auto &row : kPua)
            if (row[0] == c) {
                byte(out, row[1] >> 8);
                byte(out, row[1] & 0xFF);
                return true;
            }
        std::int32_t pointer = indexes::gb18030Pointer(c);
        if (pointer >= 0) {
            // Each lead byte covers 190 trail bytes, and the offset changes at 0x3F to skip 0x7F.
            // Pointer 253 is lead 1, trail 0x3F, written as 0x82 0x80; pointer 252 ends in 0x7E.
            unsigned lead = static_cast<unsigned>(pointer) / 190 + 0x81;
            unsigned trail = static_cast<unsigned>(pointer) % 190;
            unsigned offset = trail < 0x3F ? 0x40 : 0x41;
            byte(out, lead);
            byte(out, trail + offset);
            return true;
        }
        if (gbk) return false;
        std::uint32_t p = indexes::gb18030RangesPointer(c);
        // Splits the pointer into digits of base 10, 126 and 10 below the first byte. U+10000 has
        // pointer 189000, which is 15, 0, 0, 0 and gives 0x90 0x30 0x81 0x30. A second byte of
        // 0x30 to 0x39 sets this form apart from two-byte ones, whose trail starts at 0x40.
        unsigned b1 = p / (10 * 126 * 10);
        p %= 10 * 126 * 10;
        unsigned b2 = p / (10 * 126);
        p %= 10 * 126;
        unsigned b3 = p / 10;
        unsigned b4 = p % 10;
        byte(out, b1 + 0x81);
        byte(out, b2 + 0x30);
        byte(out, b3 + 0x81);
        byte(out, b4 + 0x30);
        return true;
    }

    case EncodingKind::Big5: {
        // "Big5 encoder".
        if (c < 0x80) {
            byte(out, c);
            return true;
        }
        std::int32_t pointer = indexes::big5Pointer(c);
        if (pointer < 0) return false;
        // The 157 trail bytes lie in two runs, 0x40 to 0x7E and 0xA1 to 0xFE; trail 0x3F is the
        // first of the second run.
        unsigned lead = static_cast<unsigned>(pointer) / 157 + 0x81;
        unsigned trail = static_cast<unsigned>(pointer) % 157;
        unsigned offset = trail < 0x3F ? 0x40 : 0x62;
        byte(out, lead);
        byte(out, trail + offset);
        return true;
    }

    case EncodingKind::EucJp: {
        // "EUC-JP encoder".
        if (c < 0x80) {
            byte(out, c);
            return true;
        }
        // Shares its byte with the backslash, so the two can't be told apart in the output.
        if (c == 0xA5) {
            byte(out, 0x5C);
            return true;
        }
        if (c == 0x203E) {
            byte(out, 0x7E);
            return true;
        }
        if (c >= 0xFF61 && c <= 0xFF9F) {
            byte(out, 0x8E);
            byte(out, c - 0xFF61 + 0xA1);
            return true;
        }
        // The minus sign is looked up as the fullwidth hyphen-minus.
        if (c == 0x2212) c = 0xFF0D;
        std::int32_t pointer = indexes::jis0208Pointer(c);
        if (pointer < 0) return false;
        byte(out, static_cast<unsigned>(pointer) / 94 + 0xA1);
        byte(out, static_cast<unsigned>(pointer) % 94 + 0xA1);
        return true;
    }

    case EncodingKind::Iso2022Jp: return iso2022Jp(c, out);

    case EncodingKind::ShiftJis: {
        // "Shift_JIS encoder".
        if (c <= 0x80) {
            byte(out, c);
            return true;
        }
        if (c == 0xA5) {
            byte(out, 0x5C);
            return true;
        }
        if (c == 0x203E) {
            byte(out, 0x7E);
            return true;
        }
        if (c >= 0xFF61 && c <= 0xFF9F) {
            byte(out, c - 0xFF61 + 0xA1);
            return true;
        }
        if (c == 0x2212) c = 0xFF0D;
        std::int32_t pointer = indexes::shiftJisPointer(c);
        if (pointer < 0) return false;
        // Leads 0 to 0x1E become 0x81 to 0x9F and 0x1F onwards starts at 0xE0, which leaves 0xA1
        // to 0xDF to the single-byte katakana above.
        unsigned lead = static_cast<unsigned>(pointer) / 188;
        unsigned leadOffset = lead < 0x1F ? 0x81 : 0xC1;
        unsigned trail = static_cast<unsigned>(pointer) % 188;
        unsigned offset = trail < 0x3F ? 0x40 : 0x41;
        byte(out, lead + leadOffset);
        byte(out, trail + offset);
        return true;
    }

    case EncodingKind::EucKr: {
        // "EUC-KR encoder".
        if (c < 0x80) {
            byte(out, c);
            return true;
        }
        std::int32_t pointer = indexes::eucKrPointer(c);
        if (pointer < 0) return false;
        byte(out, static_cast<unsigned>(pointer) / 190 + 0x81);
        byte(out, static_cast<unsigned>(pointer) % 190 + 0x41);
        return true;
    }

    case EncodingKind::Utf16BE:
    case EncodingKind::Utf16LE: {
        // "UTF-16BE/LE encoder".
        const bool le = encoding_.kind == EncodingKind::Utf16LE;
        auto unit = [&](std::uint32_t u) {
            if (le) {
                byte(out, u & 0xFF);
                byte(out, u >> 8);
            } else {
                byte(out, u >> 8);
                byte(out, u & 0xFF);
            }
        };
        if (c < 0x10000) {
            unit(c);
        } else {
            // U+1F600 leaves 0xF600 after the subtraction, giving 0xD83D and 0xDE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        return true;
    }

    case EncodingKind::Replacement: return false;
    }
    return false;
}

// "ISO-2022-JP encoder": escape sequences switch between ASCII, Roman (JIS
// X 0201, where 0x5C and 0x7E are U+00A5 and U+203E) and jis0208.
bool Encoder::iso2022Jp(std::uint32_t c, Text &out) {
    // Step 3: characters that would change the decoder's state.
    if ((jpState_ == JpState::Ascii || jpState_ == JpState::Roman) && (c == 0x0E || c == 0x0F || c == 0x1B))
        return false;
    if (jpState_ == JpState::Ascii && c < 0x80) {
        byte(out, c);
        return true;
    }
    if (jpState_ == JpState::Roman && ((c < 0x80 && c != 0x5C && c != 0x7E) || c == 0xA5 || c == 0x203E)) {
        byte(out, c == 0xA5 ? 0x5C : c == 0x203E ? 0x7E : c);
        return true;
    }
    // The state is set before the repeat call, so that call finishes without switching again.
    // Coming from jis0208, 0x0E, 0x0F and 0x1B get past the first check and are refused in the
    // repeat call, after the escape is written.
    if (c < 0x80) {
        out.append("\x1B\x28\x42", 3);
        jpState_ = JpState::Ascii;
        return iso2022Jp(c, out);
    }
    if (c == 0xA5 || c == 0x203E) {
        out.append("\x1B\x28\x4A", 3);
        jpState_ = JpState::Roman;
        return iso2022Jp(c, out);
    }
    if (c == 0x2212) c = 0xFF0D;
    if (c >= 0xFF61 && c <= 0xFF9F) c = indexes::iso2022JpKatakana(c - 0xFF61);
    std::int32_t pointer = indexes::jis0208Pointer(c);
    // Goes back to ASCII even though the character fails, so that ASCII bytes written in its place
    // aren't read as half of a jis0208 pair.
    if (pointer < 0) {
        if (jpState_ == JpState::Jis0208) {
            out.append("\x1B\x28\x42", 3);
            jpState_ = JpState::Ascii;
        }
        return false;
    }
    // A run of jis0208 characters shares one escape: the first costs five bytes, the next two.
    if (jpState_ != JpState::Jis0208) {
        out.append("\x1B\x24\x42", 3);
        jpState_ = JpState::Jis0208;
    }
    byte(out, static_cast<unsigned>(pointer) / 94 + 0x21);
    byte(out, static_cast<unsigned>(pointer) % 94 + 0x21);
    return true;
}

// Call after the last code point, so that the output ends in ASCII state. A second call adds
// nothing.
void Encoder::finish(Text &out) {
    if (encoding_.kind == EncodingKind::Iso2022Jp && jpState_ != JpState::Ascii) {
        out.append("\x1B\x28\x42", 3);
        jpState_ = JpState::Ascii;
    }
}

}  // namespace xmllib::html
