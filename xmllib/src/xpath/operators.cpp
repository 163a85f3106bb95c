// Section 3.4, "Booleans" (the comparisons of any two objects), and the
// conversions of section 4: boolean(), number() and string() of each type.
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "xpath/evaluator.h"
#include "xpath/node_set.h"
#include "xpath/number_format.h"

namespace xmllib::xpath {

namespace {

// The first node of a set in document order, without sorting it.
Node firstInOrder(const NodeSet &s) {
    if (s.empty()) return nullptr;
    // Only an unordered set needs the scan below, which leaves the set itself as it was.
    if (s.order != Order::Unordered) return s.first();
    Node best = s.nodes[0];
    for (std::size_t i = 1; i < s.size; ++i)
        if (compareOrder(s.nodes[i], best) < 0) best = s.nodes[i];
    return best;
}

// With a NaN on either side only NotEqual is true, as IEEE comparison has it; the callers rely on
// this for text that is not a number.
bool compareNumbers(Op op, double a, double b) {
    switch (op) {
    case Op::Equal: return a == b;
    case Op::NotEqual: return a != b;
    case Op::Less: return a < b;
    case Op::LessEqual: return a <= b;
    case Op::Greater: return a > b;
    case Op::GreaterEqual: return a >= b;
    default: return false;
    }
}

bool isEquality(Op op) { return op == Op::Equal || op == Op::NotEqual; }

// Neither is a node-set: "=" and "!=" compare as booleans if either is
// one, else as numbers if either is one, else as strings; the relational
// operators compare numbers.
bool compareAtoms(Evaluator &ev, Op op, const Value &l, const Value &r, Arena &temp) {
    // The string "1.0" equals the number 1, since one number makes both sides numbers, but not the
    // string "1". An equality with a number and no boolean falls through to the numeric comparison
    // at the end.
    if (isEquality(op)) {
        if (l.type == Type::Boolean || r.type == Type::Boolean) {
            bool a = toBoolean(l), b = toBoolean(r);
            return op == Op::Equal ? a == b : a != b;
        }
        if (l.type != Type::Number && r.type != Type::Number) {
            Arena::Scope scope(temp);
            bool eq = toString(ev, l, temp) == toString(ev, r, temp);
            return op == Op::Equal ? eq : !eq;
        }
    }
    return compareNumbers(op, toNumber(ev, l, temp), toNumber(ev, r, temp));
}

// One node-set and another object; `setLeft`: the set is the left operand.
bool compareSetWith(Evaluator &ev, Op op, const NodeSet &set, const Value &other, bool setLeft, Arena &temp) {
    // The set counts as one boolean, whatever its nodes hold, so an empty set can compare true
    // here: it is less than true, as 0 < 1. In the branches below an empty set always gives false.
    if (other.type == Type::Boolean) {
        Value b = Value::ofBoolean(!set.empty());
        return setLeft ? compareAtoms(ev, op, b, other, temp) : compareAtoms(ev, op, other, b, temp);
    }
    if (other.type == Type::Number) {
        // One matching node is enough, so "=" and "!=" can both hold: a set with values 1 and 2
        // both equals and differs from 1. The scope in the loop keeps temporaries from piling up
        // over a large set.
        for (std::size_t i = 0; i < set.size; ++i) {
            Arena::Scope scope(temp);
            double d = parseNumber(ev.stringValue(set.nodes[i], temp));
            if (setLeft ? compareNumbers(op, d, other.number) : compareNumbers(op, other.number, d)) return true;
        }
        return false;
    }
    // A string (or a value of another language, compared as a string).
    Arena::Scope outer(temp);
    // Made under the outer scope, before the scopes of the loops, because `str` is read on every
    // pass.
    std::string_view str = other.type == Type::String ? other.string : toString(ev, other, temp);
    if (isEquality(op)) {
        for (std::size_t i = 0; i < set.size; ++i) {
            Arena::Scope scope(temp);
            bool eq = ev.stringValue(set.nodes[i], temp) == str;
            if (op == Op::Equal ? eq : !eq) return true;
        }
        return false;
    }
    // Converted once for all nodes. If the string is not a number, x is NaN and no node can match.
    const double x = parseNumber(str);
    for (std::size_t i = 0; i < set.size; ++i) {
        Arena::Scope scope(temp);
        double d = parseNumber(ev.stringValue(set.nodes[i], temp));
        if (setLeft ? compareNumbers(op, d, x) : compareNumbers(op, x, d)) return true;
    }
    return false;
}

using StringSet = std::unordered_set<std::string_view, std::hash<std::string_view>, std::equal_to<std::string_view>,
                                     mem::Allocator<std::string_view, mem::Kind::XPath>>;

// Two node-sets: true when some pair of nodes, one from each, compares
// true on their string-values (as numbers for the relational operators).
// Linear in the sizes of the sets: "=" through a hash set of one side's
// values, "!=" by finding two different values, the others by the least
// and greatest numbers.
bool compareSets(Evaluator &ev, Op op, const NodeSet &a, const NodeSet &b, Arena &temp) {
    if (a.empty() || b.empty()) return false;
    Arena::Scope scope(temp);
    if (op == Op::Equal) {
        const NodeSet &small = a.size <= b.size ? a : b;
        const NodeSet &large = a.size <= b.size ? b : a;
        // Up to 64 pairs, such as 8 by 8, are compared directly without building a hash table, at
        // the price of making the larger side's strings again on each outer pass.
        if (small.size * large.size <= 64) {
            for (std::size_t i = 0; i < small.size; ++i) {
                std::string_view x = ev.stringValue(small.nodes[i], temp);
                for (std::size_t j = 0; j < large.size; ++j) {
                    Arena::Scope inner(temp);
                    if (ev.stringValue(large.nodes[j], temp) == x) return true;
                }
            }
            return false;
        }
        StringSet values;
        values.reserve(small.size);
        // The hash set holds views, not copies, so these strings must last as long as it does and
        // get no scope of their own. Strings of the larger side are only looked up and can go
        // after each pass.
        for (std::size_t i = 0; i < small.size; ++i) values.insert(ev.stringValue(small.nodes[i], temp));
        for (std::size_t j = 0; j < large.size; ++j) {
            Arena::Scope inner(temp);
            if (values.count(ev.stringValue(large.nodes[j], temp))) return true;
        }
        return false;
    }
    if (op == Op::NotEqual) {
        // If some value of b differs from x, that pair answers. Otherwise b holds only x, and a
        // value of a other than x differs from all of b. With a = {p, q} and b = {p, p}, the first
        // loop finds nothing and q decides.
        std::string_view x = ev.stringValue(a.nodes[0], temp);
        for (std::size_t j = 0; j < b.size; ++j) {
            Arena::Scope inner(temp);
            if (ev.stringValue(b.nodes[j], temp) != x) return true;
        }
        // Every value of b is x.
        for (std::size_t i = 1; i < a.size; ++i) {
            Arena::Scope inner(temp);
            if (ev.stringValue(a.nodes[i], temp) != x) return true;
        }
        return false;
    }
    // Finds the least and greatest number in a set. NaN values are skipped, as they can satisfy no
    // relational operator; false means no number was found and lo and hi were not set.
    auto range = [&](const NodeSet &s, double &lo, double &hi) {
        bool any = false;
        for (std::size_t i = 0; i < s.size; ++i) {
            Arena::Scope inner(temp);
            double d = parseNumber(ev.stringValue(s.nodes[i], temp));
            if (std::isnan(d)) continue;
            if (!any || d < lo) lo = d;
            if (!any || d > hi) hi = d;
            any = true;
        }
        return any;
    };
    double aLo = 0, aHi = 0, bLo = 0, bHi = 0;
    if (!range(a, aLo, aHi) || !range(b, bLo, bHi)) return false;
    // Some pair satisfies the operator exactly when the most favourable extremes do. For a = {5,
    // 9} and b = {1, 6}, "<" tests 5 < 6 and ">" tests 9 > 1, so both are true.
    switch (op) {
    case Op::Less: return aLo < bHi;
    case Op::LessEqual: return aLo <= bHi;
    case Op::Greater: return aHi > bLo;
    case Op::GreaterEqual: return aHi >= bLo;
    default: return false;
    }
}

}  // namespace

// Strings count by length and sets by having a node, so the strings "0" and "false" are true,
// while the numbers 0, -0 and NaN are false.
bool toBoolean(const Value &v) {
    switch (v.type) {
    case Type::Boolean: return v.boolean;
    case Type::Number: return v.number != 0 && !std::isnan(v.number);
    case Type::String: return !v.string.empty();
    case Type::NodeSet: return !v.nodes.empty();
    default: return true;
    }
}

double toNumber(Evaluator &ev, const Value &v, Arena &temp) {
    switch (v.type) {
    case Type::Boolean: return v.boolean ? 1 : 0;
    case Type::Number: return v.number;
    case Type::String: return parseNumber(v.string);
    case Type::NodeSet: {
        Node n = firstInOrder(v.nodes);
        // The same result as parsing an empty string, which is what toString gives for an empty
        // set.
        if (!n) return std::nan("");
        Arena::Scope scope(temp);
        return parseNumber(ev.stringValue(n, temp));
    }
    default: return std::nan("");
    }
}

std::string_view numberToString(double d, Arena &arena) {
    char buffer[kNumberText];
    std::string_view s = formatNumber(d, buffer);
    if (s.data() != buffer) return s;  // a constant
    // The buffer ends with this call, so text written there has to move to the arena.
    return {arena.copy(s.data(), s.size()), s.size()};
}

// The result may be a literal, the view held by `v` or text in `arena`, so it must not outlive
// either of the two. No scope is opened here, since that would take in the returned text.
std::string_view toString(Evaluator &ev, const Value &v, Arena &arena) {
    switch (v.type) {
    case Type::Boolean: return v.boolean ? "true" : "false";
    case Type::Number: return numberToString(v.number, arena);
    case Type::String: return v.string;
    case Type::NodeSet: {
        Node n = firstInOrder(v.nodes);
        return n ? ev.stringValue(n, arena) : std::string_view();
    }
    default: return {};
    }
}

// When only the right operand is a set, the arguments are swapped but the operator is not; the
// false flag makes compareSetWith put the other value back on the left, so 1 < set still tests 1 <
// d for each node's number d.
bool compareValues(Evaluator &ev, Op op, const Value &left, const Value &right, Arena &temp) {
    if (left.type == Type::NodeSet && right.type == Type::NodeSet) return compareSets(ev, op, left.nodes, right.nodes, temp);
    if (left.type == Type::NodeSet) return compareSetWith(ev, op, left.nodes, right, true, temp);
    if (right.type == Type::NodeSet) return compareSetWith(ev, op, right.nodes, left, false, temp);
    return compareAtoms(ev, op, left, right, temp);
}

}  // namespace xmllib::xpath
