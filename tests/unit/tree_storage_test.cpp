// The storage behind trees: document order kept by the arena across
// chunks and numbered after edits, text grown in place, and the chunks that
// large documents leave for the next ones.
#include <string>
#include <vector>

#include "tree/document.h"
#include "tree/storage.h"
#include "tree_support.h"

using TreeStorage = treetest::TreeTest;
namespace tree = xmllib::tree;

namespace {

// Every node and attribute below the document, in document order.
std::vector<const xmlNode *> inOrder(xmlDocPtr doc) {
    std::vector<const xmlNode *> out;
    auto *top = reinterpret_cast<xmlNodePtr>(doc);
    for (xmlNodePtr n = top; n; n = tree::nextInOrder(n, top)) {
        out.push_back(n);
        if (n->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = n->properties; a; a = a->next) out.push_back(reinterpret_cast<xmlNodePtr>(a));
    }
    return out;
}

// compareOrder agrees with the walk for every pair of neighbours and for
// pairs far apart (different chunks).
void expectOrdered(const std::vector<const xmlNode *> &nodes) {
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        ASSERT_LT(tree::compareOrder(nodes[i], nodes[i + 1]), 0) << i;
        ASSERT_GT(tree::compareOrder(nodes[i + 1], nodes[i]), 0) << i;
    }
    const std::size_t step = nodes.size() / 7 + 1;
    for (std::size_t i = 0; i < nodes.size(); i += step)
        for (std::size_t j = i + step; j < nodes.size(); j += step) ASSERT_LT(tree::compareOrder(nodes[i], nodes[j]), 0);
}

std::string manyRecords(int count) {
    std::string text = "<r>";
    for (int i = 0; i < count; ++i)
        text += "<e n='" + std::to_string(i) + "' m='x'>text " + std::to_string(i) + "<!--c--><f/></e>\n";
    return text + "</r>";
}

}  // namespace

TEST_F(TreeStorage, ParsedOrderHoldsAcrossChunks) {
    // Some megabytes of tree: many chunks, wherever the system put them.
    xmlDocPtr doc = xmlParseDoc(manyRecords(30000).c_str());
    ASSERT_NE(doc, nullptr);
    expectOrdered(inOrder(doc));
    xmlFreeDoc(doc);
}

TEST_F(TreeStorage, OrderAfterEdits) {
    struct Row {
        const char *what;
        void (*edit)(xmlDocPtr doc, xmlNodePtr r);
    } rows[] = {
        {"insert before", [](xmlDocPtr doc, xmlNodePtr r) { tree::insertBefore(r->children, tree::newElement(doc, "w")); }},
        {"attribute after children", [](xmlDocPtr, xmlNodePtr r) { tree::addAttribute(r, "late", "1", nullptr); }},
        {"attribute of an earlier element",
         [](xmlDocPtr, xmlNodePtr r) { tree::addAttribute(r->children, "late", "1", nullptr); }},
        {"children moved", [](xmlDocPtr, xmlNodePtr r) { tree::reparentChildren(r->children, r->last->prev); }},
        {"append out of order", [](xmlDocPtr doc, xmlNodePtr r) { tree::appendChild(r->children, tree::newElement(doc, "v")); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        xmlDocPtr doc = xmlParseDoc(manyRecords(2000).c_str());
        ASSERT_NE(doc, nullptr);
        xmlNodePtr r = xmlDocGetRootElement(doc);
        row.edit(doc, r);
        expectOrdered(inOrder(doc));
        // Nodes appended in order after the numbering follow all others.
        tree::appendInOrder(r, tree::newCharacterNode(doc, XML_TEXT_NODE, "tail"));
        tree::appendInOrder(r, tree::newElement(doc, "end"));
        expectOrdered(inOrder(doc));
        xmlFreeDoc(doc);
    }
}

TEST_F(TreeStorage, TextGrowsPieceByPiece) {
    xmlDocPtr doc = tree::newDocument(XML_HTML_DOCUMENT_NODE);
    xmlNodePtr body = tree::newElement(doc, "body");
    tree::appendChild(reinterpret_cast<xmlNodePtr>(doc), body);
    xmlNodePtr a = tree::newCharacterNode(doc, XML_TEXT_NODE, "a");
    tree::appendChild(body, a);
    std::string expected = "a";
    for (int i = 0; i < 5000; ++i) {
        std::string piece = std::to_string(i) + ' ';
        ASSERT_TRUE(tree::appendText(a, piece));
        expected += piece;
    }
    // Something else made in between: the text is no longer the last thing
    // in the arena, and grows by a copy; the other node is untouched.
    xmlNodePtr b = tree::newCharacterNode(doc, XML_TEXT_NODE, "b");
    tree::appendChild(body, b);
    ASSERT_TRUE(tree::appendText(a, "tail"));
    ASSERT_TRUE(tree::appendText(b, "c"));
    ASSERT_TRUE(tree::appendText(a, "!"));
    EXPECT_EQ(std::string(a->content), expected + "tail!");
    EXPECT_STREQ(b->content, "bc");
    // Text longer than what sits behind a record.
    std::string big(100000, 'x');
    xmlNodePtr c = tree::newCharacterNode(doc, XML_COMMENT_NODE, big);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c->content), big);
    xmlFreeDoc(doc);
}

TEST_F(TreeStorage, ChunksOfLargeDocumentsServeTheNextOnes) {
    using xmllib::mem::Kind;
    // Small documents leave nothing allocated behind them.
    xmlFreeDoc(xmlParseDoc("<r><a/>text</r>"));
    EXPECT_EQ(xmllib::mem::total().blocks, 0u);
    // A large one leaves its large chunks for the next, and nothing else:
    // what stays is less than the tree held.
    const std::string text = manyRecords(60000);
    xmlDocPtr first = xmlParseDoc(text.c_str());
    ASSERT_NE(first, nullptr);
    const std::size_t treeBytes = xmllib::mem::usage(Kind::Tree).bytes;
    const std::string before = treetest::dump(first);
    xmlFreeDoc(first);
    const std::size_t cached = tree::cachedChunkBytes();
    EXPECT_GT(cached, 0u);
    EXPECT_LT(cached, treeBytes);
    EXPECT_EQ(xmllib::mem::usage(Kind::Tree).bytes, cached);
    // The same document again takes every one of them, whole and clean.
    xmlDocPtr second = xmlParseDoc(text.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(tree::cachedChunkBytes(), 0u);
    EXPECT_EQ(treetest::dump(second), before);
    expectOrdered(inOrder(second));
    // Two alive at once: the one freed last is what the cache holds, never
    // both.
    xmlDocPtr third = xmlParseDoc(text.c_str());
    ASSERT_NE(third, nullptr);
    xmlFreeDoc(second);
    EXPECT_EQ(tree::cachedChunkBytes(), cached);
    xmlFreeDoc(third);
    EXPECT_EQ(tree::cachedChunkBytes(), cached);
    // A document that needs none of them releases them when it is freed,
    // without xmlCleanupParser.
    xmlFreeDoc(xmlParseDoc("<r/>"));
    EXPECT_EQ(tree::cachedChunkBytes(), 0u);
    EXPECT_EQ(xmllib::mem::total().blocks, 0u);
    // And xmlCleanupParser returns them at once.
    xmlFreeDoc(xmlParseDoc(text.c_str()));
    EXPECT_GT(tree::cachedChunkBytes(), 0u);
    xmlCleanupParser();
    EXPECT_EQ(tree::cachedChunkBytes(), 0u);
    EXPECT_EQ(xmllib::mem::total().blocks, 0u);
}
