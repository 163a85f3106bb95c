// The HTML input stream that feeds the tokenizer: encoding sniffing (byte
// order mark, <meta> prescan, default), decoding, newline normalisation and
// input stream errors, whole and in chunks of every size.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/memory.h"
#include "html/encoding.h"
#include "html/input_stream.h"

namespace {

using xmllib::html::InputStream;
using xmllib::html::ParseError;
using xmllib::html::Text;

// Feeds byte strings to an InputStream and compares four results with a table row: the UTF-8 text,
// the encoding name, whether that choice is certain, and the errors. decode runs one stream from
// its first byte to the end flag and fills a Result, while collect appends errors to that same
// Result through the context pointer. The Stream test repeats this for five ways of cutting the
// input and expects the same row to hold. The Labels tests push no bytes and call the label
// functions directly.
struct Result {
    std::string text;
    std::string encoding;
    bool certain = false;
    std::vector<std::string> errors;  // "code@line:column"
};

// Folds code, line and column into one string, such as "invalid-byte-sequence@1:2", so comparing
// two vectors checks number, order and position at once. The context must be a Result.
void collect(void *context, const ParseError &e) {
    static_cast<Result *>(context)->errors.push_back(std::string(e.code) + "@" +
                                                     std::to_string(e.line) + ":" +
                                                     std::to_string(e.column));
}

// Decodes `bytes` in chunks of `chunk` bytes (0: all at once).
Result decode(const std::string &bytes, std::size_t chunk, const char *label = nullptr) {
    Result r;
    InputStream in(collect, &r);
    // The caller's encoding is set before the first byte is pushed; with no label the stream has
    // to find the encoding itself.
    if (label) {
        EXPECT_TRUE(in.setEncoding(label));
    }
    Text out;
    // Zero needs its own branch, as a step of zero in the loop below would never advance. Here the
    // data and the end flag arrive in the same call.
    if (chunk == 0) {
        in.push(bytes.data(), bytes.size(), true, out);
    } else {
        for (std::size_t i = 0; i < bytes.size(); i += chunk)
            in.push(bytes.data() + i, std::min(chunk, bytes.size() - i), false, out);
        // Only this call says that no more bytes follow. For "a\x82" in Shift_JIS the lead byte
        // could still get its trail byte until now; then it becomes U+FFFD.
        in.push(nullptr, 0, true, out);
    }
    // The buffer is not cleared between pushes, so this relies on push appending to it.
    r.text.assign(out.data(), out.size());
    r.encoding = std::string(in.encoding());
    // In the table a byte order mark or a caller's label gives true; a <meta>, an XML declaration,
    // a leading <?x in UTF-16 or the default gives false.
    r.certain = in.confidence() == xmllib::html::Confidence::Certain;
    return r;
}

struct Case {
    const char *what;
    // A string, not a char pointer, because some rows contain NUL bytes. Those pass an explicit
    // length, as a bare literal would stop at its first NUL.
    std::string bytes;
    const char *label;  // the caller's encoding, or null
    std::string text;
    const char *encoding;
    bool certain;
    // Columns count decoded characters, not bytes: in "\x82 b\xFF" as Shift_JIS the bad lead byte
    // is U+FFFD at column 1, the kept space and b take 2 and 3, and \xFF is reported at 1:4.
    std::vector<std::string> errors;
};

class Stream : public ::testing::TestWithParam<Case> {};

TEST_P(Stream, DecodesWholeAndInChunks) {
    const Case &c = GetParam();
    // Taken before the first stream exists, so blocks already in use do not count as leaks below.
    auto before = xmllib::mem::total();
    // Zero is the whole input at once; the others move the cuts. The six bytes x F0 9F 98 80 y are
    // split after F0 and after 98 by chunks of 2, after 9F by chunks of 3, and not at all by 7.
    for (std::size_t chunk : {0, 1, 2, 3, 7}) {
        Result r = decode(c.bytes, chunk, c.label);
        EXPECT_EQ(r.text, c.text) << "chunk " << chunk;
        EXPECT_EQ(r.encoding, c.encoding) << "chunk " << chunk;
        EXPECT_EQ(r.certain, c.certain) << "chunk " << chunk;
        EXPECT_EQ(r.errors, c.errors) << "chunk " << chunk;
    }
    EXPECT_EQ(xmllib::mem::total().blocks, before.blocks);
}

// Puts the <meta> of one row at offset 1100, beyond the 1024 bytes searched. It must stand above
// the table, whose initialisers read it.
const std::string kPadding(1100, ' ');
// Some literals are split, as in "\xFF\xFE" "a\0", because the hex escape would otherwise take the
// a as another digit. Two rows show how much one error covers: the unfinished E2 82 gives a single
// U+FFFD, but the surrogate ED A0 80 gives three. In the UTF-16 row the lone D800 uses up only its
// own two bytes, so the b after it is still read.
const Case kCases[] = {
    {"default windows-1252", "caf\xE9 \x80\x9F", nullptr, "caf\xC3\xA9 \xE2\x82\xAC\xC5\xB8",
     "windows-1252", false, {}},
    {"windows-1252 C1 bytes kept", "a\x81", nullptr, "a\xC2\x81", "windows-1252", false,
     {"control-character-in-input-stream@1:2"}},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF\xC3\xA9", nullptr, "\xC3\xA9", "UTF-8", true, {}},
    {"UTF-16LE byte order mark", std::string("\xFF\xFE" "a\0\xE9\0", 6), nullptr, "a\xC3\xA9",
     "UTF-16LE", true, {}},
    {"UTF-16BE byte order mark", std::string("\xFE\xFF\0a\x30\x42", 6), nullptr,
     "a\xE3\x81\x82", "UTF-16BE", true, {}},
    {"UTF-16 unpaired surrogate stays aligned",
     std::string("\xFF\xFE" "a\0" "\x00\xD8" "b\0" "\x3D\xD8\x00\xDE", 12), nullptr,
     "a\xEF\xBF\xBD" "b\xF0\x9F\x98\x80", "UTF-16LE", true, {"invalid-byte-sequence@1:2"}},
    {"meta charset", "<meta charset=utf-8>\xC3\xA9", nullptr, "<meta charset=utf-8>\xC3\xA9",
     "UTF-8", false, {}},
    {"meta charset quoted, upper case", "<META CHARSET='UTF8'>", nullptr, "<META CHARSET='UTF8'>",
     "UTF-8", false, {}},
    {"meta pragma", "<meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-2\">\xB1",
     nullptr, "<meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-2\">\xC4\x85",
     "ISO-8859-2", false, {}},
    {"content without pragma is ignored", "<meta content=\"charset=utf-8\">\xE9", nullptr,
     "<meta content=\"charset=utf-8\">\xC3\xA9", "windows-1252", false, {}},
    {"meta UTF-16 means UTF-8", "<meta charset=utf-16le>\xC3\xA9", nullptr,
     "<meta charset=utf-16le>\xC3\xA9", "UTF-8", false, {}},
    {"meta in a comment is skipped", "<!-- <meta charset=utf-8> -->\xE9", nullptr,
     "<!-- <meta charset=utf-8> -->\xC3\xA9", "windows-1252", false, {}},
    {"meta in an attribute value is skipped", "<p title='<meta charset=utf-8>'>\xE9", nullptr,
     "<p title='<meta charset=utf-8>'>\xC3\xA9", "windows-1252", false, {}},
    {"unknown charset, later meta wins", "<meta charset=bogus><meta charset=koi8-r>\xC1", nullptr,
     "<meta charset=bogus><meta charset=koi8-r>\xD0\xB0", "KOI8-R", false, {}},
    {"meta past 1024 bytes is not seen", kPadding + "<meta charset=utf-8>", nullptr,
     kPadding + "<meta charset=utf-8>", "windows-1252", false, {}},
    {"caller's encoding beats meta", "<meta charset=koi8-r>\xC3\xA9", "utf-8",
     "<meta charset=koi8-r>\xC3\xA9", "UTF-8", true, {}},
    {"byte order mark beats caller", "\xEF\xBB\xBF\xC3\xA9", "latin1", "\xC3\xA9", "UTF-8", true,
     {}},
    {"Shift_JIS decoder", "\x82\xA0x", "shift_jis", "\xE3\x81\x82x", "Shift_JIS",
     true, {}},
    {"Shift_JIS decoder: a cut pair", "a\x82", "shift_jis", "a\xEF\xBF\xBD", "Shift_JIS", true,
     {"invalid-byte-sequence@1:2"}},
    {"Shift_JIS decoder: an ASCII trail byte is kept", "\x82 b\xFF", "shift_jis",
     "\xEF\xBF\xBD b\xEF\xBF\xBD", "Shift_JIS", true,
     {"invalid-byte-sequence@1:1", "invalid-byte-sequence@1:4"}},
    {"ISO-2022-JP decoder", "a\x1B$B\x30\x21\x1B(Bb", "iso-2022-jp", "a\xE4\xBA\x9C" "b", "ISO-2022-JP",
     true, {}},
    {"UTF-16LE from <?x without a byte order mark", std::string("<\0?\0x\0m\0l\0", 10), nullptr,
     "<?xml", "UTF-16LE", false, {}},
    {"UTF-16BE from <?x without a byte order mark", std::string("\0<\0?\0x", 6), nullptr, "<?x",
     "UTF-16BE", false, {}},
    {"XML declaration as the fallback", "<?xml version=\"1.0\" encoding='ISO-8859-2'?>\xB1", nullptr,
     "<?xml version=\"1.0\" encoding='ISO-8859-2'?>\xC4\x85", "ISO-8859-2", false, {}},
    {"meta beats the XML declaration", "<?xml encoding=\"iso-8859-2\"?><meta charset=koi8-r>\xC1", nullptr,
     "<?xml encoding=\"iso-8859-2\"?><meta charset=koi8-r>\xD0\xB0", "KOI8-R", false, {}},
    {"XML declaration naming UTF-16 means UTF-8", "<?xml encoding = \"utf-16\"?>\xC3\xA9", nullptr,
     "<?xml encoding = \"utf-16\"?>\xC3\xA9", "UTF-8", false, {}},
    {"XML declaration only at the start", " <?xml encoding=\"utf-8\"?>\xE9", nullptr,
     " <?xml encoding=\"utf-8\"?>\xC3\xA9", "windows-1252", false, {}},
    {"XML declaration: encoding after its end", "<?xml version=\"1.0\"?><p encoding=\"utf-8\">\xE9",
     nullptr, "<?xml version=\"1.0\"?><p encoding=\"utf-8\">\xC3\xA9", "windows-1252", false, {}},
    {"meta x-user-defined means windows-1252", "<meta charset=x-user-defined>\x80", nullptr,
     "<meta charset=x-user-defined>\xE2\x82\xAC", "windows-1252", false, {}},
    {"meta naming the replacement encoding", "<meta charset=iso-2022-kr>abc", nullptr, "\xEF\xBF\xBD",
     "replacement", false, {"invalid-byte-sequence@1:1"}},
    {"CR LF and CR become LF", "a\r\nb\rc\r\r\nd\n", "utf-8", "a\nb\nc\n\nd\n", "UTF-8", true,
     {}},
    {"lines and columns counted in characters", "\xC3\xA9\xC3\xA9\r\n\x01", "utf-8",
     "\xC3\xA9\xC3\xA9\n\x01", "UTF-8", true, {"control-character-in-input-stream@2:1"}},
    {"NUL passes without error", std::string("a\0b", 3), "utf-8", std::string("a\0b", 3),
     "UTF-8", true, {}},
    {"invalid UTF-8 becomes U+FFFD", "a\xFF\xC3(\xE2\x82", "utf-8",
     "a\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD", "UTF-8", true,
     {"invalid-byte-sequence@1:2", "invalid-byte-sequence@1:3", "invalid-byte-sequence@1:5"}},
    {"surrogate bytes are not UTF-8", "\xED\xA0\x80", "utf-8",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "UTF-8", true,
     {"invalid-byte-sequence@1:1", "invalid-byte-sequence@1:2", "invalid-byte-sequence@1:3"}},
    {"noncharacters and C1 controls", "\xEF\xB7\x90\xF4\x8F\xBF\xBF\xC2\x85\x7F", "utf-8",
     "\xEF\xB7\x90\xF4\x8F\xBF\xBF\xC2\x85\x7F", "UTF-8", true,
     {"noncharacter-in-input-stream@1:1", "noncharacter-in-input-stream@1:2",
      "control-character-in-input-stream@1:3", "control-character-in-input-stream@1:4"}},
    {"four-byte character split anywhere", "x\xF0\x9F\x98\x80y", "utf-8", "x\xF0\x9F\x98\x80y",
     "UTF-8", true, {}},
    {"empty input", "", nullptr, "", "windows-1252", false, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, Stream, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string n;
                             // gtest allows only letters, digits and underscores here, so "byte
                             // order mark beats caller" becomes byte_order_mark_beats_caller; two
                             // rows must still differ after this. The cast is needed because
                             // std::isalnum is undefined for negative values.
                             for (const char *p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// The lookup ignores case and surrounding whitespace and answers with the encoding's standard
// name; an unknown or empty label gives an empty name, not a default.
TEST(Labels, GetAnEncoding) {
    EXPECT_EQ(xmllib::html::encodingForLabel(" Latin1\t"), "windows-1252");
    EXPECT_EQ(xmllib::html::encodingForLabel("UTF8"), "UTF-8");
    EXPECT_EQ(xmllib::html::encodingForLabel("sjis"), "Shift_JIS");
    EXPECT_EQ(xmllib::html::encodingForLabel("utf-7"), "");
    EXPECT_EQ(xmllib::html::encodingForLabel(""), "");
    InputStream in(nullptr, nullptr);
    EXPECT_FALSE(in.setEncoding("no-such-encoding"));
}

TEST(Labels, ExtractFromMetaContent) {
    using xmllib::html::extractEncodingFromMeta;
    // The label comes back as written, utf-8 and not UTF-8; finding its encoding is a separate
    // step.
    EXPECT_EQ(extractEncodingFromMeta("text/html; charset=utf-8"), "utf-8");
    EXPECT_EQ(extractEncodingFromMeta("text/html; CHARSET = \"koi8-r\" x"), "koi8-r");
    // The first charset is followed by x instead of =, so the search goes on; the unquoted value
    // then stops at the semicolon.
    EXPECT_EQ(extractEncodingFromMeta("charsetx charset=a;b"), "a");
    EXPECT_EQ(extractEncodingFromMeta("charset='unterminated"), "");
    EXPECT_EQ(extractEncodingFromMeta("text/html"), "");
}

}  // namespace
