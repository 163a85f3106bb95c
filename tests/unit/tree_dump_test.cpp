// The debug dump: its format, line by line.
#include <string>

#include "tree/document.h"
#include "tree_support.h"

namespace tree = xmllib::tree;

using treetest::dump;
using TreeDump = treetest::TreeTest;

namespace {
// Returns only the node lines of the dump, so that expected strings need not repeat the document's
// properties. The tree can be freed early because the dump is a separate string.
std::string body(const std::string &text) {
    xmlDocPtr doc = xmlParseDoc(text.c_str());
    std::string out = dump(doc);
    xmlFreeDoc(doc);
    // Past the four property lines.
    std::size_t at = out.find("  standalone ");
    // Cuts after the line break that ends the standalone line. If there is no such line, as in the
    // one-line dump of a null document, the whole output comes back and the comparison fails
    // visibly.
    return at == std::string::npos ? out : out.substr(out.find('\n', at) + 1);
}
}  // namespace

// Shows both forms of each property, set and absent. Without an XML declaration the version is
// null, not an assumed "1.0", and standalone is "unset", which is distinct from a stated value.
TEST_F(TreeDump, Properties) {
    xmlDocPtr doc = xmlParseDoc("<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?><r/>");
    EXPECT_EQ(dump(doc), "DOCUMENT\n  url null\n  version \"1.0\"\n  encoding \"ISO-8859-1\"\n  standalone yes\n"
                         "  ELEMENT \"r\" line 1\n");
    xmlFreeDoc(doc);
    std::string path = write("p.xml", "<r/>");
    doc = xmlParseFile(path.c_str());
    EXPECT_EQ(dump(doc), "DOCUMENT\n  url \"" + path + "\"\n  version null\n  encoding null\n  standalone unset\n"
                         "  ELEMENT \"r\" line 1\n");
    xmlFreeDoc(doc);
}

TEST_F(TreeDump, NodeLines) {
    // In the first row the literal CR is normalized to "\n" while the one written as &#13; stays
    // "\r". In the fourth, the NAMESPACE line comes before both attributes although xmlns:p is
    // written between them, because declarations are a list of their own.
    struct Row {
        const char *doc;
        const char *expected;
    } rows[] = {
        {"<r>a\tb\nc\r&#13;\x7f\"q\"\\</r>", "  ELEMENT \"r\" line 1\n    TEXT \"a\\tb\\nc\\n\\r\\x7F\\\"q\\\"\\\\\"\n"},
        {"<r>caf\xc3\xa9</r>", "  ELEMENT \"r\" line 1\n    TEXT \"caf\xc3\xa9\"\n"},
        {"<r><!-- c --><?t d?><![CDATA[x]]></r>",
         "  ELEMENT \"r\" line 1\n    COMMENT \" c \"\n    PI \"t\" \"d\"\n    CDATA \"x\"\n"},
        {"<r a='1' xmlns:p='u' p:b='2'/>",
         "  ELEMENT \"r\" line 1\n    NAMESPACE \"p\" = \"u\"\n    ATTRIBUTE \"a\" = \"1\"\n"
         "    ATTRIBUTE \"b\" ns \"u\" prefix \"p\" = \"2\"\n"},
        {"<p:r xmlns:p='u' xmlns='d'><s/></p:r>",
         "  ELEMENT \"r\" ns \"u\" prefix \"p\" line 1\n    NAMESPACE \"p\" = \"u\"\n    NAMESPACE default = \"d\"\n"
         "    ELEMENT \"s\" ns \"d\" line 1\n"},
        {"<!DOCTYPE r [<!ENTITY x SYSTEM 'x'>]><r>&x;</r>",
         "  DTD \"r\" public null system null\n    ENTITY_DECL \"x\" external parsed general system \"x\"\n"
         "  ELEMENT \"r\" line 1\n    ENTITY_REF \"x\"\n"},
        {"<r>\n<s>\n</s></r>", "  ELEMENT \"r\" line 1\n    TEXT \"\\n\"\n    ELEMENT \"s\" line 2\n      TEXT \"\\n\"\n"},
    };
    for (const Row &row : rows) EXPECT_EQ(body(row.doc), row.expected) << row.doc;
}

TEST_F(TreeDump, LongTextShownWhole) {
    std::string text(100000, 'x');
    std::string out = body("<r>" + text + "</r>");
    // The closing quote and line break belong to the search string, so the text must end exactly
    // there, neither cut short nor followed by an ellipsis.
    EXPECT_NE(out.find("TEXT \"" + text + "\"\n"), std::string::npos);
}

TEST_F(TreeDump, Declarations) {
    std::string out = body(
        "<!DOCTYPE r PUBLIC 'p' 's' [\n"
        "<!ELEMENT r (a, (b | c)*, d?)+>\n<!ELEMENT a (#PCDATA)>\n<!ELEMENT b (#PCDATA | a | c)*>\n"
        "<!ELEMENT c EMPTY>\n<!ELEMENT d ANY>\n<!ELEMENT e (a)>\n"
        "<!ATTLIST r id ID #REQUIRED t (x | y) 'x' f CDATA #FIXED 'v' i IDREF #IMPLIED n NOTATION (m) #IMPLIED>\n"
        "<!NOTATION m SYSTEM 'viewer'>\n<!ENTITY e 'a\"b'>\n<!ENTITY % pe 'x'>\n"
        "<!ENTITY u PUBLIC 'pub' 'u.gif' NDATA m>\n]><r/>");
    // Content models are printed from their parsed form with uniform spacing, so "(a, (b" becomes
    // "(a , (b". The single ATTLIST gives five lines, one per attribute. Only t and f reach the
    // root, since #REQUIRED and #IMPLIED supply no value.
    EXPECT_EQ(out,
              "  DTD \"r\" public \"p\" system \"s\"\n"
              "    ELEMENT_DECL \"r\" children (a , (b | c)* , d?)+\n"
              "    ELEMENT_DECL \"a\" mixed (#PCDATA)\n"
              "    ELEMENT_DECL \"b\" mixed (#PCDATA | a | c)*\n"
              "    ELEMENT_DECL \"c\" EMPTY\n"
              "    ELEMENT_DECL \"d\" ANY\n"
              "    ELEMENT_DECL \"e\" children (a)\n"
              "    ATTRIBUTE_DECL \"r\" \"id\" ID #REQUIRED\n"
              "    ATTRIBUTE_DECL \"r\" \"t\" ENUMERATION (x | y) default \"x\"\n"
              "    ATTRIBUTE_DECL \"r\" \"f\" CDATA #FIXED \"v\"\n"
              "    ATTRIBUTE_DECL \"r\" \"i\" IDREF #IMPLIED\n"
              "    ATTRIBUTE_DECL \"r\" \"n\" NOTATION (m) #IMPLIED\n"
              "    NOTATION_DECL \"m\" public null system \"viewer\"\n"
              "    ENTITY_DECL \"e\" internal general \"a\\\"b\"\n"
              "    ENTITY_DECL \"pe\" internal parameter \"x\"\n"
              "    ENTITY_DECL \"u\" external unparsed general public \"pub\" system \"u.gif\" notation \"m\"\n"
              "  ELEMENT \"r\" line 13\n"
              // Defaults of the declarations read apply without validation.
              "    ATTRIBUTE \"t\" = \"x\" defaulted\n"
              "    ATTRIBUTE \"f\" = \"v\" defaulted\n");
}

// Indentation is two spaces per level with the root at depth 1, so it reaches 128 spaces at depth
// 64. Deeper lines keep that width and state their depth in brackets, which bounds the length of
// the prefix.
TEST_F(TreeDump, DeepTreesStopIndentingAndSayTheirDepth) {
    std::string text;
    for (int i = 0; i < 70; ++i) text += "<e>";
    for (int i = 0; i < 70; ++i) text += "</e>";
    std::string out = body(text);
    const std::string sixtyFour(128, ' ');
    // The leading line break pins the indentation to exactly 128 spaces; without it a wider one
    // would match too.
    EXPECT_NE(out.find("\n" + sixtyFour + "ELEMENT \"e\" line 1\n"), std::string::npos);  // depth 64
    EXPECT_NE(out.find("\n" + sixtyFour + "[depth 65] ELEMENT \"e\" line 1\n"), std::string::npos);
    EXPECT_NE(out.find("\n" + sixtyFour + "[depth 70] ELEMENT \"e\" line 1\n"), std::string::npos);
    // The 70 nested elements hold no text, so no node lies deeper than 70.
    EXPECT_EQ(out.find("[depth 71]"), std::string::npos);
}

// Builds the tree through the internal functions instead of a parser, to place a fragment node
// below an element.
TEST_F(TreeDump, FragmentsShowTheirContents) {
    xmlDocPtr doc = tree::newDocument(XML_HTML_DOCUMENT_NODE);
    xmlNodePtr t = tree::newElement(doc, "template");
    tree::appendChild(reinterpret_cast<xmlNodePtr>(doc), t);
    xmlNodePtr f = tree::newElement(doc, "#document-fragment");
    // The node is created as an element and then turned into a fragment by its type. The dump goes
    // by the type, so the name given above does not appear.
    f->type = XML_DOCUMENT_FRAG_NODE;
    tree::appendChild(t, f);
    tree::appendChild(f, tree::newCharacterNode(doc, XML_TEXT_NODE, "inside"));
    std::string out = dump(doc);
    // The line is 0 because no parser set one. The fragment takes an indentation level of its own,
    // which puts its text at six spaces.
    EXPECT_NE(out.find("  ELEMENT \"template\" line 0\n    DOCUMENT_FRAGMENT\n      TEXT \"inside\"\n"),
              std::string::npos)
        << out;
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    // Equal dumps show that the copy keeps the fragment's type and descends into its children. The
    // two trees are independent, so each is freed.
    EXPECT_EQ(dump(copy), out);
    xmlFreeDoc(doc);
    xmlFreeDoc(copy);
}
