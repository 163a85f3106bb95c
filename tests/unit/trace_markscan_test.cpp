// The four handlers of the markscan trace variant, from crafted arguments:
// exact text on standard output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define TRACE_MARKSCAN
#include "trace.h"

namespace {

// Runs `body` with standard output sent to a temporary file and returns
// what it printed.
template <class F>
std::string captureStdout(F body) {
    // Empties stdio's buffer first, or text printed before the call would be written into the
    // temporary file and counted as the body's output.
    std::fflush(stdout);
    std::FILE *tmp = std::tmpfile();
    if (!tmp) return "<no temporary file>";
    // Keeps a second descriptor for the real standard output. The swap is made on descriptors, so
    // whatever the body prints through stdio is caught without the handlers taking a stream
    // argument.
    int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    body();
    // Must come before the descriptor is put back: what is still in stdio's buffer would otherwise
    // go to the real standard output and be missing from the result.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string text;
    // The duplicated descriptor shares its file offset with tmp, so after the body the offset
    // stands at the end of the output and reading has to start over from the beginning.
    std::rewind(tmp);
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
    std::fclose(tmp);
    return text;
}

// Names the argument type for string literals. It compiles only while a const char pointer
// converts to a const xmlChar pointer without a cast.
const xmlChar *x(const char *s) { return s; }

struct TextCase {
    const char *what;
    std::string text;  // the run handed to the handler
    // When set, the handler gets a null pointer but still the length of text, so the "null text"
    // row passes null with length 3.
    bool null;
    std::string characters;  // expected line of charactersDebug
};

class TextHandlers : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextHandlers, CharactersAndCdata) {
    const TextCase &c = GetParam();
    const xmlChar *ch = c.null ? nullptr : c.text.data();
    // The length counts bytes, not characters: the two characters C3 A9 and D4 B1 give 4.
    int len = static_cast<int>(c.text.size());
    EXPECT_EQ(captureStdout([&] { charactersDebug(nullptr, ch, len); }), c.characters);
    // cdataDebug prints the same text under its own name.
    std::string cdata = c.characters;
    // sizeof counts the literal's closing null, hence the - 1: exactly the 14 characters of the
    // name are replaced and the rest of the line stays as it is.
    cdata.replace(0, sizeof "SAX.characters" - 1, "SAX.cdata");
    EXPECT_EQ(captureStdout([&] { cdataDebug(nullptr, ch, len); }), cdata);
}

// The limit of 30 applies to the encoded text, while the number printed is the length passed in.
// With 27 x and an ampersand, the five bytes of &amp; would reach 32, so the escape is dropped and
// the y after it is not printed either. With 25 x it ends at exactly 30 and stays, and only the y
// is lost.
const TextCase kTextCases[] = {
    {"plain", "hello", false, "SAX.characters(hello, 5)\n"},
    {"escaped", "a<b & c>", false, "SAX.characters(a&lt;b &amp; c&gt;, 8)\n"},
    {"apostrophe kept in text", "it's", false, "SAX.characters(it's, 4)\n"},
    {"non-ASCII named and numeric", "\xC3\xA9\xD4\xB1", false,
     "SAX.characters(&eacute;&#1329;, 4)\n"},
    {"cut at 30 encoded bytes", std::string(40, 'x'), false,
     "SAX.characters(" + std::string(30, 'x') + ", 40)\n"},
    {"escape that would pass 30 is left out", std::string(27, 'x') + "&y", false,
     "SAX.characters(" + std::string(27, 'x') + ", 29)\n"},
    {"escape ending at 30 is kept", std::string(25, 'x') + "&y", false,
     "SAX.characters(" + std::string(25, 'x') + "&amp;, 27)\n"},
    {"sequence never split", std::string(29, 'x') + "\xC3\xA9", false,
     "SAX.characters(" + std::string(29, 'x') + ", 31)\n"},
    {"empty", "", false, "SAX.characters(, 0)\n"},
    {"null text", "abc", true, "SAX.characters(, 3)\n"},
    {"text after bad bytes not printed", "ok\xFFno", false, "SAX.characters(ok, 5)\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, TextHandlers, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase> &info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so other characters become underscores: "it's" would turn
                             // into it_s. Two descriptions that differ only in such characters
                             // would collide.
                             std::string n;
                             for (const char *p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

struct ElementCase {
    const char *what;
    const char *name;
    // Names and values alternate, and a null in a value's place means an attribute without a
    // value.
    std::vector<const char *> atts;  // without the final null; empty for a null array
    std::string expected;
};

class StartElement : public ::testing::TestWithParam<ElementCase> {};

TEST_P(StartElement, PrintsNameAndAttributes) {
    const ElementCase &c = GetParam();
    // Copies the pointers, not the strings, so that the closing null can be added without touching
    // the shared case.
    std::vector<const xmlChar *> atts(c.atts.begin(), c.atts.end());
    atts.push_back(nullptr);
    // Tells two kinds of "no attributes" apart: {} passes a null array, while {nullptr} passes an
    // array whose first entry is null. Both must print the name alone.
    const xmlChar **arg = c.atts.empty() ? nullptr : atts.data();
    EXPECT_EQ(captureStdout([&] { startElementDebug(nullptr, c.name, arg); }), c.expected);
}

// Has to stay above the table, which keeps the pointer from c_str(): objects in one source file
// are initialised in order of definition, and the string must outlive the rows.
const std::string kHundred(100, 'v');
// Attribute values are not cut at 30 bytes as character text is: twelve ampersands give 60 encoded
// bytes, all expected. The apostrophe is escaped here because it is also the quote around the
// value.
const ElementCase kElementCases[] = {
    {"no attributes", "p", {}, "SAX.startElement(p)\n"},
    {"null name", nullptr, {}, "SAX.startElement((null))\n"},
    {"empty attribute array", "p", {nullptr}, "SAX.startElement(p)\n"},
    {"value", "a", {"href", "x.html"}, "SAX.startElement(a, href='x.html')\n"},
    {"100-byte value printed whole", "a", {"title", kHundred.c_str()},
     "SAX.startElement(a, title='" + kHundred + "')\n"},
    {"apostrophe escaped", "a", {"title", "it's <b>"},
     "SAX.startElement(a, title='it&apos;s &lt;b&gt;')\n"},
    {"empty value", "a", {"title", ""}, "SAX.startElement(a, title='')\n"},
    {"null value", "input", {"checked", nullptr}, "SAX.startElement(input, checked)\n"},
    {"several", "a", {"x", "1", "y", nullptr, "z", "\xC3\xA9"},
     "SAX.startElement(a, x='1', y, z='&eacute;')\n"},
    {"escapes across pieces", "a", {"t", "&&&&&&&&&&&&"},
     "SAX.startElement(a, t='&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;')\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, StartElement, ::testing::ValuesIn(kElementCases),
                         [](const ::testing::TestParamInfo<ElementCase> &info) {
                             std::string n;
                             for (const char *p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// A huge value is printed whole, piece by piece, in time linear in its
// size (a loop that measured the rest for every piece would never finish).
TEST(StartElementHuge, HundredMegabyteValue) {
    // 100 times 1,048,576, which is 104,857,600 bytes.
    const std::size_t size = 100u << 20;
    std::string value(size, 'v');
    // Only the last byte needs an escape, so the expected tail appears only if the whole value has
    // been worked through.
    value[size - 1] = '\'';
    const xmlChar *atts[] = {"data", value.c_str(), nullptr};
    std::string out = captureStdout([&] { startElementDebug(nullptr, "div", atts); });
    const std::string head = "SAX.startElement(div, data='";
    const std::string tail = "&apos;')\n";
    // The last byte of the value is counted in the tail as &apos;, hence size - 1. A failure stops
    // the test here, since the subtraction of the tail's length below needs an output at least
    // that long.
    ASSERT_EQ(out.size(), head.size() + (size - 1) + tail.size());
    EXPECT_EQ(out.compare(0, head.size(), head), 0);
    EXPECT_EQ(out.compare(out.size() - tail.size(), tail.size(), tail), 0);
    // The first byte after the head that is not v must be the ampersand of the escape, which
    // proves the middle without building a second huge string.
    EXPECT_EQ(out.find_first_not_of('v', head.size()), head.size() + size - 1);
}

// Null names and a null default print as (null), while the last argument, null in both calls,
// shows as three dots.
TEST(AttributeDecl, PrintsDeclaration) {
    EXPECT_EQ(captureStdout([] {
                  attributeDeclDebug(nullptr, x("img"), x("alt"), 1, 2, x("none"), nullptr);
              }),
              "SAX.attributeDecl(img, alt, 1, 2, none, ...)\n");
    EXPECT_EQ(captureStdout([] {
                  attributeDeclDebug(nullptr, nullptr, x("alt"), 1, 4, nullptr, nullptr);
              }),
              "SAX.attributeDecl((null), alt, 1, 4, (null), ...)\n");
}

}  // namespace
