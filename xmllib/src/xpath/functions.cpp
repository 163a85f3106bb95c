// Section 4, "Core Function Library": the 27 functions, in the order of
// the Recommendation (4.1 node-set, 4.2 string, 4.3 boolean and 4.4 number
// functions). Strings are counted in characters (Unicode code points of
// the UTF-8 text).
#include "xpath/functions.h"

#include <cmath>
#include <cstring>

#include "core/ascii.h"
#include "core/utf8.h"
#include "xpath/ast.h"
#include "xpath/errors.h"
#include "xpath/evaluator.h"
#include "xpath/node_set.h"
#include "xpath/number_format.h"

namespace xmllib::xpath {

namespace {

// --- helpers ----------------------------------------------------------------

std::string_view argString(Evaluator &ev, const Expr &call, std::uint32_t i, const Focus &f, Stack s) {
    return ev.evalString(*call.operands[i], f, s);
}
double argNumber(Evaluator &ev, const Expr &call, std::uint32_t i, const Focus &f, Stack s) {
    return ev.evalNumber(*call.operands[i], f, s);
}
NodeSet argNodes(Evaluator &ev, const Expr &call, std::uint32_t i, const Focus &f, Stack s) {
    return ev.evalNodeSet(*call.operands[i], f, s);
}

Node contextNode(const Expr &call, const Focus &f) {
    if (!f.node) fail(call.offset, "there is no context node (the context has no document)");
    return f.node;
}

// The string-value of the context node, or of the first node of the
// argument: the default of string(), string-length(), normalize-space()
// and number().
std::string_view stringOrContext(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    if (call.count) return argString(ev, call, 0, f, s);
    return ev.stringValue(contextNode(call, f), *s.result);
}

// The node that local-name(), namespace-uri() and name() describe: the
// first of the argument in document order, or the context node.
Node subjectNode(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    if (!call.count) return contextNode(call, f);
    NodeSet set = argNodes(ev, call, 0, f, s);
    if (set.empty()) return nullptr;
    if (set.order == Order::Unordered) {
        Node best = set.nodes[0];
        for (std::size_t i = 1; i < set.size; ++i)
            if (compareOrder(set.nodes[i], best) < 0) best = set.nodes[i];
        return best;
    }
    return set.first();
}

// The length in bytes of the UTF-8 character starting at s[i].
std::size_t charLength(std::string_view s, std::size_t i) {
    std::size_t j = i + 1;
    while (j < s.size() && utf8::isContinuation(s[j])) ++j;
    return j - i;
}

Value str(std::string_view s) { return Value::ofString(s); }
Value num(double d) { return Value::ofNumber(d); }
Value boolean(bool b) { return Value::ofBoolean(b); }

// --- 4.1 Node Set Functions -------------------------------------------------

Value fnLast(Evaluator &, const Expr &, const Focus &f, Stack) { return num(static_cast<double>(f.size)); }

Value fnPosition(Evaluator &, const Expr &, const Focus &f, Stack) { return num(static_cast<double>(f.position)); }

Value fnCount(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    return num(static_cast<double>(argNodes(ev, call, 0, f, s).size));
}

// id(object): the elements whose ID is one of the white-space separated
// tokens of the string (of each node's string-value, for a node-set).
Value fnId(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    Node anchor = contextNode(call, f);
    NodeSet out;
    auto addTokens = [&](std::string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && ascii::isXmlWhitespace(text[i])) ++i;
            std::size_t start = i;
            while (i < text.size() && !ascii::isXmlWhitespace(text[i])) ++i;
            if (i > start)
                if (const xmlNode *e = ev.elementById(anchor, text.substr(start, i - start))) out.push(*s.result, e);
        }
    };
    Arena::Scope scope(*s.temp);
    Value v = ev.eval(*call.operands[0], f, s.swapped());
    if (v.type == Type::NodeSet) {
        for (std::size_t i = 0; i < v.nodes.size; ++i) {
            Arena::Scope inner(*s.temp);
            addTokens(ev.stringValue(v.nodes[i], *s.temp));
        }
    } else {
        addTokens(toString(ev, v, *s.temp));
    }
    out.order = Order::Unordered;
    sortUnique(out, *s.temp);
    return Value::ofNodes(out);
}

Value fnLocalName(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    Node n = subjectNode(ev, call, f, s);
    return str(n ? localName(n) : "");
}

Value fnNamespaceUri(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    Node n = subjectNode(ev, call, f, s);
    const char *uri = n ? namespaceUri(n) : nullptr;
    return str(uri ? uri : "");
}

// name(): the QName as the document writes it: the prefix of the node's
// namespace (when it has one) and the local part.
Value fnName(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    Node n = subjectNode(ev, call, f, s);
    if (!n) return str("");
    const char *local = localName(n);
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix && *n->ns->prefix) {
        std::size_t p = std::strlen(n->ns->prefix), l = std::strlen(local);
        char *q = static_cast<char *>(s.result->allocate(p + l + 2));
        std::memcpy(q, n->ns->prefix, p);
        q[p] = ':';
        std::memcpy(q + p + 1, local, l + 1);
        return str({q, p + 1 + l});
    }
    return str(local);
}

// --- 4.2 String Functions ---------------------------------------------------

Value fnString(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    return str(stringOrContext(ev, call, f, s));
}

Value fnConcat(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    // The parts are kept until the result is made, then dropped.
    std::string_view parts[8];
    std::string_view *all = call.count <= 8 ? parts : s.temp->make<std::string_view>(call.count);
    Arena::Scope scope(*s.temp);
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < call.count; ++i) {
        all[i] = argString(ev, call, i, f, s.swapped());
        total += all[i].size();
    }
    char *out = static_cast<char *>(s.result->allocate(total + 1));
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < call.count; ++i) {
        if (!all[i].empty()) std::memcpy(out + at, all[i].data(), all[i].size());
        at += all[i].size();
    }
    out[at] = '\0';
    return str({out, total});
}

Value fnStartsWith(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    std::string_view a = argString(ev, call, 0, f, s), b = argString(ev, call, 1, f, s);
    return boolean(a.substr(0, b.size()) == b);
}

Value fnContains(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    std::string_view a = argString(ev, call, 0, f, s), b = argString(ev, call, 1, f, s);
    return boolean(a.find(b) != std::string_view::npos);
}

Value fnSubstringBefore(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    std::string_view a = argString(ev, call, 0, f, s), b = argString(ev, call, 1, f, s);
    std::size_t at = a.find(b);
    return str(at == std::string_view::npos ? std::string_view() : a.substr(0, at));
}

Value fnSubstringAfter(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    std::string_view a = argString(ev, call, 0, f, s), b = argString(ev, call, 1, f, s);
    std::size_t at = a.find(b);
    return str(at == std::string_view::npos ? std::string_view() : a.substr(at + b.size()));
}

double roundHalfUp(double x);

// substring(s, start, length?): the characters at positions p (from 1)
// with round(start) <= p < round(start) + round(length), in IEEE 754
// arithmetic (so NaN and infinities select as the Recommendation shows).
Value fnSubstring(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    std::string_view text = argString(ev, call, 0, f, s);
    const double start = roundHalfUp(argNumber(ev, call, 1, f, s));
    const double end = call.count > 2 ? start + roundHalfUp(argNumber(ev, call, 2, f, s)) : INFINITY;
    if (!(start < end)) return str("");
    std::size_t from = text.size(), to = text.size();
    double p = 1;
    for (std::size_t i = 0; i < text.size(); i += charLength(text, i), p += 1) {
        if (from == text.size() && p >= start && p < end) from = i;
        if (!(p < end)) {
            to = i;
            break;
        }
    }
    if (from >= to) return str("");
    return str(text.substr(from, to - from));
}

Value fnStringLength(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    return num(static_cast<double>(utf8::countCharacters(stringOrContext(ev, call, f, s))));
}

Value fnNormalizeSpace(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    std::string_view text = stringOrContext(ev, call, f, s);
    char *out = static_cast<char *>(s.result->allocate(text.size() + 1));
    std::size_t n = 0;
    bool space = false;
    for (char c : text) {
        if (ascii::isXmlWhitespace(c)) {
            space = n > 0;
            continue;
        }
        if (space) out[n++] = ' ';
        space = false;
        out[n++] = c;
    }
    out[n] = '\0';
    return str({out, n});
}

// translate(s, from, to): each character of s found in `from` is replaced
// by the character at the same position in `to`, or removed when `to` is
// shorter; the first occurrence in `from` counts.
Value fnTranslate(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    std::string_view text = argString(ev, call, 0, f, s);
    std::string_view from = argString(ev, call, 1, f, s);
    std::string_view to = argString(ev, call, 2, f, s);
    // The characters of `to`, by position.
    Arena::Scope scope(*s.temp);
    const std::size_t toCount = utf8::countCharacters(to);
    auto *toChars = s.temp->make<std::string_view>(toCount ? toCount : 1);
    for (std::size_t i = 0, k = 0; i < to.size(); i += charLength(to, i)) toChars[k++] = to.substr(i, charLength(to, i));
    char *out = static_cast<char *>(s.result->allocate(text.size() * 4 + 1));
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = charLength(text, i);
        const std::string_view c = text.substr(i, len);
        i += len;
        // Position of c in `from`.
        std::size_t position = 0;
        bool found = false;
        for (std::size_t j = 0; j < from.size(); j += charLength(from, j), ++position) {
            if (from.substr(j, charLength(from, j)) == c) {
                found = true;
                break;
            }
        }
        if (!found) {
            std::memcpy(out + n, c.data(), c.size());
            n += c.size();
        } else if (position < toCount) {
            std::memcpy(out + n, toChars[position].data(), toChars[position].size());
            n += toChars[position].size();
        }
    }
    out[n] = '\0';
    return str({out, n});
}

// --- 4.3 Boolean Functions --------------------------------------------------

Value fnBoolean(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    return boolean(ev.evalBoolean(*call.operands[0], f, s));
}

Value fnNot(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    return boolean(!ev.evalBoolean(*call.operands[0], f, s));
}

Value fnTrue(Evaluator &, const Expr &, const Focus &, Stack) { return boolean(true); }
Value fnFalse(Evaluator &, const Expr &, const Focus &, Stack) { return boolean(false); }

// lang(s): the xml:lang of the context node (on it or the nearest
// ancestor that has one) is s or begins with s and "-", ignoring case. In
// HTML documents the lang attribute counts as well.
Value fnLang(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    std::string_view want = argString(ev, call, 0, f, s);
    Node n = contextNode(call, f);
    const bool html = n->doc && n->doc->type == XML_HTML_DOCUMENT_NODE;
    const char *lang = nullptr;
    for (const xmlNode *e = n->type == XML_ELEMENT_NODE ? n : parentOf(n); e && e->type == XML_ELEMENT_NODE && !lang;
         e = parentOf(e)) {
        for (const xmlAttr *a = e->properties; a; a = a->next) {
            if (!a->name || std::strcmp(a->name, "lang") != 0) continue;
            if ((a->ns && a->ns->href && std::strcmp(a->ns->href, kXmlNamespaceUri) == 0) || (html && !a->ns)) {
                lang = a->content ? a->content : "";
                break;
            }
        }
    }
    if (!lang) return boolean(false);
    std::size_t len = std::strlen(lang);
    if (len < want.size()) return boolean(false);
    for (std::size_t i = 0; i < want.size(); ++i) {
        char a = lang[i], b = want[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return boolean(false);
    }
    return boolean(len == want.size() || lang[want.size()] == '-');
}

// --- 4.4 Number Functions ---------------------------------------------------

Value fnNumber(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    if (call.count) return num(argNumber(ev, call, 0, f, s));
    return num(parseNumber(ev.stringValue(contextNode(call, f), *s.result)));
}

// The numbers are added in document order, so that a set gives one sum
// (floating-point addition rounds differently in another order) whatever
// expression made it.
Value fnSum(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    NodeSet set = argNodes(ev, call, 0, f, s);
    if (set.order == Order::Unordered) toDocumentOrder(set, *s.temp);
    const bool reverse = set.order == Order::Reverse;
    double total = 0;
    for (std::size_t i = 0; i < set.size; ++i) {
        Arena::Scope scope(*s.temp);
        total += parseNumber(ev.stringValue(set.nodes[reverse ? set.size - 1 - i : i], *s.temp));
    }
    return num(total);
}

Value fnFloor(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    return num(std::floor(argNumber(ev, call, 0, f, s)));
}

Value fnCeiling(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    return num(std::ceil(argNumber(ev, call, 0, f, s)));
}

Value fnRound(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    return num(roundHalfUp(argNumber(ev, call, 0, f, s)));
}

// round(): the integer closest to x, the greater of two; NaN and the
// infinities stay; from -0.5 to -0 it is negative zero.
double roundHalfUp(double x) {
    if (std::isnan(x) || std::isinf(x)) return x;
    double r = std::floor(x);
    if (x - r >= 0.5) r += 1;
    if (r == 0 && (x < 0 || std::signbit(x))) return -0.0;
    return r;
}

constexpr std::uint8_t kArg0 = 1;

const Function kCore[] = {
    // 4.1
    {"last", 0, 0, Type::Number, 0, true, fnLast},
    {"position", 0, 0, Type::Number, 0, true, fnPosition},
    {"count", 1, 1, Type::Number, kArg0, false, fnCount},
    {"id", 1, 1, Type::NodeSet, 0, false, fnId},
    {"local-name", 0, 1, Type::String, kArg0, false, fnLocalName},
    {"namespace-uri", 0, 1, Type::String, kArg0, false, fnNamespaceUri},
    {"name", 0, 1, Type::String, kArg0, false, fnName},
    // 4.2
    {"string", 0, 1, Type::String, 0, false, fnString},
    {"concat", 2, kAnyCount, Type::String, 0, false, fnConcat},
    {"starts-with", 2, 2, Type::Boolean, 0, false, fnStartsWith},
    {"contains", 2, 2, Type::Boolean, 0, false, fnContains},
    {"substring-before", 2, 2, Type::String, 0, false, fnSubstringBefore},
    {"substring-after", 2, 2, Type::String, 0, false, fnSubstringAfter},
    {"substring", 2, 3, Type::String, 0, false, fnSubstring},
    {"string-length", 0, 1, Type::Number, 0, false, fnStringLength},
    {"normalize-space", 0, 1, Type::String, 0, false, fnNormalizeSpace},
    {"translate", 3, 3, Type::String, 0, false, fnTranslate},
    // 4.3
    {"boolean", 1, 1, Type::Boolean, 0, false, fnBoolean},
    {"not", 1, 1, Type::Boolean, 0, false, fnNot},
    {"true", 0, 0, Type::Boolean, 0, false, fnTrue},
    {"false", 0, 0, Type::Boolean, 0, false, fnFalse},
    {"lang", 1, 1, Type::Boolean, 0, false, fnLang},
    // 4.4
    {"number", 0, 1, Type::Number, 0, false, fnNumber},
    {"sum", 1, 1, Type::Number, kArg0, false, fnSum},
    {"floor", 1, 1, Type::Number, 0, false, fnFloor},
    {"ceiling", 1, 1, Type::Number, 0, false, fnCeiling},
    {"round", 1, 1, Type::Number, 0, false, fnRound},
};

const FunctionTable kCoreTable{kCore, sizeof kCore / sizeof kCore[0], nullptr};

}  // namespace

const FunctionTable &coreFunctions() { return kCoreTable; }

bool hasLocationSteps(const FunctionTable &tables) {
    for (const FunctionTable *t = &tables; t; t = t->next)
        if (t->locationSteps) return true;
    return false;
}

const Function *findFunction(const FunctionTable &tables, std::string_view name) {
    for (const FunctionTable *t = &tables; t; t = t->next)
        for (std::size_t i = 0; i < t->count; ++i)
            if (t->functions[i].name == name) return &t->functions[i];
    return nullptr;
}

}  // namespace xmllib::xpath
