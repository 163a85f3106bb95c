// Section 2, "Location Paths": steps (2.1), axes (2.2), node tests (2.3)
// and predicates (2.4) over the data model of data_model.h.
//
// A step maps a node-set of context nodes to a node-set. When no predicate
// of the step depends on the proximity position, the result is the union
// of the axis over all context nodes, filtered once; the union is made
// without duplicates and without sorting where the axis allows it:
//   child, attribute, namespace, self: each context node's part follows
//     the part before it (checked at the boundary);
//   descendant(-or-self): a context node inside the subtree of an earlier
//     one adds nothing;
//   ancestor(-or-self): the walk up stops at a node already reached;
//   following-sibling, preceding-sibling: one context node per parent
//     (the first, resp. the last) covers the others;
//   following: the context node whose following nodes start earliest
//     covers all; preceding: the last context node covers all.
// With a positional predicate each context node is stepped from on its
// own, positions counted in the axis's direction, and the parts merged.
// No walk recurses on the depth of the document.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "core/memory.h"
#include "xpath/errors.h"
#include "xpath/evaluator.h"
#include "xpath/node_set.h"
#include "xpath/xpointer_locations.h"

namespace xmllib::xpath {

namespace {

// Section 2.3: a node test, ready for one document.
struct Matcher {
    NodeTest test;
    xmlElementType principal;
    const char *local = nullptr;  // interned (or, on the namespace axis, a prefix to compare)
    const char *uri = nullptr;    // interned
    std::string_view text;        // PITarget; namespace axis names
    bool never = false;

    bool operator()(Node n) const {
        switch (test) {
        case NodeTest::AnyNode: return true;
        case NodeTest::Text: return isTextRecord(n);
        case NodeTest::Comment: return n->type == XML_COMMENT_NODE;
        case NodeTest::PI: return n->type == XML_PI_NODE;
        case NodeTest::PITarget: return n->type == XML_PI_NODE && n->name && text == n->name;
        case NodeTest::AnyName: return n->type == principal;
        case NodeTest::NamespaceName: return !never && n->type == principal && namespaceUri(n) == uri;
        case NodeTest::Name:
            if (never || n->type != principal) return false;
            if (principal == XML_NAMESPACE_DECL) return text == (n->name ? n->name : "");
            return n->name == local && namespaceUri(n) == uri;
        case NodeTest::Point: return n->type == kPointLocation;
        case NodeTest::Range: return n->type == kRangeLocation;
        }
        return false;
    }
};

bool isAttributeLike(Node n) { return n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL; }

bool holdsLocations(const NodeSet &set) {
    for (std::size_t i = 0; i < set.size; ++i)
        if (isLocationRecord(set.nodes[i])) return true;
    return false;
}

const xmlDoc *docOf(Node n) { return n->type == XML_NAMESPACE_DECL ? n->parent->doc : n->doc; }

bool childrenFollow(Node previous, Node c);

// A set of nodes, open addressing in an arena.
class PointerSet {
public:
    explicit PointerSet(Arena &arena) : arena_(arena) { rehash(64); }
    // Adds `p`; false when it was there already.
    bool insert(const void *p) {
        if ((used_ + 1) * 2 > capacity_) rehash(capacity_ * 2);
        std::size_t i = spread(p) & (capacity_ - 1);
        while (slots_[i]) {
            if (slots_[i] == p) return false;
            i = (i + 1) & (capacity_ - 1);
        }
        slots_[i] = p;
        ++used_;
        return true;
    }
    bool contains(const void *p) const {
        for (std::size_t i = spread(p) & (capacity_ - 1); slots_[i]; i = (i + 1) & (capacity_ - 1))
            if (slots_[i] == p) return true;
        return false;
    }

private:
    static std::size_t spread(const void *p) {
        auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        return static_cast<std::size_t>((v >> 3) * 0x9E3779B97F4A7C15ull >> 24);
    }
    void rehash(std::size_t capacity) {
        const void **old = slots_;
        std::size_t oldCapacity = capacity_;
        slots_ = arena_.make<const void *>(capacity);
        std::memset(slots_, 0, capacity * sizeof(void *));
        capacity_ = capacity;
        used_ = 0;
        for (std::size_t i = 0; i < oldCapacity; ++i)
            if (old[i]) insert(old[i]);
    }
    Arena &arena_;
    const void **slots_ = nullptr;
    std::size_t capacity_ = 0, used_ = 0;
};

}  // namespace

// Walks one axis from one context node, in the axis's direction, calling
// `visit(node)` for each node until it returns false.
struct StepRunner {
    Evaluator &ev;

    // With `ElementsOnly` (the node test matches elements only) the walks
    // of the child and descendant axes skip other nodes unseen.
    template <bool ElementsOnly = false, class Visit>
    void walk(Axis axis, Node c, Visit &&visit) {
        if (c->type > XML_NAMESPACE_DECL) {
            walkLocation(axis, c, visit);
            return;
        }
        switch (axis) {
        case Axis::Self: visit(c); return;
        case Axis::Child:
            if constexpr (ElementsOnly) {
                if (hasChildren(c))
                    for (const xmlNode *x = c->children; x; x = x->next)
                        if (x->type == XML_ELEMENT_NODE && !visit(x)) return;
                return;
            }
            for (const xmlNode *x = firstChild(c); x; x = nextSibling(x))
                if (!visit(x)) return;
            return;
        case Axis::DescendantOrSelf:
            if (!visit(c)) return;
            [[fallthrough]];
        case Axis::Descendant: {
            if (!hasChildren(c)) return;
            const xmlNode *x = c->children;
            while (x) {
                if (x->type == XML_ELEMENT_NODE) {
                    if (!visit(x)) return;
                    if (x->children) {
                        x = x->children;
                        continue;
                    }
                } else if (!ElementsOnly && isNode(x) && !visit(x)) {
                    return;
                }
                while (!x->next) {
                    x = x->parent;
                    if (x == c || !x) return;
                }
                x = x->next;
            }
            return;
        }
        case Axis::Parent:
            if (const xmlNode *p = parentOf(c)) visit(p);
            return;
        case Axis::AncestorOrSelf:
            if (!visit(c)) return;
            [[fallthrough]];
        case Axis::Ancestor:
            for (const xmlNode *p = parentOf(c); p; p = parentOf(p))
                if (!visit(p)) return;
            return;
        case Axis::FollowingSibling:
            if (isAttributeLike(c)) return;
            for (const xmlNode *x = nextSibling(c); x; x = nextSibling(x))
                if (!visit(x)) return;
            return;
        case Axis::PrecedingSibling:
            if (isAttributeLike(c)) return;
            for (const xmlNode *x = previousSibling(c); x; x = previousSibling(x))
                if (!visit(x)) return;
            return;
        case Axis::Following: {
            const xmlNode *top = rootOf(c);
            for (const xmlNode *x = followingStart(c); x; x = nextInSubtree(x, top))
                if (!visit(x)) return;
            return;
        }
        case Axis::Preceding: walkPreceding(c, visit); return;
        case Axis::Attribute:
            if (c->type != XML_ELEMENT_NODE) return;
            for (const xmlAttr *a = c->properties; a; a = a->next)
                if (!visit(reinterpret_cast<Node>(a))) return;
            return;
        case Axis::Namespace: {
            if (c->type != XML_ELEMENT_NODE) return;
            std::size_t count;
            const NamespaceNode *nodes = ev.namespaceNodes(c, count);
            for (std::size_t i = 0; i < count; ++i)
                if (!visit(reinterpret_cast<Node>(&nodes[i]))) return;
            return;
        }
        }
    }

    // XPointer: the axes of a point, and of a range those of its start
    // point (but its self and descendant-or-self axes hold the range
    // itself): self and descendant-or-self hold the location, parent the
    // container node, ancestor the container and its ancestors,
    // ancestor-or-self both; the other axes are empty.
    template <class Visit>
    static void walkLocation(Axis axis, Node c, Visit &visit) {
        const Node container = asLocation(c)->start.container;
        switch (axis) {
        case Axis::Self:
        case Axis::DescendantOrSelf: visit(c); return;
        case Axis::Parent: visit(container); return;
        case Axis::AncestorOrSelf:
            if (!visit(c)) return;
            [[fallthrough]];
        case Axis::Ancestor:
            for (Node p = container; p; p = parentOf(p))
                if (!visit(p)) return;
            return;
        default: return;
        }
    }

    // The first node of the following axis of `c`: after its subtree, or,
    // for an attribute or namespace node, the first after its element
    // (the element's descendants follow it).
    static const xmlNode *followingStart(Node c) {
        if (isAttributeLike(c)) {
            const xmlNode *e = c->parent;
            if (!e) return nullptr;
            return nextInSubtree(e, rootOf(e));
        }
        if (isRoot(c)) return nullptr;
        return afterSubtree(c);
    }

    // The preceding axis in reverse document order: the subtrees of the
    // preceding siblings of the node and of each of its ancestors, each
    // from its last node back to its top; ancestors are left out.
    template <class Visit>
    static void walkPreceding(Node c, Visit &visit) {
        const xmlNode *chain = isAttributeLike(c) ? c->parent : c;
        for (; chain && !isRoot(chain); chain = parentOf(chain)) {
            for (const xmlNode *s = previousSibling(chain); s; s = previousSibling(s)) {
                const xmlNode *x = s;
                while (const xmlNode *l = lastChild(x)) x = l;
                for (;;) {
                    if (!visit(x)) return;
                    if (x == s) break;
                    if (const xmlNode *p = previousSibling(x)) {
                        x = p;
                        while (const xmlNode *l = lastChild(x)) x = l;
                    } else {
                        x = parentOf(x);
                    }
                }
            }
        }
    }

    // Section 2.4 counts proximity positions in the direction of the axis,
    // so "[last()]" selects the node of the axis nearest its far end that
    // `passes`: these walks start there and stop at the first such node,
    // instead of walking the whole axis. Null when there is none.

    // The deepest last node of the subtree of `n` (n itself when it has no
    // children).
    static const xmlNode *lastInSubtree(const xmlNode *n) {
        while (const xmlNode *l = lastChild(n)) n = l;
        return n;
    }
    // The node before `n` in document order, within the subtree of `top`
    // (n is inside it and not top itself).
    static const xmlNode *previousInSubtree(const xmlNode *n) {
        if (const xmlNode *p = previousSibling(n)) return lastInSubtree(p);
        return parentOf(n);
    }
    template <class Passes>
    static const xmlNode *lastOfChildren(const xmlNode *parent, const xmlNode *stop, Passes &passes) {
        for (const xmlNode *x = lastChild(parent); x && x != stop; x = previousSibling(x))
            if (passes(x)) return x;
        return nullptr;
    }
    template <class Passes>
    static const xmlNode *firstOfChildren(const xmlNode *parent, const xmlNode *stop, Passes &passes) {
        for (const xmlNode *x = firstChild(parent); x && x != stop; x = nextSibling(x))
            if (passes(x)) return x;
        return nullptr;
    }
    // descendant and descendant-or-self: the subtree of `c` backwards.
    template <class Passes>
    static const xmlNode *lastDescendant(Node c, bool orSelf, Passes &passes) {
        if (isAttributeLike(c)) return orSelf && passes(c) ? c : nullptr;
        for (const xmlNode *x = lastInSubtree(c); x != c; x = previousInSubtree(x))
            if (passes(x)) return x;
        return orSelf && passes(c) ? c : nullptr;
    }
    // following: the whole tree of `top` backwards, down to its first node
    // after the root.
    template <class Passes>
    static const xmlNode *lastOfTree(const xmlNode *top, Passes &passes) {
        for (const xmlNode *x = lastInSubtree(top); x != top; x = previousInSubtree(x))
            if (passes(x)) return x;
        return nullptr;
    }
    // preceding: the nodes before `c` in document order without its
    // ancestors, from the first: at each level from the top, the subtrees
    // of the preceding siblings of the ancestor (or of c) there.
    template <class Passes>
    static const xmlNode *firstPreceding(Node c, Passes &passes) {
        const xmlNode *chain[64];
        const xmlNode *bottom = isAttributeLike(c) ? c->parent : c;
        std::size_t depth = 0;
        for (const xmlNode *a = bottom; a && !isRoot(a) && depth < 64; a = parentOf(a)) chain[depth++] = a;
        if (depth == 64) {
            // Deeper than the chain holds: the ordinary walk, to its end.
            const xmlNode *found = nullptr;
            auto keep = [&](Node n) {
                if (passes(n)) found = n;
                return true;
            };
            walkPreceding(c, keep);
            return found;
        }
        while (depth-- > 0) {
            const xmlNode *a = chain[depth];
            const xmlNode *parent = parentOf(a);
            if (!parent) continue;
            for (const xmlNode *s = firstChild(parent); s && s != a; s = nextSibling(s))
                for (const xmlNode *x = s; x; x = nextInSubtree(x, s))
                    if (passes(x)) return x;
        }
        return nullptr;
    }

    // A step whose first positional predicate is "[last()]" (after the
    // plain ones), from each context node: the node of the axis nearest its
    // far end that passes the node test and the plain predicates, found
    // from that end; the following axis of any context node ends where the
    // tree does, and the sibling axes of siblings where their parent's
    // children do, so those answers are found once and shared. The
    // predicates after "[last()]" see that node alone. `m` is the node test
    // for the document of the first context node. Out of line, and given
    // copies, so that the loops of stepWith keep their values in registers.
    template <class Test>
    [[gnu::noinline]] NodeSet lastOfEach(const Step &step, NodeSet &contexts, Stack stack, Test m) {
        const xmlDoc *doc = docOf(contexts[0]);
        // Nodes of several documents (variables may mix them) need the node
        // test made again for each document.
        auto refresh = [&](Node c) {
            if constexpr (std::is_same_v<Test, Matcher>) {
                if (docOf(c) != doc) {
                    doc = docOf(c);
                    m = matcher(step, doc);
                }
            } else {
                (void)c;
            }
        };
        const std::uint32_t plain = step.plainPrefix;
        auto passes = [&](Node n) {
            if (!m(n)) return false;
            for (std::uint32_t k = 0; k < plain; ++k)
                if (!ev.predicateHolds(*step.predicates[k], Focus{n, 1, 1}, stack)) return false;
            return true;
        };
        const bool alone = contexts.size == 1;
        const xmlNode *sharedTree = nullptr;  // following, preceding: the tree
        const xmlNode *sharedNode = nullptr;  // and its answer
        using ParentMap =
            std::unordered_map<const xmlNode *, const xmlNode *, std::hash<const xmlNode *>, std::equal_to<const xmlNode *>,
                               mem::Allocator<std::pair<const xmlNode *const, const xmlNode *>, mem::Kind::XPath>>;
        ParentMap byParent;  // the sibling axes: the answer per parent
        auto lastOfAxis = [&](Node c) -> const xmlNode * {
            switch (step.axis) {
            case Axis::Child: return lastOfChildren(c, nullptr, passes);
            case Axis::Descendant:
            case Axis::DescendantOrSelf: return lastDescendant(c, step.axis == Axis::DescendantOrSelf, passes);
            case Axis::FollowingSibling:
            case Axis::PrecedingSibling: {
                const xmlNode *parent = isAttributeLike(c) ? nullptr : parentOf(c);
                if (!parent) return nullptr;
                const bool following = step.axis == Axis::FollowingSibling;
                if (alone)
                    return following ? lastOfChildren(parent, c, passes) : firstOfChildren(parent, c, passes);
                const xmlNode *n;
                auto found = byParent.find(parent);
                if (found != byParent.end()) {
                    n = found->second;
                } else {
                    n = following ? lastOfChildren(parent, nullptr, passes) : firstOfChildren(parent, nullptr, passes);
                    byParent.emplace(parent, n);
                }
                // The parent's last (first) such child, when it is after
                // (before) c.
                if (!n || n == c) return nullptr;
                return (compareOrder(c, n) < 0) == following ? n : nullptr;
            }
            case Axis::Following: {
                const xmlNode *start = followingStart(c);
                if (!start) return nullptr;
                const xmlNode *top = rootOf(c);
                if (top != sharedTree) {
                    sharedTree = top;
                    sharedNode = lastOfTree(top, passes);
                }
                return sharedNode && compareOrder(start, sharedNode) <= 0 ? sharedNode : nullptr;
            }
            case Axis::Preceding: {
                // The tree's first such node, unless it is c's ancestor or
                // not before c: then c's own walk.
                const xmlNode *top = rootOf(c);
                if (top != sharedTree) {
                    sharedTree = top;
                    sharedNode = nullptr;
                    for (const xmlNode *x = nextInSubtree(top, top); x && !sharedNode; x = nextInSubtree(x, top))
                        if (passes(x)) sharedNode = x;
                }
                if (!sharedNode) return nullptr;
                const xmlNode *bottom = isAttributeLike(c) ? c->parent : c;
                if (sharedNode == bottom || compareOrder(sharedNode, bottom) > 0) return nullptr;
                bool ancestor = false;
                for (const xmlNode *a = parentOf(bottom); a && !ancestor; a = parentOf(a)) ancestor = a == sharedNode;
                return ancestor ? firstPreceding(c, passes) : sharedNode;
            }
            default: return nullptr;
            }
        };
        Arena &result = *stack.result;
        NodeSet out;
        bool ordered = true;
        Node previous = nullptr;
        for (std::size_t ci = 0; ci < contexts.size; ++ci) {
            Node c = contexts[ci];
            refresh(c);
            if (m.never) continue;
            const xmlNode *n = lastOfAxis(c);
            if (!n) continue;
            Arena::Scope scope(*stack.temp);
            NodeSet part;
            part.push(alone ? result : *stack.temp, n);
            ev.applyPredicates(step, part, plain + 1, stack);
            if (alone) return part;
            if (part.empty()) continue;
            n = part.nodes[0];
            if (out.size) {
                if (out.nodes[out.size - 1] == n) continue;
                if (!(step.axis == Axis::Child && childrenFollow(previous, c)) &&
                    compareOrder(out.nodes[out.size - 1], n) >= 0)
                    ordered = false;
            }
            previous = c;
            out.push(result, n);
        }
        if (!ordered) sortUnique(out, *stack.temp);
        return out;
    }

    static bool hasFarEnd(Axis axis) {
        switch (axis) {
        case Axis::Child:
        case Axis::FollowingSibling:
        case Axis::PrecedingSibling:
        case Axis::Descendant:
        case Axis::DescendantOrSelf:
        case Axis::Following:
        case Axis::Preceding: return true;
        default: return false;
        }
    }

    Matcher matcher(const Step &step, const xmlDoc *doc) {
        Matcher m;
        m.test = step.test;
        m.principal = step.axis == Axis::Attribute   ? XML_ATTRIBUTE_NODE
                      : step.axis == Axis::Namespace ? XML_NAMESPACE_DECL
                                                     : XML_ELEMENT_NODE;
        if (step.test == NodeTest::PITarget) m.text = step.name.local;
        if (step.test == NodeTest::Name || step.test == NodeTest::NamespaceName) {
            if (m.principal == XML_NAMESPACE_DECL) {
                // A namespace node's expanded-name has the prefix for local
                // part and no namespace URI.
                m.text = step.name.local;
                m.never = !step.name.prefix.empty();
            } else {
                const ResolvedName &r = ev.resolved(step.name, doc);
                m.local = r.local;
                m.uri = r.uri;
                m.never = r.absent;
            }
        }
        return m;
    }
};

// ---------------------------------------------------------------------------

NodeSet Evaluator::evalPath(const Expr &e, const Focus &focus, Stack stack) {
    NodeSet start;
    if (e.count) {
        start = evalNodeSet(*e.operands[0], focus, stack);
    } else {
        if (!focus.node) failAt(e, "there is no context node (the context has no document)");
        start.push(*stack.result, e.absolute ? rootOf(focus.node) : focus.node);
    }
    return applySteps(e.steps, e.stepCount, start, stack);
}

NodeSet Evaluator::applySteps(const Step *steps, std::uint32_t count, NodeSet contexts, Stack stack) {
    for (std::uint32_t i = 0; i < count && !contexts.empty(); ++i) contexts = applyStep(steps[i], contexts, stack);
    return contexts;
}

namespace {

// The position a literal number predicate selects, or 0 when it selects
// none.
std::size_t literalPosition(const Expr &p) {
    double k = p.number;
    if (!(k >= 1) || k != std::floor(k) || k > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return 0;
    return static_cast<std::size_t>(k);
}

bool isLastCall(const Expr &p) {
    return p.kind == ExprKind::Call && p.count == 0 && p.function->usesPosition && p.function->name == "last";
}

}  // namespace

namespace {

// The node test of the common step "name" (an element name in no
// namespace or in one), checked without the general dispatch.
struct ElementName {
    const char *local;
    const char *uri;
    bool never = false;
    bool operator()(Node n) const { return n->type == XML_ELEMENT_NODE && n->name == local && namespaceUri(n) == uri; }
};

// Whether the children of `c` come after those of `previous`, which
// comes before it: unless c lies inside previous's subtree.
// False when it cannot tell cheaply (the caller then compares).
bool childrenFollow(Node previous, Node c) {
    if (c->type == XML_NAMESPACE_DECL || previous->type == XML_NAMESPACE_DECL) return false;
    if (c->parent == previous->parent) return true;
    // Is previous among the nearest ancestors of c? Beyond a few levels,
    // the caller's comparison decides.
    int levels = 0;
    for (const xmlNode *p = c->parent; p; p = p->parent) {
        if (p == previous || ++levels == 16) return false;
    }
    return true;
}

// Whether the following siblings of `c` come after those of `previous`
// (which comes before it and has another parent): unless c's parent lies
// inside the subtree of previous's parent. False when it cannot tell
// cheaply.
bool siblingsFollow(Node previous, Node c) {
    const xmlNode *outer = previous->parent;
    int levels = 0;
    for (const xmlNode *p = c->parent; p; p = p->parent)
        if (p == outer || ++levels == 16) return false;
    return true;
}

}  // namespace

NodeSet Evaluator::applyStep(const Step &step, NodeSet &contexts, Stack stack) {
    if (step.rangeTo) return rangeToStep(step, contexts, stack);
    toDocumentOrder(contexts, *stack.temp);
    StepRunner run{*this};
    const xmlDoc *doc = docOf(contexts[0]);
    Matcher m = run.matcher(step, doc);
    // Sets are sorted by document first: one document when the ends agree.
    const bool oneDocument = docOf(contexts[contexts.size - 1]) == doc;
    if (m.never && oneDocument) return NodeSet();
    if (oneDocument && m.test == NodeTest::Name && m.principal == XML_ELEMENT_NODE)
        return stepWith(step, contexts, stack, ElementName{m.local, m.uri});
    return stepWith(step, contexts, stack, m);
}

template <class Test>
NodeSet Evaluator::stepWith(const Step &step, NodeSet &contexts, Stack stack, Test m) {
    StepRunner run{*this};
    constexpr bool kElements = std::is_same_v<Test, ElementName>;
    NodeSet out;
    const xmlDoc *doc = docOf(contexts[0]);
    // Nodes of several documents (variables may mix them) need the node
    // test made again for each document.
    auto refresh = [&](Node c) {
        if constexpr (std::is_same_v<Test, Matcher>) {
            if (docOf(c) != doc) {
                doc = docOf(c);
                m = run.matcher(step, doc);
            }
        } else {
            (void)c;
        }
    };
    Arena &result = *stack.result;

    // One context node, or positional predicates, or XPointer's points and
    // ranges among the context locations: step from each context node on
    // its own.
    if (contexts.size == 1 || step.positional || (expr_.locations && holdsLocations(contexts))) {
        // The walk stops where the first positional predicate can no
        // longer hold ("[3]", "[position() < 3]"), so that it costs what
        // it selects, not the length of the axis.
        std::size_t limit = std::numeric_limits<std::size_t>::max();
        std::uint32_t first = 0;
        const std::uint32_t plain = step.plainPrefix;
        if (step.positional && step.predicateCount) {
            if (step.positionLimit != kNoPositionLimit) limit = step.positionLimit;
            if (step.predicates[0]->kind == ExprKind::Number) {
                limit = literalPosition(*step.predicates[0]);
                first = 1;
            }
            if (limit == 0) return out;
            // "[last()]" first among the positional predicates: found from
            // the far end of the axis (XPointer's locations keep their own
            // axes).
            if (!first && isLastCall(*step.predicates[plain]) && StepRunner::hasFarEnd(step.axis) &&
                !(expr_.locations && holdsLocations(contexts)))
                return run.lastOfEach(step, contexts, stack, m);
        }
        const bool reverse = isReverse(step.axis);
        bool ordered = true;
        Node previous = nullptr;
        for (std::size_t ci = 0; ci < contexts.size; ++ci) {
            Node c = contexts[ci];
            refresh(c);
            if (m.never) continue;
            const bool alone = contexts.size == 1;
            Arena::Scope scope(*stack.temp);
            NodeSet part;
            Arena &where = alone ? result : *stack.temp;
            run.template walk<kElements>(step.axis, c, [&](Node n) {
                if (!m(n)) return true;
                for (std::uint32_t k = 0; k < plain; ++k)
                    if (!predicateHolds(*step.predicates[k], Focus{n, 1, 1}, stack)) return true;
                part.push(where, n);
                return part.size < limit;
            });
            if (plain) {
                first = plain;
            } else if (first) {
                if (part.size == limit) {
                    part.nodes[0] = part.nodes[limit - 1];
                    part.size = 1;
                } else {
                    part.size = 0;
                }
            }
            applyPredicates(step, part, first, stack);
            if (alone) {
                part.order = reverse ? Order::Reverse : Order::Document;
                return part;
            }
            if (part.empty()) continue;
            if (reverse) std::reverse(part.nodes, part.nodes + part.size);
            if (out.size && !(step.axis == Axis::Child && childrenFollow(previous, c)) &&
                compareOrder(out.nodes[out.size - 1], part.nodes[0]) >= 0)
                ordered = false;
            previous = c;
            out.append(result, part.nodes, part.size);
        }
        out.order = Order::Document;
        if (!ordered) sortUnique(out, *stack.temp);
        return out;
    }

    // Several context nodes and no positional predicate: the union of the
    // axis, then the predicates once.
    bool ordered = true;
    // Whether `n` passes the predicates (after the node test).
    auto predicatesHold = [&](Node n) {
        for (std::uint32_t k = 0; k < step.predicateCount; ++k)
            if (!predicateHolds(*step.predicates[k], Focus{n, 1, 1}, stack)) return false;
        return true;
    };
    auto add = [&](Node n) {
        if (!m(n)) return true;
        for (std::uint32_t k = 0; k < step.predicateCount; ++k)
            if (!predicateHolds(*step.predicates[k], Focus{n, 1, 1}, stack)) return true;
        out.push(result, n);
        return true;
    };
    // Adds the nodes of one context node's walk; notes whether they follow
    // what is there already. `previous` is the context node whose part
    // ends the output.
    Node previous = nullptr;
    auto addPart = [&](Axis axis, Node c) {
        std::size_t before = out.size;
        run.template walk<kElements>(axis, c, add);
        if (out.size == before) return;
        if (before && !(axis == Axis::Child && previous && childrenFollow(previous, c)) &&
            compareOrder(out.nodes[before - 1], out.nodes[before]) >= 0)
            ordered = false;
        previous = c;
    };
    switch (step.axis) {
    case Axis::Self:
    case Axis::Attribute:
    case Axis::Namespace:
        // Each part comes after the part before: a node's attributes and
        // namespace nodes come before its children.
        for (std::size_t i = 0; i < contexts.size; ++i) {
            refresh(contexts[i]);
            if (!m.never) run.walk(step.axis, contexts[i], add);
        }
        break;
    case Axis::Child:
        for (std::size_t i = 0; i < contexts.size; ++i) {
            refresh(contexts[i]);
            if (!m.never) addPart(Axis::Child, contexts[i]);
        }
        break;
    case Axis::Descendant:
    case Axis::DescendantOrSelf: {
        const xmlDoc *openDoc = nullptr;  // the document of the last walked subtree
        const xmlNode *end = nullptr;     // the first node after it (null: the end)
        for (std::size_t i = 0; i < contexts.size; ++i) {
            Node c = contexts[i];
            refresh(c);
            if (m.never) continue;
            if (isAttributeLike(c)) {
                if (step.axis == Axis::DescendantOrSelf) addPart(Axis::Self, c);
                continue;
            }
            if (openDoc && docOf(c) == openDoc && (!end || compareOrder(c, end) < 0)) continue;
            addPart(step.axis, c);
            openDoc = docOf(c);
            end = isRoot(c) ? nullptr : afterSubtree(c);
        }
        break;
    }
    case Axis::Parent: {
        const xmlNode *tried = nullptr;  // siblings share their parent: test it once
        for (std::size_t i = 0; i < contexts.size; ++i) {
            refresh(contexts[i]);
            const xmlNode *p = parentOf(contexts[i]);
            if (!p || m.never || p == tried || !m(p)) continue;
            tried = p;
            if (!predicatesHold(p)) continue;
            if (out.size && compareOrder(out.nodes[out.size - 1], p) >= 0) ordered = false;
            out.push(result, p);
        }
        break;
    }
    case Axis::Ancestor:
    case Axis::AncestorOrSelf: {
        Arena::Scope scope(*stack.temp);
        PointerSet seen(*stack.temp);
        for (std::size_t i = 0; i < contexts.size; ++i) {
            Node c = contexts[i];
            refresh(c);
            if (m.never) continue;
            for (const xmlNode *p = step.axis == Axis::AncestorOrSelf ? c : parentOf(c); p; p = parentOf(p)) {
                if (!seen.insert(p)) break;
                if (m(p) && predicatesHold(p)) out.push(result, p);
            }
        }
        ordered = false;
        break;
    }
    case Axis::FollowingSibling: {
        Arena::Scope scope(*stack.temp);
        PointerSet parents(*stack.temp);
        Node last = nullptr;
        for (std::size_t i = 0; i < contexts.size; ++i) {
            Node c = contexts[i];
            if (isAttributeLike(c) || !parents.insert(c->parent)) continue;
            refresh(c);
            if (m.never) continue;
            std::size_t before = out.size;
            run.walk(Axis::FollowingSibling, c, add);
            if (before && out.size > before && !(last && siblingsFollow(last, c)) &&
                compareOrder(out.nodes[before - 1], out.nodes[before]) >= 0)
                ordered = false;
            if (out.size > before) last = c;
        }
        break;
    }
    case Axis::PrecedingSibling: {
        Arena::Scope scope(*stack.temp);
        PointerSet parents(*stack.temp);
        std::size_t groups = 0;
        for (std::size_t i = contexts.size; i-- > 0;) {
            Node c = contexts[i];
            if (isAttributeLike(c) || !parents.insert(c->parent)) continue;
            refresh(c);
            if (m.never) continue;
            std::size_t before = out.size;
            run.walk(Axis::PrecedingSibling, c, add);
            if (out.size > before) ++groups;
        }
        if (groups > 1) ordered = false;
        else out.order = Order::Reverse;
        break;
    }
    case Axis::Following: {
        // following(c) is every node from followingStart(c) to the end of
        // the document (null: none); the earliest start covers all. A
        // context node at or after the best start has a later start.
        Node bestContext = nullptr;
        const xmlNode *best = nullptr;
        for (std::size_t i = 0; i < contexts.size; ++i) {
            Node c = contexts[i];
            if (bestContext && docOf(c) != docOf(bestContext)) continue;
            if (bestContext && best && compareOrder(c, best) >= 0) continue;
            const xmlNode *start = StepRunner::followingStart(c);
            if (!bestContext || (start && (!best || compareOrder(start, best) < 0))) {
                bestContext = c;
                best = start;
            }
        }
        refresh(bestContext);
        if (!m.never) {
            const xmlNode *top = rootOf(bestContext);
            for (const xmlNode *x = best; x; x = nextInSubtree(x, top)) add(x);
        }
        // Context nodes of other documents (variables may mix them).
        for (std::size_t i = 0; i < contexts.size; ++i) {
            if (docOf(contexts[i]) == docOf(bestContext)) continue;
            refresh(contexts[i]);
            if (!m.never) run.walk(Axis::Following, contexts[i], add);
            ordered = false;
        }
        break;
    }
    case Axis::Preceding: {
        // Every node preceding a context node precedes the last one.
        Node last = contexts[contexts.size - 1];
        refresh(last);
        if (!m.never) run.walk(Axis::Preceding, last, add);
        out.order = Order::Reverse;
        bool mixed = false;
        for (std::size_t i = 0; i < contexts.size; ++i) {
            if (docOf(contexts[i]) == docOf(last)) continue;
            refresh(contexts[i]);
            if (!m.never) run.walk(Axis::Preceding, contexts[i], add);
            mixed = true;
        }
        if (mixed) ordered = false;
        break;
    }
    }
    if (!ordered) {
        out.order = Order::Unordered;
        sortUnique(out, *stack.temp);
    }
    return out;
}

bool Evaluator::pathExists(const Expr &e, const Focus &focus, Stack stack) {
    const Step &last = e.steps[e.stepCount - 1];
    NodeSet contexts;
    if (e.count) {
        contexts = evalNodeSet(*e.operands[0], focus, stack);
    } else {
        if (!focus.node) failAt(e, "there is no context node (the context has no document)");
        contexts.push(*stack.result, e.absolute ? rootOf(focus.node) : focus.node);
    }
    contexts = applySteps(e.steps, e.stepCount - 1, contexts, stack);
    StepRunner run{*this};
    const xmlDoc *doc = nullptr;
    Matcher m;
    for (std::size_t i = 0; i < contexts.size; ++i) {
        Node c = contexts[i];
        if (!doc || docOf(c) != doc) {
            doc = docOf(c);
            m = run.matcher(last, doc);
        }
        if (m.never) continue;
        bool found = false;
        run.walk(last.axis, c, [&](Node n) {
            if (!m(n)) return true;
            for (std::uint32_t k = 0; k < last.predicateCount; ++k)
                if (!predicateHolds(*last.predicates[k], Focus{n, 1, 1}, stack)) return true;
            found = true;
            return false;
        });
        if (found) return true;
    }
    return false;
}

void Evaluator::applyPredicates(const Step &step, NodeSet &set, std::uint32_t first, Stack stack) {
    for (std::uint32_t i = first; i < step.predicateCount && !set.empty(); ++i) filter(&step.predicates[i], 1, set, stack);
}

// Section 2.4: keeps the nodes of `set` (in the direction of its axis) for
// which each predicate holds, in turn.
void Evaluator::filter(Expr *const *predicates, std::uint32_t count, NodeSet &set, Stack stack) {
    for (std::uint32_t k = 0; k < count && !set.empty(); ++k) {
        const Expr &p = *predicates[k];
        if (p.kind == ExprKind::Number) {
            std::size_t pos = literalPosition(p);
            if (pos == 0 || pos > set.size) {
                set.size = 0;
            } else {
                set.nodes[0] = set.nodes[pos - 1];
                set.size = 1;
            }
            continue;
        }
        if (isLastCall(p)) {
            set.nodes[0] = set.nodes[set.size - 1];
            set.size = 1;
            continue;
        }
        const std::size_t size = set.size;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size; ++i) {
            Focus f{set.nodes[i], i + 1, size};
            if (predicateHolds(p, f, stack)) set.nodes[kept++] = set.nodes[i];
        }
        set.size = kept;
    }
}

bool Evaluator::predicateHolds(const Expr &p, const Focus &focus, Stack stack) {
    switch (p.type) {
    case Type::Number: return evalNumber(p, focus, stack) == static_cast<double>(focus.position);
    case Type::Boolean:
    case Type::NodeSet:
    case Type::String: return evalBoolean(p, focus, stack);
    default: break;
    }
    Arena::Scope scope(*stack.result);
    Value v = eval(p, focus, stack);
    if (v.type == Type::Number) return v.number == static_cast<double>(focus.position);
    return toBoolean(v);
}

}  // namespace xmllib::xpath
