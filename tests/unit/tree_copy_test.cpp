// Copies, frees and walks: independence of copies, deep trees, document
// order.
#include <cstring>
#include <string>

#include "tree/document.h"
#include "tree_support.h"

using treetest::dump;
using TreeCopy = treetest::TreeTest;
namespace tree = xmllib::tree;

namespace {

// Mixes what a copy could lose: declarations of several kinds, a processing instruction inside the
// DTD, a default and a prefixed namespace, an attribute with a prefix and an entity reference.
const char *kRich =
    "<?xml version='1.0' encoding='UTF-8' standalone='no'?>\n"
    "<!DOCTYPE r SYSTEM 'r.dtd' [\n"
    "  <!ELEMENT r (a*, (b | c)+)>\n"
    "  <!ATTLIST r id ID #IMPLIED kind (x|y) 'x'>\n"
    "  <!ENTITY e 'entity text'>\n"
    "  <!NOTATION n PUBLIC 'pub'>\n"
    "  <?dtd-pi data?>\n"
    "]>\n"
    "<r xmlns='urn:d' xmlns:p='urn:p' id='i'><a p:x='1'>one\ttwo&e;</a><!--c--><b/><p:c/></r>\n";

}  // namespace

TEST_F(TreeCopy, DeepCopySharesNothingAndOutlivesTheOriginal) {
    xmlDocPtr doc = xmlParseDoc(kRich);
    ASSERT_NE(doc, nullptr);
    // Taken while the original is alive, to compare with the copy once the original has been
    // freed.
    const std::string before = dump(doc);
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    ASSERT_NE(copy, nullptr);

    // No pointer of the copy leads into the original.
    EXPECT_NE(copy->intSubset, doc->intSubset);
    EXPECT_NE(copy->intSubset->children, doc->intSubset->children);
    xmlNodePtr r = xmlDocGetRootElement(copy), r0 = xmlDocGetRootElement(doc);
    EXPECT_NE(r, r0);
    // On these pointers EXPECT_NE compares addresses, not text: the names read the same but must
    // be stored separately.
    EXPECT_NE(r->name, r0->name);
    EXPECT_NE(r->nsDef, r0->nsDef);
    EXPECT_EQ(r->ns, r->nsDef);  // remapped to the copy's own declaration
    EXPECT_EQ(r->doc, copy);
    // The root declares the default namespace first and p second, so the prefixed attribute has to
    // point at the second declaration of the copied root.
    EXPECT_EQ(r->children->properties->ns, r->nsDef->next);
    EXPECT_NE(r->children->children->content, r0->children->children->content);

    // Freed first, the original takes nothing of the copy with it.
    xmlFreeDoc(doc);
    // The dump walks the whole copy, so a pointer still leading into the freed original would be
    // followed here.
    EXPECT_EQ(dump(copy), before);
    xmlFreeDoc(copy);
}

TEST_F(TreeCopy, CopyOfCopyAndShallowCopy) {
    xmlDocPtr doc = xmlParseDoc(kRich);
    xmlDocPtr one = xmlCopyDoc(doc, 1);
    xmlDocPtr two = xmlCopyDoc(one, 1);
    // A copy must itself be a full source for copying, so nothing may be lost in either round.
    EXPECT_EQ(dump(two), dump(doc));
    xmlDocPtr shallow = xmlCopyDoc(doc, 0);
    ASSERT_NE(shallow, nullptr);
    // With 0 no nodes are copied, not even the DTD, but the document's own fields are kept.
    EXPECT_EQ(shallow->children, nullptr);
    EXPECT_EQ(shallow->intSubset, nullptr);
    EXPECT_STREQ(shallow->version, "1.0");
    EXPECT_STREQ(shallow->encoding, "UTF-8");
    EXPECT_EQ(shallow->standalone, 0);
    // Even in a shallow copy the strings are its own, which is why all four documents can be freed
    // separately.
    EXPECT_NE(shallow->version, doc->version);
    xmlFreeDoc(doc);
    xmlFreeDoc(one);
    xmlFreeDoc(two);
    xmlFreeDoc(shallow);
}

TEST_F(TreeCopy, ExternalSubsetIsCopiedToo) {
    // The DTD has to be on disk before the parse below, since the document refers to it by name.
    write("ext.dtd", "<!ELEMENT r (#PCDATA)><!ATTLIST r d CDATA 'dflt'>");
    std::string path = write("ext.xml", "<!DOCTYPE r SYSTEM 'ext.dtd'><r>t</r>");
    // Must be set before parsing: without validation the external subset is not read and extSubset
    // stays null.
    xmlDoValidityCheckingDefaultValue = 1;
    xmlDocPtr doc = xmlParseFile(path.c_str());
    ASSERT_NE(doc, nullptr) << errors();
    ASSERT_NE(doc->extSubset, nullptr);
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    const std::string before = dump(doc);
    xmlFreeDoc(doc);
    ASSERT_NE(copy->extSubset, nullptr);
    EXPECT_EQ(dump(copy), before);
    EXPECT_NE(before.find("EXTERNAL_SUBSET \"r\""), std::string::npos) << before;
    // The element is written without d, so the attribute in the tree comes from the default in the
    // external subset.
    EXPECT_NE(before.find("ATTRIBUTE \"d\" = \"dflt\" type CDATA defaulted"), std::string::npos) << before;
    xmlFreeDoc(copy);
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeCopy, MillionNestedElementsWithoutRecursion) {
    // Deeper than any parse may go: built with the tree interface.
    xmlDocPtr doc = tree::newDocument(XML_DOCUMENT_NODE);
    xmlNodePtr parent = reinterpret_cast<xmlNodePtr>(doc);
    // A copy, free or dump that called itself once per level would need a million stack frames, so
    // each of them is run on this tree.
    const int depth = 1000000;
    for (int i = 0; i < depth; ++i) {
        xmlNodePtr e = tree::newElement(doc, "e");
        ASSERT_NE(e, nullptr);
        tree::appendInOrder(parent, e);
        // Each new element becomes the parent of the next, which makes a single chain with no
        // siblings.
        parent = e;
    }
    tree::appendInOrder(parent, tree::newCharacterNode(doc, XML_TEXT_NODE, "bottom"));

    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    ASSERT_NE(copy, nullptr);
    xmlFreeDoc(doc);
    int levels = 0;
    xmlNodePtr n = xmlDocGetRootElement(copy);
    // Goes down one child at a time and stops at the first node that is not an element, so n is
    // left on the text at the bottom.
    while (n && n->type == XML_ELEMENT_NODE) {
        ++levels;
        n = n->children;
    }
    EXPECT_EQ(levels, depth);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->content, "bottom");

    // The output is thrown away; what counts is that the dump gets through a tree this deep.
    FILE *sink = std::fopen("/dev/null", "w");
    xmlDebugDumpDocument(sink, copy);
    std::fclose(sink);
    // The root is an ancestor of the text and so comes before it, however many levels lie between
    // them.
    EXPECT_EQ(tree::compareOrder(xmlDocGetRootElement(copy), n), -1);
    xmlFreeDoc(copy);
}

TEST_F(TreeCopy, DocumentOrderSurvivesEdits) {
    xmlDocPtr doc = xmlParseDoc("<r a='1'><x b='2'><y/></x>text<z/></r>");
    xmlNodePtr r = xmlDocGetRootElement(doc);
    // These pointers are taken before any edit and stay valid, since the edits below move nodes
    // without replacing them.
    xmlNodePtr x = r->children, y = x->children, text = x->next, z = text->next;
    auto *a = reinterpret_cast<xmlNodePtr>(r->properties);
    auto *b = reinterpret_cast<xmlNodePtr>(x->properties);
    // Element, its attributes, then its children.
    const xmlNode *order[] = {reinterpret_cast<xmlNodePtr>(doc), r, a, x, b, y, text, z};
    // Checks the seven neighbouring pairs of the eight nodes in both directions, so the comparison
    // must also change sign when its arguments are swapped.
    for (std::size_t i = 0; i + 1 < sizeof order / sizeof *order; ++i) {
        EXPECT_LT(tree::compareOrder(order[i], order[i + 1]), 0) << i;
        EXPECT_GT(tree::compareOrder(order[i + 1], order[i]), 0) << i;
    }
    EXPECT_EQ(tree::compareOrder(x, x), 0);

    // A node inserted before x, made after everything: renumbered.
    xmlNodePtr w = tree::newElement(doc, "w");
    tree::insertBefore(x, w);
    EXPECT_LT(tree::compareOrder(w, x), 0);
    // The new first child still comes after the attributes of its parent.
    EXPECT_LT(tree::compareOrder(a, w), 0);
    // Moving z first.
    tree::unlink(z);
    // z was taken out of its old place first, so it is never linked in two places. The children
    // are now z, w, x and text.
    tree::insertBefore(w, z);
    EXPECT_LT(tree::compareOrder(z, w), 0);
    EXPECT_LT(tree::compareOrder(r, z), 0);
    // Depth does not decide the order: y lies inside x, and the text follows the whole of x.
    EXPECT_GT(tree::compareOrder(text, y), 0);
    xmlFreeDoc(doc);
}

TEST_F(TreeCopy, HtmlDocumentKind) {
    xmlDocPtr doc = tree::newDocument(XML_HTML_DOCUMENT_NODE);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->type, XML_HTML_DOCUMENT_NODE);
    xmlNodePtr html = tree::newElement(doc, "html");
    tree::appendChild(reinterpret_cast<xmlNodePtr>(doc), html);
    xmlNodePtr t = tree::newCharacterNode(doc, XML_TEXT_NODE, "a");
    tree::appendChild(html, t);
    // Extends the existing node instead of adding a sibling, which is why the dump below shows one
    // TEXT "ab".
    EXPECT_TRUE(tree::appendText(t, "b"));
    tree::addAttribute(html, "lang", "en", nullptr);
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    EXPECT_EQ(copy->type, XML_HTML_DOCUMENT_NODE);
    EXPECT_EQ(dump(copy),
              "HTML_DOCUMENT\n  url null\n  version null\n  encoding null\n  standalone unset\n"
              "  ELEMENT \"html\" line 0\n    ATTRIBUTE \"lang\" = \"en\"\n    TEXT \"ab\"\n");
    xmlFreeDoc(doc);
    xmlFreeDoc(copy);
}
