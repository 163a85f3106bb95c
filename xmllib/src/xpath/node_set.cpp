#include "xpath/node_set.h"

#include <algorithm>

#include "tree/document.h"
#include "xpath/data_model.h"
#include "xpath/xpointer_locations.h"

namespace xmllib::xpath {

namespace {

// A node's sort key: its document, its place there (a namespace node takes
// its element's place), then its rank among its element's namespace nodes
// (0 for every other node).
struct Key {
    std::uintptr_t doc;
    std::uint64_t major;
    std::uint64_t minor;
    std::uint32_t sub;
    Node node;
};

inline bool keyLess(const Key &a, const Key &b) {
    if (a.doc != b.doc) return a.doc < b.doc;
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.sub < b.sub;
}

Key keyOf(Node n) {
    Key k;
    k.node = n;
    std::uint32_t sub = 0;
    if (n->type == XML_NAMESPACE_DECL) {
        sub = 1 + asNamespace(n)->index;
        n = n->parent;
    }
    k.doc = reinterpret_cast<std::uintptr_t>(n->doc);
    tree::OrderKey o = tree::orderKey(n);
    k.major = o.major;
    k.minor = o.minor;
    k.sub = sub;
    return k;
}

void ensureOrderOf(const xmlNode *n, xmlDocPtr &last) {
    xmlDocPtr d = n->type == XML_NAMESPACE_DECL ? n->parent->doc : n->doc;
    if (d != last) {
        tree::ensureOrder(d);
        last = d;
    }
}

// A set that holds XPointer's points or ranges: sorted by comparisons,
// which place them among the nodes (a set already in order costs one
// pass); their records are interned, so duplicates are equal pointers.
void sortLocations(NodeSet &set) {
    auto before = [](Node a, Node b) { return compareOrder(a, b) < 0; };
    if (!std::is_sorted(set.nodes, set.nodes + set.size, before))
        std::sort(set.nodes, set.nodes + set.size, before);
    set.size = static_cast<std::size_t>(std::unique(set.nodes, set.nodes + set.size) - set.nodes);
    set.order = Order::Document;
}

// The order keys of the nodes of `set`, made in `temp`; null when the set
// holds XPointer's locations, which are ordered by sortLocations instead.
Key *keysOf(const NodeSet &set, Arena &temp) {
    xmlDocPtr last = nullptr;
    Key *keys = temp.make<Key>(set.size);
    for (std::size_t i = 0; i < set.size; ++i) {
        if (set.nodes[i]->type > XML_NAMESPACE_DECL) return nullptr;
        ensureOrderOf(set.nodes[i], last);
        keys[i] = keyOf(set.nodes[i]);
    }
    return keys;
}

// Puts the nodes of `keys`, sorted, into `set` once each.
void takeDistinct(NodeSet &set, const Key *keys) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < set.size; ++i)
        if (n == 0 || keys[i].node != set.nodes[n - 1]) set.nodes[n++] = keys[i].node;
    set.size = n;
    set.order = Order::Document;
}

}  // namespace

int compareOrder(Node a, Node b) {
    if (a == b) return 0;
    // Namespace nodes (and XPointer's locations, of the types after theirs)
    // take the longer way.
    if (a->type < XML_NAMESPACE_DECL && b->type < XML_NAMESPACE_DECL && a->doc == b->doc)
        return tree::compareOrder(a, b);
    if (isLocationRecord(a) || isLocationRecord(b)) return compareLocations(a, b);
    xmlDocPtr last = nullptr;
    ensureOrderOf(a, last);
    ensureOrderOf(b, last);
    Key ka = keyOf(a), kb = keyOf(b);
    if (keyLess(ka, kb)) return -1;
    if (keyLess(kb, ka)) return 1;
    return 0;
}

void sortUnique(NodeSet &set, Arena &temp) {
    if (set.size < 2) {
        set.order = Order::Document;
        return;
    }
    Arena::Scope scope(temp);
    Key *keys = keysOf(set, temp);
    if (!keys) {
        sortLocations(set);
        return;
    }
    const auto notBefore = [](const Key &a, const Key &b) { return !keyLess(a, b); };
    if (std::adjacent_find(keys, keys + set.size, notBefore) == keys + set.size) {
        set.order = Order::Document;
        return;
    }
    std::sort(keys, keys + set.size, keyLess);
    takeDistinct(set, keys);
}

void mergeRuns(NodeSet &set, const std::size_t *starts, std::size_t runs, Arena &temp) {
    if (runs > 8 || set.size < 2) {
        sortUnique(set, temp);
        return;
    }
    Arena::Scope scope(temp);
    Key *keys = keysOf(set, temp);
    if (!keys) {
        sortLocations(set);
        return;
    }
    for (std::size_t k = 1; k < runs; ++k) {
        std::size_t end = k + 1 < runs ? starts[k + 1] : set.size;
        std::inplace_merge(keys, keys + starts[k], keys + end, keyLess);
    }
    takeDistinct(set, keys);
}

void toDocumentOrder(NodeSet &set, Arena &temp) {
    switch (set.order) {
    case Order::Document: return;
    case Order::Reverse:
        std::reverse(set.nodes, set.nodes + set.size);
        set.order = Order::Document;
        return;
    case Order::Unordered: sortUnique(set, temp); return;
    }
}

}  // namespace xmllib::xpath
