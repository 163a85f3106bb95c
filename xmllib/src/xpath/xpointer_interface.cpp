// The public interface of <xmllib/xpointer.h>: XPointer contexts, the
// evaluation of a pointer, and its results as location-set objects.
// Nothing thrown inside crosses these functions.
#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>

#include <xmllib/xpointer.h>

#include "core/boundary.h"
#include "core/memory.h"
#include "xpath/context.h"
#include "xpath/data_model.h"
#include "xpath/errors.h"
#include "xpath/evaluator.h"
#include "xpath/xpointer_framework.h"
#include "xpath/xpointer_locations.h"
#include "xpath/xpointer_result.h"

namespace xmllib::xpath {

namespace {

// A context made by xmlXPtrNewContext.
constexpr int kXPointerLanguage = 1;

// A location set and everything it points at, in one block:
//   the object and the xmlLocationSet,
//   the location objects, the node-sets of the node locations, the
//   namespace nodes the locations name (copies), the table of locations,
//   the node slots.
struct LocationSetBlock {
    // Must stay the first member: newLocationSet returns its address and freeLocationSet releases
    // that same address as the whole block.
    xmlXPathObject object;
    xmlLocationSet set;
};

// The public objects hold an int index, so 3000000000 becomes 2147483647 instead of wrapping to a
// negative number.
int clampIndex(std::uint32_t i) { return i > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(i); }

// Takes the next `count` items of T from the block and moves `at` past them. It neither pads nor
// checks bounds, so the pieces must be carved in an order that keeps each type aligned, and within
// the size that was allocated.
template <class T>
T *carve(char *&at, std::size_t count) {
    T *p = reinterpret_cast<T *>(at);
    at += count * sizeof(T);
    return p;
}

}  // namespace

// Works in two passes over the set: the first counts what the block must hold, the second fills
// it. Namespace nodes are copied into the block, so the result doesn't refer to the evaluation's
// records of them; other nodes are referred to where they stand.
xmlXPathObjectPtr newLocationSet(const NodeSet &set) {
    // locNr and locMax are ints; a larger set is treated as a failed allocation.
    if (set.size > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    const std::size_t n = set.size;
    // The namespace nodes named, each copied once.
    using CopyMap = std::unordered_map<Node, NamespaceNode *, std::hash<Node>, std::equal_to<Node>,
                                       mem::Allocator<std::pair<const Node, NamespaceNode *>, mem::Kind::XPath>>;
    CopyMap copies;
    std::size_t nodes = 0;
    // A second emplace of the same node does nothing, so a range with both ends in one namespace
    // node needs one copy. The address stays null until the block exists.
    auto note = [&](Node c) {
        if (c && c->type == XML_NAMESPACE_DECL) copies.emplace(c, nullptr);
    };
    for (std::size_t i = 0; i < n; ++i) {
        Node x = set[i];
        if (isLocationRecord(x)) {
            note(asLocation(x)->start.container);
            note(asLocation(x)->end.container);
        } else {
            ++nodes;
            note(x);
        }
    }
    // Must add up exactly the pieces carved below. For one element and one range, n is 2 and nodes
    // is 1: two objects, one node-set, two table entries and one slot.
    const std::size_t size = sizeof(LocationSetBlock) + n * sizeof(xmlXPathObject) + nodes * sizeof(xmlNodeSet) +
                             copies.size() * sizeof(NamespaceNode) + n * sizeof(xmlXPathObjectPtr) +
                             nodes * sizeof(xmlNodePtr);
    // Zeroed memory gives the fields not set below their value, such as user2 and index2 of a
    // point or nodesetval of a range.
    char *block = static_cast<char *>(mem::allocateZeroed(1, size, mem::Kind::XPath));
    if (!block) throw std::bad_alloc();
    char *at = block;
    auto *head = carve<LocationSetBlock>(at, 1);
    auto *objects = carve<xmlXPathObject>(at, n);
    auto *sets = carve<xmlNodeSet>(at, nodes);
    auto *namespaces = carve<NamespaceNode>(at, copies.size());
    auto *table = carve<xmlXPathObjectPtr>(at, n);
    auto *slots = carve<xmlNodePtr>(at, nodes);
    std::size_t k = 0;
    for (auto &entry : copies) {
        namespaces[k] = *asNamespace(entry.first);
        entry.second = &namespaces[k++];
    }
    // The address to store for a container or node. The lookup can't miss, since the first pass
    // noted the same containers and nodes that the loop below passes in; null stays null.
    auto own = [&](Node c) -> xmlNodePtr {
        if (c && c->type == XML_NAMESPACE_DECL) return reinterpret_cast<xmlNodePtr>(copies.find(c)->second);
        return const_cast<xmlNodePtr>(c);
    };
    head->object.type = XPATH_LOCATIONSET;
    head->object.user = &head->set;
    head->set.locNr = head->set.locMax = static_cast<int>(n);
    head->set.locTab = n ? table : nullptr;
    std::size_t s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Node x = set[i];
        xmlXPathObject &o = objects[i];
        table[i] = &o;
        if (isLocationRecord(x)) {
            // A point record has the same start and end, so its start is enough.
            const LocationRecord *r = asLocation(x);
            o.type = x->type == kPointLocation ? XPATH_POINT : XPATH_RANGE;
            o.user = own(r->start.container);
            o.index = clampIndex(r->start.index);
            if (o.type == XPATH_RANGE) {
                o.user2 = own(r->end.container);
                o.index2 = clampIndex(r->end.index);
            }
        } else {
            // A node location becomes a node-set of exactly one node. `s` counts node locations
            // alone and so can lag behind `i`: for a range followed by an element, the element has
            // i = 1 and s = 0.
            o.type = XPATH_NODESET;
            o.nodesetval = &sets[s];
            sets[s].nodeNr = sets[s].nodeMax = 1;
            sets[s].nodeTab = &slots[s];
            slots[s] = own(x);
            ++s;
        }
    }
    return &head->object;
}

// Wraps the node in a set on the stack, which is read only during the call. A null node gives an
// empty location set, not a null result.
xmlXPathObjectPtr newLocationSet(const xmlNode *node) {
    NodeSet set;
    Node one = node;
    set.nodes = &one;
    set.size = node ? 1 : 0;
    set.capacity = 1;
    return newLocationSet(set);
}

// One release frees the object, its locations, node-sets and namespace copies together, so none of
// these may be freed singly or used afterwards.
void freeLocationSet(xmlXPathObjectPtr obj) { mem::release(obj); }

namespace {

// A public point as the engine's.
Point pointOf(void *container, int index) {
    Point p;
    p.container = static_cast<Node>(container);
    p.index = index > 0 ? static_cast<std::uint32_t>(index) : 0;
    // A public point has no `after`, so it is found again from the index. In an element with three
    // children, index 2 gives the third child and index 5 gives null, the end. Comparing and
    // walking points rely on it.
    if (p.container && !isCharacterContainer(p.container)) p.after = childAt(p.container, p.index);
    return p;
}

}  // namespace

// The string of a location set is that of its first location, found by calling itself once more.
// Points and the types not listed give the empty string.
mem::String<mem::Kind::XPath> locationObjectString(const xmlXPathObject *obj) {
    mem::String<mem::Kind::XPath> out;
    if (!obj) return out;
    switch (obj->type) {
    case XPATH_LOCATIONSET: {
        auto *set = static_cast<const xmlLocationSet *>(obj->user);
        if (set && set->locNr > 0) return locationObjectString(set->locTab[0]);
        return out;
    }
    case XPATH_NODESET: {
        if (!obj->nodesetval || obj->nodesetval->nodeNr == 0) return out;
        xmlChar *s = xmlXPathCastNodeToString(obj->nodesetval->nodeTab[0]);
        if (!s) throw std::bad_alloc();
        // Released however the copy ends.
        struct Release {
            xmlChar *s;
            ~Release() { mem::release(s); }
        } release{s};
        out = s;
        return out;
    }
    case XPATH_RANGE: {
        if (!obj->user || !obj->user2) return out;
        // Needs to live only as long as the walk, because each piece is copied into `out`.
        Arena arena;
        const Point a = pointOf(obj->user, obj->index), b = pointOf(obj->user2, obj->index2);
        forEachText(a, b, arena, [&](Node, std::string_view text, std::uint32_t from, std::uint32_t to) {
            if (to <= from) return;
            // The walk gives character indices, while the text is UTF-8: characters 1 to 2 of
            // "aéb" are bytes 1 to 3.
            std::size_t p = byteOffset(text, from), q = byteOffset(text, to);
            out.append(text.data() + p, q - p);
        });
        return out;
    }
    default: return out;
    }
}

}  // namespace xmllib::xpath

using namespace xmllib;
using namespace xmllib::xpath;

extern "C" {

// here() and origin() read these two nodes from the context's state and fail when theirs is null.
// Only the pointers are stored, so the nodes must stay alive while the context is used for
// evaluation.
xmlXPathContextPtr xmlXPtrNewContext(xmlDocPtr doc, xmlNodePtr here, xmlNodePtr origin) {
    return core::boundary<xmlXPathContextPtr>(nullptr, [&]() -> xmlXPathContextPtr {
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        if (!ctxt) return nullptr;
        auto *st = static_cast<ContextState *>(ctxt->internal);
        st->language = kXPointerLanguage;
        st->here = here;
        st->origin = origin;
        return ctxt;
    });
}

xmlXPathObjectPtr xmlXPtrEval(const xmlChar *str, xmlXPathContextPtr ctx) {
    if (!str) return nullptr;
    xmlXPathContextPtr own = nullptr;
    if (!ctx) {
        // Without a caller's context the pointer is evaluated in a temporary one that has no
        // document, no here and no origin.
        own = xmlXPtrNewContext(nullptr, nullptr, nullptr);
        if (!own) {
            reportOutOfMemory(str, "XPointer");
            return nullptr;
        }
        ctx = own;
    }
    xmlXPathObjectPtr result = core::boundary<xmlXPathObjectPtr>(
        nullptr,
        [&]() -> xmlXPathObjectPtr {
            // Syntax and evaluation errors are caught here, where their offset can still be
            // reported against `str`. What gets past this to the boundary is reported as out of
            // memory; both ways return null.
            try {
                return evaluatePointer(str, ctx);
            } catch (const Error &e) {
                report(str, e, "XPointer");
                return nullptr;
            }
        },
        [&](core::Failure) noexcept { reportOutOfMemory(str, "XPointer"); });
    // Reached after success and failure alike, since the boundary lets nothing through. `own` is
    // null when the caller supplied the context, which therefore stays the caller's.
    xmlXPathFreeContext(own);
    return result;
}

}  // extern "C"
