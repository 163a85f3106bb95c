// Attribute and namespace-declaration lists of one element: appended in
// order whatever else is made in between (the builders' tail shortcuts must
// fall back to the list, never lose or misplace an entry), copied whole,
// and merged by HTML start tags onto an open <html> or <body>.
#include <string>
#include <vector>

#include <xmllib/html.h>

#include "tree/document.h"
#include "tree_support.h"

using TreeAttributes = treetest::TreeTest;
namespace tree = xmllib::tree;

namespace {

// "name=value" for each attribute, in list order, after checking that the
// prev links mirror the next links and every parent is the element.
std::string attributes(const xmlNode *element) {
    std::string out;
    const xmlAttr *prev = nullptr;
    for (const xmlAttr *a = element->properties; a; prev = a, a = a->next) {
        EXPECT_EQ(a->prev, prev) << a->name;
        EXPECT_EQ(a->parent, element) << a->name;
        if (!out.empty()) out += ' ';
        out += std::string(a->name) + '=' + a->content;
    }
    return out;
}

std::string declarations(const xmlNode *element) {
    std::string out;
    for (const xmlNs *d = element->nsDef; d; d = d->next) {
        if (!out.empty()) out += ' ';
        out += std::string(d->prefix ? d->prefix : "") + '=' + d->href;
    }
    return out;
}

// The document an HTML push parse of `text` builds.
xmlDocPtr parseHtml(const std::string &text) {
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    htmlParseChunk(ctxt, text.data(), static_cast<int>(text.size()), 0);
    htmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDocPtr doc = ctxt->myDoc;
    htmlFreeParserCtxt(ctxt);
    return doc;
}

xmlNodePtr child(xmlNodePtr parent, const char *name) {
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::string(c->name) == name) return c;
    return nullptr;
}

}  // namespace

// Additions to one element in a row, then interleaved with other elements,
// other nodes and children: each list holds what was added, in order.
TEST_F(TreeAttributes, AppendedInOrderWhateverComesBetween) {
    xmlDocPtr doc = tree::newDocument(XML_DOCUMENT_NODE);
    xmlNodePtr a = tree::newElement(doc, "a"), b = tree::newElement(doc, "b");
    tree::appendInOrder(reinterpret_cast<xmlNodePtr>(doc), a);
    tree::appendInOrder(a, b);
    tree::addAttribute(a, "x", "1", nullptr);
    tree::addAttribute(a, "y", "2", nullptr);
    tree::addAttribute(b, "x", "3", nullptr);
    tree::addAttribute(a, "z", "4", nullptr);
    tree::newCharacterNode(doc, XML_TEXT_NODE, "unlinked");
    tree::addAttribute(b, "y", "5", nullptr);
    tree::addAttribute(b, "z", "6", nullptr);
    tree::addAttribute(a, "w", "7", nullptr);
    EXPECT_EQ(tree::lastAttribute(a)->content, std::string("7"));
    EXPECT_EQ(tree::lastAttribute(b)->content, std::string("6"));
    EXPECT_EQ(tree::lastAttribute(tree::newElement(doc, "c")), nullptr);
    EXPECT_EQ(attributes(a), "x=1 y=2 z=4 w=7");
    EXPECT_EQ(attributes(b), "x=3 y=5 z=6");

    tree::addNamespaceDeclaration(a, "p", "urn:1");
    tree::addNamespaceDeclaration(a, nullptr, "urn:2");
    tree::addNamespaceDeclaration(b, "p", "urn:3");
    tree::addNamespaceDeclaration(a, "q", "urn:4");
    tree::newNamespace(doc, "free", "urn:free");
    tree::addNamespaceDeclaration(a, "r", "urn:5");
    tree::addNamespaceDeclaration(b, "q", "urn:6");
    EXPECT_EQ(declarations(a), "p=urn:1 =urn:2 q=urn:4 r=urn:5");
    EXPECT_EQ(declarations(b), "p=urn:3 q=urn:6");
    xmlFreeDoc(doc);
}

// Thousands of attributes and declarations on one element survive a copy
// entry for entry, and a copy of the copy.
TEST_F(TreeAttributes, ManyOnOneElementCopiedWhole) {
    std::string text = "<r";
    for (int i = 0; i < 3000; ++i) text += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
    for (int i = 0; i < 3000; ++i) text += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    text += " p7:b='x'><c a='1' p1:a='2'/></r>";
    xmlDocPtr doc = xmlParseDoc(text.c_str());
    ASSERT_NE(doc, nullptr);
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    xmlDocPtr again = xmlCopyDoc(copy, 1);
    ASSERT_NE(again, nullptr);
    const std::string expected = treetest::dump(doc);
    EXPECT_EQ(treetest::dump(copy), expected);
    EXPECT_EQ(treetest::dump(again), expected);
    xmlNodePtr r = xmlDocGetRootElement(again);
    EXPECT_EQ(attributes(r).size(), attributes(xmlDocGetRootElement(doc)).size());
    EXPECT_EQ(declarations(r), declarations(xmlDocGetRootElement(doc)));
    xmlFreeDoc(doc);
    xmlFreeDoc(copy);
    xmlFreeDoc(again);
}

// "If it is not, add the attribute and its corresponding value to that
// element": merges onto <html> and <body>, interleaved with each other and
// with other elements, add only the names missing so far, in token order.
TEST_F(TreeAttributes, StartTagsMergeOntoHtmlAndBody) {
    struct Row {
        const char *markup;
        const char *html;
        const char *body;
    } rows[] = {
        {"<html a=1 b=2><body><html b=3 c=4 a=5><html d=6 C=7>", "a=1 b=2 c=4 d=6", ""},
        {"<body x=1><p class=k><html y=1><body y=2 x=9><p id=q><html x=3 y=4><body z=3>", "y=1 x=3",
         "x=1 y=2 z=3"},
        {"<html><p><html a=1><i><html a=2 b=2>", "a=1 b=2", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.markup);
        xmlDocPtr doc = parseHtml(row.markup);
        ASSERT_NE(doc, nullptr);
        xmlNodePtr html = xmlDocGetRootElement(doc);
        EXPECT_EQ(attributes(html), row.html);
        EXPECT_EQ(attributes(child(html, "body")), row.body);
        xmlFreeDoc(doc);
    }
    // Many merges, each adding one new name and repeating an old one.
    std::string markup = "<html a0=0>";
    std::string expected = "a0=0";
    for (int i = 1; i < 2000; ++i) {
        markup += "<p><html a" + std::to_string(i) + "=" + std::to_string(i) + " a" + std::to_string(i - 1) + "=x>";
        expected += " a" + std::to_string(i) + "=" + std::to_string(i);
    }
    xmlDocPtr doc = parseHtml(markup);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(attributes(xmlDocGetRootElement(doc)), expected);
    xmlFreeDoc(doc);
}

// The Noah's Ark clause compares attribute sets in any order, also past the
// size where the comparison sorts: three equal <b>s stay listed, a fourth
// pushes out the earliest, and one differing value makes a distinct entry.
TEST_F(TreeAttributes, NoahsArkComparesManyAttributesInAnyOrder) {
    auto tagWith = [](int first, int count, const char *changed) {
        std::string t = "<b";
        for (int k = 0; k < count; ++k) {
            int i = (first + k) % count;
            t += " n" + std::to_string(i) + "=" + (i == 0 && changed ? changed : std::to_string(i));
        }
        return t + ">x";
    };
    struct Row {
        int count;
        const char *changed;  // the value of n0 in the last tag, or null
        int reopened;         // <b>s reconstructed in the second paragraph
    } rows[] = {{5, nullptr, 3}, {40, nullptr, 3}, {40, "other", 4}, {400, nullptr, 3}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.count);
        std::string markup = "<p>";
        for (int j = 0; j < 4; ++j) markup += tagWith(j * 7, row.count, j == 3 ? row.changed : nullptr);
        markup += "<p>y";
        xmlDocPtr doc = parseHtml(markup);
        ASSERT_NE(doc, nullptr);
        xmlNodePtr p = child(child(xmlDocGetRootElement(doc), "body"), "p");
        ASSERT_NE(p, nullptr);
        p = p->next;
        ASSERT_NE(p, nullptr);
        int depth = 0;
        for (xmlNodePtr n = child(p, "b"); n; n = child(n, "b")) ++depth;
        EXPECT_EQ(depth, row.reopened);
        xmlFreeDoc(doc);
    }
}
