// Bulk scanning of decoded text, sixteen bytes at a step where the machine
// has SSE2 (every x86-64 does), one byte at a time elsewhere. The
// tokenizer's hot states consume a run of "anything else" characters in
// one step, the input stream passes runs of plain bytes through, and
// positions are counted over whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xmllib::html {

// The bits set in a 16-bit mask, by table (the baseline x86-64 has no
// popcount instruction).
struct BitCounts {
    std::uint8_t of[256] = {};
    constexpr BitCounts() {
        for (unsigned i = 0; i < 256; ++i) of[i] = static_cast<std::uint8_t>((i & 1) + of[i / 2]);
    }
};
inline constexpr BitCounts kBitCounts;

inline unsigned countBits16(unsigned x) { return kBitCounts.of[x & 0xFFu] + kBitCounts.of[(x >> 8) & 0xFFu]; }

// The first byte in [p, end) that is one of `Stops`, or `end`.
template <unsigned char... Stops>
inline const unsigned char *findFirstOf(const unsigned char *p, const unsigned char *end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(Stops))))), ...);
        if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits))) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p < end && ((*p != Stops) && ...)) ++p;
    return p;
}

// Bytes that are printable ASCII, or one of `Allowed` below SPACE: the first
// byte in [p, end) that is neither (a control, DEL, or a byte of a
// non-ASCII character), or `end`.
template <unsigned char... Allowed>
inline const unsigned char *skipPrintableAscii(const unsigned char *p, const unsigned char *end) {
#if defined(__SSE2__)
    // Signed compare: bytes 0x80-0xFF are negative, so "above 0x1F and
    // below 0x7F" is one pair of compares.
    const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F);
    while (end - p >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(block, below), _mm_cmplt_epi8(block, above));
        ((plain = _mm_or_si128(plain, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(Allowed))))), ...);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plain)) ^ 0xFFFFu;
        if (mask) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p < end && ((*p >= 0x20 && *p < 0x7F) || ((*p == Allowed) || ...))) ++p;
    return p;
}

// Counts lines and columns over [p, end) of UTF-8 text: each LF starts a
// new line (column 0); every other character, of however many bytes,
// adds one to the column. `line` and `column` are updated in place. Bytes
// up to `readable` (at or after `end`) may be loaded, so that a short span
// still takes one block step.
inline void countPositions(const unsigned char *p, const unsigned char *end,
                           const unsigned char *readable, std::uint32_t &line,
                           std::uint32_t &column) {
    // Locals: the counters then live in registers, which they could not
    // through references that a byte pointer may alias.
    std::uint32_t lines = line, columns = column;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    // Continuation bytes (10xxxxxx) are, as signed bytes, below -64.
    const __m128i continuation = _mm_set1_epi8(-64);
    while (p < end && readable - p >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        std::ptrdiff_t n = end - p < 16 ? end - p : 16;
        unsigned span = (1u << n) - 1;
        unsigned newlines = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf))) & span;
        unsigned continuations =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, continuation))) & span;
        // The column restarts after the last LF of the span.
        unsigned last = newlines ? 31u - static_cast<unsigned>(__builtin_clz(newlines)) : 0;
        if (newlines) lines += countBits16(newlines);
        if (!continuations) {  // ASCII: a character per byte
            columns = newlines ? static_cast<std::uint32_t>(n) - last - 1 : columns + static_cast<std::uint32_t>(n);
        } else {
            unsigned starts = span & ~continuations;
            columns = newlines ? countBits16(starts >> (last + 1)) : columns + countBits16(starts);
        }
        p += n;
    }
#else
    (void)readable;
#endif
    for (; p < end; ++p) {
        if (*p == '\n') {
            ++lines;
            columns = 0;
        } else {
            columns += (*p & 0xC0) != 0x80;
        }
    }
    line = lines;
    column = columns;
}

}  // namespace xmllib::html
