// The library user's side of XPath: contexts and bindings, compiled
// expressions, conversions, walking a node-set from C, null arguments, the
// result dump, error reports, and the limits that keep deep expressions
// and deep documents from exhausting the stack.
#include <cstdlib>
#include <string>

#include "xpath_support.h"

namespace {

using XPathApi = xpathtest::XPathTest;
using xpathtest::dumped;

// Every release function must accept null, while functions that return a value answer null, -1,
// NaN or 0. The later blocks remove the document first and then the context, to show how much an
// expression can still do without them.
TEST_F(XPathApi, NullArgumentsAreHarmless) {
    EXPECT_EQ(xmlXPathEval(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlXPathEvalExpression(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlXPathCompile(nullptr), nullptr);
    EXPECT_EQ(xmlXPathCompiledEval(nullptr, nullptr), nullptr);
    xmlXPathFreeObject(nullptr);
    xmlXPathFreeContext(nullptr);
    xmlXPathFreeCompExpr(nullptr);
    EXPECT_EQ(xmlXPathRegisterNs(nullptr, "p", "u"), -1);
    EXPECT_EQ(xmlXPathRegisterVariable(nullptr, "v", nullptr), -1);
    EXPECT_EQ(xmlXPathCastToString(nullptr), nullptr);
    // NaN is unequal to itself, so comparing two identical calls with EXPECT_NE is the check for
    // it; EXPECT_EQ against a NaN constant would always fail.
    EXPECT_NE(xmlXPathCastToNumber(nullptr), xmlXPathCastToNumber(nullptr));  // NaN
    EXPECT_EQ(xmlXPathCastToBoolean(nullptr), 0);
    EXPECT_EQ(xmlXPathCastNodeToString(nullptr), nullptr);
    EXPECT_EQ(dumped(nullptr), "OBJECT null\n");
    // The second argument of dumped() is a depth, written as two spaces per level, so depth 2
    // gives four.
    EXPECT_EQ(dumped(nullptr, 2), "    OBJECT null\n");
    // A context without a document: expressions that need no node work.
    xmlXPathContextPtr ctxt = xmlXPathNewContext(nullptr);
    ASSERT_NE(ctxt, nullptr);
    xmlXPathObjectPtr r = xmlXPathEval("1 + 1", ctxt);
    EXPECT_EQ(xpathtest::render(r), "2");
    xmlXPathFreeObject(r);
    // Compiling this needs no document, but "//" starts from a root that this context does not
    // have, so the result is null and an error is reported.
    r = xmlXPathEval("//a", ctxt);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(errors(),
              "XPath error at offset 0: there is no context node (the context has no document)\n  //a\n  ^\n");
    xmlXPathFreeContext(ctxt);
    // Without a context at all.
    r = xmlXPathEval("concat('a', 'b')", nullptr);
    EXPECT_EQ(xpathtest::render(r), "\"ab\"");
    xmlXPathFreeObject(r);
}

TEST_F(XPathApi, ErrorReportFormat) {
    xmlDocPtr d = doc("<r/>");
    xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
    // In bytes, "/r[@a = " takes offsets 0 to 7, the first accented letter 8 and 9, "t" 10, the
    // second 11 and 12, the space 13, the closing bracket 14 and the surplus one 15. Two bytes are
    // continuation bytes, so the caret follows 13 characters plus the two-space margin. A letter
    // from a to f put straight after \xa9 would be read as part of the escape.
    EXPECT_EQ(xmlXPathEval("/r[@a = \xc3\xa9t\xc3\xa9 ]]", ctxt), nullptr);
    // The offset counts bytes; the caret stands under the character.
    EXPECT_EQ(errors(), "XPath error at offset 15: expected an operator or the end of the expression, found \"]\" \"]\"\n"
                        "  /r[@a = \xc3\xa9t\xc3\xa9 ]]\n"
                        "               ^\n");
    // A long expression is shown around the fault only.
    xpathtest::captured().clear();
    // 100 spaces, the three characters of "1 +" and 100 more spaces put the parenthesis at offset
    // 203. The report keeps 60 characters before it and marks the cut with "...", so the caret is
    // indented by 2 for the margin, 3 for the dots and 60 for the text kept.
    std::string longExpr = std::string(100, ' ') + "1 +" + std::string(100, ' ') + ")";
    EXPECT_EQ(xmlXPathEval(longExpr.c_str(), ctxt), nullptr);
    EXPECT_EQ(errors(), "XPath error at offset 203: expected an expression, found \")\" \")\"\n  ..." +
                            std::string(60, ' ') + ")\n" + std::string(2 + 3 + 60, ' ') + "^\n");
    xmlXPathFreeContext(ctxt);
}

TEST_F(XPathApi, NamespaceBindings) {
    xmlDocPtr d = doc("<r xmlns:a='urn:a'><a:x/></r>");
    xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
    // The document says "a" and the expression "n": the names match by namespace URI alone, and
    // the rendered result shows the document's own prefix.
    EXPECT_EQ(xmlXPathRegisterNs(ctxt, "n", "urn:a"), 0);
    xmlXPathObjectPtr r = xmlXPathEval("/r/n:x", ctxt);
    EXPECT_EQ(xpathtest::render(r), "{a:x}");
    xmlXPathFreeObject(r);
    // Rebinding, then removing.
    EXPECT_EQ(xmlXPathRegisterNs(ctxt, "n", "urn:other"), 0);
    // The prefix now stands for a URI that no element has, which gives an empty set and not an
    // error; only an unbound prefix, as below, makes the evaluation fail.
    r = xmlXPathEval("count(/r/n:x)", ctxt);
    EXPECT_EQ(xpathtest::render(r), "0");
    xmlXPathFreeObject(r);
    EXPECT_EQ(xmlXPathRegisterNs(ctxt, "n", nullptr), 0);
    EXPECT_EQ(xmlXPathEval("/r/n:x", ctxt), nullptr);
    EXPECT_NE(errors().find("undefined namespace prefix \"n\""), std::string::npos);
    // The xml prefix is fixed by the namespaces standard and cannot be rebound, and an empty
    // prefix is refused too.
    EXPECT_EQ(xmlXPathRegisterNs(ctxt, "xml", "urn:x"), -1);
    EXPECT_EQ(xmlXPathRegisterNs(ctxt, "", "urn:x"), -1);
    xmlXPathFreeContext(ctxt);
}

TEST_F(XPathApi, VariableBindings) {
    xmlDocPtr d = doc("<r><i n='1'/><i n='2'/><i n='3'/></r>");
    xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
    // The context takes ownership of the value, so the object is passed straight in and is not
    // freed by the test.
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt, "n", xmlXPathNewFloat(2)), 0);
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt, "s", xmlXPathNewString("3")), 0);
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt, "b", xmlXPathNewBoolean(1)), 0);
    EXPECT_EQ(xmlXPathRegisterVariableNS(ctxt, "v", "urn:v", xmlXPathNewString("ns")), 0);
    // The variable is stored under its URI, so "$v:v" can be found only once the prefix v is bound
    // as well. The plain "$v" has no namespace and stays undefined.
    xmlXPathRegisterNs(ctxt, "v", "urn:v");
    // A numeric variable in a predicate is a position: $n is 2, so /r/i[$n] picks the second i.
    // The string $s is compared with @n and picks the third.
    struct {
        const char *expr, *expected;
    } cases[] = {
        {"/r/i[$n]/@n", "{@n}"},
        {"string(/r/i[$n]/@n)", "\"2\""},
        {"/r/i[@n = $s]/@n = 3", "true"},
        {"$b and $n = 2", "true"},
        {"$v:v", "\"ns\""},
        {"$v", "error: XPath error at offset 0: undefined variable $v"},
    };
    for (auto &c : cases) {
        xmlXPathObjectPtr r = xmlXPathEval(c.expr, ctxt);
        // A failed evaluation returns null, which renders as its error report, so failures fit in
        // the same table as values.
        EXPECT_EQ(xpathtest::render(r), c.expected) << c.expr;
        xmlXPathFreeObject(r);
    }
    // A node-set bound, a result of an earlier evaluation.
    xmlXPathObjectPtr items = xmlXPathEval("/r/i[position() > 1]", ctxt);
    // From here the context owns items, so it must not be freed below.
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt, "items", items), 0);
    // The set holds the second and third i. Their preceding siblings are the first, and the first
    // and second, which merge into two nodes, so the sum is 2 + 2; keeping duplicates would give
    // 5.
    xmlXPathObjectPtr r = xmlXPathEval("count($items) + count($items/preceding-sibling::*)", ctxt);
    EXPECT_EQ(xpathtest::render(r), "4");
    xmlXPathFreeObject(r);
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt, "one", xmlXPathNewNodeSet(xmlDocGetRootElement(d))), 0);
    r = xmlXPathEval("name($one)", ctxt);
    EXPECT_EQ(xpathtest::render(r), "\"r\"");
    xmlXPathFreeObject(r);
    // Predicates on a variable of another type are errors at run time.
    r = xmlXPathEval("$n/a", ctxt);
    EXPECT_EQ(xpathtest::render(r), "error: XPath error at offset 0: a node-set was expected");
    // Rebinding frees the old value; null removes.
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt, "n", xmlXPathNewFloat(3)), 0);
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt, "s", nullptr), 0);
    r = xmlXPathEval("$n", ctxt);
    EXPECT_EQ(xpathtest::render(r), "3");
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctxt);
}

TEST_F(XPathApi, CompileOnceEvaluateMany) {
    xmlDocPtr d = doc("<r><i>1</i><i>2</i><i>3</i></r>");
    // Compilation takes no context. For the three items the expression gives 0 + 1, 1 + 2 and 2 +
    // 3, so each result depends on the node's position as well as its text.
    xmlXPathCompExprPtr comp = xmlXPathCompile("count(preceding-sibling::i) + number(.)");
    ASSERT_NE(comp, nullptr);
    xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
    xmlXPathObjectPtr items = xmlXPathEval("/r/i", ctxt);
    std::string results;
    for (int i = 0; i < items->nodesetval->nodeNr; ++i) {
        // The context node is set by assigning the field directly before each evaluation; a
        // relative expression starts from it.
        ctxt->node = items->nodesetval->nodeTab[i];
        xmlXPathObjectPtr r = xmlXPathCompiledEval(comp, ctxt);
        results += xpathtest::render(r) + " ";
        xmlXPathFreeObject(r);
    }
    EXPECT_EQ(results, "1 3 5 ");
    // Prefixes are resolved at each evaluation.
    xmlXPathCompExprPtr prefixed = xmlXPathCompile("count(//p:i)");
    // An unbound prefix is no compile error. The first evaluation fails, and the same compiled
    // form works once p is bound; it counts 0 because the items have no namespace.
    ASSERT_NE(prefixed, nullptr);
    EXPECT_EQ(xmlXPathCompiledEval(prefixed, ctxt), nullptr);
    xmlXPathRegisterNs(ctxt, "p", "urn:p");
    xmlXPathObjectPtr r = xmlXPathCompiledEval(prefixed, ctxt);
    EXPECT_EQ(xpathtest::render(r), "0");
    xmlXPathFreeObject(r);
    xmlXPathFreeCompExpr(prefixed);
    xmlXPathFreeObject(items);
    xmlXPathFreeContext(ctxt);
    xmlXPathFreeCompExpr(comp);
}

TEST_F(XPathApi, ConversionsAndWalkingANodeSet) {
    xmlDocPtr d = doc("<r a='1'><i>x<b>y</b></i><i>2.5</i></r>");
    xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
    // The operands are written in the reverse of document order, so the walk shows that the union
    // is sorted: an element's namespace nodes come first, then its attributes, then its children.
    xmlXPathObjectPtr set = xmlXPathEval("/r/i | /r/@a | /r/namespace::*", ctxt);
    ASSERT_EQ(set->type, XPATH_NODESET);
    std::string walk;
    for (int i = 0; i < set->nodesetval->nodeNr; ++i) {
        xmlNodePtr n = set->nodesetval->nodeTab[i];
        // The string is allocated for the caller, who releases it with xmlFree.
        xmlChar *value = xmlXPathCastNodeToString(n);
        walk += std::to_string(n->type) + ":" + value + " ";
        xmlFree(value);
        if (n->type == XML_NAMESPACE_DECL) {
            // A namespace node sits in nodeTab behind an xmlNodePtr but is a record of another
            // type, so its type must be tested before the cast and before its other fields are
            // read.
            auto *ns = reinterpret_cast<xmlXPathNamespace *>(n);
            EXPECT_STREQ(ns->name, "xml");
            EXPECT_EQ(ns->parent, xmlDocGetRootElement(d));
        }
    }
    EXPECT_EQ(walk, "18:http://www.w3.org/XML/1998/namespace 2:1 1:xy 1:2.5 ");
    // A node-set converts to the string of its first node in document order, here the namespace
    // node, whose string is its URI.
    xmlChar *s = xmlXPathCastToString(set);
    EXPECT_STREQ(s, "http://www.w3.org/XML/1998/namespace");
    xmlFree(s);
    xmlXPathFreeObject(set);
    set = xmlXPathEval("/r/i", ctxt);
    s = xmlXPathCastToString(set);
    EXPECT_STREQ(s, "xy");
    xmlFree(s);
    // The first item's string is "xy", which is no number, so both calls give NaN. The boolean
    // below is true merely because the set is not empty.
    EXPECT_NE(xmlXPathCastToNumber(set), xmlXPathCastToNumber(set));
    EXPECT_EQ(xmlXPathCastToBoolean(set), 1);
    xmlXPathFreeObject(set);
    xmlXPathObjectPtr n = xmlXPathEval("/r/i[2] * 2", ctxt);
    s = xmlXPathCastToString(n);
    EXPECT_STREQ(s, "5");
    xmlFree(s);
    EXPECT_EQ(xmlXPathCastToNumber(n), 5);
    EXPECT_EQ(xmlXPathCastToBoolean(n), 1);
    xmlXPathFreeObject(n);
    // Negative zero is written without its sign, as XPath requires.
    s = xmlXPathCastNumberToString(-0.0);
    EXPECT_STREQ(s, "0");
    xmlFree(s);
    xmlXPathFreeContext(ctxt);
}

TEST_F(XPathApi, DumpFormat) {
    // The text and the CDATA section of p:e must come out as one text node, "one", tab, "two<3".
    // The comment and the processing instruction add nothing to the string value of r, and the XML
    // declaration is no node at all, which leaves seven nodes in the first case.
    xmlDocPtr d = doc("<?xml version='1.0'?><r xmlns:p='urn:p' p:a='v&quot;'><!--note-->"
                      "<p:e>one\ttwo<![CDATA[<3]]></p:e><?go now?>"
                      "<long>0123456789012345678901234567890123456789 and more</long></r>");
    xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
    xmlXPathRegisterNs(ctxt, "p", "urn:p");
    // Node values are cut after 40 characters, counted before escaping: for r that is 9 from p:e,
    // with the tab as one, and 31 digits. A STRING result is written in full. Entries of a set
    // stand one level deeper than its header.
    struct {
        const char *expr;
        int depth;
        const char *expected;
    } cases[] = {
        {"/ | /r | /r/@p:a | /r/namespace::p | //comment() | //p:e/text() | //processing-instruction()", 0,
         "NODESET 7\n"
         "  1 DOCUMENT\n"
         "  2 ELEMENT \"r\" \"one\\ttwo<30123456789012345678901234567890\"...\n"
         "  3 NAMESPACE \"p\" = \"urn:p\"\n"
         "  4 ATTRIBUTE \"p:a\" ns \"urn:p\" = \"v\\\"\"\n"
         "  5 COMMENT \"note\"\n"
         "  6 TEXT \"one\\ttwo<3\"\n"
         "  7 PI \"go\" \"now\"\n"},
        {"//p:e", 1, "  NODESET 1\n    1 ELEMENT \"p:e\" ns \"urn:p\" \"one\\ttwo<3\"\n"},
        {"//long/text()", 0, "NODESET 1\n  1 TEXT \"0123456789012345678901234567890123456789\"...\n"},
        {"//none", 0, "NODESET 0\n"},
        {"1 div 3", 0, "NUMBER 0.3333333333333333\n"},
        {"-1 div 0", 2, "    NUMBER -Infinity\n"},
        {"1 = 1", 0, "BOOLEAN true\n"},
        {"1 = 2", 0, "BOOLEAN false\n"},
        {"concat(//long, '\n\"')", 0,
         "STRING \"0123456789012345678901234567890123456789 and more\\n\\\"\"\n"},
        {"''", 0, "STRING \"\"\n"},
    };
    for (auto &c : cases) {
        xmlXPathObjectPtr r = xmlXPathEval(c.expr, ctxt);
        EXPECT_EQ(dumped(r, c.depth), c.expected) << c.expr;
        xmlXPathFreeObject(r);
    }
    xmlXPathFreeContext(ctxt);
}

// Deep and long expressions: nesting is bounded with an error, and chains
// of one operator never recurse per operator.
TEST_F(XPathApi, NestingLimits) {
    xmlDocPtr d = doc("<a><a/></a>");
    xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
    // This is far above the limit of 200 levels, and long enough that one stack frame per operator
    // would be likely to overflow the stack.
    const std::size_t n = 100000;
    struct {
        std::string expr;
        const char *expected;
    } cases[] = {
        {std::string(n, '(') + "1" + std::string(n, ')'),
         "error: XPath error at offset 200: the expression nests more than 200 levels deep"},
        {[&] {
             // Each level takes two bytes, so 200 accepted levels end at offset 400, where the
             // next "a" stands; the bracket that goes too deep is at 401.
             std::string s;
             for (std::size_t i = 0; i < n; ++i) s += "a[";
             return s + "1" + std::string(n, ']');
         }(),
         "error: XPath error at offset 401: the expression nests more than 200 levels deep"},
        {[&] {
             // Here the error points at the start of the function name: 200 levels of four bytes
             // put the refused "not" at offset 800.
             std::string s;
             for (std::size_t i = 0; i < n; ++i) s += "not(";
             return s + "1" + std::string(n, ')');
         }(),
         "error: XPath error at offset 800: the expression nests more than 200 levels deep"},
        {std::string(n, '-') + "1", "1"},
        {std::string(n + 1, '-') + "1", "-1"},
        {[&] {
             // All operands select the same root element, so the union still holds one node.
             std::string s = "count(a";
             for (std::size_t i = 0; i < n; ++i) s += "|a";
             return s + ")";
         }(),
         "1"},
        {[&] {
             std::string s = "1";
             for (std::size_t i = 0; i < n; ++i) s += "+1";
             return s;
         }(),
         "100001"},
        {[&] {
             // The operator groups to the left: after the first comparison each step compares true
             // with 1, which converts to true.
             std::string s = "1";
             for (std::size_t i = 0; i < n; ++i) s += " = 1";
             return s;
         }(),
         "true"},
        {[&] {
             std::string s = "true()";
             for (std::size_t i = 0; i < n; ++i) s += " and true()";
             return s;
         }(),
         "true"},
        {[&] {
             std::string s = "count(/a";
             for (std::size_t i = 0; i < n; ++i) s += "/.";
             return s + ")";
         }(),
         "1"},
        {[&] {
             // Predicates in a row follow one another and do not nest, so the limit that stops
             // "a[a[" does not apply.
             std::string s = "count(/a";
             for (std::size_t i = 0; i < n; ++i) s += "[1]";
             return s + ")";
         }(),
         "1"},
        {std::string(199, '(') + "1" + std::string(199, ')'), "1"},
    };
    for (auto &c : cases) {
        xmlXPathObjectPtr r = xmlXPathEval(c.expr.c_str(), ctxt);
        // Only the first 40 characters label a failure, as the expressions run to hundreds of
        // thousands.
        EXPECT_EQ(xpathtest::render(r), c.expected) << c.expr.substr(0, 40);
        xmlXPathFreeObject(r);
    }
    xmlXPathFreeContext(ctxt);
}

// A document as deep as the parser allows: every walk is iterative.
TEST_F(XPathApi, DeepDocuments) {
    const int depth = 9000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    text += "t";
    for (int i = 0; i < depth; ++i) text += "</e>";
    xmlDocPtr d = doc(text.c_str());
    ASSERT_NE(d, nullptr);
    xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
    // The tree is a single chain of 9000 elements with one text node at the bottom. Ancestors of
    // all e leave out the innermost and descendants the outermost, hence 8999. The preceding and
    // following axes exclude ancestors and descendants, hence 0. The parents are the document and
    // 8999 elements, and below the first e lie 8999 elements and the text.
    struct {
        const char *expr, *expected;
    } cases[] = {
        {"count(//e)", "9000"},
        {"string(/)", "\"t\""},
        {"count(//text()/ancestor::*)", "9000"},
        {"count(//e/ancestor::*)", "8999"},
        {"count(//e/descendant::e)", "8999"},
        {"count(//e[not(e)]/preceding::*)", "0"},
        {"count(//e/following::node())", "0"},
        {"count(//e[last()])", "9000"},
        {"count(//e/..)", "9000"},
        {"count((//e)[1]//node())", "9000"},
    };
    for (auto &c : cases) {
        xmlXPathObjectPtr r = xmlXPathEval(c.expr, ctxt);
        EXPECT_EQ(xpathtest::render(r), c.expected) << c.expr;
        xmlXPathFreeObject(r);
    }
    xmlXPathFreeContext(ctxt);
}

}  // namespace
