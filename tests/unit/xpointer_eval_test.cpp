// XPointer: tables of pointers over small documents with their exact
// results (shorthand, element(), xmlns(), xpointer() with points, ranges,
// string-range across markup and non-ASCII text, range-to, the location
// functions and node tests, document order), the syntax errors and the
// parts that fail, the public objects, the dump, and null arguments.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <xmllib/xpointer.h>

#include "xpath_support.h"

namespace {

using xpathtest::describe;
using xpathtest::dumped;

// The container arrives as void* because a location keeps it in its user field. What the index
// counts depends on the container: child nodes for an element or the document, characters for
// text, attributes, comments and the like. So b:0 lies before the first child of b, and t'quick':5
// lies after the fifth character.
std::string describePoint(void *container, int index) {
    std::string s = container ? describe(static_cast<xmlNodePtr>(container)) : "null";
    return s.append(":").append(std::to_string(index));
}

// A location set as {a b c}: nodes as xpathtest::describe writes them,
// points as node:index, ranges as "string-value"(start..end); a null
// result as "error: " and the first line reported.
std::string render(xmlXPathObjectPtr obj) {
    // Null and ordinary XPath results go to the XPath renderer. For null that call takes the first
    // reported line and clears the channel, so nothing is left for reports() afterwards.
    if (!obj || obj->type != XPATH_LOCATIONSET) return xpathtest::render(obj);
    // The set still belongs to obj. Nothing reached through it is freed here.
    auto *set = static_cast<xmlLocationSetPtr>(obj->user);
    std::string s = "{";
    // An empty set has locNr 0 and a null locTab. The loop then never touches the table and the
    // result is {}.
    for (int i = 0; i < set->locNr; ++i) {
        xmlXPathObjectPtr loc = set->locTab[i];
        if (i) s += " ";
        switch (loc->type) {
        // A node location is a node-set of exactly one node, so its first entry is the whole
        // location.
        case XPATH_NODESET: s += describe(loc->nodesetval->nodeTab[0]); break;
        case XPATH_POINT: s += describePoint(loc->user, loc->index); break;
        case XPATH_RANGE: {
            // The cast returns an allocated string that the caller must free. One left behind
            // would fail the block count in TearDown. The string-value is what tells apart ranges
            // whose end points look alike.
            xmlChar *text = xmlXPathCastToString(loc);
            s.append("\"").append(text).append("\"(");
            xmlFree(text);
            // The pair user and index is the start of the range, user2 and index2 its end.
            s.append(describePoint(loc->user, loc->index)).append("..").append(describePoint(loc->user2, loc->index2));
            s += ")";
            break;
        }
        // An unexpected kind of location shows up as "?", so it makes the comparison fail instead
        // of vanishing from the string.
        default: s += "?"; break;
        }
    }
    return s + "}";
}

// Fixture of the pointer tests. The inherited SetUp and TearDown capture the error channel, free
// the documents and check that no block is left, so a test must free each result and context it
// makes itself. The eval here hides the inherited one: it makes an XPointer context, takes the
// here and origin nodes instead of a context expression, and doesn't call the setup() hook.
class XPointer : public xpathtest::XPathTest {
protected:
    // Evaluates `pointer` in a new XPointer context of `d` and renders the
    // result, then what was reported (each report's first line, after
    // " / "), so that a part that failed shows.
    std::string eval(xmlDocPtr d, const char *pointer, xmlNodePtr here = nullptr, xmlNodePtr origin = nullptr) {
        // A new context for each pointer keeps bindings and nodes of one case out of the next.
        xmlXPathContextPtr ctxt = xmlXPtrNewContext(d, here, origin);
        xmlXPathObjectPtr r = xmlXPtrEval(pointer, ctxt);
        // The string must be complete before the result is freed, since it is built from the nodes
        // and points that the result holds.
        std::string out = render(r);
        // With a null result the report is already part of out. With a result, even an empty one,
        // what the failed parts reported is appended, so a bare {} also states that nothing was
        // reported.
        if (r) out += reports();
        xmlXPathFreeObject(r);
        xmlXPathFreeContext(ctxt);
        return out;
    }
    // Takes the captured reports and empties the channel, so the next evaluation starts clean.
    // Counting in threes holds only while each report has its pointer echoed on a single line.
    static std::string reports() {
        // This is a copy, so clearing the channel below leaves e intact.
        std::string e = xpathtest::captured(), out;
        xpathtest::captured().clear();
        // Each report is three lines: the message, the pointer, the caret.
        std::size_t at = 0;
        for (int line = 0; at < e.size(); ++line) {
            std::size_t nl = e.find('\n', at);
            // A last line without a newline ends at the end of the text. Position at then becomes
            // size + 1, which stops the loop.
            if (nl == std::string::npos) nl = e.size();
            if (line % 3 == 0) out.append(" / ").append(e.substr(at, nl - at));
            at = nl + 1;
        }
        return out;
    }
    // Runs each row through eval without here or origin nodes; pointers that need those call eval
    // directly. A row that differs doesn't stop the others, and the pointer is printed with the
    // mismatch, since the rows share one line of code.
    void table(xmlDocPtr d, std::initializer_list<xpathtest::Case> cases) {
        for (const auto &c : cases) EXPECT_EQ(eval(d, c.expr), c.expected) << c.expr;
    }
};

// IDs declared in the DTD (on s, whatever the element's other names) and
// given by xml:id; an attribute named id that is neither is no ID.
const char *kIds =
    "<!DOCTYPE r [<!ATTLIST s id ID #IMPLIED>]>"
    "<r><s id='k1'>one</s><t xml:id='x1'><s id=' k2 '>two</s></t><u id='plain'/><!--c--><s id='k1'>dup</s></r>";

// Shows how IDs and child sequences pick an element. The "#" in an expected string comes from an
// attribute named id without a namespace, not from being an ID: t has an xml:id and renders as
// plain t, while u#plain has an id attribute that no pointer finds. Both elements with id k1
// render alike, so {s#k1} shows that a repeated ID gives one location, not two.
TEST_F(XPointer, ShorthandAndElementScheme) {
    xmlDocPtr d = doc(kIds);
    // A child sequence is walked from the document down: /1/2/1 is r, then its second element t,
    // then the s inside it. The comment in r isn't counted, so /1/3 is u and /1/4 the last s. A
    // step past the last child gives an empty set, and so does the 20-digit number, which is too
    // large for 64 bits and must not wrap round to a valid child.
    table(d, {
                 // Shorthand pointers: an NCName, resolved by ID.
                 {"k1", "{s#k1}"},
                 {"k2", "{s#k2}"},  // an ID's value is normalized
                 {"x1", "{t}"},
                 {"plain", "{}"},
                 {"K1", "{}"},
                 // element(): an ID, a child sequence, or both; children
                 // count elements only.
                 {"element(k1)", "{s#k1}"},
                 {"element(x1/1)", "{s#k2}"},
                 {"element(/1)", "{r}"},
                 {"element(/1/2/1)", "{s#k2}"},
                 {"element(/1/3)", "{u#plain}"},
                 {"element(/1/4)", "{s#k1}"},
                 {"element(/1/5)", "{}"},
                 {"element(/2)", "{}"},
                 {"element(/1/99999999999999999999)", "{}"},
                 {"element(k1/1)", "{}"},
                 {"element(nothing/1)", "{}"},
             });
}

// Parts are tried from left to right, and the first with a non-empty result ends the search. An
// empty result or an unknown scheme passes control on without a report, which is why these rows
// expect no " / " text.
TEST_F(XPointer, SeveralPartsAndUnknownSchemes) {
    xmlDocPtr d = doc(kIds);
    // The end of a skipped part is found by counting parentheses. In foo(a(b)c ^) ^( ^^) the inner
    // pair (b) balances, ^) and ^( don't count, and ^^ is one plain circumflex, so the last
    // parenthesis closes foo and element(k1) is read next.
    table(d, {
                 // The first part that identifies something wins.
                 {"element(nothing)element(/1/1)", "{s#k1}"},
                 {"element(/1/1)element(/1/2)", "{s#k1}"},
                 {"xpointer(//nothing)xpointer(//u)", "{u#plain}"},
                 {"xpointer(//u) xpointer(//t)", "{u#plain}"},
                 {"element(nothing) \t\r\n element(x1)", "{t}"},
                 // Unknown schemes, prefixed ones included, are skipped.
                 {"foo(bar)element(/1)", "{r}"},
                 {"p:xpointer(/)element(/1/3)", "{u#plain}"},
                 {"foo(a(b)c ^) ^( ^^)element(k1)", "{s#k1}"},
                 {"foo(x)", "{}"},
                 // Nothing identified: an empty result, no report.
                 {"element(nothing)xpointer(//nothing)", "{}"},
             });
}

// Escapes are undone before the expression is evaluated, and the resulting indexes refer to the
// document's text. In "f(x) = x^2" the opening parenthesis is character 1, so "(x)" spans 1 to 4,
// and "x^2" starts at 7 and ends at 10.
TEST_F(XPointer, CircumflexEscaping) {
    xmlDocPtr d = doc("<r><e>f(x) = x^2</e><e>a)b</e><e>(</e></r>");
    table(d, {
                 {"xpointer(string-range(//e, \"^(x^)\"))", "{\"(x)\"(t'f(x) = x^2':1..t'f(x) = x^2':4)}"},
                 // Balanced parentheses need no escape.
                 {"xpointer(string-range(//e, \"(x)\"))", "{\"(x)\"(t'f(x) = x^2':1..t'f(x) = x^2':4)}"},
                 {"xpointer(string-range(//e, \"x^^2\"))", "{\"x^2\"(t'f(x) = x^2':7..t'f(x) = x^2':10)}"},
                 {"xpointer(//e[. = 'a^)b'])", "{e}"},
                 {"xpointer(//e[. = '^('])", "{e}"},
                 {"xpointer(//e[contains(., '^^')])", "{e}"},
             });
}

TEST_F(XPointer, XmlnsScheme) {
    xmlDocPtr d = doc("<r xmlns:a='urn:a' xml:lang='en'><a:x>1</a:x><x>2</x><y xmlns='urn:a'>3</y></r>");
    // Names match by namespace name and not by prefix: y takes urn:a from a default declaration
    // and matches b:*, yet renders without a prefix. Offsets in the reports count from the start
    // of the whole pointer. In xmlns(b=)xpointer(//b:x) the first part takes 9 characters,
    // "xpointer(" 9 more and "//" 2, so the prefix stands at 20. In the last row b is bound to
    // urn:(a), which matches nothing, and element(/1/2) decides.
    table(d, {
                 {"xmlns(b=urn:a)xpointer(//b:x)", "{a:x}"},
                 {"xmlns(b = urn:a)xpointer(//b:*)", "{a:x y}"},
                 // A later binding of the prefix replaces the earlier.
                 {"xmlns(b=urn:a)xmlns(b=urn:none)xpointer(//b:x)", "{}"},
                 // Bindings serve the parts after them only.
                 {"xpointer(//b:x)xmlns(b=urn:a)xpointer(//b:x)",
                  "{a:x} / XPointer error at offset 11: undefined namespace prefix \"b\""},
                 // Bindings that have no effect.
                 {"xmlns(xml=urn:z)xpointer(/r/@xml:lang)", "{@xml:lang}"},
                 {"xmlns(b=)xpointer(//b:x)", "{} / XPointer error at offset 20: undefined namespace prefix \"b\""},
                 {"xmlns(b=http://www.w3.org/XML/1998/namespace)xpointer(/r/@b:lang)",
                  "{} / XPointer error at offset 58: undefined namespace prefix \"b\""},
                 // Escaped parentheses in the namespace name.
                 {"xmlns(b=urn:^(a^))xpointer(//b:x)element(/1/2)", "{x}"},
             });
    // The context's own bindings come back after the pointer.
    xmlXPathContextPtr ctxt = xmlXPtrNewContext(d, nullptr, nullptr);
    // These checks need one context that lasts over several pointers, so they can't go through
    // table(), which makes a new context for each row.
    ASSERT_EQ(xmlXPathRegisterNs(ctxt, "b", "urn:a"), 0);
    // While this pointer runs, b means urn:none and hides the registered binding, so a:x can only
    // come from the c:x half of the union.
    xmlXPathObjectPtr r = xmlXPtrEval("xmlns(b=urn:none)xmlns(c=urn:a)xpointer(//b:x | //c:x)", ctxt);
    EXPECT_EQ(render(r), "{a:x}");
    xmlXPathFreeObject(r);
    // Finding a:x through b proves that the registered urn:a is back in force after being hidden.
    r = xmlXPtrEval("xpointer(//b:x)", ctxt);
    EXPECT_EQ(render(r), "{a:x}");
    xmlXPathFreeObject(r);
    // Prefix c existed only inside the first pointer, so here it must be undefined again.
    r = xmlXPtrEval("xpointer(//c:x)", ctxt);
    // With a non-null result render() leaves the error channel alone, so it doesn't matter which
    // of the two calls runs first.
    EXPECT_EQ(render(r) + reports(), "{} / XPointer error at offset 11: undefined namespace prefix \"c\"");
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctxt);
}

// Text across markup, non-ASCII characters (counted as characters), a
// CDATA section that continues a text node.
const char *kText =
    "<doc><p>The <b>quick</b> brown fox</p><p>na\xc3\xaf<i>ve</i> caf\xc3\xa9</p><q>x<![CDATA[<y>]]>z</q></doc>";

// Checks where matches begin and end, and how the position and length arguments move them. Indexes
// count characters, not bytes: "na\xc3\xaf" is four bytes but three characters, so a match that
// starts at its last character starts at index 2.
TEST_F(XPointer, StringRange) {
    xmlDocPtr d = doc(kText);
    // Position 1 is the first character of the match, so 0 is the character before it. For
    // 'quick', 0, 7 the range starts at the space in 'The ' (index 3), and seven characters later
    // it ends behind the space that opens ' brown fox' (index 1). Both numbers are rounded: 1.6
    // and 1.5 both become 2, which selects "ui". A position that is not a number gives no range.
    // This document has no attributes, so the //@k row is empty; the cases inside attributes use
    // the second document.
    table(d, {
                 {"xpointer(string-range(//p, 'quick'))", "{\"quick\"(t'quick':0..t'quick':5)}"},
                 // Across markup: the points are in the texts that hold the
                 // first and the last character.
                 {"xpointer(string-range(//p[1], 'The quick'))", "{\"The quick\"(t'The ':0..t'quick':5)}"},
                 {"xpointer(string-range(/, 'k b'))", "{\"k b\"(t'quick':4..t' brown fox':2)}"},
                 {"xpointer(string-range(//p[2], '\xc3\xafve c'))",
                  "{\"\xc3\xafve c\"(t'na\xc3\xaf':2..t' caf\xc3\xa9':2)}"},
                 {"xpointer(string-range(//p[2], '\xc3\xa9'))", "{\"\xc3\xa9\"(t' caf\xc3\xa9':4..t' caf\xc3\xa9':5)}"},
                 // A text node of text and CDATA records counts as one.
                 {"xpointer(string-range(//q, 'x<y>z'))", "{\"x<y>z\"(t'x<y>z':0..t'x<y>z':5)}"},
                 // Every non-overlapping match, in document order.
                 {"xpointer(string-range(//p, 'o'))",
                  "{\"o\"(t' brown fox':3..t' brown fox':4) \"o\"(t' brown fox':8..t' brown fox':9)}"},
                 {"xpointer(string-range(/, 'aa'))", "{}"},
                 {"xpointer(string-range(//p[1], 'o')[2])", "{\"o\"(t' brown fox':8..t' brown fox':9)}"},
                 // The third argument: the first character's place in the
                 // match; the fourth: the number of characters.
                 {"xpointer(string-range(//p[1], 'quick', 2, 3))", "{\"uic\"(t'quick':1..t'quick':4)}"},
                 {"xpointer(string-range(//p[1], 'quick', 3))", "{\"ick\"(t'quick':2..t'quick':5)}"},
                 {"xpointer(string-range(//b, 'quick', 1, 0))", "{\"\"(t'quick':0..t'quick':0)}"},
                 {"xpointer(string-range(//b, 'quick', 6, 0))", "{\"\"(t'quick':5..t'quick':5)}"},
                 {"xpointer(string-range(//b, 'quick', 7, 0))", "{\"\"(t' brown fox':1..t' brown fox':1)}"},
                 {"xpointer(string-range(//b, 'quick', 1.6, 1.5))", "{\"ui\"(t'quick':1..t'quick':3)}"},
                 // Beyond the location's text, into the document's around it.
                 {"xpointer(string-range(//b, 'quick', 0, 7))", "{\" quick \"(t'The ':3..t' brown fox':1)}"},
                 {"xpointer(string-range(//p[1], 'fox', 1, 6))", "{\"foxna\xc3\xaf\"(t' brown fox':7..t'na\xc3\xaf':3)}"},
                 // Beyond the document's text, or a negative length: none.
                 {"xpointer(string-range(//p[1], 'The', 0))", "{}"},
                 {"xpointer(string-range(//q, 'z', 1, 2))", "{}"},
                 {"xpointer(string-range(//b, 'quick', 1, -1))", "{}"},
                 {"xpointer(string-range(//b, 'quick', number('x')))", "{}"},
                 // The empty string matches before each character and after
                 // the last.
                 {"xpointer(string-range(//i, ''))",
                  "{\"\"(t've':0..t've':0) \"\"(t've':1..t've':1) \"\"(t've':2..t've':2)}"},
                 // Inside an attribute, comment or processing instruction:
                 // the node's own characters, and no further.
                 {"xpointer(string-range(//@k, 'b\xc3\xa9'))", "{}"},
                 // Locations that are ranges: their string-value.
                 {"xpointer(string-range(string-range(//p[1], 'quick brown'), 'k b'))",
                  "{\"k b\"(t'quick':4..t' brown fox':2)}"},
                 // A location given twice gives its ranges once.
                 {"xpointer(string-range(//p[1] | //b | //b/text(), 'ui'))", "{\"ui\"(t'quick':1..t'quick':3)}"},
             });
    // Holds the kinds of node whose characters are not part of the document's text. In "a
    // b\xc3\xa9 c" the match covers characters 2 to 4. The final c can't be extended to two
    // characters, because a range here may not leave its node, so that row is empty.
    xmlDocPtr e = doc("<r k='a b\xc3\xa9 c'><!--one two--><?pi x y?></r>");
    table(e, {
                 {"xpointer(string-range(//@k, 'b\xc3\xa9'))", "{\"b\xc3\xa9\"(@k:2..@k:4)}"},
                 {"xpointer(string-range(//@k, 'c', 1, 2))", "{}"},
                 {"xpointer(string-range(//comment(), 'two'))", "{\"two\"(c'one two':4..c'one two':7)}"},
                 {"xpointer(string-range(//processing-instruction(), 'y'))", "{\"y\"(pi(pi):2..pi(pi):3)}"},
             });
}

// Covers the functions that turn locations into ranges and points. A covering range lies in the
// parent and counts children: b is the second child of p, hence p:1..p:2. The range inside lies in
// the node itself: p has the three children text, b and text, hence p:0..p:3, and for a text node
// the indexes are characters, hence 0 to 5.
TEST_F(XPointer, RangeFunctionsAndPoints) {
    xmlDocPtr d = doc(kText);
    // The document node has one child, so its covering range and its end point use index 1. For a
    // point, the start, the end and the range inside all come back to that same point. A row whose
    // expression gives a boolean is refused at offset 9, the first character after "xpointer(".
    table(d, {
                 // range(): covering ranges.
                 {"xpointer(range(//b))", "{\"quick\"(p:1..p:2)}"},
                 {"xpointer(range(//b/text()))", "{\"quick\"(b:0..b:1)}"},
                 {"xpointer(range(/))", "{\"The quick brown foxna\xc3\xafve caf\xc3\xa9x<y>z\"(/:0../:1)}"},
                 {"xpointer(range(string-range(//b, 'u')))", "{\"u\"(t'quick':1..t'quick':2)}"},
                 {"xpointer(range(start-point(//b)))", "{\"\"(b:0..b:0)}"},
                 // range-inside(): the contents.
                 {"xpointer(range-inside(//p[1]))", "{\"The quick brown fox\"(p:0..p:3)}"},
                 {"xpointer(range-inside(//b/text()))", "{\"quick\"(t'quick':0..t'quick':5)}"},
                 {"xpointer(range-inside(end-point(//b)))", "{\"\"(b:1..b:1)}"},
                 // start-point() and end-point().
                 {"xpointer(start-point(//p))", "{p:0 p:0}"},
                 {"xpointer(end-point(//p))", "{p:3 p:3}"},
                 {"xpointer(end-point(//i/text()))", "{t've':2}"},
                 {"xpointer(start-point(string-range(//b, 'ui')))", "{t'quick':1}"},
                 {"xpointer(end-point(string-range(//p[2], 'na\xc3\xafve')))", "{t've':2}"},
                 {"xpointer(start-point(range(//i)))", "{p:1}"},
                 {"xpointer(end-point(start-point(//q)))", "{q:0}"},
                 {"xpointer(end-point(/))", "{/:1}"},
                 // Points and ranges are made once: a union holds each once.
                 {"xpointer(start-point(//b) | start-point(//p[1]/b) | start-point(//b/text())/..)", "{b:0 t'quick'}"},
                 {"xpointer(count(start-point(//b) | start-point(//b)) = 1)",
                  "{} / XPointer error at offset 9: xpointer() must select locations, and the expression gives a boolean"},
             });
}

// A range made by range-to() runs from the start point of the context location to the end point of
// the argument's location. From b to i that is b:0..i:1, so the text of both elements is included.
TEST_F(XPointer, RangeTo) {
    xmlDocPtr d = doc(kText);
    // A predicate after range-to() counts within each context location, so [1] keeps one range for
    // each p and not one overall. The end q:1 shows that the run of text and CDATA in q counts as
    // a single child. From i:0 to b:1 would run backwards, so that range is dropped without a
    // report.
    table(d, {
                 {"xpointer(//b/range-to(//i))", "{\"quick brown foxna\xc3\xafve\"(b:0..i:1)}"},
                 {"xpointer(//b/range-to(following::text()[1]))", "{\"quick brown fox\"(b:0..t' brown fox':10)}"},
                 // From each context location, to each location the argument
                 // selects there.
                 {"xpointer(//p/range-to(b | i))", "{\"The quick\"(p:0..b:1) \"na\xc3\xafve\"(p:0..i:1)}"},
                 {"xpointer(//p/range-to(following-sibling::*[1]))",
                  "{\"The quick brown foxna\xc3\xafve caf\xc3\xa9\"(p:0..p:3) \"na\xc3\xafve caf\xc3\xa9x<y>z\"(p:0..q:1)}"},
                 // A range that would end before it starts is none.
                 {"xpointer(//i/range-to(//b))", "{}"},
                 // As the first step, from the root node; with predicates.
                 {"xpointer(range-to(//b))", "{\"The quick\"(/:0..b:1)}"},
                 {"xpointer(//p/range-to(*)[1])", "{\"The quick\"(p:0..b:1) \"na\xc3\xafve\"(p:0..i:1)}"},
                 {"xpointer(//p/range-to(*)[contains(., 'ca')])", "{}"},
                 {"xpointer(string-range(//p, 'ui')/range-to(string-range(//p, 'ow')))",
                  "{\"uick brow\"(t'quick':1..t' brown fox':5)}"},
                 // Steps after range-to take the axes of the range's start.
                 {"xpointer(//b/range-to(//i)/ancestor::*)", "{doc p b}"},
                 {"xpointer(start-point(//b/range-to(//i)/self::range()))", "{b:0}"},
                 {"xpointer(range-to(/))", "{\"The quick brown foxna\xc3\xafve caf\xc3\xa9x<y>z\"(/:0../:1)}"},
                 {"xpointer(boolean(//b/range-to(//i)))",
                  "{} / XPointer error at offset 9: xpointer() must select locations, and the expression gives a boolean"},
             });
    xmlDocPtr ids = doc(kIds);
    // Attributes have no start or end point, so the part fails. The offset tells which side was at
    // fault: 27 is the argument //@id, while 15 is the range-to() call itself, whose context
    // location was the attribute.
    table(ids, {
                   {"xpointer(id('k1')/range-to(id('x1')))", "{\"onetwo\"(s#k1:0..t:1)}"},
                   {"xpointer(id('k1')/range-to(//@id))",
                    "{} / XPointer error at offset 27: range-to() ends at an attribute or namespace node, which has no end point"},
                   {"xpointer(//@id/range-to(.))",
                    "{} / XPointer error at offset 15: range-to() starts at an attribute or namespace node, which has no start point"},
               });
}

// Covers steps and predicates on points and ranges, and the order in which mixed locations come
// out. The order matters for results as well as for display, since a numeric predicate on a
// parenthesized set picks by it.
TEST_F(XPointer, AxesNodeTestsAndOrder) {
    xmlDocPtr d = doc(kText);
    // For the row that ends in [3], the sorted set is b:1, "o" (3..4), "ow" (3..5), "o" (8..9).
    // The two ranges that start at 3 are ordered by their ends, so the third location is "ow". In
    // the row before it, p:0 precedes the range p:0..p:3, which starts at the same place, and p:1
    // in turn follows that range, because starts are compared first.
    table(d, {
                 // The axes of a point: self, its container and the
                 // container's ancestors; the others are empty.
                 {"xpointer(start-point(//b)/self::point())", "{b:0}"},
                 {"xpointer(start-point(//b)/parent::node())", "{b}"},
                 {"xpointer(start-point(//b/text())/..)", "{t'quick'}"},
                 {"xpointer(start-point(//b)/ancestor::*)", "{doc p b}"},
                 {"xpointer(start-point(//b)/ancestor-or-self::node())", "{/ doc p b b:0}"},
                 {"xpointer(start-point(//b)/descendant-or-self::point())", "{b:0}"},
                 {"xpointer(start-point(//b)/following::node())", "{}"},
                 {"xpointer(start-point(//b)/preceding::node())", "{}"},
                 {"xpointer(start-point(//b)/child::node())", "{}"},
                 {"xpointer(start-point(//b)/following-sibling::node())", "{}"},
                 {"xpointer(start-point(//b)/@*)", "{}"},
                 // point() and range() match points and ranges only; node()
                 // matches every location.
                 {"xpointer((//b | start-point(//b) | range(//b))/self::point())", "{b:0}"},
                 {"xpointer((//b | start-point(//b) | range(//b))/self::range())", "{\"quick\"(p:1..p:2)}"},
                 {"xpointer((//b | start-point(//b))/self::node())", "{b b:0}"},
                 {"xpointer((//b | start-point(//b))/self::*)", "{b}"},
                 {"xpointer(//b/point())", "{}"},
                 {"xpointer(//range())", "{}"},
                 {"xpointer(range())", "{}"},
                 // Document order: a range at its start (the point before its
                 // node, so before the node), a node before the points in
                 // it, a point before the ranges that start at it, ranges by
                 // their ends.
                 {"xpointer(start-point(//b) | //b | range(//b))", "{\"quick\"(p:1..p:2) b b:0}"},
                 {"xpointer(end-point(//p[1]) | //p[2] | start-point(//p[1]/text()[2]) | //b/text())",
                  "{t'quick' t' brown fox':0 p:3 p}"},
                 {"xpointer(range(//b) | start-point(range(//b)) | range-inside(//p[1]) | start-point(//p[1]))",
                  "{p:0 \"The quick brown fox\"(p:0..p:3) p:1 \"quick\"(p:1..p:2)}"},
                 {"xpointer((string-range(//p, 'o') | string-range(//p[1], 'ow') | end-point(//b))[3])",
                  "{\"ow\"(t' brown fox':3..t' brown fox':5)}"},
                 // Predicates see points and ranges as context locations,
                 // with their string-values.
                 {"xpointer(string-range(//p, 'o')[position() = last()])", "{\"o\"(t' brown fox':8..t' brown fox':9)}"},
                 {"xpointer(string-range(//p, 'ow', 1, 3)[. = 'own'])", "{\"own\"(t' brown fox':3..t' brown fox':6)}"},
                 {"xpointer(range(//b)[string-length() = 5][string() = 'quick'])", "{\"quick\"(p:1..p:2)}"},
                 {"xpointer(//p[string-range(., 'caf')])", "{p}"},
                 {"xpointer(//p[count(string-range(., 'o')) = 2])", "{p}"},
                 {"xpointer(string-range(/, 'quick') = 'quick')",
                  "{} / XPointer error at offset 9: xpointer() must select locations, and the expression gives a boolean"},
             });
}

// Binds a mixed set of locations to a variable and reads it back through later pointers, with
// steps, predicates and unions applied to it.
TEST_F(XPointer, VariablesHoldingLocationSets) {
    xmlDocPtr d = doc(kText);
    xmlXPathContextPtr ctxt = xmlXPtrNewContext(d, nullptr, nullptr);
    // A result bound to a variable serves the next pointers, in XPointer
    // only.
    xmlXPathObjectPtr found =
        xmlXPtrEval("xpointer(string-range(//p, 'o') | //b | start-point(//i) | /doc/namespace::xml)", ctxt);
    ASSERT_NE(found, nullptr);
    // From here on the context owns the set. The test never frees found itself, and freeing the
    // context has to release it, or the block count in TearDown would not be zero.
    ASSERT_EQ(xmlXPathRegisterVariable(ctxt, "found", found), 0);
    const xpathtest::Case cases[] = {
        {"xpointer($found)",
         "{ns(xml) b \"o\"(t' brown fox':3..t' brown fox':4) \"o\"(t' brown fox':8..t' brown fox':9) i:0}"},
        {"xpointer($found[3])", "{\"o\"(t' brown fox':3..t' brown fox':4)}"},
        {"xpointer($found/self::point() | ($found/self::range())[2])", "{\"o\"(t' brown fox':8..t' brown fox':9) i:0}"},
        {"xpointer(range($found[2]))", "{\"quick\"(p:1..p:2)}"},
        {"xpointer($found | start-point(//i))", "{ns(xml) b \"o\"(t' brown fox':3..t' brown fox':4) \"o\"(t' brown fox':8..t' brown fox':9) i:0}"},
    };
    // The context must be the one that holds the variable, so the rows run here and not through
    // table(). Each round frees only its own result, and the variable has to survive that. The
    // second location in $found is b, which is why range($found[2]) gives p:1..p:2.
    for (const auto &c : cases) {
        xmlXPathObjectPtr r = xmlXPtrEval(c.expr, ctxt);
        EXPECT_EQ(render(r) + reports(), c.expected) << c.expr;
        xmlXPathFreeObject(r);
    }
    // Plain XPath has no location sets, so the same context must refuse the variable there with a
    // null result, not convert it.
    EXPECT_EQ(xmlXPathEval("$found", ctxt), nullptr);
    // reports() emptied the channel in each round above, so the full text, with pointer line and
    // caret, is this one report.
    EXPECT_EQ(errors(),
              "XPath error at offset 0: the variable holds a location set, which only XPointer can use\n  $found\n  ^\n");
    xmlXPathFreeContext(ctxt);
}

TEST_F(XPointer, HereAndOrigin) {
    // The document has no white space between its tags, and the lines below depend on that: the
    // first child of r is link and its next sibling is a. Added white space would put text nodes
    // in those places.
    xmlDocPtr d = doc("<r><link>xpointer(here())</link><a href='#x'/></r>");
    xmlNodePtr link = xmlDocGetRootElement(d)->children;
    xmlNodePtr text = link->children;
    xmlNodePtr a = link->next;
    // In a text node: the element around it; elsewhere the node itself.
    EXPECT_EQ(eval(d, "xpointer(here())", text, a), "{link}");
    // Attributes are passed as nodes by a cast. Here here() is the href attribute itself, so its
    // parent step leads to a.
    EXPECT_EQ(eval(d, "xpointer(here()/..)", reinterpret_cast<xmlNodePtr>(a->properties), a), "{a}");
    EXPECT_EQ(eval(d, "xpointer(origin()/@href)", text, a), "{@href}");
    // The end is a:0 because a has no children, so its end point is the same as its start point.
    EXPECT_EQ(eval(d, "xpointer(here()/range-to(origin()))", text, a), "{\"xpointer(here())\"(link:0..a:0)}");
    // Without them, the part fails.
    EXPECT_EQ(eval(d, "xpointer(here())element(/1)"),
              "{r} / XPointer error at offset 9: here() needs the node that holds the pointer, and the context has none");
    // Only here is given, so the report is about origin() alone.
    EXPECT_EQ(eval(d, "xpointer(origin())", text),
              "{} / XPointer error at offset 9: origin() needs the node where the traversal began, and the context has none");
}

// A part that fails during evaluation is reported and yields nothing, but the parts after it still
// run. This differs from a syntax error, which makes the whole pointer give null.
TEST_F(XPointer, PartsThatFail) {
    xmlDocPtr d = doc("<r a='1'><s/></r>");
    // In xpointer(1)xpointer(2)xpointer(/r) the first part is 11 characters long and the second
    // expression starts 9 further on, hence offset 20. Both failures are reported although the
    // third part succeeds. The end index 36 of the last row is the length of the namespace name,
    // whose characters the range counts.
    table(d, {
                 {"xpointer(start-point(//@a))element(/1/1)",
                  "{s} / XPointer error at offset 9: start-point() is not defined for attribute and namespace nodes"},
                 {"xpointer(end-point(/r/namespace::xml))",
                  "{} / XPointer error at offset 9: end-point() is not defined for attribute and namespace nodes"},
                 {"xpointer('s')", "{} / XPointer error at offset 9: xpointer() must select locations, and the expression gives a string"},
                 {"xpointer(1)xpointer(2)xpointer(/r)",
                  "{r} / XPointer error at offset 9: xpointer() must select locations, and the expression gives a number"
                  " / XPointer error at offset 20: xpointer() must select locations, and the expression gives a number"},
                 {"xpointer($v)", "{} / XPointer error at offset 9: undefined variable $v"},
                 {"xpointer(//s/x:y)", "{} / XPointer error at offset 13: undefined namespace prefix \"x\""},
                 // Attributes and namespace nodes are locations too.
                 {"xpointer(/r/@a | /r/namespace::xml)", "{ns(xml) @a}"},
                 {"xpointer(range(/r/namespace::xml))",
                  "{\"http://www.w3.org/XML/1998/namespace\"(ns(xml):0..ns(xml):36)}"},
             });
}

// Each malformed pointer must give null and exactly one report. The rows compare the whole report,
// so they also fix the caret: it stands under the offending character, two columns further right
// than the offset because of the indent.
TEST_F(XPointer, SyntaxErrors) {
    xmlDocPtr d = doc("<r><p>x</p></r>");
    xmlXPathContextPtr ctxt = xmlXPtrNewContext(d, nullptr, nullptr);
    // In element(/1)xpointer(//p[) the first part would identify r, yet the result is null, as the
    // later part is malformed. Offsets refer to the pointer as written, escapes included: in
    // xpointer(^(1 + ^)) offset 15 is the circumflex in front of the closing parenthesis.
    const xpathtest::Case cases[] = {
        {"", "XPointer error at offset 0: expected a shorthand pointer or a pointer part, found the end of the pointer\n  \n  ^\n"},
        {"1a", "XPointer error at offset 0: expected a shorthand pointer (an NCName) or a pointer part, found \"1\"\n  1a\n  ^\n"},
        {"a b", "XPointer error at offset 1: expected \"(\" after the scheme name (a shorthand pointer is an NCName alone), found \" \"\n  a b\n   ^\n"},
        {" element(/1)", "XPointer error at offset 0: expected a shorthand pointer (an NCName) or a pointer part, found \" \"\n   element(/1)\n  ^\n"},
        {"xpointer(", "XPointer error at offset 9: expected \")\" to close the pointer part xpointer(, found the end of the pointer\n  xpointer(\n           ^\n"},
        {"foo(a(b)", "XPointer error at offset 8: expected \")\" to close the pointer part foo(, found the end of the pointer\n  foo(a(b)\n          ^\n"},
        {"xpointer(/))", "XPointer error at offset 11: expected a pointer part (a scheme name and \"(\"), found \")\"\n  xpointer(/))\n             ^\n"},
        {"xpointer(/) ", "XPointer error at offset 12: expected a pointer part after the white space, found the end of the pointer\n  xpointer(/) \n              ^\n"},
        {"p:(x)", "XPointer error at offset 2: expected the local part of the scheme name, found \"(\"\n  p:(x)\n    ^\n"},
        {"xpointer(a^b)", "XPointer error at offset 10: \"^\" escapes only \"(\", \")\" and \"^\" (write \"^^\" for \"^\")\n  xpointer(a^b)\n            ^\n"},
        {"xpointer(a^", "XPointer error at offset 10: \"^\" escapes only \"(\", \")\" and \"^\" (write \"^^\" for \"^\")\n  xpointer(a^\n            ^\n"},
        // The scheme data of the known schemes is checked before anything
        // is evaluated; the offsets are the pointer's.
        {"element(/1)xpointer(//p[)", "XPointer error at offset 24: expected an expression, found the end of the expression\n  element(/1)xpointer(//p[)\n                          ^\n"},
        {"xpointer(^(1 + ^))", "XPointer error at offset 15: expected an expression, found \")\" \")\"\n  xpointer(^(1 + ^))\n                 ^\n"},
        {"xpointer(unknown())", "XPointer error at offset 9: unknown function unknown()\n  xpointer(unknown())\n           ^\n"},
        {"xpointer(/r/child::range-to(p))", "XPointer error at offset 19: expected a node test, found a function call \"range-to\"\n  xpointer(/r/child::range-to(p))\n                     ^\n"},
        {"xpointer(range-to())", "XPointer error at offset 18: expected an expression, found \")\" \")\"\n  xpointer(range-to())\n                    ^\n"},
        {"xpointer(range(/, /))", "XPointer error at offset 9: range() takes 1 argument, not 2\n  xpointer(range(/, /))\n           ^\n"},
        {"xpointer(string-range('a', 'b'))", "XPointer error at offset 22: argument 1 of string-range() must be a node-set\n  xpointer(string-range('a', 'b'))\n                        ^\n"},
        {"element()", "XPointer error at offset 8: element() takes an NCName, a child sequence such as \"/1/2\", or both\n  element()\n          ^\n"},
        {"element(/0)", "XPointer error at offset 9: expected a child number (1 or more) after \"/\" in element()\n  element(/0)\n           ^\n"},
        {"element(a/)", "XPointer error at offset 10: expected a child number (1 or more) after \"/\" in element()\n  element(a/)\n            ^\n"},
        {"element(a b)", "XPointer error at offset 9: expected \"/\" and a child number in element()\n  element(a b)\n           ^\n"},
        {"element(/1//2)", "XPointer error at offset 11: expected a child number (1 or more) after \"/\" in element()\n  element(/1//2)\n             ^\n"},
        {"xmlns(=u)", "XPointer error at offset 6: xmlns() takes a prefix (an NCName), \"=\" and a namespace name\n  xmlns(=u)\n        ^\n"},
        {"xmlns(p)", "XPointer error at offset 7: expected \"=\" and a namespace name after the prefix in xmlns()\n  xmlns(p)\n         ^\n"},
        {"xmlns(p:q=u)", "XPointer error at offset 7: expected \"=\" and a namespace name after the prefix in xmlns()\n  xmlns(p:q=u)\n         ^\n"},
    };
    for (const auto &c : cases) {
        xmlXPathObjectPtr r = xmlXPtrEval(c.expr, ctxt);
        EXPECT_EQ(r, nullptr) << c.expr;
        EXPECT_EQ(errors(), c.expected) << c.expr;
        // Keeps a result that was returned against expectation from also upsetting the block count
        // at the end of the test.
        xmlXPathFreeObject(r);
        // errors() only reads the channel. Without this the next row would be compared with the
        // reports of two pointers.
        xpathtest::captured().clear();
    }
    // The XPath grammar without XPointer's steps.
    xmlXPathContextPtr xpath = xmlXPathNewContext(d);
    // The step that works in pointers must be refused by the plain XPath grammar. Offset 3 is the
    // place right after "/r/".
    EXPECT_EQ(xmlXPathEval("/r/range-to(p)", xpath), nullptr);
    EXPECT_EQ(errors(), "XPath error at offset 3: expected a node test, found a function call \"range-to\"\n  /r/range-to(p)\n     ^\n");
    xpathtest::captured().clear();
    // The point functions, too, are known only to pointers; here the name is reported as an
    // unknown function.
    EXPECT_EQ(xmlXPathEval("start-point(/r)", xpath), nullptr);
    EXPECT_EQ(errors(), "XPath error at offset 0: unknown function start-point()\n  start-point(/r)\n  ^\n");
    xmlXPathFreeContext(xpath);
    xmlXPathFreeContext(ctxt);
}

// Looks at the public fields of a result directly, not through render(), so that node identity,
// ownership and the conversions are checked as a caller of the library sees them.
TEST_F(XPointer, ResultObjectsAndConversions) {
    xmlDocPtr d = doc("<r xmlns:n='urn:n'><b>bold</b> tail</r>");
    xmlXPathContextPtr ctxt = xmlXPtrNewContext(d, nullptr, nullptr);
    xmlXPathObjectPtr r =
        xmlXPtrEval("xpointer(/r/namespace::n | start-point(/r/b) | string-range(/r, 'ld t') | range(/r/namespace::n))", ctxt);
    ASSERT_NE(r, nullptr);
    // The user field is untyped, so the type has to be known before the cast below.
    ASSERT_EQ(r->type, XPATH_LOCATIONSET);
    auto *set = static_cast<xmlLocationSetPtr>(r->user);
    // Entries 0 to 3 are read below. Document order puts the namespace node of r first, then the
    // range over it, then the point in b, then the range that starts in b's text.
    ASSERT_EQ(set->locNr, 4);
    EXPECT_EQ(set->locMax, 4);
    xmlNodePtr b = xmlDocGetRootElement(d)->children;
    // A node: a node-set of one.
    ASSERT_EQ(set->locTab[0]->type, XPATH_NODESET);
    ASSERT_EQ(set->locTab[0]->nodesetval->nodeNr, 1);
    xmlNodePtr ns = set->locTab[0]->nodesetval->nodeTab[0];
    EXPECT_EQ(ns->type, XML_NAMESPACE_DECL);
    // A namespace node in a node-set is a record of its own kind behind a node pointer. Its type,
    // checked above, is what permits the cast to read the namespace name.
    EXPECT_STREQ(reinterpret_cast<xmlXPathNamespace *>(ns)->content, "urn:n");
    // The range over the namespace node points at the result's own copy.
    ASSERT_EQ(set->locTab[1]->type, XPATH_RANGE);
    // Compares addresses, not contents: both ends of the range must point at the very record that
    // the first location holds. The end index 5 is the length of "urn:n".
    EXPECT_EQ(set->locTab[1]->user, ns);
    EXPECT_EQ(set->locTab[1]->index, 0);
    EXPECT_EQ(set->locTab[1]->user2, ns);
    EXPECT_EQ(set->locTab[1]->index2, 5);
    ASSERT_EQ(set->locTab[2]->type, XPATH_POINT);
    EXPECT_EQ(set->locTab[2]->user, b);
    EXPECT_EQ(set->locTab[2]->index, 0);
    ASSERT_EQ(set->locTab[3]->type, XPATH_RANGE);
    // The match 'ld t' starts after "bo" in the text inside b and ends after " t" in the text that
    // follows b, so the two ends lie in different nodes, both at index 2.
    EXPECT_EQ(set->locTab[3]->user, b->children);
    EXPECT_EQ(set->locTab[3]->index, 2);
    EXPECT_EQ(set->locTab[3]->user2, b->next);
    EXPECT_EQ(set->locTab[3]->index2, 2);
    // Conversions: the string-value of the first location; of a point "".
    xmlChar *s = xmlXPathCastToString(r);
    EXPECT_STREQ(s, "urn:n");
    xmlFree(s);
    s = xmlXPathCastToString(set->locTab[3]);
    EXPECT_STREQ(s, "ld t");
    xmlFree(s);
    s = xmlXPathCastToString(set->locTab[2]);
    EXPECT_STREQ(s, "");
    xmlFree(s);
    EXPECT_EQ(xmlXPathCastToBoolean(r), 1);
    // Only NaN differs from itself, so this passes exactly when the conversion gives NaN, as it
    // must for "urn:n".
    EXPECT_NE(xmlXPathCastToNumber(r), xmlXPathCastToNumber(r));  // NaN
    // A location of a set belongs to it: freeing it alone does nothing.
    xmlXPathFreeObject(set->locTab[2]);
    // Releases the set together with its locations, the point passed to the call above included.
    // The pointers set and ns must not be used after this, which is why set is read again from the
    // next result.
    xmlXPathFreeObject(r);
    // The empty set.
    r = xmlXPtrEval("element(/2)", ctxt);
    // Finding nothing is still a result: an object with an empty set. Null is kept for pointers
    // that can't be evaluated at all.
    ASSERT_NE(r, nullptr);
    set = static_cast<xmlLocationSetPtr>(r->user);
    EXPECT_EQ(set->locNr, 0);
    EXPECT_EQ(set->locTab, nullptr);
    EXPECT_EQ(xmlXPathCastToBoolean(r), 0);
    s = xmlXPathCastToString(r);
    EXPECT_STREQ(s, "");
    xmlFree(s);
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctxt);
}

// Fixes the exact text of the dump: a count, locations numbered from 1 in document order, and each
// point or range end with its container.
TEST_F(XPointer, DumpFormat) {
    xmlDocPtr d = doc("<r a='v'><t>Chapter 2</t><!--c-->text that is longer than forty characters, by far</r>");
    xmlXPathContextPtr ctxt = xmlXPtrNewContext(d, nullptr, nullptr);
    xmlXPathObjectPtr r = xmlXPtrEval(
        "xpointer(/r/t | start-point(/r/t) | end-point(//comment()) | string-range(/r/t, 'Chapter') | "
        "range(/r) | range-inside(/r/@a) | string-range(/r, 'longer', 1, 36))",
        ctxt);
    // Values are cut after 40 characters, with "..." behind the closing quote. "Chapter 2text that
    // is longer than forty " is exactly 40 long and cut there, while the last range has 36
    // characters and stays whole. That range starts at 13, and 13 + 36 gives its end 49.
    EXPECT_EQ(dumped(r),
              "LOCATIONSET 7\n"
              "  1 RANGE \"Chapter 2text that is longer than forty \"...\n"
              "    start 0 in DOCUMENT\n"
              "    end 1 in DOCUMENT\n"
              "  2 RANGE \"v\"\n"
              "    start 0 in ATTRIBUTE \"a\" = \"v\"\n"
              "    end 1 in ATTRIBUTE \"a\" = \"v\"\n"
              "  3 ELEMENT \"t\" \"Chapter 2\"\n"
              "  4 POINT 0 in ELEMENT \"t\" \"Chapter 2\"\n"
              "  5 RANGE \"Chapter\"\n"
              "    start 0 in TEXT \"Chapter 2\"\n"
              "    end 7 in TEXT \"Chapter 2\"\n"
              "  6 POINT 1 in COMMENT \"c\"\n"
              "  7 RANGE \"longer than forty characters, by far\"\n"
              "    start 13 in TEXT \"text that is longer than forty character\"...\n"
              "    end 49 in TEXT \"text that is longer than forty character\"...\n");
    // At a depth; a location alone.
    auto *set = static_cast<xmlLocationSetPtr>(r->user);
    // Entry 4 is the location numbered 5 above. Dumped alone it has no number, and each level of
    // depth adds two spaces to every line.
    EXPECT_EQ(dumped(set->locTab[4], 1),
              "  RANGE \"Chapter\"\n    start 0 in TEXT \"Chapter 2\"\n    end 7 in TEXT \"Chapter 2\"\n");
    EXPECT_EQ(dumped(set->locTab[3], 2), "    POINT 0 in ELEMENT \"t\" \"Chapter 2\"\n");
    xmlXPathFreeObject(r);
    // The name is a valid shorthand pointer, so without a matching ID it gives an empty set and
    // not null.
    r = xmlXPtrEval("nothing", ctxt);
    EXPECT_EQ(dumped(r), "LOCATIONSET 0\n");
    EXPECT_EQ(dumped(r, 1), "  LOCATIONSET 0\n");
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctxt);
}

// Separates three outcomes: null for a missing pointer string, an empty set when there is no
// context or document to search, and an empty set with a report when an expression needs a context
// node.
TEST_F(XPointer, NullArgumentsAndOtherContexts) {
    EXPECT_EQ(xmlXPtrEval(nullptr, nullptr), nullptr);
    EXPECT_EQ(errors(), "");
    // Without a context, or a document: nothing is identified.
    xmlXPathObjectPtr r = xmlXPtrEval("element(/1)", nullptr);
    EXPECT_EQ(render(r), "{}");
    xmlXPathFreeObject(r);
    xmlXPathContextPtr ctxt = xmlXPtrNewContext(nullptr, nullptr, nullptr);
    ASSERT_NE(ctxt, nullptr);
    r = xmlXPtrEval("id1", ctxt);
    EXPECT_EQ(render(r), "{}");
    xmlXPathFreeObject(r);
    r = xmlXPtrEval("xpointer(/)", ctxt);
    // An absolute path needs a document to start from. Its absence fails only this part, so the
    // result is an empty set and not null, unlike after a syntax error.
    EXPECT_EQ(render(r) + reports(),
              "{} / XPointer error at offset 9: there is no context node (the context has no document)");
    xmlXPathFreeObject(r);
    EXPECT_EQ(xmlXPtrEval(nullptr, ctxt), nullptr);
    xmlXPathFreeContext(ctxt);
    // An XPath context serves too (without here() and origin()).
    xmlDocPtr d = doc("<r><s/></r>");
    ctxt = xmlXPathNewContext(d);
    r = xmlXPtrEval("xpointer(/r/s)", ctxt);
    EXPECT_EQ(render(r), "{s}");
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctxt);
}

// Four threads evaluate over one shared document at the same time. Each has its own contexts and
// results; the document is the only library object they share, and it is only read.
TEST_F(XPointer, EvaluationsInSeveralThreads) {
    xmlDocPtr d = doc(kText);
    // The vector gets its full size before any thread starts, so each thread writes its own
    // element without a lock and the storage never moves. The lambda copies t, because the loop
    // goes on changing it while the threads run.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            std::string all;
            for (int k = 0; k < 50; ++k) {
                xmlXPathContextPtr ctxt = xmlXPtrNewContext(d, nullptr, nullptr);
                xmlXPathObjectPtr r = xmlXPtrEval("xpointer(string-range(//p, 'o') | //b/range-to(//i))", ctxt);
                // One rendering per thread is enough for the comparison. The other rounds repeat
                // the evaluation and freeing, so that the threads overlap for longer.
                if (k == 0) all = render(r);
                xmlXPathFreeObject(r);
                xmlXPathFreeContext(ctxt);
            }
            results[t] = all;
        });
    // All threads must have finished before the results are read and before TearDown frees the
    // document they use. The comparisons also stay in the main thread this way.
    for (auto &t : threads) t.join();
    for (const auto &r : results)
        EXPECT_EQ(r, "{\"quick brown foxna\xc3\xafve\"(b:0..i:1) \"o\"(t' brown fox':3..t' brown fox':4) "
                     "\"o\"(t' brown fox':8..t' brown fox':9)}");
}

}  // namespace
