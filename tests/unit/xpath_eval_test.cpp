// XPath 1.0 expressions against small documents, a table per feature:
// axes, node tests, predicates and positions, operators and comparisons,
// every function, namespaces, id(), text runs, HTML documents, errors.
#include <string>

#include <xmllib/html.h>

#include "xpath_support.h"

using xpathtest::Case;

namespace {

// Fixture that turns a table of expressions into one expectation per row. The expected text also
// carries the result type: node-sets stand in braces in document order, strings in escaped quotes,
// numbers and booleans bare, and failures begin with "error: ". So a number 1 and a string "1"
// cannot be mistaken for each other. An element with an id attribute shows it after "#", as in
// b#b2. Derived fixtures reuse check() and add namespace bindings by overriding setup().
class XPathEval : public xpathtest::XPathTest {
protected:
    void check(xmlDocPtr d, const Case *cases, std::size_t n, const char *contextExpr = nullptr) {
        // EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after a mismatch. The
        // message adds the expression and its context, since the rows share one source line and
        // could not be told apart by it.
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(eval(d, cases[i].expr, contextExpr), cases[i].expected)
                << cases[i].expr << (contextExpr ? std::string(" at ") + contextExpr : std::string());
    }
    // Takes the row count from the array's type, so rows can be added without keeping a number in
    // step. It binds to real arrays; a plain pointer needs the overload above and an explicit
    // count.
    template <std::size_t N>
    void check(xmlDocPtr d, const Case (&cases)[N], const char *contextExpr = nullptr) {
        // The array decays to a pointer here. With N as an extra argument the template no longer
        // fits, so the call goes to the pointer overload and does not recurse.
        check(d, cases, N, contextExpr);
    }
};

// Seven elements with no white space between them; a stray text node would change count(//node()),
// which is 7 in a table below. r and c have no id and so print by name alone. Several tests share
// this tree, so an edit here shifts expected results in all of them.
const char kTree[] = "<r><a id='a1'><b id='b1'/><b id='b2'><c/></b></a><a id='a2'><b id='b3'/></a></r>";

// The rows that start with @id fix where an attribute sits: after its owner and before the owner's
// children. From the id of b#b2, c is therefore on the following axis, while b#b2 itself is an
// ancestor and stays out of preceding.
TEST_F(XPathEval, AxesFromAnElement) {
    xmlDocPtr d = doc(kTree);
    // Climbing past the top yields an empty set, not an error: from b#b2, "../.." is r, a third
    // step gives the document node, printed as {/}, and a fourth gives {}.
    const Case cases[] = {
        {"child::*", "{c}"},
        {"parent::*", "{a#a1}"},
        {"ancestor::*", "{r a#a1}"},
        {"ancestor-or-self::*", "{r a#a1 b#b2}"},
        {"descendant::node()", "{c}"},
        {"descendant-or-self::*", "{b#b2 c}"},
        {"following-sibling::*", "{}"},
        {"preceding-sibling::*", "{b#b1}"},
        {"following::*", "{a#a2 b#b3}"},
        {"preceding::*", "{b#b1}"},
        {"self::b", "{b#b2}"},
        {"self::a", "{}"},
        {"attribute::*", "{@id}"},
        {"namespace::*", "{ns(xml)}"},
        {"..", "{a#a1}"},
        {".", "{b#b2}"},
        {"../..", "{r}"},
        {"../../..", "{/}"},
        {"../../../..", "{}"},
        {"@id/..", "{b#b2}"},
        {"@id/following::*", "{c a#a2 b#b3}"},
        {"@id/preceding::*", "{b#b1}"},
        {"@id/ancestor::*", "{r a#a1 b#b2}"},
        {"@id/following-sibling::node()", "{}"},
        {"@id/self::node()", "{@id}"},
    };
    // b#b2 suits as the start because it has a sibling before it, a child below it and a second
    // branch after it, which gives most axes something to find.
    check(d, cases, "//b[@id='b2']");
}

// Several context nodes can reach the same node, which must appear once in the result. In "//b/.."
// both b#b1 and b#b2 lead to a#a1, yet it is listed a single time.
TEST_F(XPathEval, AxesFromManyNodes) {
    xmlDocPtr d = doc(kTree);
    const Case cases[] = {
        {"//b/..", "{a#a1 a#a2}"},
        {"//b/ancestor::*", "{r a#a1 a#a2}"},
        {"//*/ancestor-or-self::a", "{a#a1 a#a2}"},
        {"//b/following-sibling::*", "{b#b2}"},
        {"//b/preceding-sibling::*", "{b#b1}"},
        {"//b/following::*", "{b#b2 c a#a2 b#b3}"},
        {"//b/preceding::*", "{a#a1 b#b1 b#b2 c}"},
        {"//a//*", "{b#b1 b#b2 c b#b3}"},
        {"//*//*", "{a#a1 b#b1 b#b2 c a#a2 b#b3}"},
        {"/descendant-or-self::*/descendant-or-self::*", "{r a#a1 b#b1 b#b2 c a#a2 b#b3}"},
        {"//@id/..", "{a#a1 b#b1 b#b2 a#a2 b#b3}"},
        {"//@id/following::*[1]", "{b#b1 b#b2 c b#b3}"},
        {"//c/preceding::*", "{b#b1}"},
        {"//c/ancestor::*/@id", "{@id @id}"},
        // Predicates of the parent and ancestor axes from many nodes.
        {"//b/parent::*[@id = 'a2']", "{a#a2}"},
        {"//b/parent::*[b[2]]", "{a#a1}"},
        {"//*/ancestor::*[@id]", "{a#a1 b#b2 a#a2}"},
        {"//b/ancestor-or-self::*[@id = 'b2' or @id = 'a2']", "{b#b2 a#a2}"},
        {"count(//*/self::node())", "7"},
        {"count(//node())", "7"},
        {"count(/descendant::*/ancestor::node())", "5"},
    };
    check(d, cases);
}

// Context nodes nested in one another: the parts of a step's result
// interleave and must still come out in document order.
TEST_F(XPathEval, NestedContextNodes) {
    // a#a2 lies inside a#a1, and b#b2 comes after it. Visiting the context nodes in order, "//a/b"
    // finds b#b2 from a#a1 first and b#b1 from a#a2 second, so appending the parts would give the
    // wrong order.
    xmlDocPtr d = doc("<r><a id='a1'><a id='a2'><b id='b1'/></a><b id='b2'/></a><b id='b3'/></r>");
    // "//a[2]" adds nothing to the union in the last row: each a is the first a child of its own
    // parent, so neither has position 2.
    const Case cases[] = {
        {"//a/b[last()]", "{b#b1 b#b2}"},
        {"//a/b[1]", "{b#b1 b#b2}"},
        {"//a/b", "{b#b1 b#b2}"},
        {"//a/following-sibling::b", "{b#b2 b#b3}"},
        {"//a/following-sibling::*[1]", "{b#b2 b#b3}"},
        {"//a/preceding-sibling::node()", "{}"},
        {"//b/preceding-sibling::a", "{a#a1 a#a2}"},
        {"//a/descendant::b", "{b#b1 b#b2}"},
        {"//a/following::b", "{b#b2 b#b3}"},
        {"//b | //a | //r", "{r a#a1 a#a2 b#b1 b#b2 b#b3}"},
        {"//b[@id='b3'] | //a[2] | //b[@id='b1'] | //a", "{a#a1 a#a2 b#b1 b#b3}"},
    };
    check(d, cases);

    // The child of y comes before w, a child of p: y follows x, whose
    // part is empty, but p's part ends the output.
    xmlDocPtr e = doc("<r><p><x/><y><z/></y><w/></p></r>");
    // Joined in visiting order, the children would be p, then x y w, then z. The "[last()]" row
    // tells this apart from a proper merge, because it would then pick z instead of w.
    const Case children[] = {
        {"//*/*", "{p x y z w}"},
        {"(//*/*)[last()]", "{w}"},
        {"(//p | //x | //y)/*", "{x y z w}"},
    };
    check(e, children);
}

// A predicate in a step counts per context node, and one after parentheses counts over the whole
// set. "//b[1]" gives the first b of each a, while "(//b)[1]" gives b#b1 alone.
TEST_F(XPathEval, PredicatesAndPositions) {
    xmlDocPtr d = doc(kTree);
    // Reverse axes number from the nearest node backwards. From b#b3 the preceding axis runs c,
    // b#b2, b#b1, a#a1, so "[1]" is c, but "(...)[1]" uses document order and gives a#a1.
    // Predicates also renumber what the one before them kept: "//b[@id != 'b2'][2]" is empty, as
    // each a has one such b left. A bare number is compared with the position, so 0 and 1.5 match
    // nothing.
    const Case cases[] = {
        {"//b[1]", "{b#b1 b#b3}"},
        {"(//b)[1]", "{b#b1}"},
        {"(//b)[last()]", "{b#b3}"},
        {"//b[last()]", "{b#b2 b#b3}"},
        {"/r/a[2]/b", "{b#b3}"},
        {"//b[position() = 2]", "{b#b2}"},
        {"//b[position() != 1]", "{b#b2}"},
        {"//b[2][@id = 'b2']", "{b#b2}"},
        {"//b[@id = 'b2'][1]", "{b#b2}"},
        {"//b[@id != 'b2'][2]", "{}"},
        {"(//b[@id != 'b2'])[2]", "{b#b3}"},
        {"//a[b[c]]", "{a#a1}"},
        {"//c/ancestor::*[1]", "{b#b2}"},
        {"//c/ancestor::*[last()]", "{r}"},
        {"//b[@id='b3']/preceding::*[1]", "{c}"},
        {"//b[@id='b3']/preceding::*[2]", "{b#b2}"},
        {"//b[@id='b3']/preceding::*[last()]", "{a#a1}"},
        {"//b[@id='b1']/following::*[position() < 3]", "{b#b2 c}"},
        {"(//b[@id='b3']/preceding::*)[1]", "{a#a1}"},
        {"//b[0]", "{}"},
        {"//b[1.5]", "{}"},
        {"//b[true()]", "{b#b1 b#b2 b#b3}"},
        {"//b['']", "{}"},
        {"//b[c]", "{b#b2}"},
        {"//*[last() = 1]", "{r c b#b3}"},
        {"//*[position() = last() - 1]", "{a#a1 b#b1}"},
        {"count(//b[position() mod 2 = 1])", "2"},
        {"//a[count(b) = 1]", "{a#a2}"},
        {"/r/a[1]/b[2]/c", "{c}"},
        {"(//b | //a)[3]", "{b#b2}"},
        {"//a[1][@id = 'a2']", "{}"},
        {"//a[@id = 'a2'][1]", "{a#a2}"},
        // Predicates that bound the position end the walk of the axis
        // from each context node there; those that read last() do not.
        {"//b/following::*[position() < 3]", "{b#b2 c a#a2 b#b3}"},
        {"//b/following::*[3 > position()]", "{b#b2 c a#a2 b#b3}"},
        {"//b/following::*[position() <= 1.5]", "{b#b2 a#a2}"},
        {"//b/following::*[position() = 2]", "{c b#b3}"},
        {"//b/following::*[1 + 1]", "{c b#b3}"},
        {"//b/following::*[position() = 1.5]", "{}"},
        {"//b/following::*[position() < 1]", "{}"},
        {"//b/following::*[position() < 3 and (1 and 0.5)]", "{b#b2 c a#a2 b#b3}"},
        {"//b/following::*[position() = 1 or position() = 3]", "{b#b2 a#a2}"},
        {"//b/following::*[position() < 3][last()]", "{c b#b3}"},
        {"//b/following::*[@id][position() < 2]", "{b#b2 a#a2}"},
        {"//b/following::*[position() < 3 and last() > 3]", "{b#b2 c}"},
        {"//b[@id = 'b3']/preceding::*[position() <= 2]", "{b#b2 c}"},
        {"//c/ancestor::*[position() < 3]", "{a#a1 b#b2}"},
        // A run of signs is one node with one operand.
        {"//b[- -position() = 2]", "{b#b2}"},
        {"//b[- - -position() = -1]", "{b#b1 b#b3}"},
    };
    // The bounded rows can be traced from two starts: b#b1 is followed by b#b2, c, a#a2, b#b3, and
    // b#b2 by a#a2, b#b3. "[position() < 3]" keeps two from each. Adding "last() > 3" drops those
    // from b#b2, whose last() is 2, so a walk cut short must not alter the size that last()
    // reports.
    check(d, cases);
}

// "[last()]" is found from the far end of each axis, once per tree for
// following and preceding and once per parent for the sibling axes.
TEST_F(XPathEval, LastOnEveryAxis) {
    // The nested b#b3, the comment closing a#a2 and the childless a#a3 are there to make the far
    // end of an axis differ from the last sibling or the last element.
    xmlDocPtr d = doc("<r><a id='a1'><b id='b1'/><c id='c1'/><b id='b2'><b id='b3'/></b><c id='c2'/></a>"
                      "<a id='a2'><c id='c3'/><b id='b4'/><c id='c4'/><!--x--></a><a id='a3'/><b id='b5'><c id='c5'/></b></r>");
    // On a reverse axis "[last()]" means the earliest node in the document.
    // "//b/preceding::*[last()]" gives a#a1 from b#b4 and b#b5, but b#b1 from b#b2 and b#b3, for
    // which a#a1 is an ancestor and so not preceding. A later predicate sees a set of one, hence
    // "[last()][2]" is empty.
    const Case cases[] = {
        {"//c/following-sibling::b[last()]", "{b#b2 b#b4}"},
        {"//c/preceding-sibling::b[last()]", "{b#b1 b#b4}"},
        {"//*/following-sibling::node()[last()]", "{c#c2 c'x' b#b5}"},
        {"//b[@id = 'b2']/following-sibling::*[last()]", "{c#c2}"},
        {"//c[@id = 'c4']/preceding-sibling::*[last()]", "{c#c3}"},
        {"//c/following::b[last()]", "{b#b5}"},
        {"//c/following::b[@id != 'b5'][last()]", "{b#b4}"},
        {"//c/following::*[last()][2]", "{}"},
        {"//comment()/following::*[last()]", "{c#c5}"},
        {"//c/preceding::b[last()]", "{b#b1}"},
        {"//b/preceding::*[last()]", "{a#a1 b#b1}"},
        {"//@id/preceding::*[last()]", "{a#a1 b#b1}"},
        {"//b[@id = 'b3']/preceding::*[last()]", "{b#b1}"},
        {"//c/preceding::*[c][last()]", "{a#a1}"},
        {"//b/preceding::b[last()][@id]", "{b#b1}"},
        {"//a/descendant::b[last()]", "{b#b3 b#b4}"},
        {"//a/descendant-or-self::*[last()]", "{c#c2 c#c4 a#a3}"},
        {"//a/*[@id][last()]", "{c#c2 c#c4}"},
    };
    check(d, cases);
}

// The string-value of an element or of the document joins its text only. Comments and processing
// instructions are left out, so string(/r) is "abcd" although r holds c1, p1 and p2.
TEST_F(XPathEval, NodeTestsAndKinds) {
    // The character data around the CDATA section must act as a single text node 'abc'. That makes
    // six children of r: 'abc', x, 'd', the comment and two processing instructions. The DOCTYPE
    // must not show up in "/node()".
    xmlDocPtr d = doc("<!DOCTYPE r [<!ELEMENT r ANY>]><!--c0--><r>a<![CDATA[b]]>c<x/>d<!--c1--><?p1 d1?><?p2 d2?></r>");
    const Case cases[] = {
        {"/node()", "{c'c0' r}"},
        {"count(/r/node())", "6"},
        {"/r/text()", "{t'abc' t'd'}"},
        {"string(/r/text()[1])", "\"abc\""},
        {"string(/r)", "\"abcd\""},
        {"string(/)", "\"abcd\""},
        {"/r/node()[2]", "{x}"},
        {"/r/x/preceding-sibling::node()", "{t'abc'}"},
        {"/r/x/following-sibling::node()", "{t'd' c'c1' pi(p1) pi(p2)}"},
        {"//comment()", "{c'c0' c'c1'}"},
        {"//processing-instruction()", "{pi(p1) pi(p2)}"},
        {"//processing-instruction('p2')", "{pi(p2)}"},
        {"//processing-instruction(\"none\")", "{}"},
        {"string(//processing-instruction('p1'))", "\"d1\""},
        {"name(//processing-instruction()[1])", "\"p1\""},
        {"local-name(//processing-instruction()[2])", "\"p2\""},
        {"/r/*", "{x}"},
        {"//node()[self::text()]", "{t'abc' t'd'}"},
        {"/", "{/}"},
        {"/..", "{}"},
        {"name(/)", "\"\""},
        {"count(//text()[. = 'abc'])", "1"},
    };
    check(d, cases);
}

// The result of mod takes the sign of the left operand, so "-7 mod 3" is -1 and "7 mod -3" is 1.
// Negative zero prints as 0, which is why the row dividing 1 by it is needed to show that the sign
// survives.
TEST_F(XPathEval, Arithmetic) {
    xmlDocPtr d = doc("<r/>");
    // A hyphen is a name character, so "r-1" is a path to an element that does not exist and gives
    // {}. With a space, "r -1" subtracts from the number of an empty r, which is NaN.
    const Case cases[] = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 mod 3", "1"},
        {"-7 mod 3", "-1"},
        {"7 mod -3", "1"},
        {"5.5 mod 2", "1.5"},
        {"7 div 2", "3.5"},
        {"1 div 0", "Infinity"},
        {"-1 div 0", "-Infinity"},
        {"0 div 0", "NaN"},
        {"- 0", "0"},
        {"1 div -0", "-Infinity"},
        {"3 - 2 - 1", "0"},
        {"8 div 4 div 2", "1"},
        {"2 * 3 mod 4", "2"},
        {"--3", "3"},
        {"---3", "-3"},
        {"-'3'", "-3"},
        {"1 - -1", "2"},
        {"'3' + '4'", "7"},
        {"'a' + 1", "NaN"},
        {"true() + true()", "2"},
        {"1-1", "0"},
        {"r-1", "{}"},
        {"r -1", "NaN"},
        {"2*3", "6"},
    };
    check(d, cases);
}

// A comparison with a node-set holds if some node satisfies it, so "=" and "!=" can both be true.
// "//v != 5" is true because of the v holding 1, while "//w != 5" is false since the one w is 5.
// An empty set fails against strings and other sets, but against a boolean the set itself is
// converted: "//none = false()" is true.
TEST_F(XPathEval, Comparisons) {
    xmlDocPtr d = doc("<n><v>1</v><v>5</v><v>x</v><w>5</w><e/></n>");
    // Chained comparisons group from the left. "3 > 2 > 1" becomes true > 1, that is 1 > 1, and is
    // false; "1 < 2 < 3" becomes 1 < 3 and is true. Relational operators compare numbers even for
    // two strings, so "'2' > '10'" is false, whereas "'1.0' = '1'" compares text.
    const Case cases[] = {
        {"1 < 2", "true"},
        {"'2' > '10'", "false"},
        {"'a' = 'a'", "true"},
        {"'a' != 'b'", "true"},
        {"true() = 1", "true"},
        {"false() = ''", "true"},
        {"1 = '1'", "true"},
        {"'1.0' = 1", "true"},
        {"'1.0' = '1'", "false"},
        {"0 div 0 = 0 div 0", "false"},
        {"0 div 0 != 0 div 0", "true"},
        {"1 = 2 = 2", "false"},
        {"3 > 2 > 1", "false"},
        {"1 < 2 < 3", "true"},
        {"true() and 1 = 2 or 3", "true"},
        {"false() or false()", "false"},
        {"1 and ''", "false"},
        {"//v > 4", "true"},
        {"//v < 1", "false"},
        {"4 < //v", "true"},
        {"//v <= 1", "true"},
        {"//v = 5", "true"},
        {"//v != 5", "true"},
        {"//w != 5", "false"},
        {"//v = 'x'", "true"},
        {"//v != 'x'", "true"},
        {"//v > 'x'", "false"},
        {"//v = //w", "true"},
        {"//v != //w", "true"},
        {"//w != //w", "false"},
        {"//v > //w", "false"},
        {"//v >= //w", "true"},
        {"//w < //v", "false"},
        {"//w <= //v", "true"},
        {"//v = true()", "true"},
        {"//none = false()", "true"},
        {"//none = //v", "false"},
        {"//none != //v", "false"},
        {"//e = ''", "true"},
        {"//e != ''", "false"},
        {"//none = ''", "false"},
        {"//none != ''", "false"},
        {"not(//none)", "true"},
        {"//v[. = 5]", "{v}"},
        {"count(//v[. > 0])", "2"},
        {"count(//* = //*)", "error: XPath error at offset 6: argument 1 of count() must be a node-set"},
    };
    check(d, cases);
}

// A union is sorted and free of duplicates whatever the order of its operands. In "//b/@id | //a"
// the attributes fall between the elements, each @id after its own b's place in the tree.
TEST_F(XPathEval, Unions) {
    xmlDocPtr d = doc(kTree);
    const Case cases[] = {
        {"//b | //a", "{a#a1 b#b1 b#b2 a#a2 b#b3}"},
        {"//b[1] | //b[1] | //b", "{b#b1 b#b2 b#b3}"},
        {"//c | /r", "{r c}"},
        {"(//c | //c/@*)", "{c}"},
        {"//b/@id | //a", "{a#a1 @id @id a#a2 @id}"},
        {"count(//b | //b | //b)", "3"},
        {"/ | /r/a[2]", "{/ a#a2}"},
    };
    check(d, cases);
}

TEST_F(XPathEval, NodeSetFunctions) {
    xmlDocPtr d = doc(kTree);
    const Case cases[] = {
        {"last()", "1"},
        {"position()", "1"},
        {"count(//b)", "3"},
        {"count(//none)", "0"},
        {"count(/)", "1"},
        {"local-name(//*[2])", "\"b\""},
        {"local-name()", "\"\""},
        {"local-name(//none)", "\"\""},
        {"local-name(//@id)", "\"id\""},
        {"namespace-uri(//b)", "\"\""},
        {"name(/*)", "\"r\""},
        {"name(//b/@id)", "\"id\""},
        {"//b[last()][name() = 'b']", "{b#b2 b#b3}"},
        {"//*[position() = 2 and last() = 2]", "{b#b2 a#a2}"},
    };
    check(d, cases);
}

// Lengths and positions count characters, not bytes: the text of u is five bytes of UTF-8 but has
// string-length 3.
TEST_F(XPathEval, StringFunctions) {
    // A hexadecimal escape runs on while hexadecimal digits follow. It ends before the "t" here,
    // but a letter from a to f in that place would be swallowed into the escape.
    xmlDocPtr d = doc("<r><s>  a  b\t\nc  </s><t>12.5</t><u>\xc3\xa9t\xc3\xa9</u></r>");
    // substring() rounds both numbers and keeps positions p with start <= p < start + length. For
    // 1.5 and 2.6 that is 2 <= p < 5, giving "234"; for 0 and 3 it is p < 3, giving "12". Minus
    // infinity plus infinity is NaN, which no position satisfies. In translate() the first mapping
    // of a repeated character wins, and characters without a counterpart are dropped.
    const Case cases[] = {
        {"string(1)", "\"1\""},
        {"string(true())", "\"true\""},
        {"string(false())", "\"false\""},
        {"string(//t)", "\"12.5\""},
        {"string(//none)", "\"\""},
        {"string(0 div 0)", "\"NaN\""},
        {"concat('a', 'b', 'c', 1, true())", "\"abc1true\""},
        {"starts-with('abc', 'ab')", "true"},
        {"starts-with('abc', 'bc')", "false"},
        {"starts-with('abc', '')", "true"},
        {"contains('abc', 'bc')", "true"},
        {"contains('abc', '')", "true"},
        {"contains('', 'a')", "false"},
        {"substring-before('1999/04/01', '/')", "\"1999\""},
        {"substring-before('abc', 'x')", "\"\""},
        {"substring-after('1999/04/01', '/')", "\"04/01\""},
        {"substring-after('abc', '')", "\"abc\""},
        {"substring('12345', 2, 3)", "\"234\""},
        {"substring('12345', 2)", "\"2345\""},
        {"substring('12345', 1.5, 2.6)", "\"234\""},
        {"substring('12345', 0, 3)", "\"12\""},
        {"substring('12345', 0 div 0, 3)", "\"\""},
        {"substring('12345', 1, 0 div 0)", "\"\""},
        {"substring('12345', -42, 1 div 0)", "\"12345\""},
        {"substring('12345', -1 div 0, 1 div 0)", "\"\""},
        {"substring('12345', 5, 10)", "\"5\""},
        {"substring('12345', 6)", "\"\""},
        {"substring(//u, 2)", "\"t\xc3\xa9\""},
        {"substring(//u, 3, 1)", "\"\xc3\xa9\""},
        {"string-length(//u)", "3"},
        {"string-length('')", "0"},
        {"string-length(//s)", "11"},
        {"//t[string-length() = 4]", "{t}"},
        {"normalize-space(//s)", "\"a b c\""},
        {"normalize-space('   ')", "\"\""},
        {"//s[normalize-space() = 'a b c']", "{s}"},
        {"translate('bar', 'abc', 'ABC')", "\"BAr\""},
        {"translate('--aaa--', 'abc-', 'ABC')", "\"AAA\""},
        {"translate('abc', 'aa', 'xy')", "\"xbc\""},
        {"translate(//u, '\xc3\xa9', 'e')", "\"ete\""},
        {"translate('abc', 'abc', '\xc3\xa9')", "\"\xc3\xa9\""},
    };
    check(d, cases);
}

// lang() looks at the nearest xml:lang, ignores case and matches whole subtags: 'en' covers en-GB,
// but 'e' does not. Of the six elements only q overrides the root, which gives 5 for 'en' and 1
// for 'fr'.
TEST_F(XPathEval, BooleanAndNumberFunctions) {
    xmlDocPtr d = doc("<r xml:lang='en-GB'><p><q xml:lang='FR'/></p><v>1</v><v>2.5</v><v>x</v></r>");
    // round() takes halves towards positive infinity, so 2.5 gives 3 and -2.5 gives -2. The row
    // with 0.49999999999999994 rules out a plain floor(x + 0.5), since that addition already
    // rounds up to 1 in double precision. number() without an argument reads the whole document's
    // text, "12.5x", and is NaN.
    const Case cases[] = {
        {"boolean(0)", "false"},
        {"boolean(-0)", "false"},
        {"boolean(0 div 0)", "false"},
        {"boolean('0')", "true"},
        {"boolean('')", "false"},
        {"boolean(//none)", "false"},
        {"boolean(//p)", "true"},
        {"not(1)", "false"},
        {"not(not(//p))", "true"},
        {"true()", "true"},
        {"false()", "false"},
        {"count(//*[lang('en')])", "5"},
        {"count(//*[lang('EN-gb')])", "5"},
        {"count(//*[lang('fr')])", "1"},
        {"count(//*[lang('en-US')])", "0"},
        {"count(//*[lang('e')])", "0"},
        {"//q/@xml:lang[lang('fr')]", "{@xml:lang}"},
        {"number('  12.5 ')", "12.5"},
        {"number('1e3')", "NaN"},
        {"number('-')", "NaN"},
        {"number('+1')", "NaN"},
        {"number('.5')", "0.5"},
        {"number('5.')", "5"},
        {"number(' -0 ')", "0"},
        {"1 div number('-0')", "-Infinity"},
        {"number('')", "NaN"},
        {"number(true())", "1"},
        {"number(//v)", "1"},
        {"number()", "NaN"},
        {"//v[number() = 2.5]", "{v}"},
        {"sum(//v)", "NaN"},
        {"sum(//v[. != 'x'])", "3.5"},
        {"sum(//none)", "0"},
        {"floor(-1.5)", "-2"},
        {"floor(2.5)", "2"},
        {"ceiling(-1.5)", "-1"},
        {"ceiling(1.1)", "2"},
        {"round(2.5)", "3"},
        {"round(-2.5)", "-2"},
        {"round(-0.4)", "0"},
        {"1 div round(-0.4)", "-Infinity"},
        {"1 div round(-0.5)", "-Infinity"},
        {"round(0.49999999999999994)", "0"},
        {"round(0 div 0)", "NaN"},
        {"round(1 div 0)", "Infinity"},
        {"floor('x')", "NaN"},
    };
    // number(//v) is 1 because it uses the first node alone, while sum(//v) reads every v and
    // becomes NaN through the 'x'.
    check(d, cases);

    // sum() adds in document order, whatever order the set was made in:
    // (1 + 1e16) - 1e16 is 0, (-1e16 + 1e16) + 1 is 1.
    xmlDocPtr e = doc("<r><a>1</a><b>10000000000000000</b><c>-10000000000000000</c><d/></r>");
    // Near 1e16 adjacent doubles are 2 apart, so adding 1 is lost and the result reveals the order
    // of summation. The last two rows get their sets from reverse axes, where adding in walking
    // order would give 1.
    const Case sums[] = {
        {"sum(//a | //b | //c)", "0"},
        {"sum(//c | //b | //a)", "0"},
        {"sum(//d/preceding::*)", "0"},
        {"sum(//d/preceding-sibling::*)", "0"},
    };
    check(e, sums);
}

// Numbers print with the fewest digits that identify the double, and never with an exponent, as
// the rows from 1e21 down to 2 to the power of -40 require.
TEST_F(XPathEval, NumberToString) {
    xmlDocPtr d = doc("<r/>");
    // 9007199254740993 is 2 to the power of 53 plus 1, which a double cannot hold; it reads as the
    // even neighbour ending in 992. Both zeros print as "0".
    const Case cases[] = {
        {"0.1 + 0.2", "0.30000000000000004"},
        {"1 div 3", "0.3333333333333333"},
        {"2 div 3", "0.6666666666666666"},
        {"1000000 * 1000000 * 1000000 * 1000", "1000000000000000000000"},
        {"0.000001", "0.000001"},
        {"0.0000001", "0.0000001"},
        {"123456789012345678901234567890", "123456789012345680000000000000"},
        {"-0.5", "-0.5"},
        {"-123.456", "-123.456"},
        {"100", "100"},
        {"1.0", "1"},
        {"00012.50", "12.5"},
        {".5", "0.5"},
        {"5.", "5"},
        {"9007199254740993", "9007199254740992"},
        {"1 div 1024 div 1024 div 1024 div 1024", "0.0000000000009094947017729282"},
        {"0 * -1", "0"},
        {"string(-0)", "\"0\""},
        {"string(1 div 0)", "\"Infinity\""},
        {"string(-1 div 0)", "\"-Infinity\""},
    };
    check(d, cases);
}

// Adds prefix bindings for the expressions. They belong to the XPath context and are independent
// of the prefixes a document declares.
class XPathNamespaces : public XPathEval {
protected:
    // p and q share one URI so that the table can show names matching by namespace rather than by
    // prefix. z is bound to a URI that the document does not use, which must give an empty set,
    // unlike the unbound u, which is an error.
    void setup(xmlXPathContextPtr c) override {
        xmlXPathRegisterNs(c, "d", "urn:d");
        xmlXPathRegisterNs(c, "p", "urn:p");
        xmlXPathRegisterNs(c, "q", "urn:p");
        xmlXPathRegisterNs(c, "z", "urn:unused");
    }
};

// An unprefixed name test means no namespace, even under a default namespace: "/r" is empty and
// "/d:r" finds the root.
TEST_F(XPathNamespaces, NamesAndTheNamespaceAxis) {
    // y undoes the default namespace with xmlns='', so it has two namespace nodes, p and xml. The
    // other three elements have three each, counting the implicit xml, which makes the 11 in the
    // table.
    xmlDocPtr d = doc("<r xmlns='urn:d' xmlns:p='urn:p'><p:x p:a='1' b='2'><y xmlns=''/></p:x><p:x2/></r>");
    // Namespace nodes belong to one element each, so the same binding seen from p:x and p:x2
    // counts separately, 3 + 3 = 6. They come after their element and before its attributes, hence
    // ns() is first and @b last in the mixed union.
    const Case cases[] = {
        {"/d:r", "{r}"},
        {"/r", "{}"},
        {"/d:r/q:x", "{p:x}"},
        {"/d:r/p:*", "{p:x p:x2}"},
        {"/*/z:*", "{}"},
        {"//z:x", "{}"},
        {"//p:x/@p:a", "{@p:a}"},
        {"//p:x/@*", "{@p:a @b}"},
        {"//p:x/@q:*", "{@p:a}"},
        {"//p:x/@b", "{@b}"},
        {"//y", "{y}"},
        {"//d:y", "{}"},
        {"namespace-uri(/*)", "\"urn:d\""},
        {"namespace-uri(//@p:a)", "\"urn:p\""},
        {"namespace-uri(//@b)", "\"\""},
        {"local-name(//p:x)", "\"x\""},
        {"name(//p:x)", "\"p:x\""},
        {"name(/*)", "\"r\""},
        {"name(//@p:a)", "\"p:a\""},
        {"//p:x/namespace::*", "{ns() ns(p) ns(xml)}"},
        {"//y/namespace::*", "{ns(p) ns(xml)}"},
        {"count(//namespace::*)", "11"},
        {"count(//namespace::p)", "4"},
        {"//namespace::p/parent::*", "{r p:x y p:x2}"},
        {"//y/namespace::p = 'urn:p'", "true"},
        {"string(//y/namespace::xml)", "\"http://www.w3.org/XML/1998/namespace\""},
        {"name(//p:x/namespace::p)", "\"p\""},
        {"local-name(//p:x/namespace::*[1])", "\"\""},
        {"namespace-uri(//p:x/namespace::p)", "\"\""},
        {"//p:x/namespace::p:p", "{}"},
        {"count(//p:x/namespace::* | //p:x/namespace::*)", "3"},
        {"count(//p:x/namespace::* | //p:x2/namespace::*)", "6"},
        {"//p:x/namespace::*[1]/following-sibling::node()", "{}"},
        {"//p:x/namespace::p/following::*", "{y p:x2}"},
        {"//p:x/namespace::p/preceding::*", "{}"},
        {"//p:x/namespace::p/ancestor::*", "{r p:x}"},
        {"(//p:x/@* | //p:x/namespace::*)[1]", "{ns()}"},
        {"(//p:x/@* | //p:x/namespace::*)[last()]", "{@b}"},
        {"//u:x", "error: XPath error at offset 2: undefined namespace prefix \"u\""},
        {"$u:v", "error: XPath error at offset 0: undefined namespace prefix \"u\""},
        {"//xml:x", "{}"},
    };
    check(d, cases);
}

// Uses the base fixture on purpose: the document declares p, yet the expression may not use it,
// because prefixes are not taken from the document.
TEST_F(XPathEval, WithoutBindingsAPrefixIsAnError) {
    xmlDocPtr d = doc("<p:r xmlns:p='urn:p'/>");
    EXPECT_EQ(eval(d, "/p:r"), "error: XPath error at offset 1: undefined namespace prefix \"p\"");
    // Comparing local-name() and namespace-uri() reaches the same element without any binding.
    EXPECT_EQ(eval(d, "/*[local-name() = 'r' and namespace-uri() = 'urn:p']"), "{p:r}");
}

// An attribute counts as an ID through its declaration or as xml:id, not through being called
// "id". f has an undeclared id, so id('f1') is empty.
TEST_F(XPathEval, Ids) {
    // The declared ID type makes the parser trim ' e2 ' to 'e2', which both the lookup and the
    // printed e#e2 depend on.
    xmlDocPtr d = doc(
        "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED><!ATTLIST p:e p:key ID #IMPLIED>]>"
        "<r xmlns:p='urn:p'><e id='e1'/><e id=' e2 '/><f id='f1'/><g xml:id='g1'/><p:e p:key='k1'/></r>");
    // The argument is a list split at white space, here including a tab, and repeated names yield
    // one element. The result is in document order, so 'e2 e1' gives e#e1 first. For a node-set,
    // the string-value of each node is looked up.
    const Case cases[] = {
        {"id('e1')", "{e#e1}"},
        {"id('e2 e1')", "{e#e1 e#e2}"},
        {"id('  e1\te1 ')", "{e#e1}"},
        {"id('f1')", "{}"},
        {"id('g1')", "{g}"},
        {"id('k1')", "{p:e}"},
        {"id(//e/@id)", "{e#e1 e#e2}"},
        {"id('nope')", "{}"},
        {"id('')", "{}"},
        {"id(1)", "{}"},
        {"id('e1')/following-sibling::*[1]", "{e#e2}"},
        {"count(id('e1 e2 g1 k1'))", "4"},
    };
    check(d, cases);
}

TEST_F(XPathEval, IdsOfAValidatedDocument) {
    // This is a parser default, so it has to be set before doc() parses and is put back to 0 right
    // after; otherwise later parses would validate too.
    xmlDoValidityCheckingDefaultValue = 1;
    // The document has no white space between its elements and follows the declared content model,
    // with every required key present and distinct, so that it is valid.
    xmlDocPtr d = doc("<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY><!ATTLIST e key ID #REQUIRED>]>"
                      "<r><e key='k1'/><e key='k2'/></r>");
    xmlDoValidityCheckingDefaultValue = 0;
    // The ID attribute is named key, which shows that the lookup follows the declared type. Both
    // elements are found although k2 is asked for first.
    EXPECT_EQ(eval(d, "id('k2 k1')/@key"), "{@key @key}");
    EXPECT_EQ(eval(d, "count(id('k2'))"), "1");
}

// The counts and texts expected here describe page.html, so the fixture file and this table have
// to be changed together.
TEST_F(XPathEval, HtmlDocuments) {
    xmlDocPtr d = htmlParseFile(FIXTURES_DIR "/xpath/page.html", nullptr);
    // ASSERT_NE leaves the test if the file cannot be read, so a null pointer reaches neither
    // docs_ nor eval().
    ASSERT_NE(d, nullptr);
    // The document comes from htmlParseFile() and not from doc(), so it is entered in the
    // fixture's list by hand.
    docs_.push_back(d);
    // HTML elements match plain lower-case names, so "//HTML" finds nothing. The svg element is in
    // a namespace, so "//svg" is empty and local-name() is needed. li#second is printed with its
    // id, yet id('second') is empty, since here that attribute is not an ID.
    const Case cases[] = {
        {"/html/head/title", "{title}"},
        {"string(//title)", "\"A page\""},
        {"//p[@class = 'note']/@class", "{@class}"},
        {"count(//li)", "3"},
        {"//li[2]", "{li#second}"},
        {"string(//li[last()])", "\"third & last\""},
        {"//a/@href", "{@href}"},
        {"//svg", "{}"},
        {"//*[local-name() = 'svg']", "{svg}"},
        {"count(//body//*)", "13"},
        {"//HTML", "{}"},
        {"//p[lang('de')]", "{p}"},
        {"id('second')", "{}"},
        {"normalize-space(//p[1])", "\"Some bold text.\""},
    };
    check(d, cases);
}

// Binds the namespaces of foreign content, so that such elements can be selected by prefixed names
// in a parsed HTML page.
class XPathHtmlForeign : public XPathEval {
protected:
    // The URIs must equal those the parser gives the elements; the prefixes are free choices of
    // this test.
    void setup(xmlXPathContextPtr c) override {
        xmlXPathRegisterNs(c, "svg", "http://www.w3.org/2000/svg");
        xmlXPathRegisterNs(c, "m", "http://www.w3.org/1998/Math/MathML");
        xmlXPathRegisterNs(c, "xlink", "http://www.w3.org/1999/xlink");
    }
};

TEST_F(XPathHtmlForeign, ForeignElementsThroughTheirNamespace) {
    xmlDocPtr d = htmlParseFile(FIXTURES_DIR "/xpath/page.html", nullptr);
    ASSERT_NE(d, nullptr);
    docs_.push_back(d);
    // The last row mixes both worlds: from the prefixed svg:svg the ancestor axis reaches an HTML
    // div through its plain name.
    const Case cases[] = {
        {"//svg:svg", "{svg}"},
        {"//svg:svg/svg:circle/@r", "{@r}"},
        {"//svg:a/@xlink:href", "{@xlink:href}"},
        {"//m:math/m:mi", "{mi}"},
        {"namespace-uri(//svg:circle)", "\"http://www.w3.org/2000/svg\""},
        {"//svg:svg/ancestor::div", "{div#box}"},
    };
    check(d, cases);
}

// Offsets count from 0, and an expression that ends too early reports its own length: "r[1" fails
// at 3. Messages are compared in full, so rewording one means changing its rows here.
TEST_F(XPathEval, SyntaxErrorsAndTheirOffsets) {
    xmlDocPtr d = doc("<r/>");
    // A wrong number of arguments points to the function name, offset 0 in "count()", while a
    // wrong argument type points to the argument, offset 4 in "sum('a')". Where a token is
    // unexpected, the message gives its kind and then its text, which is why symbols appear twice.
    const Case cases[] = {
        {"", "error: XPath error at offset 0: expected an expression, found the end of the expression"},
        {"1 +", "error: XPath error at offset 3: expected an expression, found the end of the expression"},
        {"//", "error: XPath error at offset 2: expected a node test, found the end of the expression"},
        {"/r/", "error: XPath error at offset 3: expected a node test, found the end of the expression"},
        {"r[1", "error: XPath error at offset 3: expected \"]\", found the end of the expression"},
        {"r]", "error: XPath error at offset 1: expected an operator or the end of the expression, found \"]\" \"]\""},
        {"(1", "error: XPath error at offset 2: expected \")\", found the end of the expression"},
        {"child::", "error: XPath error at offset 7: expected a node test, found the end of the expression"},
        {"bogus::a", "error: XPath error at offset 0: unknown axis \"bogus\""},
        {"foo:bar()", "error: XPath error at offset 0: unknown function foo:bar()"},
        {"nothing()", "error: XPath error at offset 0: unknown function nothing()"},
        {"$", "error: XPath error at offset 0: expected a variable name after \"$\""},
        {"1 ! 2", "error: XPath error at offset 2: \"!\" is not an operator (\"!=\" is)"},
        {"'abc", "error: XPath error at offset 0: unterminated string literal"},
        {"r r", "error: XPath error at offset 2: expected an operator"},
        {"count()", "error: XPath error at offset 0: count() takes 1 argument, not 0"},
        {"substring('a')", "error: XPath error at offset 0: substring() takes 2 to 3 arguments, not 1"},
        {"concat('a')", "error: XPath error at offset 0: concat() takes at least 2 arguments, not 1"},
        {"true(1)", "error: XPath error at offset 0: true() takes 0 arguments, not 1"},
        {"(1)[1]", "error: XPath error at offset 1: predicates apply to node-sets only"},
        {"1/r", "error: XPath error at offset 0: a location path can only follow a node-set"},
        {"r | 'a'", "error: XPath error at offset 4: the operands of \"|\" must be node-sets"},
        {"sum('a')", "error: XPath error at offset 4: argument 1 of sum() must be a node-set"},
        {"a:", "error: XPath error at offset 2: expected a local name after the prefix"},
        {"processing-instruction(1)", "error: XPath error at offset 23: expected \")\", found a number \"1\""},
        {"@", "error: XPath error at offset 1: expected a node test, found the end of the expression"},
        {"-", "error: XPath error at offset 1: expected an expression, found the end of the expression"},
        {"#", "error: XPath error at offset 0: unexpected character"},
        {"1 = = 2", "error: XPath error at offset 4: expected an expression, found \"=\" \"=\""},
        {"$x", "error: XPath error at offset 0: undefined variable $x"},
    };
    check(d, cases);
}

// Names such as and, or, div and mod are operators only where an operand has just ended; elsewhere
// they name elements. The same holds for "*", which can multiply or match any element.
TEST_F(XPathEval, LexicalDisambiguation) {
    xmlDocPtr d = doc("<r><and>1</and><or>2</or><div>6</div><mod>4</mod><x><a/></x></r>");
    const Case cases[] = {
        {"/r/and", "{and}"},
        {"/r/div div /r/or", "3"},
        {"/r/mod mod /r/or * /r/or", "0"},
        {"/r/*[1] and /r/or", "true"},
        {"count(/r/*)", "5"},
        {"2*/r/or", "4"},
        {"count(*/*)", "5"},
        {"/r/x/a/ancestor :: * [1]", "{x}"},
        {"count( / r / * )", "5"},
        {"/r/ child::or", "{or}"},
        {"node ()", "{r}"},
        {"/r/text", "{}"},
        {"/r/*[self::div or self::mod]", "{div mod}"},
        {"1.5.5", "error: XPath error at offset 3: expected an operator or the end of the expression, found a number \".5\""},
    };
    check(d, cases);
}

}  // namespace
