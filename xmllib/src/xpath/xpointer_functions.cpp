// XPointer xpointer() Scheme (W3C Working Draft, 19 December 2002), the
// functions of locations and the step range-to: range-to, string-range,
// range, range-inside, start-point, end-point, here and origin. They are
// entries of a function table in front of the core library and take and
// give location-sets: node-sets that hold points and ranges beside nodes
// (xpointer_locations.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include <xmllib/xpointer.h>

#include "core/utf8.h"
#include "xpath/ast.h"
#include "xpath/context.h"
#include "xpath/errors.h"
#include "xpath/evaluator.h"
#include "xpath/node_set.h"
#include "xpath/xpointer_functions.h"
#include "xpath/xpointer_locations.h"

namespace xmllib::xpath {

namespace {

bool isAttributeOrNamespace(Node n) { return n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL; }

LocationStore &storeOf(Evaluator &ev, std::uint32_t offset) {
    if (!ev.locations) fail(offset, "points and ranges need an XPointer evaluation");
    return *ev.locations;
}

Point startOfContainer(Node x) { return {x, 0, isCharacterContainer(x) ? nullptr : firstChild(x)}; }

Point endOfContainer(Node x) {
    if (isCharacterContainer(x)) return {x, characterCount(x), nullptr};
    return {x, childCount(x), nullptr};
}

// start-point(): a point is itself, a range its start point, a node the
// point at its start; attribute and namespace nodes have none.
bool startPointOf(Node x, Point &out) {
    if (isLocationRecord(x)) {
        out = asLocation(x)->start;
        return true;
    }
    if (isAttributeOrNamespace(x)) return false;
    out = startOfContainer(x);
    return true;
}

// end-point(): a point is itself, a range its end point, a node the point
// after its last child or character.
bool endPointOf(Node x, Point &out) {
    if (isLocationRecord(x)) {
        out = asLocation(x)->end;
        return true;
    }
    if (isAttributeOrNamespace(x)) return false;
    out = endOfContainer(x);
    return true;
}

NodeSet sorted(NodeSet set, Stack s) {
    set.order = Order::Unordered;
    sortUnique(set, *s.temp);
    return set;
}

NodeSet argLocations(Evaluator &ev, const Expr &call, std::uint32_t i, const Focus &f, Stack s) {
    NodeSet set = ev.evalNodeSet(*call.operands[i], f, s);
    toDocumentOrder(set, *s.temp);
    return set;
}

// range(location-set): the covering range of each location.
Value fnRange(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    LocationStore &store = storeOf(ev, call.offset);
    NodeSet in = argLocations(ev, call, 0, f, s);
    NodeSet out;
    for (std::size_t i = 0; i < in.size; ++i) {
        Node x = in[i];
        if (x->type == kRangeLocation) {
            out.push(*s.result, x);
        } else if (x->type == kPointLocation) {
            out.push(*s.result, store.range(asLocation(x)->start, asLocation(x)->start));
        } else if (isAttributeOrNamespace(x) || isRoot(x) || !parentOf(x)) {
            // The node's own characters, or the root node's children.
            out.push(*s.result, store.range(startOfContainer(x), endOfContainer(x)));
        } else {
            out.push(*s.result, store.range(store.pointBefore(x), store.pointAfter(x)));
        }
    }
    return Value::ofNodes(sorted(out, s));
}

// range-inside(location-set): a range is itself; a point the collapsed
// range at it; a node the range of its contents.
Value fnRangeInside(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    LocationStore &store = storeOf(ev, call.offset);
    NodeSet in = argLocations(ev, call, 0, f, s);
    NodeSet out;
    for (std::size_t i = 0; i < in.size; ++i) {
        Node x = in[i];
        if (x->type == kRangeLocation)
            out.push(*s.result, x);
        else if (x->type == kPointLocation)
            out.push(*s.result, store.range(asLocation(x)->start, asLocation(x)->start));
        else
            out.push(*s.result, store.range(startOfContainer(x), endOfContainer(x)));
    }
    return Value::ofNodes(sorted(out, s));
}

Value pointsOf(Evaluator &ev, const Expr &call, const Focus &f, Stack s, bool start) {
    LocationStore &store = storeOf(ev, call.offset);
    NodeSet in = argLocations(ev, call, 0, f, s);
    NodeSet out;
    for (std::size_t i = 0; i < in.size; ++i) {
        Point p;
        if (!(start ? startPointOf(in[i], p) : endPointOf(in[i], p)))
            fail(call.offset, "%s() is not defined for attribute and namespace nodes",
                 start ? "start-point" : "end-point");
        out.push(*s.result, store.point(p));
    }
    return Value::ofNodes(sorted(out, s));
}

Value fnStartPoint(Evaluator &ev, const Expr &call, const Focus &f, Stack s) { return pointsOf(ev, call, f, s, true); }
Value fnEndPoint(Evaluator &ev, const Expr &call, const Focus &f, Stack s) { return pointsOf(ev, call, f, s, false); }

// --- string-range -----------------------------------------------------------

// A run of characters of a location's string-value: characters
// [from, to) of `node`, whose text is `text`; `at` is the place of its
// first character in the string-value.
struct Segment {
    Node node;
    std::string_view text;
    std::uint32_t from, to;
    std::int64_t at;
};

struct Segments {
    Segment *items = nullptr;
    std::size_t size = 0, capacity = 0;
    std::int64_t length = 0;  // characters in all
    void push(Arena &arena, const Segment &s) {
        if (size == capacity) {
            std::size_t want = capacity ? capacity * 2 : 8;
            items = static_cast<Segment *>(arena.grow(items, capacity * sizeof(Segment), want * sizeof(Segment)));
            capacity = want;
        }
        items[size++] = s;
        length += s.to - s.from;
    }
};

// The texts between two points, each with its place.
Segments segmentsBetween(const Point &a, const Point &b, Arena &arena) {
    Segments out;
    forEachText(a, b, arena, [&](Node n, std::string_view text, std::uint32_t from, std::uint32_t to) {
        if (to < from) to = from;
        out.push(arena, Segment{n, text, from, to, out.length});
    });
    return out;
}

// The character-point at `offset` of the segments: in the segment that
// holds the character at `offset` when `next` (a start point), else in the
// one that holds the character before it (an end point). False when the
// offset lies outside them.
bool pointAt(const Segments &segs, std::int64_t offset, bool next, Point &out) {
    if (segs.size == 0 || offset < 0 || offset > segs.length) return false;
    // The segments' ends never decrease: the first that ends after the
    // offset holds the character at it; the first that ends at it or
    // later, the character before it.
    const Segment *begin = segs.items, *end = segs.items + segs.size;
    const Segment *chosen = std::partition_point(begin, end, [&](const Segment &g) {
        const std::int64_t e = g.at + (g.to - g.from);
        return next ? e <= offset : e < offset;
    });
    if (!next && offset == 0) chosen = begin;
    if (chosen == end) chosen = next ? end - 1 : begin;
    std::int64_t k = offset - chosen->at;
    if (k < 0) k = 0;
    if (k > chosen->to - chosen->from) k = chosen->to - chosen->from;
    out = {chosen->node, static_cast<std::uint32_t>(chosen->from + k), nullptr};
    return true;
}

// round() of XPath, bounded so that offsets stay exact.
double roundNumber(double x) {
    if (std::isnan(x)) return x;
    double r = std::floor(x + 0.5);
    if (r > 9.0e15) return 9.0e15;
    if (r < -9.0e15) return -9.0e15;
    return r;
}

// string-range(location-set, string, number?, number?): for each location,
// every non-overlapping match of the string in its string-value (the empty
// string matches before each character and after the last) gives a range
// of character-points: from the character at the third argument's place in
// the match (1: its first) for the fourth argument's number of characters
// (by default to the end of the match). Offsets before or after the
// location's own text reach into the text of the document around it; a
// range beyond the document's text, or with a negative length, is none.
Value fnStringRange(Evaluator &ev, const Expr &call, const Focus &f, Stack s) {
    LocationStore &store = storeOf(ev, call.offset);
    NodeSet in = argLocations(ev, call, 0, f, s);
    Arena::Scope scope(*s.temp);
    std::string_view needle = ev.evalString(*call.operands[1], f, s.swapped());
    const double first = call.count > 2 ? roundNumber(ev.evalNumber(*call.operands[2], f, s)) : 1;
    const bool hasLength = call.count > 3;
    const double length = hasLength ? roundNumber(ev.evalNumber(*call.operands[3], f, s)) : 0;
    NodeSet out;
    if (std::isnan(first) || std::isnan(length)) return Value::ofNodes(out);
    const std::uint32_t needleChars = utf8::countCharacters(needle);
    Node root = nullptr;
    Segments document;  // the document's text, made when an offset needs it
    for (std::size_t li = 0; li < in.size; ++li) {
        Arena::Scope inner(*s.temp);
        Node x = in[li];
        Point a, b;
        if (x->type == kPointLocation) continue;
        if (x->type == kRangeLocation) {
            a = asLocation(x)->start;
            b = asLocation(x)->end;
        } else {
            a = startOfContainer(x);
            b = endOfContainer(x);
        }
        const bool ownText = isCharacterContainer(a.container) && a.container == b.container && !isTextRecord(a.container);
        Segments segs = segmentsBetween(a, b, *s.temp);
        if (segs.size == 0) continue;
        // The location's string-value, and where its text begins in the
        // document's (when needed).
        char *joined = nullptr;
        std::string_view value;
        if (segs.size == 1) {
            const Segment &g = segs.items[0];
            std::size_t p = byteOffset(g.text, g.from), q = byteOffset(g.text, g.to);
            value = g.text.substr(p, q - p);
        } else {
            std::size_t total = 0;
            for (std::size_t i = 0; i < segs.size; ++i) {
                const Segment &g = segs.items[i];
                total += byteOffset(g.text, g.to) - byteOffset(g.text, g.from);
            }
            joined = static_cast<char *>(s.temp->allocate(total + 1));
            std::size_t at = 0;
            for (std::size_t i = 0; i < segs.size; ++i) {
                const Segment &g = segs.items[i];
                std::size_t p = byteOffset(g.text, g.from), q = byteOffset(g.text, g.to);
                std::memcpy(joined + at, g.text.data() + p, q - p);
                at += q - p;
            }
            joined[at] = '\0';
            value = {joined, at};
        }
        std::int64_t base = -1;  // the place of the location's text in the document's
        std::size_t searchFrom = 0;
        std::int64_t chars = 0;       // characters of value before searchFrom
        std::size_t counted = 0;
        while (searchFrom <= value.size()) {
            std::size_t hit = value.find(needle, searchFrom);
            if (hit == std::string_view::npos) break;
            for (; counted < hit; ++counted)
                if (!utf8::isContinuation(value[counted])) ++chars;
            const std::int64_t match = chars;
            const std::int64_t start = match + static_cast<std::int64_t>(first) - 1;
            const std::int64_t end = hasLength ? start + static_cast<std::int64_t>(length) : match + needleChars;
            if (end >= start) {
                Point ps, pe;
                bool placed;
                if (start >= 0 && end <= segs.length) {
                    placed = pointAt(segs, start, true, ps) && pointAt(segs, end, end == start, pe);
                } else if (ownText) {
                    placed = false;
                } else {
                    if (!root) {
                        root = rootOf(a.container);
                        document = segmentsBetween(startOfContainer(root), endOfContainer(root), *s.result);
                    }
                    if (base < 0) {
                        Arena::Scope count(*s.temp);
                        Segments before = segmentsBetween(startOfContainer(root), a, *s.temp);
                        base = before.length;
                    }
                    placed = pointAt(document, base + start, true, ps) &&
                             pointAt(document, base + end, end == start, pe);
                }
                if (end == start) pe = ps;
                if (placed) out.push(*s.result, store.range(ps, pe));
            }
            // The next match begins after this one (after this character
            // for the empty string).
            std::size_t step = needle.empty() ? 1 : needle.size();
            if (needle.empty())
                while (hit + step < value.size() && utf8::isContinuation(value[hit + step])) ++step;
            searchFrom = hit + step;
            if (needle.empty() && hit >= value.size()) break;
        }
    }
    return Value::ofNodes(sorted(out, s));
}

// here(): the element that holds the pointer when the pointer is in a text
// node, else the node that holds it.
Value fnHere(Evaluator &ev, const Expr &call, const Focus &, Stack s) {
    const ContextState *st = ev.context() ? static_cast<const ContextState *>(ev.context()->internal) : nullptr;
    if (!st || !st->here) fail(call.offset, "here() needs the node that holds the pointer, and the context has none");
    Node n = st->here;
    if (isTextRecord(n) && n->parent && n->parent->type == XML_ELEMENT_NODE) n = n->parent;
    NodeSet out;
    out.push(*s.result, n);
    return Value::ofNodes(out);
}

// origin(): the node from which the traversal began.
Value fnOrigin(Evaluator &ev, const Expr &call, const Focus &, Stack s) {
    const ContextState *st = ev.context() ? static_cast<const ContextState *>(ev.context()->internal) : nullptr;
    if (!st || !st->origin)
        fail(call.offset, "origin() needs the node where the traversal began, and the context has none");
    NodeSet out;
    out.push(*s.result, st->origin);
    return Value::ofNodes(out);
}

constexpr std::uint8_t kArg0 = 1;

const Function kXPointer[] = {
    {"range", 1, 1, Type::NodeSet, kArg0, false, fnRange},
    {"range-inside", 1, 1, Type::NodeSet, kArg0, false, fnRangeInside},
    {"start-point", 1, 1, Type::NodeSet, kArg0, false, fnStartPoint},
    {"end-point", 1, 1, Type::NodeSet, kArg0, false, fnEndPoint},
    {"string-range", 2, 4, Type::NodeSet, kArg0, false, fnStringRange},
    {"here", 0, 0, Type::NodeSet, 0, false, fnHere},
    {"origin", 0, 0, Type::NodeSet, 0, false, fnOrigin},
};

const FunctionTable kXPointerTable{kXPointer, sizeof kXPointer / sizeof kXPointer[0], &coreFunctions(), true};

}  // namespace

const FunctionTable &xpointerFunctions() { return kXPointerTable; }

Value locationSetValue(Evaluator &ev, const xmlXPathObject *obj, Stack stack) {
    LocationStore &store = *ev.locations;
    NodeSet out;
    const auto *set = static_cast<const xmlLocationSet *>(obj->user);
    // A namespace node of another result: this evaluation's node of that
    // element and prefix.
    auto mine = [&](Node n) -> Node {
        if (!n || n->type != XML_NAMESPACE_DECL) return n;
        if (!n->parent) return nullptr;
        std::size_t count;
        const NamespaceNode *nodes = ev.namespaceNodes(n->parent, count);
        for (std::size_t k = 0; k < count; ++k) {
            const char *a = nodes[k].record.name, *b = n->name;
            if ((!a && !b) || (a && b && std::strcmp(a, b) == 0)) return reinterpret_cast<Node>(&nodes[k]);
        }
        return nullptr;
    };
    // A point of the object, its index kept within the container.
    auto point = [&](void *container, int index, Point &p) {
        Node c = mine(static_cast<Node>(container));
        if (!c) return false;
        const std::uint32_t limit = isCharacterContainer(c) ? characterCount(c) : childCount(c);
        p.container = c;
        p.index = index < 0 ? 0 : static_cast<std::uint32_t>(index) > limit ? limit : static_cast<std::uint32_t>(index);
        p.after = isCharacterContainer(c) ? nullptr : childAt(c, p.index);
        return true;
    };
    for (int i = 0; set && i < set->locNr; ++i) {
        const xmlXPathObject *loc = set->locTab[i];
        if (!loc) continue;
        Point a, b;
        switch (loc->type) {
        case XPATH_NODESET:
            if (loc->nodesetval)
                for (int k = 0; k < loc->nodesetval->nodeNr; ++k)
                    if (Node n = mine(loc->nodesetval->nodeTab[k])) out.push(*stack.result, n);
            break;
        case XPATH_POINT:
            if (point(loc->user, loc->index, a)) out.push(*stack.result, store.point(a));
            break;
        case XPATH_RANGE:
            if (point(loc->user, loc->index, a) && point(loc->user2, loc->index2, b) && comparePoints(a, b) <= 0)
                out.push(*stack.result, store.range(a, b));
            break;
        default: break;
        }
    }
    return Value::ofNodes(sorted(out, stack));
}

// range-to(Expr) as a step: for each context location, the ranges from its
// start point to the end point of each location that the argument selects
// with it as context (a range that would end before its start is none);
// then the step's predicates.
NodeSet Evaluator::rangeToStep(const Step &step, NodeSet &contexts, Stack stack) {
    LocationStore &store = storeOf(*this, step.offset);
    toDocumentOrder(contexts, *stack.temp);
    NodeSet out;
    for (std::size_t i = 0; i < contexts.size; ++i) {
        const Node c = contexts[i];
        Point start;
        if (!startPointOf(c, start))
            fail(step.offset, "range-to() starts at an attribute or namespace node, which has no start point");
        Arena::Scope scope(*stack.temp);
        NodeSet ends = evalNodeSet(*step.rangeTo, Focus{c, i + 1, contexts.size}, stack.swapped());
        toDocumentOrder(ends, *stack.result);
        NodeSet part;
        for (std::size_t k = 0; k < ends.size; ++k) {
            Point end;
            if (!endPointOf(ends[k], end))
                fail(step.rangeTo->offset, "range-to() ends at an attribute or namespace node, which has no end point");
            if (comparePoints(start, end) > 0) continue;
            part.push(*stack.temp, store.range(start, end));
        }
        part.order = Order::Unordered;
        sortUnique(part, *stack.result);
        filter(step.predicates, step.predicateCount, part, stack);
        out.append(*stack.result, part.nodes, part.size);
    }
    out.order = Order::Unordered;
    sortUnique(out, *stack.temp);
    return out;
}

}  // namespace xmllib::xpath
