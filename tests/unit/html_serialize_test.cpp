// HTML output of trees: the serialization algorithm, and re-encoding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <xmllib/html.h>
#include <xmllib/tree.h>

#include "capture.h"
#include "core/memory.h"
#include "tree/document.h"

namespace {

using namespace xmllib;

// <!DOCTYPE html><html><head><title>T</title></head><body>...</body></html>
struct Page {
    // Owned by the fixture. Nodes appended below it are released with it in the destructor, so
    // tests free nothing themselves.
    xmlDocPtr doc = tree::newDocument(XML_HTML_DOCUMENT_NODE);
    xmlNodePtr html, head, body;
    Page() {
        // The returned pointer is not needed: the doctype shows up in the expected output without
        // a separate append.
        xmlDtdPtr dtd = tree::newDtd(doc, false, "html", nullptr, nullptr);
        (void)dtd;
        // The document itself acts as the parent of the root element, hence the cast to a node
        // pointer.
        html = element(reinterpret_cast<xmlNodePtr>(doc), "html");
        head = element(html, "head");
        text(element(head, "title"), "T");
        body = element(html, "body");
    }
    ~Page() { xmlFreeDoc(doc); }
    // Appends as the last child, so the order of calls is the order of output. Returning the new
    // node lets calls nest, as with the title above. A null namespace stands for an ordinary HTML
    // element in these tests.
    xmlNodePtr element(xmlNodePtr parent, const char *name, xmlNsPtr ns = nullptr) {
        xmlNodePtr e = tree::newElement(doc, name);
        e->ns = ns;
        tree::appendChild(parent, e);
        return e;
    }
    // The type argument lets the same helper add comments, whose content is written without
    // escaping.
    xmlNodePtr text(xmlNodePtr parent, const char *content, xmlElementType type = XML_TEXT_NODE) {
        xmlNodePtr t = tree::newCharacterNode(doc, type, content);
        tree::appendChild(parent, t);
        return t;
    }
    // A failed or empty dump is reported from inside the lambda, but the captured text is still
    // returned for the caller to compare.
    std::string dump() {
        return captureStdout([&] { EXPECT_GT(htmlDocDump(stdout, doc), 0); });
    }
};

// What the fixture's constructor produces around the body content, so a test spells out only its
// own part. The final newline in kTail is added by htmlDocDump after the tree.
const std::string kHead = "<!DOCTYPE html><html><head><title>T</title></head><body>";
const std::string kTail = "</body></html>\n";

// The two contexts escape differently. Attribute values escape the double quote but keep angle
// brackets, while text escapes angle brackets but keeps both kinds of quote. The ampersand and
// U+00A0, given as the bytes C2 A0, are escaped in both.
TEST(HtmlSerialize, EscapingOfTextAndAttributes) {
    Page page;
    xmlNodePtr p = page.element(page.body, "p");
    tree::addAttribute(p, "title", "a & \"b\" <c> \xC2\xA0", nullptr);
    page.text(p, "x & y < z > w \xC2\xA0 \"q\" 'a'");
    EXPECT_EQ(page.dump(), kHead +
                               "<p title=\"a &amp; &quot;b&quot; <c> &nbsp;\">x &amp; y &lt; z &gt; w &nbsp; \"q\" 'a'</p>" +
                               kTail);
}

// Void elements such as br get no end tag, but an empty div does. Script and style content goes
// out untouched, so an "&amp;" already in the script is not escaped again. A textarea is not raw
// text, and its angle brackets are escaped.
TEST(HtmlSerialize, VoidRawTextAndComments) {
    Page page;
    page.element(page.body, "br");
    tree::addAttribute(page.element(page.body, "img"), "src", "a.png", nullptr);
    page.text(page.element(page.body, "script"), "if (a < b && c) x = '&amp;';");
    page.text(page.element(page.body, "style"), "a > b { }");
    page.text(page.element(page.body, "textarea"), "<not raw>");
    page.text(page.body, " c ", XML_COMMENT_NODE);
    page.element(page.body, "div");
    EXPECT_EQ(page.dump(), kHead +
                               "<br><img src=\"a.png\"><script>if (a < b && c) x = '&amp;';</script>"
                               "<style>a > b { }</style><textarea>&lt;not raw&gt;</textarea><!-- c --><div></div>" +
                               kTail);
}

TEST(HtmlSerialize, ForeignElementsAndTemplates) {
    Page page;
    xmlNsPtr svg = tree::newNamespace(page.doc, nullptr, "http://www.w3.org/2000/svg");
    xmlNsPtr xlink = tree::newNamespace(page.doc, "xlink", "http://www.w3.org/1999/xlink");
    xmlNodePtr s = page.element(page.body, "svg", svg);
    xmlNodePtr fo = page.element(s, "foreignObject", svg);
    // The namespace passed here supplies the "xlink:" prefix in the output; the next attribute has
    // none and is written with its bare name, upper-case B included.
    tree::addAttribute(fo, "href", "#x", xlink);
    tree::addAttribute(fo, "viewBox", "0 0 1 1", nullptr);
    page.element(s, "br", svg);  // not void outside HTML
    xmlNodePtr t = page.element(page.body, "template");
    xmlNodePtr content = tree::newElement(page.doc, "#content");
    // Created as an element and then retyped to a fragment, which holds the template's content. In
    // the output its children appear directly inside the template, and the name "#content" does
    // not appear.
    content->type = XML_DOCUMENT_FRAG_NODE;
    tree::appendChild(t, content);
    page.text(page.element(content, "b"), "in template");
    EXPECT_EQ(page.dump(), kHead +
                               "<svg><foreignObject xlink:href=\"#x\" viewBox=\"0 0 1 1\"></foreignObject><br></br></svg>"
                               "<template><b>in template</b></template>" +
                               kTail);
}

TEST(HtmlSerialize, DeepTreesAndNullDocuments) {
    Page page;
    xmlNodePtr e = page.body;
    // Nests 200000 elements, each adding the 7 bytes of "<i></i>", so 1400000 bytes on top of the
    // fixed parts. Serializing, and later freeing the page, must cope with this depth; one level
    // of recursion per element could exhaust the stack.
    for (int i = 0; i < 200000; ++i) e = page.element(e, "i");
    std::string out = page.dump();
    EXPECT_EQ(out.size(), kHead.size() + kTail.size() + 200000 * 7);
    EXPECT_EQ(htmlDocDump(stdout, nullptr), -1);
    // The name "-" selects standard output instead of a file.
    EXPECT_EQ(htmlSaveFileEnc("-", nullptr, "UTF-8"), -1);
}

// Binary mode keeps the bytes as written, which matters for UTF-16 and legacy encodings. A file
// that cannot be opened reads as an empty string, so the comparison in the caller fails.
std::string readFile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file name of this test run's own, so runs by other users or in parallel
// never meet in one temporary folder.
std::string tempFile(const char *stem) {
    return testing::TempDir() + "/" + stem + "-" + std::to_string(getpid()) + ".html";
}

TEST(HtmlSerialize, SaveInAnotherEncoding) {
    Page page;
    page.text(page.body, "\xE2\x82\xAC \xC3\xA9 \xC4\x81");  // euro, e acute, a macron
    const std::string name = tempFile("out");
    // latin1 is a label of windows-1252, which has the euro and e acute but
    // not a macron.
    int n = htmlSaveFileEnc(name.c_str(), page.doc, "latin1");
    std::string bytes = readFile(name);
    // The return value counts encoded bytes, not characters: the euro is one byte in windows-1252
    // but three in the UTF-8 tree.
    EXPECT_EQ(n, static_cast<int>(bytes.size()));
    // The added meta comes first in the head and carries the encoding's own name instead of the
    // label passed in. The euro becomes 80 and e acute E9, while U+0101 has no byte and becomes
    // the reference 257.
    EXPECT_EQ(bytes, "<!DOCTYPE html><html><head><meta charset=\"windows-1252\"><title>T</title></head><body>"
                     "\x80 \xE9 &#257;</body></html>\n");

    // An existing declaration is rewritten, not doubled.
    xmlNodePtr meta = tree::newElement(page.doc, "meta");
    tree::addAttribute(meta, "charset", "utf-8", nullptr);
    // Placed before the title, where the check below expects the declaration.
    tree::insertBefore(page.head->children, meta);
    ASSERT_GT(htmlSaveFileEnc(name.c_str(), page.doc, "Shift_JIS"), 0);
    bytes = readFile(name);
    // The 60 bytes end exactly after the title tag. Seeing it directly behind the meta shows that
    // no second declaration was put between them.
    EXPECT_EQ(bytes.substr(0, 60), "<!DOCTYPE html><html><head><meta charset=\"Shift_JIS\"><title>");

    ASSERT_GT(htmlSaveFileEnc(name.c_str(), page.doc, "UTF-16LE"), 0);
    bytes = readFile(name);
    // The byte order mark FF FE, then "<" as 3C 00. The explicit length keeps the trailing NUL in
    // the expected string.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
    std::remove(name.c_str());
}

TEST(HtmlSerialize, UnknownEncodingWritesNothing) {
    Page page;
    std::string out, err;
    // The captures are nested so one call yields both streams. Empty standard output shows that
    // the name is rejected before any markup is written.
    err = captureStderr([&] { out = captureStdout([&] { EXPECT_EQ(htmlSaveFileEnc("-", page.doc, "no-such-thing"), -1); }); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "htmlSaveFileEnc: unknown encoding no-such-thing\n");
}

// Parsed documents written back: htmlDocDump in the encoding the document
// was read from, htmlSaveFileEnc with the standard's encoders; a character
// that cannot be written where no reference is read refuses the document.
struct WriteCase {
    const char *what;
    std::string input;
    // What the caller tells the parser. XML_CHAR_ENCODING_NONE leaves it to find the encoding in
    // the input, with windows-1252 when nothing is declared.
    xmlCharEncoding callerEncoding;
    const char *target;  // null: htmlDocDump
    // Left empty when the document must be refused; the test then expects a return value of -1 in
    // place of a byte count.
    std::string out;
    std::string err;
};

// Surroundings for parsed input that has no doctype and no meta. Rows where a meta is kept or
// added write out their own head.
const std::string H = "<html><head></head><body>";
const std::string E = "</body></html>\n";

// Whether a missing character becomes a reference depends on its place: text and attribute values
// can hold one, while scripts, comments and element names cannot, so those rows expect a refusal.
// U+0080 is refused in windows-1252 even in text, because HTML reads the reference 128 as the
// euro; U+0081 has its own byte there. In ISO-2022-JP the yen sign is byte 5C after the switch to
// the Roman set, and the closing escape returns to ASCII after the final newline.
const WriteCase kWriteCases[] = {
    {"windows-1252 by default, written back in it", "<p>caf\xE9 \x80 &rarr;", XML_CHAR_ENCODING_NONE, nullptr,
     H + "<p>caf\xE9 \x80 &#8594;</p>" + E, ""},
    {"its meta stays true", "<meta charset=iso-8859-1><p>caf\xE9", XML_CHAR_ENCODING_NONE, nullptr,
     "<html><head><meta charset=\"iso-8859-1\"></head><body><p>caf\xE9</p>" + E, ""},
    {"raw text it cannot hold", std::string("<script>a = '&rarr;\0'</script>", 26), XML_CHAR_ENCODING_NONE, nullptr,
     "", "htmlDocDump: U+FFFD in <script> cannot be written in windows-1252\n"},
    {"raw text it cannot hold, named", "<meta charset=iso-8859-1><script>x\x81</script><style>\xE9</style>",
     XML_CHAR_ENCODING_NONE, nullptr,
     "<html><head><meta charset=\"iso-8859-1\"><script>x\x81</script><style>\xE9</style></head><body></body></html>\n", ""},
    {"UTF-8 from the caller: a byte order mark says so", "<p>\xC3\xA9", XML_CHAR_ENCODING_UTF8, nullptr,
     "\xEF\xBB\xBF" + H + "<p>\xC3\xA9</p>" + E, ""},
    {"the replacement encoding is written as UTF-8", "<meta charset=iso-2022-kr><p>x", XML_CHAR_ENCODING_NONE,
     nullptr, "\xEF\xBB\xBF" + H + "\xEF\xBF\xBD" + E, ""},
    {"an XML declaration's encoding becomes a meta", "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?><p>\xB1",
     XML_CHAR_ENCODING_NONE, nullptr,
     "<!--?xml version=\"1.0\" encoding=\"iso-8859-2\"?--><html><head><meta charset=\"ISO-8859-2\"></head><body><p>\xB1</p>" + E,
     ""},
    {"Shift_JIS keeps the backslash; yen sign, overline and minus are references",
     "<meta charset=utf-8><p>\\ &yen; &#x203E; &minus; \xE3\x80\x9C \xEF\xBD\x9E</p><script>a\\b</script>",
     XML_CHAR_ENCODING_NONE, "Shift_JIS",
     "<html><head><meta charset=\"Shift_JIS\"></head><body><p>\\ &#165; &#8254; &#8722; &#12316; \x81\x60</p>"
     "<script>a\\b</script>" + E, ""},
    {"Shift_JIS: a yen sign in a script cannot be written", "<meta charset=utf-8><script>\xC2\xA5</script>",
     XML_CHAR_ENCODING_NONE, "Shift_JIS", "", "htmlSaveFileEnc: U+00A5 in <script> cannot be written in Shift_JIS\n"},
    {"C1 controls: the encoder's bytes", "<meta charset=utf-8><p>\xC2\x80\xC2\x81", XML_CHAR_ENCODING_NONE,
     "Shift_JIS", "<html><head><meta charset=\"Shift_JIS\"></head><body><p>\x80&#129;</p>" + E, ""},
    {"C1 controls: a reference that reads back as another character",
     "<meta charset=utf-8><p title=\"\xC2\x81\">\xC2\x80</p>", XML_CHAR_ENCODING_NONE, "windows-1252", "",
     "htmlSaveFileEnc: U+0080 in the text of <p> cannot be written in windows-1252\n"},
    {"a comment", "<meta charset=utf-8><!-- \xE2\x82\xAC -->", XML_CHAR_ENCODING_NONE, "iso-8859-2", "",
     "htmlSaveFileEnc: U+20AC in a comment cannot be written in ISO-8859-2\n"},
    {"an element name", "<meta charset=utf-8><a\xC4\x81>", XML_CHAR_ENCODING_NONE, "windows-1252", "",
     "htmlSaveFileEnc: U+0101 in the element name <a\xC4\x81> cannot be written in windows-1252\n"},
    {"an attribute value holds references", "<meta charset=utf-8><p title=\"\xC4\x81\">", XML_CHAR_ENCODING_NONE,
     "windows-1252", "<html><head><meta charset=\"windows-1252\"></head><body><p title=\"&#257;\"></p>" + E, ""},
    {"ISO-2022-JP switches and returns", "<meta charset=utf-8><p>\xE4\xBA\x9C\xC2\xA5&amp;\xE2\x82\xAC",
     XML_CHAR_ENCODING_NONE, "csiso2022jp",
     "<html><head><meta charset=\"ISO-2022-JP\"></head><body><p>\x1B$B0!\x1B(J\\&amp;&#8364;</p>" + E +
         "\x1B(B", ""},
    {"gb18030 writes every character", "<meta charset=utf-8><script>\xF0\x9F\x98\x80</script>",
     XML_CHAR_ENCODING_NONE, "GB18030",
     "<html><head><meta charset=\"gb18030\"><script>\x94\x39\xFC\x36</script></head><body></body></html>\n", ""},
    {"the doctype keeps its identifiers",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><p>",
     XML_CHAR_ENCODING_UTF8, "UTF-8",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
     "<html><head><meta charset=\"UTF-8\"></head><body><p></p>" + E, ""},
    {"a system identifier alone; a quote inside",
     "<!DOCTYPE html SYSTEM 'a\"b'><p>", XML_CHAR_ENCODING_UTF8, "UTF-8",
     "<!DOCTYPE html SYSTEM 'a\"b'><html><head><meta charset=\"UTF-8\"></head><body><p></p>" + E, ""},
};

TEST(HtmlSerialize, ParsedDocumentsWrittenBack) {
    for (const WriteCase &c : kWriteCases) {
        htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "in", c.callerEncoding);
        // The input goes in without the end flag, and the empty call after it finishes the
        // document. The size is passed explicitly because a row may contain a NUL.
        htmlParseChunk(ctxt, c.input.data(), static_cast<int>(c.input.size()), 0);
        htmlParseChunk(ctxt, nullptr, 0, 1);
        // Taken before the context is freed. The document outlives the context, so the test
        // releases it with xmlFreeDoc.
        xmlDocPtr doc = ctxt->myDoc;
        htmlFreeParserCtxt(ctxt);
        // Fatal, since the lines below use the document.
        ASSERT_NE(doc, nullptr) << c.what;
        int rc = 0;
        std::string out;
        std::string err = captureStderr([&] {
            // A null target selects htmlDocDump, which writes in the encoding the document was
            // read from; otherwise "-" sends the encoded file to standard output, where both paths
            // are captured alike.
            out = captureStdout([&] { rc = c.target ? htmlSaveFileEnc("-", doc, c.target) : htmlDocDump(stdout, doc); });
        });
        EXPECT_EQ(out, c.out) << c.what;
        if (c.out.empty()) {
            EXPECT_EQ(rc, -1) << c.what;
        } else {
            // The count covers everything emitted, including a leading byte order mark, an added
            // meta and closing escape sequences.
            EXPECT_EQ(rc, static_cast<int>(c.out.size())) << c.what;
        }
        // Compared for successful rows too, where it must be empty.
        EXPECT_EQ(err, c.err) << c.what;
        xmlFreeDoc(doc);
    }
}

// A doctype's identifiers as written, an empty one included: an empty
// system identifier is not a missing one. With the public identifier below
// it makes the document limited-quirks (the table closes the paragraph);
// without it, quirks (the table would go inside the paragraph). The
// output reads back as the same document.
TEST(HtmlSerialize, EmptyDoctypeIdentifiersAreKept) {
    struct Case {
        const char *doctype;
        // Where the table lands shows which mode the doctype selected: after the closed paragraph,
        // or inside it in quirks mode.
        const char *body;
    };
    const Case cases[] = {
        {"<!DOCTYPE html SYSTEM \"\">", "<p></p><table></table>"},
        {"<!DOCTYPE html PUBLIC \"\">", "<p></p><table></table>"},
        {"<!DOCTYPE html PUBLIC \"\" \"\">", "<p></p><table></table>"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"\">", "<p></p><table></table>"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", "<p><table></table></p>"},
    };
    // One parse and dump. The lambda frees the document itself, so it can run a second time on its
    // own output.
    auto write = [](const std::string &input) {
        htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "in", XML_CHAR_ENCODING_NONE);
        htmlParseChunk(ctxt, input.data(), static_cast<int>(input.size()), 1);
        xmlDocPtr doc = ctxt->myDoc;
        htmlFreeParserCtxt(ctxt);
        std::string out = captureStdout([&] { htmlDocDump(stdout, doc); });
        xmlFreeDoc(doc);
        return out;
    };
    for (const Case &c : cases) {
        // The unclosed paragraph and table leave it to the parser to decide whether the table
        // start tag ends the paragraph.
        const std::string out = write(std::string(c.doctype) + "<p><table>");
        EXPECT_EQ(out, std::string(c.doctype) + H + c.body + E) << c.doctype;
        // Read back without the line end that htmlDocDump adds.
        EXPECT_EQ(write(out.substr(0, out.size() - 1)), out) << c.doctype;
    }
}

TEST(HtmlSerialize, RefusalNamesTheCharacterAndTheElement) {
    // The arrow U+2192 is missing from windows-1252, and a reference in a script would be read as
    // plain text, so the only choice is to refuse.
    std::string input = "<script>\xE2\x86\x92</script>";
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "in", XML_CHAR_ENCODING_UTF8);
    // The input is given in one chunk with the end flag set, so the document is complete after
    // this call.
    htmlParseChunk(ctxt, input.data(), static_cast<int>(input.size()), 1);
    xmlDocPtr doc = ctxt->myDoc;
    htmlFreeParserCtxt(ctxt);
    const std::string name = tempFile("refused");
    // Clears any leftover with the same name, so a file found afterwards can only come from the
    // call under test.
    std::remove(name.c_str());
    std::string err = captureStderr([&] { EXPECT_EQ(htmlSaveFileEnc(name.c_str(), doc, "latin1"), -1); });
    // The message gives the code point, the enclosing element and the resolved encoding name: the
    // caller asked for latin1, the text says windows-1252.
    EXPECT_EQ(err, "htmlSaveFileEnc: U+2192 in <script> cannot be written in windows-1252\n");
    // Opening for reading does not create a file, so a null result shows that none was left
    // behind.
    std::FILE *f = std::fopen(name.c_str(), "rb");
    EXPECT_EQ(f, nullptr) << "a refused document left a file";
    if (f) std::fclose(f);
    xmlFreeDoc(doc);
}

}  // namespace
