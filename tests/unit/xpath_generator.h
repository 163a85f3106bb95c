// Random documents and random well-typed XPath 1.0 expressions for the
// differential test against pugixml (xpath_differential_test.cpp).
//
// Everything is drawn from one small generator of our own (splitmix64 and
// plain arithmetic, no <random> distributions, whose results differ between
// standard libraries), so a seed gives the same documents and expressions
// on every machine.
//
// An expression is written twice: `ours`, the expression itself, and
// `theirs`, the text given to pugixml. The two are the same except where
// pugixml is known to depart from the Recommendation and the departure can
// be made up for inside the expression (the differences are listed and
// justified in xpath_differential_test.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xpathgen {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1 (n > 0).
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool percent(unsigned p) { return below(100) < p; }
    template <class T>
    const T &pick(const std::vector<T> &v) { return v[below(static_cast<unsigned>(v.size()))]; }
    template <class T, std::size_t N>
    const T &pick(const T (&a)[N]) { return a[below(N)]; }

private:
    std::uint64_t state_;
};

// ---------------------------------------------------------------------------
// Documents

// A namespace-free document in ASCII: elements with attributes, text
// (words, numbers written in many ways, white space, character and entity
// references), comments, processing instructions and CDATA sections, often
// next to text, and comments and processing instructions around the
// document element. About `elements` elements, nested at most `depth` deep.
inline std::string generateDocument(Random &r, unsigned elements, unsigned depth) {
    static const char *const kNames[] = {"a", "b", "c", "d", "item", "list", "x", "div", "and", "text", "node", "child"};
    static const char *const kAttributes[] = {"n", "m", "s", "k", "t"};
    static const char *const kValues[] = {
        "1",  "2",     "3.5",   " 4 ", "-1",  "0",    "007", "1e2",  ".5", "5.",        "NaN", "Infinity",
        "",   " ",     "a",     "b c", "A",   "x  y", "&amp;", "&lt;b&gt;", "&#x41;&#66;", "1&#9;2", "10", "-0",
        "12", "0.25", "abc",   "en",  "tab\tin", "line\nbreak",
    };
    static const char *const kWords[] = {
        "a",    "b",  "abc", "Abc", "x y",   "1",     "2",    "42",   " 3 ", "-7",   "0.5",  "1.5e1", "007",
        "NaN",  ".5", "5.",  "ab  cd", "&amp;", "&lt;", "&#x31;&#x32;", "z", "hello world", "-0", "Infinity",
    };
    static const char *const kSpace[] = {"\n", "\n  ", " ", "\t", "\r\n", "  \n    "};
    static const char *const kTargets[] = {"t", "p", "x"};
    static const char *const kLangs[] = {"en", "en-US", "EN-gb", "fr", "de-CH-1901", "", "e"};

    std::string out;
    if (r.percent(50)) out += "<?xml version=\"1.0\"?>\n";
    auto misc = [&]() {
        switch (r.below(3)) {
        case 0: out += "<!--"; out += r.pick(kWords); out += "-->"; break;
        case 1:
            out += "<?";
            out += r.pick(kTargets);
            if (r.percent(70)) {
                out += " ";
                out += r.pick(kWords);
            }
            out += "?>";
            break;
        default: out += r.pick(kSpace); break;
        }
    };
    for (unsigned i = r.below(3); i > 0; --i) misc();

    // Open elements; each level counts the children it may still take.
    struct Open {
        std::string name;
        unsigned children;
    };
    std::vector<Open> open;
    unsigned made = 0;
    auto startElement = [&]() {
        std::string name = r.pick(kNames);
        out += "<" + name;
        std::vector<std::string> used;
        for (unsigned i = r.below(4); i > 0; --i) {
            std::string a = r.pick(kAttributes);
            bool dup = false;
            for (const auto &u : used) dup = dup || u == a;
            if (dup) continue;
            used.push_back(a);
            out += " " + a + "=\"" + r.pick(kValues) + "\"";
        }
        if (r.percent(8)) {
            out += " xml:lang=\"";
            out += r.pick(kLangs);
            out += "\"";
        }
        ++made;
        if (r.percent(15) || open.size() >= depth) {
            out += "/>";
            return;
        }
        out += ">";
        open.push_back({name, 1 + r.below(6)});
    };
    startElement();
    while (!open.empty()) {
        Open &top = open.back();
        if (top.children == 0 || made >= elements) {
            out += "</" + top.name + ">";
            open.pop_back();
            continue;
        }
        --top.children;
        switch (r.below(10)) {
        case 0:
        case 1:
        case 2:
        case 3: startElement(); break;
        case 4:
        case 5: out += r.pick(kWords); break;
        case 6: out += r.pick(kSpace); break;
        case 7: out += "<!--"; out += r.pick(kWords); out += "-->"; break;
        case 8:
            out += "<?";
            out += r.pick(kTargets);
            if (r.percent(60)) {
                out += " ";
                out += r.pick(kWords);
            }
            out += "?>";
            break;
        default:
            out += "<![CDATA[";
            out += r.percent(50) ? "a<b&c" : r.pick(kWords);
            out += "]]>";
            break;
        }
    }
    for (unsigned i = r.below(3); i > 0; --i) misc();
    out += "\n";
    return out;
}

// ---------------------------------------------------------------------------
// Expressions

enum class Type { NodeSet, Number, String, Boolean };

// What the expressions may name: the document's own names and a few it
// lacks, and strings worth comparing with.
struct Vocabulary {
    std::vector<std::string> elements;
    std::vector<std::string> attributes;
    std::vector<std::string> targets;
    std::vector<std::string> strings;
};

// An expression as text for each engine, with the precedence of its
// outermost operator (higher binds tighter) so that it is parenthesized
// only where it must be.
struct Text {
    std::string ours;
    std::string theirs;
    int precedence;
    Type type = Type::NodeSet;  // the static type
};

// Precedences, from the grammar of section 3 (OrExpr to PathExpr). A bare
// "/" gets the lowest: followed by "*" or a name it would take them for a
// step, so it is parenthesized wherever anything may follow it.
enum Precedence {
    kBareRoot = 0,
    kOr = 1,
    kAnd,
    kEquality,
    kRelational,
    kAdditive,
    kMultiplicative,
    kUnary,
    kUnion,
    kPath,
};

// Which known differences of pugixml an expression makes up for in
// `theirs` (bits; see xpath_differential_test.cpp).
enum Compensation : unsigned {
    kNamespaceAxis = 1,      // pugixml has no namespace nodes
    kXmlNamespaceUri = 2,    // pugixml gives no namespace URI to xml:* names
    kBooleanRelational = 4,  // pugixml compares a boolean with each node's number
    kAttributeLang = 8,      // pugixml's lang() is false at an attribute
    kSumOrder = 16,          // pugixml's sum() adds in no fixed order
};
inline constexpr unsigned kCompensations = 5;  // bits above

class ExpressionGenerator {
public:
    ExpressionGenerator(Random &r, const Vocabulary &v) : r_(r), v_(v) {}

    // A random expression of `type`; `compensations` receives the bits of
    // Compensation that it used.
    Text generate(Type type, unsigned &compensations) {
        compensations_ = 0;
        outer_ = type == Type::String;
        Text t = expr(type, 4);
        compensations = compensations_;
        return t;
    }
    Type randomType() {
        static const Type kTypes[] = {Type::NodeSet, Type::NodeSet, Type::Number, Type::String, Type::Boolean};
        return r_.pick(kTypes);
    }

private:
    static Text same(const std::string &s, int p) { return {s, s, p}; }
    static Text paren(const Text &t) { return {"(" + t.ours + ")", "(" + t.theirs + ")", kPath, t.type}; }
    // `t` where an operand of at least precedence `min` is needed.
    static Text atLeast(const Text &t, int min) { return t.precedence >= min ? t : paren(t); }
    // Joins operands with an operator (spaces around: "a - b" is not the
    // name "a-b").
    static Text join(const std::vector<Text> &parts, const std::vector<std::string> &ops, int p) {
        Text out{parts[0].ours, parts[0].theirs, p};
        for (std::size_t i = 1; i < parts.size(); ++i) {
            out.ours += " " + ops[i - 1] + " " + parts[i].ours;
            out.theirs += " " + ops[i - 1] + " " + parts[i].theirs;
        }
        return out;
    }
    static Text call(const std::string &name, const std::vector<Text> &args) {
        Text out{name + "(", name + "(", kPath};
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i) {
                out.ours += ", ";
                out.theirs += ", ";
            }
            out.ours += args[i].ours;
            out.theirs += args[i].theirs;
        }
        out.ours += ")";
        out.theirs += ")";
        return out;
    }

    static std::string quote(const std::string &s) {
        if (s.find('\'') == std::string::npos) return "'" + s + "'";
        return "\"" + s + "\"";
    }

    Text expr(Type type, int depth) {
        switch (type) {
        case Type::NodeSet: return nodeSet(depth);
        case Type::Number: return number(depth);
        case Type::String: return string(depth);
        case Type::Boolean: return boolean(depth);
        }
        return same("1", kPath);
    }
    // An argument converted by the function that takes it: usually of the
    // type, sometimes of any other.
    Text anyOr(Type type, int depth) { return expr(r_.percent(70) ? type : randomType(), depth); }

    // --- node-sets --------------------------------------------------------

    Text nodeSet(int depth) {
        if (depth <= 0 || local())
            return r_.percent(85) || local() ? locationPath(0) : same(r_.percent(70) ? "$nodes" : "$empty", kPath);
        switch (r_.below(12)) {
        case 0:
        case 1: {  // UnionExpr
            std::vector<Text> parts;
            for (unsigned i = 2 + r_.below(2); i > 0; --i) parts.push_back(atLeast(nodeSet(depth - 1), kPath));
            return join(parts, std::vector<std::string>(parts.size() - 1, "|"), kUnion);
        }
        case 2: {  // FilterExpr with predicates
            if (local()) return locationPath(depth);
            Text f = filterPrimary(depth);
            for (unsigned i = 1 + r_.below(2); i > 0; --i) f = withPredicate(f, depth - 1);
            return f;
        }
        case 3: {  // FilterExpr followed by a relative path
            Text f = filterPrimary(depth);
            if (!local() && r_.percent(40)) f = withPredicate(f, depth - 1);
            Text rest = relativePath(depth - 1, 1 + r_.below(2));
            std::string sep = r_.percent(30) ? "//" : "/";
            return {f.ours + sep + rest.ours, f.theirs + sep + rest.theirs, kPath};
        }
        default: return locationPath(depth);
        }
    }

    Text filterPrimary(int depth) {
        switch (r_.below(6)) {
        case 0: return same("$nodes", kPath);
        case 1: return same("$empty", kPath);
        case 2: return call("id", {anyOr(Type::String, depth - 2)});
        default: return paren(nodeSet(depth - 1));
        }
    }

    // Inside a predicate's predicate: what is evaluated there is evaluated
    // for every node of two sets, so only paths of one step on the nearby
    // axes, without predicates of their own. (Else pugixml's cost grows
    // with the fourth power of the document and more.)
    bool local() const { return predicateLevel_ >= 2; }

    Text withPredicate(const Text &t, int depth) {
        ++predicateLevel_;
        Text p = predicate(depth);
        --predicateLevel_;
        return {t.ours + "[" + p.ours + "]", t.theirs + "[" + p.theirs + "]", kPath};
    }

    Text locationPath(int depth) {
        if (local()) return step(depth, true);
        const unsigned steps = 1 + r_.below(depth > 0 ? 3 : 2);
        // A path in a predicate is evaluated once per node of the step:
        // none starts with "//" there.
        const unsigned pick = r_.below(10);
        switch (predicateLevel_ && pick >= 2 && pick <= 4 ? 9 : pick) {
        case 0:
            if (r_.percent(15)) return same("/", kBareRoot);
            [[fallthrough]];
        case 1: {
            Text rest = relativePath(depth, steps);
            return {"/" + rest.ours, "/" + rest.theirs, kPath};
        }
        case 2:
        case 3:
        case 4: {
            Text rest = relativePath(depth, steps);
            return {"//" + rest.ours, "//" + rest.theirs, kPath};
        }
        default: return relativePath(depth, steps);
        }
    }

    Text relativePath(int depth, unsigned steps) {
        Text out = step(depth, steps == 1);
        for (unsigned i = 1; i < steps; ++i) {
            Text s = step(depth, i + 1 == steps);
            std::string sep = r_.percent(25) ? "//" : "/";
            out.ours += sep + s.ours;
            out.theirs += sep + s.theirs;
        }
        return out;
    }

    // A step; one that is not the last of its path mostly selects
    // elements, which have something beyond them.
    Text step(int depth, bool last) {
        static const char *const kAxes[] = {
            "ancestor", "ancestor-or-self", "attribute", "child", "descendant", "descendant-or-self",
            "following", "following-sibling", "parent", "preceding", "preceding-sibling", "self",
        };
        // The abbreviations, often: ".", "..", a bare name test, "@".
        switch (r_.below(10)) {
        case 0: return same(".", kPath);
        case 1: return same("..", kPath);
        case 2:
        case 3: return predicates(same(nodeTest(false, last), kPath), depth);
        case 4:
            if (last || r_.percent(10)) return predicates(same("@" + nodeTest(true, last), kPath), depth);
            break;
        default: break;
        }
        static const char *const kLocalAxes[] = {"ancestor", "ancestor-or-self", "attribute", "child", "parent", "self"};
        std::string axis = local() ? r_.pick(kLocalAxes) : r_.pick(kAxes);
        if (axis == "attribute" && !last && r_.percent(80)) axis = "child";
        return predicates(same(axis + "::" + nodeTest(axis == "attribute", last), kPath), depth);
    }

    Text predicates(Text s, int depth) {
        if (depth <= 0 || local()) {
            // Literal positions cost nothing to evaluate.
            if (r_.percent(20)) {
                std::string n = std::to_string(1 + r_.below(3));
                s.ours += "[" + n + "]";
                s.theirs += "[" + n + "]";
            }
            return s;
        }
        unsigned n = r_.percent(55) ? 0 : 1 + r_.below(2);
        for (; n > 0; --n) s = withPredicate(s, depth - 1);
        return s;
    }

    std::string nodeTest(bool attribute, bool last) {
        if (attribute) {
            switch (r_.below(8)) {
            case 0: return "*";
            case 1: return "node()";
            case 2: return "xml:lang";
            case 3: return r_.percent(40) ? "missing" : "*";
            default: return r_.pick(v_.attributes);
            }
        }
        switch (r_.below(last ? 16 : 40)) {
        case 0:
        case 1: return "node()";
        case 2: return "text()";
        case 3: return "comment()";
        case 4: return "processing-instruction()";
        case 5: return "processing-instruction(" + quote(r_.pick(v_.targets)) + ")";
        case 6: return "missing";
        case 7:
        case 8:
        case 9:
        case 10: return "*";
        default: return r_.percent(80) ? r_.pick(v_.elements) : "*";
        }
    }

    // A predicate: positional templates often, so that every axis is walked
    // with proximity positions in its direction, else any expression (a
    // number compares with the position).
    Text predicate(int depth) {
        if (r_.percent(35)) {
            const std::string k = std::to_string(1 + r_.below(4));
            switch (r_.below(12)) {
            case 0: return same(k, kPath);
            case 1: return same("last()", kPath);
            case 2: return same("last() - 1", kAdditive);
            case 3: return same("position() < " + k, kRelational);
            case 4: return same("position() <= " + k, kRelational);
            case 5: return same("position() = " + k, kEquality);
            case 6: return same(k + " > position()", kRelational);
            case 7: return same("position() > " + k, kRelational);
            case 8: return same("position() mod 2 = 1", kEquality);
            case 9: return same("position() = last()", kEquality);
            case 10: {
                Text b = atLeast(boolean(depth), kAnd + 1);
                b.type = Type::Boolean;
                return {"position() < 3 and " + b.ours, "position() < 3 and " + b.theirs, kAnd};
            }
            default: return same("position() != 2", kEquality);
            }
        }
        return expr(randomType(), depth);
    }

    // --- numbers ----------------------------------------------------------

    Text numberLiteral() {
        static const char *const kNumbers[] = {"0", "1", "2", "3", "4", "7", "10", "0.5", ".5", "5.", "2.25", "100",
                                               "1.5", "0.1", "1000000", "12345678901234567890", "3.0"};
        return same(r_.pick(kNumbers), kPath);
    }

    Text number(int depth) {
        Text t = numberOf(depth);
        t.type = Type::Number;
        return t;
    }
    Text numberOf(int depth) {
        if (depth <= 0) {
            switch (r_.below(6)) {
            case 0: return same("position()", kPath);
            case 1: return same("last()", kPath);
            case 2: return same("$num", kPath);
            default: return numberLiteral();
            }
        }
        switch (r_.below(16)) {
        case 0: return numberLiteral();
        case 1: return call("count", {nodeSet(depth - 1)});
        case 2: {
            // pugixml adds in the order it holds the set in (a union's in
            // the order of its operands), which rounds otherwise; a
            // positional predicate makes it sort the set first.
            Text set = nodeSet(depth - 1);
            compensations_ |= kSumOrder;
            return {"sum(" + set.ours + ")", "sum((" + set.theirs + ")[position() > 0])", kPath};
        }
        case 3:
            return r_.percent(20) ? call("string-length", {}) : call("string-length", {stringArg(depth - 1)});
        case 4: return r_.percent(20) ? call("number", {}) : call("number", {expr(randomType(), depth - 1)});
        case 5: {
            static const char *const kRounding[] = {"floor", "ceiling", "round"};
            return call(r_.pick(kRounding), {anyOr(Type::Number, depth - 1)});
        }
        case 6:
        case 7:
        case 8: {  // AdditiveExpr, MultiplicativeExpr
            static const char *const kOps[] = {"+", "-", "*", "div", "mod"};
            std::vector<Text> parts;
            std::vector<std::string> ops;
            const bool additive = r_.percent(50);
            const int p = additive ? kAdditive : kMultiplicative;
            parts.push_back(atLeast(anyOr(Type::Number, depth - 1), p));
            for (unsigned i = 1 + r_.below(2); i > 0; --i) {
                ops.push_back(additive ? kOps[r_.below(2)] : kOps[2 + r_.below(3)]);
                parts.push_back(atLeast(anyOr(Type::Number, depth - 1), p + 1));
            }
            return join(parts, ops, p);
        }
        case 9: {  // UnaryExpr
            Text t = atLeast(anyOr(Type::Number, depth - 1), kUnary);
            std::string signs = r_.percent(20) ? "- -" : "-";
            return {signs + t.ours, signs + t.theirs, kUnary};
        }
        case 10: return same("position()", kPath);
        case 11: return same("last()", kPath);
        case 12: return same("$num", kPath);
        case 13: return namespaceCount(depth);
        default: return call("count", {nodeSet(depth - 1)});
        }
    }

    // count() of namespace nodes. In a namespace-free document every
    // element has exactly one, for the prefix xml, and no other node has
    // any; pugixml has none, so it counts the elements instead.
    Text namespaceCount(int depth) {
        static const char *const kTests[] = {"*", "node()", "xml", "other", "text()"};
        compensations_ |= kNamespaceAxis;
        Text from = paren(nodeSet(depth - 1));
        std::string test = r_.pick(kTests);
        bool one = test == "*" || test == "node()" || test == "xml";
        return {"count(" + from.ours + "/namespace::" + test + ")",
                one ? "count(" + from.theirs + "/self::*)" : "count(" + from.theirs + "[false()])", kPath};
    }

    // --- strings ----------------------------------------------------------

    Text stringLiteral() { return same(quote(r_.pick(v_.strings)), kPath); }

    Text string(int depth) {
        Text t = stringOf(depth);
        t.type = Type::String;
        return t;
    }
    // A number converted to a string that goes on to be measured, searched
    // or compared. pugixml writes 16 significant digits, whether more or
    // fewer are needed (difference 2), so the number is first made one
    // that both write exactly: eighths below a million. Only the
    // outermost string() or concat() of an expression converts any number.
    static Text fewerDigits(const Text &t) {
        Text out = {"round(" + atLeast(t, kMultiplicative).ours + " mod 1000000 * 8) div 8",
                    "round(" + atLeast(t, kMultiplicative).theirs + " mod 1000000 * 8) div 8", kMultiplicative};
        out.type = Type::Number;
        return out;
    }
    Text stringArg(int depth) {
        Text t = anyOr(Type::String, depth);
        return t.type == Type::Number ? fewerDigits(t) : t;
    }

    Text stringOf(int depth) {
        const bool outer = outer_;
        outer_ = false;
        if (depth <= 0) return r_.percent(80) ? stringLiteral() : same("$str", kPath);
        switch (r_.below(16)) {
        case 0:
        case 1: return stringLiteral();
        case 2: {
            if (r_.percent(15)) return call("string", {});
            Text t = expr(randomType(), depth - 1);
            return call("string", {outer || t.type != Type::Number ? t : fewerDigits(t)});
        }
        case 3: {
            std::vector<Text> args;
            for (unsigned i = 2 + r_.below(3); i > 0; --i) args.push_back(outer ? anyOr(Type::String, depth - 1) : stringArg(depth - 1));
            return call("concat", args);
        }
        case 4:
        case 5: {
            std::vector<Text> args{stringArg(depth - 1), anyOr(Type::Number, depth - 1)};
            if (r_.percent(60)) args.push_back(anyOr(Type::Number, depth - 1));
            return call("substring", args);
        }
        case 6: return call("substring-before", {stringArg(depth - 1), stringArg(depth - 1)});
        case 7: return call("substring-after", {stringArg(depth - 1), stringArg(depth - 1)});
        case 8: {
            static const char *const kFrom[] = {"abc", "a", "ABCabc", " ", "0123456789", "xyz", ""};
            static const char *const kTo[] = {"ABC", "", "x", "abcABC", "--", "9876543210"};
            return call("translate",
                        {stringArg(depth - 1), same(quote(r_.pick(kFrom)), kPath), same(quote(r_.pick(kTo)), kPath)});
        }
        case 9: return r_.percent(20) ? call("normalize-space", {}) : call("normalize-space", {stringArg(depth - 1)});
        case 10:
        case 11: {
            static const char *const kNames[] = {"name", "local-name"};
            std::string f = r_.pick(kNames);
            return r_.percent(25) ? call(f, {}) : call(f, {nodeSet(depth - 1)});
        }
        case 12: return namespaceUri(depth);
        case 13: return same("$str", kPath);
        default: return call("string", {nodeSet(depth - 1)});
        }
    }

    // namespace-uri(): pugixml gives "" for the attributes named xml:*,
    // whose namespace is that of the prefix xml; the text it gets adds the
    // URI for those.
    Text namespaceUri(int depth) {
        compensations_ |= kXmlNamespaceUri;
        const std::string uri = "'http://www.w3.org/XML/1998/namespace'";
        if (r_.percent(25))
            return {"namespace-uri()",
                    "concat(namespace-uri(), substring(" + uri + ", 1 div starts-with(name(), 'xml:')))", kPath};
        Text arg = nodeSet(depth - 1);
        return {"namespace-uri(" + arg.ours + ")",
                "concat(namespace-uri(" + arg.theirs + "), substring(" + uri + ", 1 div starts-with(name(" +
                    arg.theirs + "), 'xml:')))",
                kPath};
    }

    // --- booleans ---------------------------------------------------------

    // A boolean, or now and then a node-set where a boolean is wanted.
    Text boolean(int depth) {
        if (depth > 0 && r_.percent(10)) return nodeSet(depth - 1);
        Text t = booleanOf(depth);
        t.type = Type::Boolean;
        return t;
    }
    Text booleanOf(int depth) {
        if (depth <= 0) {
            static const char *const kLeaves[] = {"true()", "false()", "$bool"};
            return same(r_.pick(kLeaves), kPath);
        }
        switch (r_.below(14)) {
        case 0:
        case 1:
        case 2:
        case 3: {  // EqualityExpr, RelationalExpr between any two types
            static const char *const kOps[] = {"=", "!=", "<", "<=", ">", ">="};
            const std::string op = r_.pick(kOps);
            const int p = op == "=" || op == "!=" ? kEquality : kRelational;
            Text left = comparand(depth - 1), right = comparand(depth - 1);
            // Section 3.4: a node-set compared with a boolean is converted
            // to a boolean, for every operator. pugixml converts it so for
            // "=" and "!=" only; for the others it is given boolean().
            if (p == kRelational && ((left.type == Type::Boolean && right.type == Type::NodeSet) ||
                                     (left.type == Type::NodeSet && right.type == Type::Boolean))) {
                Text &set = left.type == Type::NodeSet ? left : right;
                set.theirs = "boolean(" + set.theirs + ")";
                compensations_ |= kBooleanRelational;
            }
            return join({atLeast(left, p), atLeast(right, p + 1)}, {op}, p);
        }
        case 4:
        case 5: {  // OrExpr, AndExpr
            const bool isOr = r_.percent(50);
            const int p = isOr ? kOr : kAnd;
            std::vector<Text> parts;
            for (unsigned i = 2 + r_.below(2); i > 0; --i) parts.push_back(atLeast(anyOr(Type::Boolean, depth - 1), p + 1));
            return join(parts, std::vector<std::string>(parts.size() - 1, isOr ? "or" : "and"), p);
        }
        case 6: return call("not", {anyOr(Type::Boolean, depth - 1)});
        case 7: return call("boolean", {expr(randomType(), depth - 1)});
        case 8: return call("starts-with", {stringArg(depth - 1), stringArg(depth - 1)});
        case 9: return call("contains", {stringArg(depth - 1), stringArg(depth - 1)});
        case 10: {
            // pugixml's lang() is false at an attribute, whose language is
            // that of its element (the attribute's parent, section 5.3):
            // pugixml is asked about the nearest element instead.
            static const char *const kLangs[] = {"en", "EN", "en-us", "fr", "de", "de-ch", "", "e", "en-"};
            std::string arg = quote(r_.pick(kLangs));
            compensations_ |= kAttributeLang;
            return {"lang(" + arg + ")", "boolean(ancestor-or-self::*[1][lang(" + arg + ")])", kPath};
        }
        case 11: return same(r_.percent(50) ? "true()" : "false()", kPath);
        case 12: return same("$bool", kPath);
        case 13: {
            Text from = paren(nodeSet(depth - 1));
            compensations_ |= kNamespaceAxis;
            return {"boolean(" + from.ours + "/namespace::*)", "boolean(" + from.theirs + "/self::*)", kPath};
        }
        default: return same("true()", kPath);
        }
    }

    // An operand of a comparison: node-sets often, to compare them with
    // every type and with each other.
    Text comparand(int depth) { return expr(r_.percent(50) ? Type::NodeSet : randomType(), depth); }

    Random &r_;
    const Vocabulary &v_;
    unsigned compensations_ = 0;
    bool outer_ = false;  // the next string made is the expression's result
    int predicateLevel_ = 0;  // how many predicates the text being made is inside
};

}  // namespace xpathgen
