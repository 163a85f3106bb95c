// Differential test of the XPath engine against pugixml's. Random
// well-typed expressions (xpath_generator.h) are evaluated by both engines
// over a corpus of namespace-free documents (the fixtures of
// tests/fixtures/xpath/differential/ and documents generated from the
// seed), each at a random context node; node-sets must hold the same nodes
// (matched by their place in document order), numbers the same value (NaN
// equal to NaN) and the same string() form, strings and booleans the same
// value.
//
// XPATH_DIFF_SEED (default 1) and XPATH_DIFF_COUNT (default 4000
// expressions) run it otherwise, for instance
//   XPATH_DIFF_SEED=7 XPATH_DIFF_COUNT=200000 build/release/tests/xpath_differential_test
// XPATH_DIFF_DOCUMENTS sets how many documents are generated (default 16),
// XPATH_DIFF_VERBOSE=1 prints every expression and its result.
//
// Where pugixml departs from the XPath 1.0 Recommendation, the test does
// not take pugixml's word for it. Each known departure is below, with the
// Recommendation's text and how the test deals with it: the corpus avoids
// it, the expression given to pugixml makes up for it, or the comparison
// recognises exactly that departure (and counts it).
//
//  1. Text nodes. pugixml keeps each CDATA section as a node of its own
//     next to the text around it. Section 5.7: "As much character data as
//     possible is grouped into each text node: a text node never has an
//     immediately following or preceding sibling that is a text node."
//     Test: adjacent text and CDATA nodes of pugixml's tree are merged
//     after parsing, so both trees hold the same text nodes.
//  2. Numbers written with 16 significant digits. pugixml writes every
//     number through printf("%.15e") and drops the trailing zeros, so a
//     number that needs 17 digits is written as another number (0.1 + 0.2
//     gives "0.3", 1 div 7 "0.1428571428571428"), and one that needs
//     fewer gets digits it does not need (7 div 100 gives
//     "0.07000000000000001"). Section 4.2, string(): "beyond the one
//     required digit after the decimal point there must be as many, but
//     only as many, more digits as are needed to uniquely distinguish the
//     number from all other IEEE 754 numeric values." Test: a string that
//     differs only in numbers that pugixml writes as the 16 digits of the
//     number that ours writes agrees (counted as "16 digits"); the values
//     of number results must still be equal. Where the string of a number
//     goes on to be measured, searched or compared (string-length(1 div
//     7)), the expressions first make it a number of eighths below a
//     million, which both write exactly; the outermost string() or
//     concat() converts any number.
//  3. Namespace nodes. pugixml has none: namespace::* selects nothing.
//     Section 5.4: "Each element has an associated set of namespace nodes,
//     one for each distinct namespace prefix that is in scope for the
//     element (including the xml prefix, which is implicitly declared by
//     the XML Namespaces Recommendation)". Test: in a namespace-free
//     document each element has one namespace node, for xml, so pugixml is
//     asked count(E/self::*) for count(E/namespace::*) (and boolean() the
//     same way); other uses of the axis are left to the unit tests and
//     Jaxen.
//  4. The xml prefix. pugixml gives namespace-uri() "" for xml:lang. The
//     Namespaces in XML Recommendation: "The prefix xml is by definition
//     bound to the namespace name http://www.w3.org/XML/1998/namespace", so
//     the expanded-name of xml:lang has that URI (section 5.3). Test:
//     pugixml is asked concat(namespace-uri(E), the URI when name(E)
//     starts with "xml:").
//  5. Characters. pugixml's char build counts bytes of UTF-8 in
//     string-length(), substring() and translate(); section 4.2 counts
//     characters. Test: the corpus is ASCII (the unit tests cover other
//     characters).
//  6. id(). pugixml's always selects nothing (it reads no DTD); section
//     4.1: "The id function selects elements by their unique ID". Test:
//     the corpus declares no IDs and has no xml:id, so both select nothing
//     (the unit tests and Jaxen cover IDs).
//  7. Document type declarations and entities: pugixml expands no entity
//     of a DTD. Test: the corpus has no DTD.
//  8. A node-set compared with a boolean by "<", "<=", ">" or ">=":
//     pugixml compares the boolean's number with each node's number, so
//     false() <= /nothing is false. Section 3.4: "If one object to be
//     compared is a node-set and the other is a boolean, then the
//     comparison will be true if and only if the result of performing the
//     comparison on the boolean and on the result of converting the
//     node-set to a boolean using the boolean function is true", and
//     "this is defined uniformly for =, !=, <=, <, >= and >". Test:
//     pugixml is given boolean(E) for the node-set E there.
//  9. lang() at an attribute: pugixml's is always false. Section 4.3: the
//     language is that of "the xml:lang attribute on the context node, or,
//     if the context node has no xml:lang attribute, ... the nearest
//     ancestor of the context node that has an xml:lang attribute"; an
//     attribute has none, and its parent is its element (section 5.3).
//     Test: pugixml is asked boolean(ancestor-or-self::*[1][lang(s)]),
//     the same at every kind of node.
// 10. sum() adds the numbers in the order pugixml holds the set in (a
//     union in the order of its operands, a reverse axis backwards), so
//     the same set can give sums that differ in the last bits. The
//     Recommendation names no order; ours adds in document order. Test:
//     pugixml is given sum((E)[position() > 0]), which it sorts first.
//
// Expressions are kept cheap to evaluate for both engines: inside a
// predicate no path starts with "//", inside a predicate's predicate
// paths are single steps on the nearby axes (xpath_generator.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "xpath_generator.h"
#include "xpath_support.h"

namespace {

using xpathgen::Text;
using xpathgen::Type;

unsigned long long envNumber(const char *name, unsigned long long fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// ---------------------------------------------------------------------------
// The two trees, node by node in document order

// What the test knows of a node of the data model, from either tree.
struct NodeInfo {
    enum Kind { Root, Element, Attribute, Text, Comment, PI } kind;
    std::string name;
    std::string value;
};

const char *kindName(NodeInfo::Kind k) {
    static const char *const kNames[] = {"root", "element", "attribute", "text", "comment", "pi"};
    return kNames[k];
}

bool isText(const xmlNode *n) { return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE; }

// Our tree in document order: each node with its attributes after it; a
// run of text and CDATA records is one text node (its first record).
struct OurTree {
    std::vector<const void *> nodes;
    std::vector<NodeInfo> info;
    std::unordered_map<const void *, int> index;

    void add(const void *n, NodeInfo i) {
        index[n] = static_cast<int>(nodes.size());
        nodes.push_back(n);
        info.push_back(std::move(i));
    }
    explicit OurTree(xmlDocPtr doc) {
        add(doc, {NodeInfo::Root, "", ""});
        std::vector<xmlNodePtr> todo;
        auto pushChildren = [&](xmlNodePtr first) {
            std::vector<xmlNodePtr> kids;
            for (xmlNodePtr c = first; c; c = c->next) {
                bool node = c->type == XML_ELEMENT_NODE || c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE ||
                            (isText(c) && !(c->prev && isText(c->prev)));
                if (node) kids.push_back(c);
            }
            for (auto k = kids.rbegin(); k != kids.rend(); ++k) todo.push_back(*k);
        };
        pushChildren(doc->children);
        while (!todo.empty()) {
            xmlNodePtr n = todo.back();
            todo.pop_back();
            switch (n->type) {
            case XML_ELEMENT_NODE:
                add(n, {NodeInfo::Element, n->name, ""});
                for (xmlAttrPtr a = n->properties; a; a = a->next) {
                    std::string name = a->ns && a->ns->prefix ? std::string(a->ns->prefix) + ":" + a->name : a->name;
                    add(a, {NodeInfo::Attribute, name, a->content ? a->content : ""});
                }
                pushChildren(n->children);
                break;
            case XML_COMMENT_NODE: add(n, {NodeInfo::Comment, "", n->content ? n->content : ""}); break;
            case XML_PI_NODE: add(n, {NodeInfo::PI, n->name, n->content ? n->content : ""}); break;
            default: {
                std::string v;
                for (xmlNodePtr t = n; t && isText(t); t = t->next) v += t->content ? t->content : "";
                add(n, {NodeInfo::Text, "", v});
                break;
            }
            }
        }
    }
};

// pugixml's tree in document order, after merging adjacent text and CDATA
// nodes (difference 1).
struct TheirTree {
    std::vector<pugi::xpath_node> nodes;
    std::vector<NodeInfo> info;
    std::unordered_map<const void *, int> index;
    bool merged = false;

    static const void *key(const pugi::xpath_node &n) {
        return n.attribute() ? static_cast<const void *>(n.attribute().internal_object())
                             : static_cast<const void *>(n.node().internal_object());
    }
    void add(pugi::xpath_node n, NodeInfo i) {
        index[key(n)] = static_cast<int>(nodes.size());
        nodes.push_back(n);
        info.push_back(std::move(i));
    }
    static bool isText(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

    explicit TheirTree(pugi::xml_document &doc) {
        // Merge first, everywhere.
        std::vector<pugi::xml_node> todo{doc};
        while (!todo.empty()) {
            pugi::xml_node n = todo.back();
            todo.pop_back();
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                while (isText(c) && isText(c.next_sibling())) {
                    pugi::xml_node next = c.next_sibling();
                    std::string v = std::string(c.value()) + next.value();
                    c.set_value(v.c_str());
                    n.remove_child(next);
                    merged = true;
                }
                if (c.type() == pugi::node_element) todo.push_back(c);
            }
        }
        add(pugi::xpath_node(doc), {NodeInfo::Root, "", ""});
        std::vector<pugi::xml_node> stack;
        auto pushChildren = [&](pugi::xml_node parent) {
            std::vector<pugi::xml_node> kids;
            for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) kids.push_back(c);
            for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(*k);
        };
        pushChildren(doc);
        while (!stack.empty()) {
            pugi::xml_node n = stack.back();
            stack.pop_back();
            switch (n.type()) {
            case pugi::node_element:
                add(pugi::xpath_node(n), {NodeInfo::Element, n.name(), ""});
                for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                    add(pugi::xpath_node(a, n), {NodeInfo::Attribute, a.name(), a.value()});
                pushChildren(n);
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata: add(pugi::xpath_node(n), {NodeInfo::Text, "", n.value()}); break;
            case pugi::node_comment: add(pugi::xpath_node(n), {NodeInfo::Comment, "", n.value()}); break;
            case pugi::node_pi: add(pugi::xpath_node(n), {NodeInfo::PI, n.name(), n.value()}); break;
            default: break;
            }
        }
    }
};

// Whether the two trees line up node by node; else what differs.
std::string compareTrees(const OurTree &ours, const TheirTree &theirs) {
    if (ours.info.size() != theirs.info.size())
        return "node counts differ: " + std::to_string(ours.info.size()) + " and " + std::to_string(theirs.info.size());
    for (std::size_t i = 0; i < ours.info.size(); ++i) {
        const NodeInfo &a = ours.info[i], &b = theirs.info[i];
        if (a.kind != b.kind || a.name != b.name || a.value != b.value)
            return "node " + std::to_string(i) + ": " + kindName(a.kind) + " " + a.name + " \"" + a.value + "\" and " +
                   kindName(b.kind) + " " + b.name + " \"" + b.value + "\"";
    }
    return "";
}

// ---------------------------------------------------------------------------
// Results

// One result in a form both engines can give: the node-set as the sorted
// document-order indices, or the text of the value (numbers also as the
// value).
struct Result {
    enum Kind { NodeSet, Number, String, Boolean, Error } kind = Error;
    std::vector<int> nodes;
    double number = 0;
    std::string text;  // string(), or the error
};

std::string describe(const Result &r, const std::vector<NodeInfo> &info) {
    switch (r.kind) {
    case Result::NodeSet: {
        std::string s = "{";
        for (std::size_t i = 0; i < r.nodes.size() && i < 12; ++i) {
            const NodeInfo &n = info[r.nodes[i]];
            s += (i ? " " : "") + std::to_string(r.nodes[i]) + ":" + kindName(n.kind) + (n.name.empty() ? "" : " " + n.name);
        }
        if (r.nodes.size() > 12) s += " ... (" + std::to_string(r.nodes.size()) + " nodes)";
        return s + "}";
    }
    case Result::Number: return "number " + r.text;
    case Result::String: return "string \"" + r.text + "\"";
    case Result::Boolean: return "boolean " + r.text;
    case Result::Error: return "error: " + r.text;
    }
    return "?";
}

// The significant digits of a number written without exponent.
int significantDigits(const std::string &s) {
    std::string digits;
    for (char c : s)
        if (c >= '0' && c <= '9') digits += c;
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    std::size_t last = digits.find_last_not_of('0');
    return static_cast<int>(last - first + 1);
}

// Difference 2: `theirs` is the number that `ours` (our string() form)
// stands for, written with 16 significant digits.
bool sixteenDigitsOf(const std::string &ours, const std::string &theirs) {
    if (ours == theirs || significantDigits(theirs) > 16 || theirs.find_first_of("eE") != std::string::npos)
        return false;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15e", std::strtod(ours.c_str(), nullptr));
    return std::strtod(theirs.c_str(), nullptr) == std::strtod(buffer, nullptr);
}

// Whether two strings are the same but for numbers written as in
// difference 2 (at least one). A number may run into digits before or
// after it (concat(2, 1 div 7, 3)), so each start and end is tried.
bool sameButSixteenDigits(const std::string &a, const std::string &b, bool changed = false) {
    auto isNum = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    std::size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    if (p == a.size() && p == b.size()) return changed;
    // The run of digits (and a sign) that the difference is in.
    std::size_t first = p;
    while (first > 0 && isNum(a[first - 1])) --first;
    if (first > 0 && a[first - 1] == '-') --first;
    std::size_t endA = p, endB = p;
    while (endA < a.size() && isNum(a[endA])) ++endA;
    while (endB < b.size() && isNum(b[endB])) ++endB;
    for (std::size_t start = first; start <= p; ++start)
        for (std::size_t ea = std::max(p, start + 1); ea <= endA; ++ea)
            for (std::size_t eb = std::max(p, start + 1); eb <= endB; ++eb)
                if (sixteenDigitsOf(a.substr(start, ea - start), b.substr(start, eb - start)) &&
                    sameButSixteenDigits(a.substr(ea), b.substr(eb), true))
                    return true;
    return false;
}

std::string numberText(double d) {
    xmlChar *s = xmlXPathCastNumberToString(d);
    std::string out = s;
    xmlFree(s);
    return out;
}

// ---------------------------------------------------------------------------
// The test

struct Document {
    std::string name;
    std::string text;
};

std::vector<Document> corpus(xpathgen::Random &r, unsigned generated) {
    std::vector<Document> docs;
    const std::string dir = std::string(FIXTURES_DIR) + "/xpath/differential";
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".xml") files.push_back(n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    for (const auto &f : files) {
        std::ifstream in(dir + "/" + f, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        docs.push_back({f, s.str()});
    }
    for (unsigned i = 0; i < generated; ++i) {
        unsigned elements = 5 + r.below(i % 4 == 3 ? 120 : 40);
        docs.push_back({"generated " + std::to_string(i), xpathgen::generateDocument(r, elements, 2 + r.below(6))});
    }
    return docs;
}

class XPathDifferential : public xpathtest::XPathTest {};

// Counts of what the run saw, for the summary line.
struct Tally {
    unsigned long long expressions = 0, agreed = 0, sixteenDigits = 0, unexplained = 0;
    unsigned long long byType[4] = {};
    unsigned long long compensated[xpathgen::kCompensations] = {};
    // Results that are not the empty set, NaN, "" or false.
    unsigned long long informative[4] = {};
    unsigned mergedDocuments = 0;
};

TEST_F(XPathDifferential, AgreesWithPugixml) {
    const unsigned long long seed = envNumber("XPATH_DIFF_SEED", 1);
    const unsigned long long count = envNumber("XPATH_DIFF_COUNT", 4000);
    const unsigned generated = static_cast<unsigned>(envNumber("XPATH_DIFF_DOCUMENTS", 16));
    const bool verbose = envNumber("XPATH_DIFF_VERBOSE", 0) != 0;
    xpathgen::Random r(seed);
    std::vector<Document> docs = corpus(r, generated);
    ASSERT_GT(docs.size(), generated) << "no fixtures found in " << FIXTURES_DIR << "/xpath/differential";

    Tally tally;
    unsigned shown = 0;
    for (std::size_t di = 0; di < docs.size(); ++di) {
        const Document &document = docs[di];
        xmlDocPtr ours = doc(document.text.c_str());
        pugi::xml_document theirs;
        const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;
        pugi::xml_parse_result parsed = theirs.load_buffer(document.text.data(), document.text.size(), options);
        ASSERT_TRUE(ours && parsed) << document.name << ": " << parsed.description() << "\n" << document.text;
        OurTree ourTree(ours);
        TheirTree theirTree(theirs);
        if (theirTree.merged) ++tally.mergedDocuments;
        std::string treeDifference = compareTrees(ourTree, theirTree);
        ASSERT_EQ(treeDifference, "") << document.name << "\n" << document.text;

        // The names and strings the expressions use.
        xpathgen::Vocabulary v;
        auto addUnique = [](std::vector<std::string> &to, const std::string &s) {
            if (std::find(to.begin(), to.end(), s) == to.end()) to.push_back(s);
        };
        for (const NodeInfo &n : ourTree.info) {
            if (n.kind == NodeInfo::Element) addUnique(v.elements, n.name);
            if (n.kind == NodeInfo::Attribute && n.name.find(':') == std::string::npos) addUnique(v.attributes, n.name);
            if (n.kind == NodeInfo::PI) addUnique(v.targets, n.name);
            if ((n.kind == NodeInfo::Text || n.kind == NodeInfo::Attribute) && n.value.size() < 24 &&
                n.value.find('\'') == std::string::npos && n.value.find('"') == std::string::npos)
                addUnique(v.strings, n.value);
        }
        for (const char *s : {"", " ", "a", "1", "2", "abc", "x y", "NaN", "-1", "0.5", "en", "north", "b"})
            addUnique(v.strings, s);
        addUnique(v.attributes, "n");
        addUnique(v.targets, "t");

        // Variables: the same values in both engines.
        xmlXPathContextPtr ctxt = xmlXPathNewContext(ours);
        const char kSample[] = "//node()[position() mod 4 = 1] | //@*[1]";
        xmlXPathRegisterVariable(ctxt, "num", xmlXPathNewFloat(2));
        xmlXPathRegisterVariable(ctxt, "str", xmlXPathNewString("a"));
        xmlXPathRegisterVariable(ctxt, "bool", xmlXPathNewBoolean(1));
        xmlXPathRegisterVariable(ctxt, "empty", xmlXPathNewNodeSet(nullptr));
        xmlXPathRegisterVariable(ctxt, "nodes", xmlXPathEval(kSample, ctxt));
        pugi::xpath_variable_set vars;
        vars.set("num", 2.0);
        vars.set("str", "a");
        vars.set("bool", true);
        vars.set("empty", pugi::xpath_node_set());
        vars.set("nodes", pugi::xpath_query(kSample).evaluate_node_set(theirs));

        xpathgen::ExpressionGenerator gen(r, v);
        const unsigned long long perDocument = count / docs.size() + (di < count % docs.size() ? 1 : 0);
        for (unsigned long long k = 0; k < perDocument; ++k) {
            // The context node: the root often, else any node.
            const std::size_t at = r.percent(30) ? 0 : r.below(static_cast<unsigned>(ourTree.nodes.size()));
            unsigned compensations = 0;
            Text e = gen.generate(gen.randomType(), compensations);
            ++tally.expressions;
            for (unsigned b = 0; b < xpathgen::kCompensations; ++b)
                if (compensations >> b & 1) ++tally.compensated[b];

            if (verbose) std::printf("%s @%zu: %s\n", document.name.c_str(), at, e.ours.c_str());
            std::fflush(stdout);

            // Ours.
            Result a;
            ctxt->node = at == 0 ? nullptr : static_cast<xmlNodePtr>(const_cast<void *>(ourTree.nodes[at]));
            xmlXPathObjectPtr obj = xmlXPathEval(e.ours.c_str(), ctxt);
            if (!obj) {
                a.text = xpathtest::captured();
                xpathtest::captured().clear();
            } else {
                switch (obj->type) {
                case XPATH_NODESET:
                    a.kind = Result::NodeSet;
                    for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
                        auto found = ourTree.index.find(obj->nodesetval->nodeTab[i]);
                        a.nodes.push_back(found == ourTree.index.end() ? -1 : found->second);
                    }
                    // Our node-sets are in document order, without duplicates.
                    if (!std::is_sorted(a.nodes.begin(), a.nodes.end()) ||
                        std::adjacent_find(a.nodes.begin(), a.nodes.end()) != a.nodes.end() ||
                        std::count(a.nodes.begin(), a.nodes.end(), -1)) {
                        a.kind = Result::Error;
                        a.text = "node-set out of document order, with duplicates or unknown nodes";
                    }
                    break;
                case XPATH_NUMBER:
                    a.kind = Result::Number;
                    a.number = obj->floatval;
                    a.text = numberText(obj->floatval);
                    break;
                case XPATH_STRING:
                    a.kind = Result::String;
                    a.text = obj->stringval;
                    break;
                case XPATH_BOOLEAN:
                    a.kind = Result::Boolean;
                    a.text = obj->boolval ? "true" : "false";
                    break;
                default: a.text = "unexpected result type"; break;
                }
            }
            xmlXPathFreeObject(obj);

            // pugixml's.
            Result b;
            try {
                pugi::xpath_query q(e.theirs.c_str(), &vars);
                const pugi::xpath_node &context = theirTree.nodes[at];
                switch (q.return_type()) {
                case pugi::xpath_type_node_set: {
                    b.kind = Result::NodeSet;
                    for (const pugi::xpath_node &n : q.evaluate_node_set(context)) {
                        auto found = theirTree.index.find(TheirTree::key(n));
                        b.nodes.push_back(found == theirTree.index.end() ? -1 : found->second);
                    }
                    std::sort(b.nodes.begin(), b.nodes.end());
                    break;
                }
                case pugi::xpath_type_number:
                    b.kind = Result::Number;
                    b.number = q.evaluate_number(context);
                    b.text = q.evaluate_string(context).c_str();
                    break;
                case pugi::xpath_type_string:
                    b.kind = Result::String;
                    b.text = q.evaluate_string(context).c_str();
                    break;
                case pugi::xpath_type_boolean:
                    b.kind = Result::Boolean;
                    b.text = q.evaluate_boolean(context) ? "true" : "false";
                    break;
                default: b.text = "no type"; break;
                }
            } catch (const pugi::xpath_exception &x) {
                b.text = x.what();
            }

            // The comparison.
            bool agree = a.kind == b.kind && a.kind != Result::Error;
            bool sixteen = false;
            if (agree) {
                switch (a.kind) {
                case Result::NodeSet: agree = a.nodes == b.nodes; break;
                case Result::Number:
                    agree = (a.number == b.number || (std::isnan(a.number) && std::isnan(b.number)));
                    if (agree && a.text != b.text) agree = sixteen = sixteenDigitsOf(a.text, b.text);
                    break;
                case Result::String:
                    if (a.text != b.text) agree = sixteen = sameButSixteenDigits(a.text, b.text);
                    break;
                default: agree = a.text == b.text; break;
                }
            }
            if (verbose) std::printf("  => %s\n", describe(a, ourTree.info).c_str());
            if (agree) {
                ++tally.agreed;
                if (sixteen) ++tally.sixteenDigits;
                if (a.kind <= Result::Boolean) ++tally.byType[a.kind];
                if ((a.kind == Result::NodeSet && !a.nodes.empty()) || (a.kind == Result::Number && a.text != "NaN") ||
                    (a.kind == Result::String && !a.text.empty()) || (a.kind == Result::Boolean && a.text == "true"))
                    ++tally.informative[a.kind];
                continue;
            }
            ++tally.unexplained;
            if (shown++ < 25) {
                const NodeInfo &c = ourTree.info[at];
                ADD_FAILURE() << document.name << ", context node " << at << " (" << kindName(c.kind) << " "
                              << c.name << "):\n  ours:    " << e.ours << "\n  pugixml: " << e.theirs
                              << "\n  ours gives    " << describe(a, ourTree.info) << "\n  pugixml gives "
                              << describe(b, theirTree.info)
                              << (document.name.rfind("generated", 0) == 0 ? "\n  document:\n" + document.text : "");
            }
        }
        xmlXPathFreeContext(ctxt);
    }
    std::printf("xpath differential: seed %llu, %llu expressions over %zu documents (%zu generated): %llu agree, "
                "%llu differ\n",
                seed, tally.expressions, docs.size(), static_cast<std::size_t>(generated), tally.agreed,
                tally.unexplained);
    std::printf("xpath differential: results: %llu node-sets (%llu not empty), %llu numbers (%llu not NaN), %llu "
                "strings (%llu not empty), %llu booleans (%llu true)\n",
                tally.byType[0], tally.informative[0], tally.byType[1], tally.informative[1], tally.byType[2],
                tally.informative[2], tally.byType[3], tally.informative[3]);
    std::printf("xpath differential: known differences of pugixml: 16 digits in %llu results; made up for in the "
                "expression: namespace axis in %llu, xml prefix in %llu, boolean compared with a node-set in %llu, "
                "lang() in %llu, sum() in %llu; text merged in %u documents\n",
                tally.sixteenDigits, tally.compensated[0], tally.compensated[1], tally.compensated[2],
                tally.compensated[3], tally.compensated[4], tally.mergedDocuments);
    EXPECT_EQ(tally.unexplained, 0u) << "expressions on which the engines differ (the first 25 are shown above)";
}

}  // namespace
