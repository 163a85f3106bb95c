// The encodings of the Encoding standard and their indexes.
#include "html/codecs.h"

#include <algorithm>
#include <iterator>

#include "core/utf8.h"
#include "html/encoding_indexes.h"

namespace xmllib::html {
namespace {

struct SingleByteIndex {
    const char *name;
    std::uint16_t table[128];
};

#include "html/encoding_indexes.inc"

template <class T, std::size_t N>
std::uint32_t at(const T (&index)[N], std::uint32_t pointer) {
    return pointer < N ? index[pointer] : 0;
}

template <std::size_t N>
std::int32_t pointerOf(const std::uint32_t (&codePoints)[N], const std::uint16_t (&pointers)[N],
                       std::uint32_t codePoint) {
    const std::uint32_t *it = std::lower_bound(std::begin(codePoints), std::end(codePoints), codePoint);
    if (it == std::end(codePoints) || *it != codePoint) return -1;
    return pointers[it - std::begin(codePoints)];
}

constexpr std::size_t kSingleByteCount = std::size(kSingleByteIndexes);

// Every encoding of the standard: the single-byte ones first, in the
// order of kSingleByteIndexes.
struct Registry {
    Encoding all[kSingleByteCount + 12];
    std::size_t count = 0;

    Registry() {
        for (const SingleByteIndex &s : kSingleByteIndexes)
            all[count++] = {s.name, EncodingKind::SingleByte, s.table};
        const std::pair<const char *, EncodingKind> others[] = {
            {"UTF-8", EncodingKind::Utf8},
            {"x-user-defined", EncodingKind::XUserDefined},
            {"gb18030", EncodingKind::Gb18030},
            {"GBK", EncodingKind::Gbk},
            {"Big5", EncodingKind::Big5},
            {"EUC-JP", EncodingKind::EucJp},
            {"ISO-2022-JP", EncodingKind::Iso2022Jp},
            {"Shift_JIS", EncodingKind::ShiftJis},
            {"EUC-KR", EncodingKind::EucKr},
            {"replacement", EncodingKind::Replacement},
            {"UTF-16BE", EncodingKind::Utf16BE},
            {"UTF-16LE", EncodingKind::Utf16LE},
        };
        for (const auto &[name, kind] : others) all[count++] = {name, kind, nullptr};
    }
};

const Registry &registry() {
    static const Registry r;
    return r;
}

}  // namespace

const Encoding *findEncoding(std::string_view name) {
    const Registry &r = registry();
    for (std::size_t i = 0; i < r.count; ++i)
        if (r.all[i].name == name) return &r.all[i];
    return nullptr;
}

const Encoding &outputEncoding(const Encoding &e) {
    if (e.kind == EncodingKind::Replacement) return *findEncoding("UTF-8");
    return e;
}

bool encodesExactly(const Encoding &encoding, std::uint32_t codePoint) {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
    if (encoding.kind == EncodingKind::Utf8 || encoding.kind == EncodingKind::Utf16BE ||
        encoding.kind == EncodingKind::Utf16LE)
        return true;
    Text bytes, back;
    Encoder encoder(encoding);
    if (!encoder.encode(codePoint, bytes)) return false;
    encoder.finish(bytes);
    Decoder decoder(encoding);
    decoder.decode(bytes.data(), bytes.size(), true, back);
    Text expected;
    utf8::append(expected, codePoint);
    return back == expected;
}

namespace indexes {

std::uint32_t jis0208(std::uint32_t pointer) { return at(kIndexJis0208, pointer); }
std::uint32_t jis0212(std::uint32_t pointer) { return at(kIndexJis0212, pointer); }
std::uint32_t eucKr(std::uint32_t pointer) { return at(kIndexEucKr, pointer); }
std::uint32_t gb18030(std::uint32_t pointer) { return at(kIndexGb18030, pointer); }
std::uint32_t big5(std::uint32_t pointer) { return at(kIndexBig5, pointer); }
std::uint32_t iso2022JpKatakana(std::uint32_t pointer) { return at(kIndexIso2022JpKatakana, pointer); }

std::uint32_t gb18030RangesCodePoint(std::uint32_t pointer) {
    // Steps 1-2.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
    if (pointer == 7457) return 0xE7C7;
    // Step 3: the last pointer in the index that is at most `pointer`.
    const std::uint32_t *it =
        std::upper_bound(std::begin(kGb18030RangePointers), std::end(kGb18030RangePointers), pointer);
    std::size_t i = static_cast<std::size_t>(it - std::begin(kGb18030RangePointers)) - 1;
    return kGb18030RangeCodePoints[i] + pointer - kGb18030RangePointers[i];
}

std::uint32_t gb18030RangesPointer(std::uint32_t codePoint) {
    if (codePoint == 0xE7C7) return 7457;
    if (codePoint < kGb18030RangeCodePoints[0]) return 0;  // ASCII: never asked
    const std::uint32_t *it =
        std::upper_bound(std::begin(kGb18030RangeCodePoints), std::end(kGb18030RangeCodePoints), codePoint);
    std::size_t i = static_cast<std::size_t>(it - std::begin(kGb18030RangeCodePoints)) - 1;
    return kGb18030RangePointers[i] + codePoint - kGb18030RangeCodePoints[i];
}

std::int32_t jis0208Pointer(std::uint32_t c) { return pointerOf(kEncodeJis0208CodePoints, kEncodeJis0208Pointers, c); }
std::int32_t shiftJisPointer(std::uint32_t c) {
    return pointerOf(kEncodeShiftJisCodePoints, kEncodeShiftJisPointers, c);
}
std::int32_t eucKrPointer(std::uint32_t c) { return pointerOf(kEncodeEucKrCodePoints, kEncodeEucKrPointers, c); }
std::int32_t gb18030Pointer(std::uint32_t c) {
    return pointerOf(kEncodeGb18030CodePoints, kEncodeGb18030Pointers, c);
}
std::int32_t big5Pointer(std::uint32_t c) { return pointerOf(kEncodeBig5CodePoints, kEncodeBig5Pointers, c); }

}  // namespace indexes
}  // namespace xmllib::html
