// Building trees: shape, namespaces, diagnostics, pull and push.
#include <cstring>
#include <string>

#include "tree_support.h"

using treetest::dump;
using TreeBuild = treetest::TreeTest;

namespace {

// Starts with n itself and follows next links, so a null list or one without elements gives null.
// The DTD test needs it because the document's child list begins with the DTD node, not the root.
xmlNodePtr firstElement(xmlNodePtr n) {
    for (; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

// Builds `text` with a push context in chunks of `chunk` bytes.
xmlDocPtr pushBuild(const std::string &text, std::size_t chunk, const char *name = "pushed.xml") {
    // The context gets no initial bytes, so the chunk size alone decides where the input is split.
    // The name becomes the document's URL.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, name);
    // std::min shortens the last piece: 10 bytes in chunks of 4 go in as 4, 4 and 2. A chunk of 0
    // would never advance i, so callers must pass at least 1.
    for (std::size_t i = 0; i < text.size(); i += chunk)
        xmlParseChunk(ctxt, text.data() + i, static_cast<int>(std::min(chunk, text.size() - i)), 0);
    // The empty call with the last argument 1 ends the input. Without it myDoc would still be
    // null, since the document is handed over only at the end.
    xmlParseChunk(ctxt, nullptr, 0, 1);
    // The pointer must be read before the context is freed. A finished document outlives its
    // context, so the caller has to release it with xmlFreeDoc; after a failed parse it is null.
    xmlDocPtr doc = ctxt->myDoc;
    xmlFreeParserCtxt(ctxt);
    return doc;
}

}  // namespace

// Parses one small document that has each common node kind, then checks the same structure from
// several sides: document properties, the attribute list, the child list in both directions, and
// the text each node holds.
TEST_F(TreeBuild, ShapeLinksAndProperties) {
    xmlDocPtr doc = xmlParseDoc(
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"
        "<!--c--><root a='1' b='2'>\n  <x>t</x><?p d?><![CDATA[<&>]]><y/></root><?after?>");
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->version, "1.0");
    EXPECT_STREQ(doc->encoding, "UTF-8");
    EXPECT_EQ(doc->standalone, 1);
    // Text parsed from memory has no file behind it, so there is no URL to record.
    EXPECT_EQ(doc->URL, nullptr);
    EXPECT_EQ(doc->doc, doc);
    // The first child is the comment although a newline stands before it: white space outside the
    // root makes no text node.
    ASSERT_EQ(doc->children->type, XML_COMMENT_NODE);
    EXPECT_STREQ(doc->children->content, "c");
    EXPECT_EQ(doc->last->type, XML_PI_NODE);

    xmlNodePtr root = xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "root");
    EXPECT_EQ(root->parent, reinterpret_cast<xmlNodePtr>(doc));
    EXPECT_EQ(root->line, 2u);
    ASSERT_NE(root->properties, nullptr);
    EXPECT_STREQ(root->properties->name, "a");
    EXPECT_STREQ(root->properties->content, "1");
    EXPECT_EQ(root->properties->parent, root);
    EXPECT_STREQ(root->properties->next->name, "b");
    EXPECT_EQ(root->properties->next->prev, root->properties);

    // text, x, pi, cdata, y: linked both ways, last is y.
    const xmlElementType kinds[] = {XML_TEXT_NODE, XML_ELEMENT_NODE, XML_PI_NODE, XML_CDATA_SECTION_NODE,
                                    XML_ELEMENT_NODE};
    // prev trails c by one node. It starts as null because the first child must have no
    // predecessor, and after the loop it holds the fifth child, which root->last is then compared
    // with.
    xmlNodePtr c = root->children, prev = nullptr;
    for (xmlElementType k : kinds) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->type, k);
        EXPECT_EQ(c->parent, root);
        EXPECT_EQ(c->prev, prev);
        EXPECT_EQ(c->doc, doc);
        prev = c;
        c = c->next;
    }
    // Null here proves that there is no sixth child, which the loop over the expected kinds alone
    // would not notice.
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(root->last, prev);
    // White space inside the root is content and stays as a text node of its own, even directly
    // before an element.
    EXPECT_STREQ(root->children->content, "\n  ");
    EXPECT_STREQ(root->children->next->children->content, "t");
    EXPECT_STREQ(root->children->next->next->content, "d");
    // Markup characters in a CDATA section are kept literally, and the section stays a separate
    // node instead of joining neighbouring text.
    EXPECT_STREQ(root->children->next->next->next->content, "<&>");
    EXPECT_EQ(errors(), "");
    xmlFreeDoc(doc);
}

// An internal entity and a predefined one must leave no seam in the text: "a", "mid", "b", "&" and
// "c" become the single node "amidb&c". Only the external entity x ends that node.
TEST_F(TreeBuild, EntitiesExpandIntoOneTextNode) {
    xmlDocPtr doc = xmlParseDoc("<!DOCTYPE d [<!ENTITY e 'mid'><!ENTITY x SYSTEM 'x.ent'>]>"
                                "<d>a&e;b&amp;c&x;</d>");
    ASSERT_NE(doc, nullptr);
    xmlNodePtr d = xmlDocGetRootElement(doc);
    ASSERT_NE(d->children, nullptr);
    EXPECT_EQ(d->children->type, XML_TEXT_NODE);
    EXPECT_STREQ(d->children->content, "amidb&c");
    // The external entity is not read without validation: a reference node.
    ASSERT_NE(d->children->next, nullptr);
    EXPECT_EQ(d->children->next->type, XML_ENTITY_REF_NODE);
    EXPECT_STREQ(d->children->next->name, "x");
    xmlFreeDoc(doc);
}

// Covers how a name finds its namespace: by the default declaration, by a prefix declared on an
// ancestor, by the built-in xml prefix, by an undeclared default and by a redeclared prefix.
TEST_F(TreeBuild, NamespacesResolved) {
    xmlDocPtr doc = xmlParseDoc("<r xmlns='urn:d' xmlns:p='urn:p'>"
                                "<p:a p:x='1' y='2' xml:lang='en'/><b xmlns=''/><p:c xmlns:p='urn:q'/></r>");
    ASSERT_NE(doc, nullptr);
    xmlNodePtr r = xmlDocGetRootElement(doc);
    ASSERT_NE(r->ns, nullptr);
    EXPECT_STREQ(r->ns->href, "urn:d");
    EXPECT_EQ(r->ns->prefix, nullptr);
    ASSERT_NE(r->nsDef, nullptr);
    // Compares pointers, not strings: the element refers to the very record in its own declaration
    // list, which holds declarations in the order written.
    EXPECT_EQ(r->nsDef, r->ns);
    ASSERT_NE(r->nsDef->next, nullptr);
    EXPECT_STREQ(r->nsDef->next->prefix, "p");
    EXPECT_EQ(r->properties, nullptr);  // declarations are not attributes

    xmlNodePtr a = r->children;
    EXPECT_STREQ(a->name, "a");
    EXPECT_STREQ(a->ns->href, "urn:p");
    xmlAttrPtr x = a->properties;
    EXPECT_STREQ(x->name, "x");
    EXPECT_STREQ(x->ns->href, "urn:p");
    EXPECT_STREQ(x->next->name, "y");
    EXPECT_EQ(x->next->ns, nullptr);  // unprefixed attributes have no namespace
    EXPECT_STREQ(x->next->next->name, "lang");
    // The document never declares the xml prefix; it is bound to this name by the namespaces
    // standard.
    EXPECT_STREQ(x->next->next->ns->href, "http://www.w3.org/XML/1998/namespace");

    xmlNodePtr b = a->next;
    EXPECT_EQ(b->ns, nullptr);  // xmlns='' undeclares the default
    xmlNodePtr c = b->next;
    EXPECT_STREQ(c->ns->href, "urn:q");  // the nearest declaration wins
    EXPECT_EQ(errors(), "");
    xmlFreeDoc(doc);
}

// Namespace errors are not well-formedness errors, so each row must give both a message and a
// usable tree.
TEST_F(TreeBuild, NamespaceErrorsReportedTreeStillBuilt) {
    struct Row {
        const char *doc;
        const char *message;
    } rows[] = {
        {"<q:a/>", "namespace prefix \"q\" of element \"q:a\" is not declared"},
        {"<a q:b='1'/>", "namespace prefix \"q\" of attribute \"q:b\" is not declared"},
        {"<a xmlns:p=''/>", "the prefix \"p\" is declared with an empty namespace name"},
        {"<a xmlns:xml='urn:x'/>", "the prefix \"xml\" is bound only to"},
        {"<a xmlns:xmlns='urn:x'/>", "the prefix \"xmlns\" cannot be declared"},
        {"<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", "repeats the expanded name {u}x"},
        {"<a:b:c xmlns:a='u'/>", "is not a qualified name"},
    };
    for (const Row &row : rows) {
        // Messages accumulate in the capture, so without clearing it a row could pass on the text
        // an earlier row left behind.
        treetest::captured().clear();
        xmlDocPtr doc = xmlParseDoc(row.doc);
        ASSERT_NE(doc, nullptr) << row.doc;
        // Each row's faulty tag is the first thing in the text, hence 1:1. Text without a file
        // name is reported as "(document)".
        EXPECT_NE(errors().find("(document):1:1: namespace error: "), std::string::npos) << row.doc << errors();
        EXPECT_NE(errors().find(row.message), std::string::npos) << row.doc << "\n" << errors();
        xmlFreeDoc(doc);
    }
    // The element keeps its name as written.
    xmlDocPtr doc = xmlParseDoc("<q:a/>");
    EXPECT_STREQ(xmlDocGetRootElement(doc)->name, "q:a");
    // With no binding for q there is no namespace to point to, and the prefix survives only as
    // part of the name.
    EXPECT_EQ(xmlDocGetRootElement(doc)->ns, nullptr);
    xmlFreeDoc(doc);
}

// Each failing parse must do two things: return null and leave a message that names the cause.
TEST_F(TreeBuild, FailuresAreNeverSilent) {
    // The lambdas capture nothing and so convert to plain function pointers, which lets file and
    // text parsers share one table. arg is a path for the first kind and the document itself for
    // the second.
    struct Row {
        const char *what;
        xmlDocPtr (*parse)(const std::string &);
        std::string arg;
        std::string message;
    } rows[] = {
        {"missing file", [](const std::string &p) { return xmlParseFile(p.c_str()); }, dir_ + "/none.xml",
         "cannot open " + dir_ + "/none.xml: No such file or directory\n"},
        {"directory", [](const std::string &p) { return xmlParseFile(p.c_str()); }, dir_,
         "cannot read " + dir_ + ": Is a directory\n"},
        {"not well-formed", [](const std::string &p) { return xmlParseDoc(p.c_str()); }, "<a><b></a>",
         "(document):1:9: mismatched tag"},
        {"empty text", [](const std::string &p) { return xmlParseDoc(p.c_str()); }, "", "(document):1:1: no element found"},
        {"only a prolog", [](const std::string &p) { return xmlParseDoc(p.c_str()); }, "<?xml version='1.0'?>",
         "no element found"},
    };
    for (const Row &row : rows) {
        treetest::captured().clear();
        EXPECT_EQ(row.parse(row.arg), nullptr) << row.what;
        EXPECT_NE(errors().find(row.message), std::string::npos) << row.what << ": " << errors();
    }
    treetest::captured().clear();
    // The null cases stand outside the table because its argument is a std::string, which cannot
    // hold a null pointer.
    EXPECT_EQ(xmlParseFile(nullptr), nullptr);
    EXPECT_NE(errors().find("xmlParseFile: error: no file name"), std::string::npos);
    treetest::captured().clear();
    EXPECT_EQ(xmlParseDoc(nullptr), nullptr);
    EXPECT_NE(errors().find("xmlParseDoc: error: no text"), std::string::npos);
}

TEST_F(TreeBuild, DiagnosticsNameTheFile) {
    std::string path = write("bad.xml", "<a>\n<b>\n</a>");
    EXPECT_EQ(xmlParseFile(path.c_str()), nullptr);
    // Position 3:3 is the name in the end tag: on the third line, "</" takes columns 1 and 2 and
    // "a" is at column 3.
    EXPECT_NE(errors().find(path + ":3:3: mismatched tag"), std::string::npos) << errors();
}

// One document goes through all three ways of parsing, and the dumps serve as the measure of
// equality. They are strings, so each tree can be freed before the next is built.
TEST_F(TreeBuild, FileAndTextAndPushAgree) {
    std::string text =
        "<?xml version='1.0'?>\n<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e 'E'>]>\n"
        "<r xmlns:p='urn:p'><p:a k='v'>x&e;y</p:a><!--c--><![CDATA[d]]>tail</r>\n";
    std::string path = write("same.xml", text);
    xmlDocPtr fromFile = xmlParseFile(path.c_str());
    ASSERT_NE(fromFile, nullptr);
    std::string expected = dump(fromFile);
    xmlFreeDoc(fromFile);

    xmlDocPtr fromText = xmlParseDoc(text.c_str());
    std::string textDump = dump(fromText);
    xmlFreeDoc(fromText);
    // Only the URL differs.
    EXPECT_EQ(textDump.substr(textDump.find("\n  version")), expected.substr(expected.find("\n  version")));

    // A chunk of 1 cuts through every tag, reference and section delimiter, while 4096 exceeds the
    // whole text and delivers it in one call. The file's path is passed as the name, so here even
    // the URL line must match.
    for (std::size_t chunk : {1u, 3u, 4u, 7u, 4096u}) {
        xmlDocPtr pushed = pushBuild(text, chunk, path.c_str());
        ASSERT_NE(pushed, nullptr) << chunk;
        EXPECT_EQ(dump(pushed), expected) << "chunks of " << chunk;
        xmlFreeDoc(pushed);
    }
    EXPECT_EQ(errors(), "");
}

// Follows who owns the document in four situations: finished, abandoned, failed, and parsed with a
// handler table from the caller.
TEST_F(TreeBuild, PushContextOwnsNothingItHandedOver) {
    // myDoc outlives the context.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, "<a>", 3, "p.xml");
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ctxt->myDoc, nullptr);  // not before the end
    // The last argument 1 marks these bytes as the final ones, so the same call both closes the
    // element and completes the document.
    EXPECT_EQ(xmlParseChunk(ctxt, "</a>", 4, 1), 0);
    xmlDocPtr doc = ctxt->myDoc;
    ASSERT_NE(doc, nullptr);
    xmlFreeParserCtxt(ctxt);
    EXPECT_STREQ(xmlDocGetRootElement(doc)->name, "a");
    EXPECT_STREQ(doc->URL, "p.xml");
    xmlFreeDoc(doc);

    // A context freed mid-document frees its unfinished document.
    ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, "<a><b>", 6, nullptr);
    xmlFreeParserCtxt(ctxt);

    // A failed document: no myDoc, the error reported once.
    ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, "<a></b>", 7, "f.xml");
    // The return value is the parser's error code, so a failed document shows here as well as in
    // the missing myDoc.
    EXPECT_NE(xmlParseChunk(ctxt, nullptr, 0, 1), 0);
    EXPECT_EQ(ctxt->myDoc, nullptr);
    EXPECT_NE(errors().find("f.xml:1:6: mismatched tag"), std::string::npos) << errors();
    xmlFreeParserCtxt(ctxt);

    // A table given: no document.
    xmlSAXHandler empty = {};
    // Every callback in the zeroed table is null, and a table from the caller takes the place of
    // the one that builds trees.
    ctxt = xmlCreatePushParserCtxt(&empty, nullptr, "<a/>", 4, nullptr);
    xmlParseChunk(ctxt, nullptr, 0, 1);
    EXPECT_EQ(ctxt->myDoc, nullptr);
    xmlFreeParserCtxt(ctxt);
}

// Null is a valid argument for these calls: lookups and copies give null, the free functions do
// nothing, and the dump still writes one line.
TEST_F(TreeBuild, NullsAccepted) {
    EXPECT_EQ(xmlDocGetRootElement(nullptr), nullptr);
    xmlFreeDoc(nullptr);
    EXPECT_EQ(xmlCopyDoc(nullptr, 1), nullptr);
    EXPECT_EQ(xmlCopyDoc(nullptr, 0), nullptr);
    EXPECT_EQ(dump(nullptr), "DOCUMENT null\n");
    xmlFreeParserCtxt(nullptr);
}

TEST_F(TreeBuild, DtdKeepsDeclarationsInOrder) {
    xmlDocPtr doc = xmlParseDoc("<!DOCTYPE r PUBLIC 'pub' 'sys.dtd' [<!ELEMENT r (a|b)*><!ATTLIST r id ID #IMPLIED>"
                                "<!ENTITY e 'v'><!NOTATION n SYSTEM 'n.exe'><!ENTITY u SYSTEM 'u.bin' NDATA n>"
                                "<!--in dtd-->]><r/>");
    ASSERT_NE(doc, nullptr);
    xmlDtdPtr dtd = doc->intSubset;
    ASSERT_NE(dtd, nullptr);
    EXPECT_EQ(doc->children, reinterpret_cast<xmlNodePtr>(dtd));  // in place, before the root
    EXPECT_STREQ(dtd->name, "r");
    EXPECT_STREQ(dtd->ExternalID, "pub");
    EXPECT_STREQ(dtd->SystemID, "sys.dtd");
    EXPECT_EQ(doc->extSubset, nullptr);  // not read without validation
    // The expected kinds follow the source order of the subset. The comment counts too, since it
    // is kept among the declarations.
    const xmlElementType kinds[] = {XML_ELEMENT_DECL, XML_ATTRIBUTE_DECL, XML_ENTITY_DECL, XML_NOTATION_NODE,
                                    XML_ENTITY_DECL, XML_COMMENT_NODE};
    xmlNodePtr d = dtd->children;
    for (xmlElementType k : kinds) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type, k);
        d = d->next;
    }
    EXPECT_EQ(d, nullptr);
    // The comment is the last child, so the node before it is the declaration of u. The cast
    // relies on that position, which the loop above has just checked.
    auto *u = reinterpret_cast<xmlEntityPtr>(dtd->last->prev);
    EXPECT_EQ(u->etype, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY);
    EXPECT_STREQ(u->notation, "n");
    // The first document child is the DTD, so the helper has to step over it to reach the root.
    EXPECT_EQ(firstElement(doc->children), xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
}

// Without validation the tree gets what a processor that does not
// validate must give (XML 1.0 §5.1): the CRs that references put into
// replacement text, and the defaults of the declarations read (marked
// not specified; a defaulted xmlns:p declares its prefix). Pull and push
// agree.
TEST_F(TreeBuild, ReplacementTextAndDefaultsWithoutValidation) {
    const std::string text =
        "<!DOCTYPE r [<!ENTITY e 'a&#13;&#10;b'>"
        "<!ATTLIST r k CDATA 'v' xmlns:p CDATA #FIXED 'urn:p' p:q CDATA 'w'>]><r j='1'>&e;</r>";
    xmlDocPtr pulled = xmlParseDoc(text.c_str());
    ASSERT_NE(pulled, nullptr) << errors();
    xmlNodePtr r = xmlDocGetRootElement(pulled);
    ASSERT_NE(r->children, nullptr);
    // The character references put a real CR and LF into the entity's replacement text. Line-end
    // normalization applies only to literal input, so the pair must not shrink to a single "\n".
    EXPECT_EQ(std::string(r->children->content), "a\r\nb");
    EXPECT_EQ(r->children->next, nullptr);
    // Written attributes come first, then defaults in declaration order: j, k, q. The defaulted
    // xmlns:p is missing here because it goes to nsDef, where it also gives q its namespace.
    xmlAttrPtr a = r->properties;
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "j");
    EXPECT_EQ(a->specified, 1);
    ASSERT_NE(a->next, nullptr);
    EXPECT_STREQ(a->next->name, "k");
    EXPECT_STREQ(a->next->content, "v");
    EXPECT_EQ(a->next->specified, 0);
    ASSERT_NE(a->next->next, nullptr);
    EXPECT_STREQ(a->next->next->name, "q");
    ASSERT_NE(a->next->next->ns, nullptr);
    EXPECT_STREQ(a->next->next->ns->href, "urn:p");
    ASSERT_NE(r->nsDef, nullptr);
    EXPECT_STREQ(r->nsDef->prefix, "p");
    for (std::size_t chunk : {1u, 3u, 64u}) {
        xmlDocPtr pushed = pushBuild(text, chunk);
        ASSERT_NE(pushed, nullptr);
        // Both dumps are cut at the root's line because the URLs differ: none when pulled,
        // "pushed.xml" when pushed. The search works only because the DTD declares no element; an
        // ELEMENT_DECL line would match first.
        EXPECT_EQ(dump(pushed).substr(dump(pushed).find("  ELEMENT")), dump(pulled).substr(dump(pulled).find("  ELEMENT")))
            << chunk;
        xmlFreeDoc(pushed);
    }
    EXPECT_EQ(errors(), "");
    xmlFreeDoc(pulled);
}

// Many namespace declarations, and many prefixed attributes checked for
// repeated expanded names, on one element: each found by name, the one
// repeat reported once.
TEST_F(TreeBuild, ManyDeclarationsAndPrefixedAttributesOnOneElement) {
    std::string text = "<r";
    // The modulus gives each namespace name two prefixes: p0 and p150 both stand for urn:0, p149
    // and p299 both for urn:149.
    for (int i = 0; i < 300; ++i) text += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i % 150) + "'";
    for (int i = 0; i < 300; ++i) text += " p" + std::to_string(i) + ":a='v'";
    text += "/>";
    xmlDocPtr doc = xmlParseDoc(text.c_str());
    ASSERT_NE(doc, nullptr);
    xmlNodePtr r = xmlDocGetRootElement(doc);
    int declarations = 0, attributes = 0;
    for (xmlNsPtr ns = r->nsDef; ns; ns = ns->next) ++declarations;
    for (xmlAttrPtr a = r->properties; a; a = a->next) ++attributes;
    EXPECT_EQ(declarations, 300);
    // A repeated expanded name is reported, but the attribute stays in the list, so all 300
    // remain.
    EXPECT_EQ(attributes, 300);
    EXPECT_STREQ(r->properties->next->ns->href, "urn:1");
    // p150:a repeats {urn:0}a of p0:a, and so on: 150 repeats.
    std::size_t repeats = 0;
    // Counts the message by searching again from one character past each match. A second report
    // for the same attribute would push the count over 150.
    for (std::size_t at = errors().find("repeats the expanded name"); at != std::string::npos;
         at = errors().find("repeats the expanded name", at + 1))
        ++repeats;
    EXPECT_EQ(repeats, 150u);
    EXPECT_NE(errors().find("attribute \"p150:a\" repeats the expanded name {urn:0}a"), std::string::npos);
    xmlFreeDoc(doc);
}
