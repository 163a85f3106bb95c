// The block scanners of the HTML input agree with a plain byte loop at
// every offset and length: stops and non-ASCII bytes on either side of a
// sixteen-byte block edge, LF and multi-byte characters in short spans.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "html/scan.h"

namespace {

using namespace xmllib::html;

const unsigned char *bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// Text with a little of everything the scanners look for, long enough to
// span several blocks.
std::string sample() {
    std::string s;
    const char *pieces[] = {"plain text ", "caf\xC3\xA9", "\n", "<b>", "&amp;", "\xE2\x98\xBA", "\t", "\x01",
                            "\xF0\x9F\x98\x80", "\x7F", "x", "\n\n", "\"q\"", "\x00", "-->", "\xC2\x80"};
    for (int round = 0; round < 6; ++round)
        for (const char *p : pieces) s.append(p, p[0] == 0 ? 1 : std::char_traits<char>::length(p));
    return s;
}

void countByBytes(const unsigned char *p, const unsigned char *end, std::uint32_t &line, std::uint32_t &column) {
    for (; p < end; ++p) {
        if (*p == '\n') {
            ++line;
            column = 0;
        } else if ((*p & 0xC0) != 0x80) {
            ++column;
        }
    }
}

TEST(HtmlScan, PositionsMatchByteCount) {
    std::string s = sample();
    const unsigned char *b = bytes(s), *e = b + s.size();
    for (std::size_t from = 0; from < s.size(); ++from)
        for (std::size_t to = from; to <= s.size(); ++to) {
            std::uint32_t line = 3, column = 5, wantLine = 3, wantColumn = 5;
            countPositions(b + from, b + to, e, line, column);
            countByBytes(b + from, b + to, wantLine, wantColumn);
            ASSERT_EQ(line, wantLine) << from << ".." << to;
            ASSERT_EQ(column, wantColumn) << from << ".." << to;
        }
}

TEST(HtmlScan, FindFirstOfMatchesByteLoop) {
    std::string s = sample();
    const unsigned char *b = bytes(s), *e = b + s.size();
    for (std::size_t from = 0; from <= s.size(); ++from) {
        const unsigned char *want = b + from;
        while (want < e && *want != '&' && *want != '<' && *want != 0) ++want;
        ASSERT_EQ((findFirstOf<'&', '<', 0>(b + from, e)), want) << from;
        want = b + from;
        while (want < e && *want != '-') ++want;
        ASSERT_EQ(findFirstOf<'-'>(b + from, e), want) << from;
    }
}

TEST(HtmlScan, SkipPrintableAsciiStopsAtControlsAndNonAscii) {
    std::string s = sample();
    const unsigned char *b = bytes(s), *e = b + s.size();
    for (std::size_t from = 0; from <= s.size(); ++from) {
        const unsigned char *want = b + from;
        while (want < e && ((*want >= 0x20 && *want < 0x7F) || *want == '\t' || *want == '\n' || *want == 0))
            ++want;
        ASSERT_EQ((skipPrintableAscii<'\t', '\n', 0>(b + from, e)), want) << from;
    }
}

}  // namespace
