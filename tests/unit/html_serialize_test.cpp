// HTML output of trees: the serialization algorithm, and re-encoding.
#include <gtest/gtest.h>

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
    // The document comes first because newDtd and newElement both need it. The destructor frees it
    // together with all that was linked under it.
    xmlDocPtr doc = tree::newDocument(XML_HTML_DOCUMENT_NODE);
    xmlNodePtr html, head, body;
    Page() {
        xmlDtdPtr dtd = tree::newDtd(doc, false, "html", nullptr, nullptr);
        (void)dtd;
        // The document is passed as a node, so the root element is appended by the same helper as
        // the elements below it.
        html = element(reinterpret_cast<xmlNodePtr>(doc), "html");
        head = element(html, "head");
        text(element(head, "title"), "T");
        body = element(html, "body");
    }
    ~Page() { xmlFreeDoc(doc); }
    // Appends as the last child, so call order is output order, and returns the element so that
    // calls can be nested. A null ns counts as HTML: br is void without one, but gets an end tag
    // in the SVG namespace.
    xmlNodePtr element(xmlNodePtr parent, const char *name, xmlNsPtr ns = nullptr) {
        xmlNodePtr e = tree::newElement(doc, name);
        e->ns = ns;
        tree::appendChild(parent, e);
        return e;
    }
    xmlNodePtr text(xmlNodePtr parent, const char *content, xmlElementType type = XML_TEXT_NODE) {
        xmlNodePtr t = tree::newCharacterNode(doc, type, content);
        tree::appendChild(parent, t);
        return t;
    }
    std::string dump() {
        return captureStdout([&] { EXPECT_GT(htmlDocDump(stdout, doc), 0); });
    }
};

// What a Page writes around the children of body, so each test spells out only its own part. The
// line feed in the tail comes from the serializer, not from a text node.
const std::string kHead = "<!DOCTYPE html><html><head><title>T</title></head><body>";
const std::string kTail = "</body></html>\n";

TEST(HtmlSerialize, EscapingOfTextAndAttributes) {
    Page page;
    xmlNodePtr p = page.element(page.body, "p");
    // The same characters go into an attribute and a text node because the rules differ: quotes
    // are escaped only in the attribute, angle brackets only in the text, ampersand and no-break
    // space in both.
    tree::addAttribute(p, "title", "a & \"b\" <c> \xC2\xA0", nullptr);
    page.text(p, "x & y < z > w \xC2\xA0 \"q\" 'a'");
    EXPECT_EQ(page.dump(), kHead +
                               "<p title=\"a &amp; &quot;b&quot; <c> &nbsp;\">x &amp; y &lt; z &gt; w &nbsp; \"q\" 'a'</p>" +
                               kTail);
}

TEST(HtmlSerialize, VoidRawTextAndComments) {
    Page page;
    page.element(page.body, "br");
    tree::addAttribute(page.element(page.body, "img"), "src", "a.png", nullptr);
    page.text(page.element(page.body, "script"), "if (a < b && c) x = '&amp;';");
    page.text(page.element(page.body, "style"), "a > b { }");
    // Unlike script and style, textarea has its text escaped, although its content is not parsed
    // as tags either.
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
    // A namespace with a null prefix leaves element names bare, while the xlink prefix shows up in
    // xlink:href.
    xmlNsPtr svg = tree::newNamespace(page.doc, nullptr, "http://www.w3.org/2000/svg");
    xmlNsPtr xlink = tree::newNamespace(page.doc, "xlink", "http://www.w3.org/1999/xlink");
    xmlNodePtr s = page.element(page.body, "svg", svg);
    xmlNodePtr fo = page.element(s, "foreignObject", svg);
    tree::addAttribute(fo, "href", "#x", xlink);
    tree::addAttribute(fo, "viewBox", "0 0 1 1", nullptr);
    page.element(s, "br", svg);  // not void outside HTML
    xmlNodePtr t = page.element(page.body, "template");
    xmlNodePtr content = tree::newElement(page.doc, "#content");
    // Turning the node into a fragment makes the serializer write its children directly inside
    // template, with no tag for "#content" itself.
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
    // Each level adds "<i></i>", 7 bytes, so 200000 levels add 1400000. Writing the tree, and
    // freeing it in ~Page, must not use call stack for each level.
    for (int i = 0; i < 200000; ++i) e = page.element(e, "i");
    std::string out = page.dump();
    EXPECT_EQ(out.size(), kHead.size() + kTail.size() + 200000 * 7);
    EXPECT_EQ(htmlDocDump(stdout, nullptr), -1);
    EXPECT_EQ(htmlSaveFileEnc("-", nullptr, "UTF-8"), -1);
}

// Binary mode keeps the bytes as written, so the size can be compared with the returned count. A
// file that can't be opened gives an empty string.
std::string readFile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HtmlSerialize, SaveInAnotherEncoding) {
    Page page;
    page.text(page.body, "\xE2\x82\xAC \xC3\xA9 \xC4\x81");  // euro, e acute, a macron
    const std::string name = testing::TempDir() + "/out.html";
    // latin1 is a label of windows-1252, which has the euro and e acute but
    // not a macron.
    int n = htmlSaveFileEnc(name.c_str(), page.doc, "latin1");
    std::string bytes = readFile(name);
    EXPECT_EQ(n, static_cast<int>(bytes.size()));
    // The inserted meta comes first in head and carries the encoding's own name, not the label
    // passed in. The euro becomes 0x80 and e acute 0xE9; U+0101 has no byte, so it is written as
    // the decimal reference 257.
    EXPECT_EQ(bytes, "<!DOCTYPE html><html><head><meta charset=\"windows-1252\"><title>T</title></head><body>"
                     "\x80 \xE9 &#257;</body></html>\n");

    // An existing declaration is rewritten, not doubled.
    xmlNodePtr meta = tree::newElement(page.doc, "meta");
    tree::addAttribute(meta, "charset", "utf-8", nullptr);
    tree::insertBefore(page.head->children, meta);
    // Stopping on failure matters here, because the file of the previous save would otherwise be
    // read and compared.
    ASSERT_GT(htmlSaveFileEnc(name.c_str(), page.doc, "Shift_JIS"), 0);
    bytes = readFile(name);
    // The 60 bytes end exactly with "<title>", so a second meta before it would break the match.
    EXPECT_EQ(bytes.substr(0, 60), "<!DOCTYPE html><html><head><meta charset=\"Shift_JIS\"><title>");

    ASSERT_GT(htmlSaveFileEnc(name.c_str(), page.doc, "UTF-16LE"), 0);
    bytes = readFile(name);
    // The length is given because the literal holds a NUL: byte order mark FF FE, then "<" as 3C
    // 00.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
}

TEST(HtmlSerialize, UnknownEncodingWritesNothing) {
    Page page;
    std::string out, err;
    err = captureStderr([&] { out = captureStdout([&] { EXPECT_EQ(htmlSaveFileEnc("-", page.doc, "no-such-thing"), -1); }); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "htmlSaveFileEnc: unknown encoding no-such-thing\n");
}

}  // namespace
