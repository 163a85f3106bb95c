// htmlEncodeEntities: escapes, the capacity and input boundaries, the
// counts on every return path, and the rejection of bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include <xmllib/html.h>

#include "core/utf8.h"

namespace {

// Checks what htmlEncodeEntities returns, writes and consumes. The parameterized test runs once
// per table row. It passes the two counts in as output capacity and input length, then reads them
// back as bytes written and bytes consumed. In the rows without an error, the return value equals
// the number of input bytes left unread, and malformed UTF-8 gives -1. The separate tests cover
// bad arguments, which give -2, and a loop that feeds a long input through a small output buffer.
struct Case {
    // Doubles as the test name once punctuation is replaced, so two rows must not end up with the
    // same name.
    const char *what;
    std::string in;
    int capacity;
    int quote;
    int result;
    std::string out;
    // On malformed input this is the offset of the first bad sequence: "ab\x80z" stops at 2, with
    // "ab" already written.
    int consumed;
};

class Encode : public ::testing::TestWithParam<Case> {};

TEST_P(Encode, WritesAndCounts) {
    const Case &c = GetParam();
    unsigned char out[128];
    // Fills the buffer with a marker so the last check can see a byte written just after the
    // reported end. The buffer is larger than the biggest capacity in the table, 30, so
    // out[outlen] stays in bounds even when the output is full.
    std::memset(out, '#', sizeof out);
    int outlen = c.capacity;
    int inlen = static_cast<int>(c.in.size());
    int r = htmlEncodeEntities(out, &outlen, reinterpret_cast<const unsigned char *>(c.in.data()),
                               &inlen, c.quote);
    EXPECT_EQ(r, c.result);
    // Built from pointer and length, since the output may hold a NUL that would cut a C string
    // short.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<std::size_t>(outlen)), c.out);
    EXPECT_EQ(inlen, c.consumed);
    EXPECT_LE(outlen, c.capacity);
    EXPECT_EQ(out[outlen], '#') << "wrote past what it reported";
}

// A non-negative result is the input size minus the bytes consumed. For example, "ab&" with
// capacity 6 writes "ab", because "&amp;" would need 7 bytes in total, and returns 1 for the
// unread ampersand. With capacity 0, "abc" returns 3.
const Case kCases[] = {
    {"plain ASCII copied", "abc", 10, 0, 0, "abc", 3},
    {"empty input", "", 10, 0, 0, "", 0},
    {"markup characters", "a&b<c>d", 30, 0, 0, "a&amp;b&lt;c&gt;d", 7},
    {"quote escaped by name", "it's", 30, '\'', 0, "it&apos;s", 4},
    {"double quote escaped", "\"x\"", 30, '"', 0, "&quot;x&quot;", 3},
    {"quote left alone without quoteChar", "'\"", 30, 0, 0, "'\"", 2},
    {"quote character without a name", "a", 30, 'a', 0, "&#97;", 1},
    {"NUL copied", std::string("a\0b", 3), 30, 0, 0, std::string("a\0b", 3), 3},
    {"two-byte named", "\xC3\xA9", 30, 0, 0, "&eacute;", 2},
    {"shortest name chosen", "\xC2\xA0", 30, 0, 0, "&nbsp;", 2},
    {"no name: decimal", "\xD4\xB1", 30, 0, 0, "&#1329;", 2},
    {"four-byte named", "\xF0\x9D\x94\xB8", 30, 0, 0, "&Aopf;", 4},
    {"highest code point", "\xF4\x8F\xBF\xBF", 30, 0, 0, "&#1114111;", 4},
    {"longest named escape fits 22", "\xE2\x96\xAB", 22, 0, 0, "&EmptyVerySmallSquare;", 3},
    {"longest named escape needs 22", "\xE2\x96\xAB", 21, 0, 3, "", 0},
    {"stops before an escape that does not fit", "ab&", 6, 0, 1, "ab", 2},
    {"escape exactly fits", "ab&", 7, 0, 0, "ab&amp;", 3},
    {"never splits a sequence", "abc\xC3\xA9", 10, 0, 2, "abc", 3},
    {"capacity zero", "abc", 0, 0, 3, "", 0},
    {"plain text cut at capacity", "abcdef", 4, 0, 2, "abcd", 4},
    {"incomplete sequence at the end", "ab\xE2\x82", 30, 0, 2, "ab", 2},
    {"stray continuation byte", "ab\x80z", 30, 0, -1, "ab", 2},
    {"overlong form", "a\xC0\xAF", 30, 0, -1, "a", 1},
    {"overlong three-byte form", "a\xE0\x80\xAF", 30, 0, -1, "a", 1},
    {"surrogate", "a\xED\xA0\x80", 30, 0, -1, "a", 1},
    {"above U+10FFFF", "a\xF4\x90\x80\x80", 30, 0, -1, "a", 1},
    {"lead byte F5", "\xF5\x80\x80\x80", 30, 0, -1, "", 0},
    {"lead byte without continuation", "a\xC3z", 30, 0, -1, "a", 1},
};

INSTANTIATE_TEST_SUITE_P(Table, Encode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "no name: decimal" becomes "no_name__decimal". The cast keeps
                             // isalnum from receiving a negative value.
                             std::string n;
                             for (const char *p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Both counts are set again before the calls that use them, because the preceding call has left
// them at zero.
TEST(EncodeArguments, BadArgumentsGiveZeroCounts) {
    unsigned char out[8];
    const unsigned char in[] = "abc";
    int outlen = 8, inlen = -1;
    EXPECT_EQ(htmlEncodeEntities(out, &outlen, in, &inlen, 0), -2);
    EXPECT_EQ(outlen, 0);
    EXPECT_EQ(inlen, 0);

    outlen = -5;
    inlen = 3;
    EXPECT_EQ(htmlEncodeEntities(out, &outlen, in, &inlen, 0), -2);
    EXPECT_EQ(outlen, 0);
    EXPECT_EQ(inlen, 0);

    outlen = 8;
    inlen = 3;
    EXPECT_EQ(htmlEncodeEntities(nullptr, &outlen, in, &inlen, 0), -2);
    EXPECT_EQ(outlen, 0);
    EXPECT_EQ(inlen, 0);

    outlen = 8;
    inlen = 3;
    EXPECT_EQ(htmlEncodeEntities(out, &outlen, nullptr, &inlen, 0), -2);
    EXPECT_EQ(outlen, 0);
    EXPECT_EQ(inlen, 0);

    // With one count pointer null, the other must still be cleared.
    inlen = 3;
    EXPECT_EQ(htmlEncodeEntities(out, nullptr, in, &inlen, 0), -2);
    EXPECT_EQ(inlen, 0);
    outlen = 8;
    EXPECT_EQ(htmlEncodeEntities(out, &outlen, in, nullptr, 0), -2);
    EXPECT_EQ(outlen, 0);

    // Null buffers with nothing to do are an empty call, not an error.
    outlen = 0;
    inlen = 0;
    EXPECT_EQ(htmlEncodeEntities(nullptr, &outlen, nullptr, &inlen, 0), 0);
}

// Every character, escaped or not, goes through a 22-byte window: a loop
// that feeds the rest of the input always advances, and the pieces join
// into the whole encoding.
TEST(EncodeArguments, SmallWindowAlwaysAdvances) {
    std::string in;
    // Mixes the 22-byte name of U+25AB, a decimal reference, a plain letter and shorter names, so
    // windows end at different points.
    for (std::uint32_t c : {0x25ABu, 0x26u, 0x10FFFFu, 0x41u, 0xE9u, 0x27u, 0x2233u}) xmllib::utf8::append(in, c);
    std::string joined;
    std::size_t at = 0;
    // The first window holds only the 22-byte escape. The second takes "&amp;&#1114111;A", 16
    // bytes, because "&eacute;" would bring it to 24. The return value is ignored, since leftover
    // input is expected here.
    while (at < in.size()) {
        unsigned char out[22];
        int outlen = 22;
        int inlen = static_cast<int>(in.size() - at);
        htmlEncodeEntities(out, &outlen, reinterpret_cast<const unsigned char *>(in.data() + at),
                           &inlen, '\'');
        // Must be fatal: with nothing consumed, the offset would stay put and the loop would not
        // end.
        ASSERT_GT(inlen, 0);
        joined.append(reinterpret_cast<char *>(out), static_cast<std::size_t>(outlen));
        at += static_cast<std::size_t>(inlen);
    }
    EXPECT_EQ(joined, "&EmptyVerySmallSquare;&amp;&#1114111;A&eacute;&apos;&awconint;");
}

}  // namespace
