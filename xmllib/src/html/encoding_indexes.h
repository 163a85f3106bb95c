// Look-ups in the Encoding standard's indexes, for the decoders and
// encoders of codecs.h.
#pragma once

#include <cstdint>

namespace xmllib::html::indexes {

// "Index code point": the code point for `pointer`, or 0 (null).
std::uint32_t jis0208(std::uint32_t pointer);
std::uint32_t jis0212(std::uint32_t pointer);
std::uint32_t eucKr(std::uint32_t pointer);
std::uint32_t gb18030(std::uint32_t pointer);
std::uint32_t big5(std::uint32_t pointer);
std::uint32_t iso2022JpKatakana(std::uint32_t pointer);

// "Index gb18030 ranges code point" (0: null) and "index gb18030 ranges
// pointer".
std::uint32_t gb18030RangesCodePoint(std::uint32_t pointer);
std::uint32_t gb18030RangesPointer(std::uint32_t codePoint);

// "Index pointer" for `codePoint` (-1: null): in jis0208, in jis0208 as
// "index Shift_JIS pointer" sees it, in euc-kr, in gb18030, and as "index
// Big5 pointer".
std::int32_t jis0208Pointer(std::uint32_t codePoint);
std::int32_t shiftJisPointer(std::uint32_t codePoint);
std::int32_t eucKrPointer(std::uint32_t codePoint);
std::int32_t gb18030Pointer(std::uint32_t codePoint);
std::int32_t big5Pointer(std::uint32_t codePoint);

}  // namespace xmllib::html::indexes
