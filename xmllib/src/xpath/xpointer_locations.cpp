// Points, ranges and their document order (xpointer_locations.h).
#include "xpath/xpointer_locations.h"

#include <cstring>

#include "core/utf8.h"
#include "xpath/node_set.h"

namespace xmllib::xpath {

namespace {

// A namespace node's document is read through its element, so its parent must be set.
const xmlDoc *documentOf(Node n) { return n->type == XML_NAMESPACE_DECL ? n->parent->doc : n->doc; }

// The element or root node that holds a location whose (start) container
// is `c`.
xmlNode *holderOf(Node c) {
    if (!isCharacterContainer(c)) return const_cast<xmlNode *>(c);
    return c->parent;
}

// --- positions --------------------------------------------------------------
//
// A position in document order: inside `holder` (the deepest node that
// contains it), its start (a node's own place), a character index, or the
// gap before the child `after` (null: the end).

enum class Inner : std::uint8_t { Start, Character, Gap };

struct Position {
    Node holder;
    Inner inner;
    // Decides the order of Character positions only; gaps are ordered by `after`.
    std::uint32_t index;
    Node after;
};

Position positionOf(const Point &p) {
    if (isCharacterContainer(p.container)) return {p.container, Inner::Character, p.index, nullptr};
    return {p.container, Inner::Gap, p.index, p.after};
}

// A point or range stands where it starts. A node's start has the node itself as holder, which
// puts it before everything inside the node.
Position startOf(Node n) {
    if (isLocationRecord(n)) return positionOf(asLocation(n)->start);
    return {n, Inner::Start, 0, nullptr};
}

// Two positions in one holder.
int compareInner(const Position &a, const Position &b) {
    // Start comes before the other kinds. Character and Gap don't meet in one holder, because
    // positionOf chooses between them by the container's kind.
    if (a.inner != b.inner) return a.inner == Inner::Start ? -1 : b.inner == Inner::Start ? 1 : 0;
    switch (a.inner) {
    case Inner::Start: return 0;
    case Inner::Character: return a.index < b.index ? -1 : a.index > b.index ? 1 : 0;
    case Inner::Gap:
        if (a.after == b.after) return 0;
        // A null `after` is the gap behind the last child, so it is the greatest. With children A
        // and B the order is: before A, before B, end.
        if (!a.after) return 1;
        if (!b.after) return -1;
        return compareOrder(a.after, b.after);
    }
    return 0;
}

// The child, attribute or namespace node of `ancestor` on the way up from
// `n`, or null when `ancestor` does not hold `n`.
Node childTowards(Node ancestor, Node n) {
    // Climbs from `n` itself, so a direct child of `ancestor` is returned as it is.
    for (Node y = n; y;) {
        Node p = parentOf(y);
        if (p == ancestor) return y;
        y = p;
    }
    return nullptr;
}

// Position `a` against everything inside `y`, a node that a's holder holds.
int compareWithin(const Position &a, Node y) {
    if (a.inner != Inner::Gap) return -1;  // the holder's start
    // Namespace nodes and attributes come before the children and the gaps
    // between them.
    if (y->type == XML_ATTRIBUTE_NODE || y->type == XML_NAMESPACE_DECL) return 1;
    if (!a.after) return 1;
    // Equality counts as before: the gap in front of B precedes all that is inside B, but follows
    // all that is inside its earlier sibling A.
    return compareOrder(a.after, y) <= 0 ? -1 : 1;
}

// Tells three cases apart: one shared holder, one holder inside the other, and separate subtrees.
int comparePositions(const Position &a, const Position &b) {
    if (a.holder == b.holder) return compareInner(a, b);
    if (documentOf(a.holder) == documentOf(b.holder)) {
        if (Node y = childTowards(a.holder, b.holder)) return compareWithin(a, y);
        // compareWithin answers from the side of the outer position, which is `b` here, so the
        // sign is turned round.
        if (Node y = childTowards(b.holder, a.holder)) return -compareWithin(b, y);
    }
    // Neither holder contains the other, so the order of the holders settles that of everything in
    // them.
    return compareOrder(a.holder, b.holder);
}

}  // namespace

// ---------------------------------------------------------------------------

std::size_t byteOffset(std::string_view text, std::uint32_t index) {
    // Steps over continuation bytes, so `index` falls once per character. In "aéb", index 2 gives
    // byte 3, since "é" takes bytes 1 and 2; index 3 or more gives the text's size, 4.
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        if (utf8::isContinuation(text[i])) continue;
        if (index == 0) return i;
        --index;
    }
    return text.size();
}

std::uint32_t childCount(Node container) {
    std::uint32_t n = 0;
    for (Node x = firstChild(container); x; x = nextSibling(x)) ++n;
    return n;
}

Node childAt(Node container, std::uint32_t index) {
    Node x = firstChild(container);
    // Running out of children gives null, so an index equal to the child count yields the gap at
    // the end, as Point::after expects.
    for (; x && index; --index) x = nextSibling(x);
    return x;
}

std::uint32_t characterCount(Node n) {
    if (isTextRecord(n)) {
        std::uint32_t count = 0;
        // Adjacent text records count as one text: "ab" followed by "cd" gives 4. The loop doesn't
        // look back, so `n` must be the first record of its run to get the full count.
        for (const xmlNode *t = n; t && isTextRecord(t); t = t->next)
            if (t->content) count += utf8::countCharacters(t->content);
        return count;
    }
    Arena none;
    return utf8::countCharacters(characterData(n, none));
}

int comparePoints(const Point &a, const Point &b) { return comparePositions(positionOf(a), positionOf(b)); }

// Compares with the start of `n`: the gap just before `n` comes before it, and a point inside `n`
// comes after it.
int comparePointToNode(const Point &p, Node n) { return comparePositions(positionOf(p), startOf(n)); }

int compareLocations(Node a, Node b) {
    if (a == b) return 0;
    int c = comparePositions(startOf(a), startOf(b));
    if (c) return c;
    // The same start: a point before the ranges that start at it; ranges by
    // their ends.
    const bool ra = a->type == kRangeLocation, rb = b->type == kRangeLocation;
    if (ra != rb) return ra ? 1 : -1;
    if (!ra) return 0;
    // With equal starts the shorter range comes first: characters 1 to 3 before 1 to 5.
    return comparePoints(asLocation(a)->end, asLocation(b)->end);
}

// Text lying in one piece is returned as a view of it, without a copy; from the second piece on it
// is joined in the arena. The result is valid only while both the tree's text and the arena are.
std::string_view locationString(Node record, Arena &arena) {
    if (record->type != kRangeLocation) return "";
    const LocationRecord *r = asLocation(record);
    std::string_view single;
    char *buffer = nullptr;
    std::size_t size = 0;
    int pieces = 0;
    forEachText(r->start, r->end, arena, [&](Node, std::string_view text, std::uint32_t from, std::uint32_t to) {
        if (to <= from) return;
        std::size_t a = byteOffset(text, from), b = byteOffset(text, to);
        std::string_view part = text.substr(a, b - a);
        if (++pieces == 1) {
            single = part;
            return;
        }
        if (!buffer) {
            // Reached at the second piece, which is when the first must be copied. For "ab", "cd"
            // and "e" this allocates 5 bytes, and the next piece grows them to 6, the closing zero
            // included.
            buffer = static_cast<char *>(arena.allocate(single.size() + part.size() + 1));
            std::memcpy(buffer, single.data(), single.size());
            size = single.size();
        } else {
            buffer = static_cast<char *>(arena.grow(buffer, size + 1, size + part.size() + 1));
        }
        std::memcpy(buffer + size, part.data(), part.size());
        size += part.size();
        buffer[size] = '\0';
    });
    if (buffer) return {buffer, size};
    return single;
}

// ---------------------------------------------------------------------------
// The store

std::size_t LocationStore::KeyHash::operator()(const Key &k) const {
    auto mix = [](std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001B3ull; };
    std::uint64_t h = 0xCBF29CE484222325ull;
    h = mix(h, reinterpret_cast<std::uintptr_t>(k.a));
    h = mix(h, k.i);
    h = mix(h, reinterpret_cast<std::uintptr_t>(k.b));
    h = mix(h, k.j);
    h = mix(h, k.range);
    // Multiplication carries bits only upwards, so the high half is folded back into the low bits.
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// Equal keys share one record, so a location met twice is the same Node and compareLocations can
// stop at a == b. The key leaves out `after`, which follows from container and index as long as
// the tree doesn't change.
Node LocationStore::make(const Key &key, xmlElementType type, const Point &start, const Point &end) {
    auto found = records_.find(key);
    if (found != records_.end()) return reinterpret_cast<Node>(found->second);
    auto *r = arena_.make<LocationRecord>();
    // The header is filled in only so far that the record can pass as a Node; its other fields
    // must read as zero or null.
    std::memset(static_cast<void *>(r), 0, sizeof *r);
    r->header.type = type;
    r->header.doc = const_cast<xmlDoc *>(documentOf(start.container));
    r->header.parent = holderOf(start.container);
    r->start = start;
    r->end = end;
    records_.emplace(key, r);
    return reinterpret_cast<Node>(r);
}

Node LocationStore::point(const Point &p) {
    // The null second container and the false flag keep this key apart from that of a collapsed
    // range at the same place.
    return make({p.container, p.index, nullptr, 0, false}, kPointLocation, p, p);
}

Node LocationStore::range(const Point &start, const Point &end) {
    return make({start.container, start.index, end.container, end.index, true}, kRangeLocation, start, end);
}

// Remembers for each parent the last child asked for and its index, so that calls in document
// order walk on from there instead of counting from the first child. After child 3, child 5 takes
// two steps. `n` must be among its parent's children.
Point LocationStore::pointBefore(Node n) {
    const Node parent = parentOf(n);
    std::uint32_t index = 0;
    bool found = false;
    auto known = counted_.find(parent);
    if (known != counted_.end()) {
        std::uint32_t i = known->second.index;
        for (Node x = known->second.child; x; x = nextSibling(x), ++i)
            if (x == n) {
                index = i;
                found = true;
                break;
            }
    }
    // `n` stands before the remembered child, or nothing is remembered yet: count from the first
    // child.
    if (!found)
        for (Node x = firstChild(parent); x && x != n; x = nextSibling(x)) ++index;
    counted_[parent] = Counted{n, index};
    return {parent, index, n};
}

Point LocationStore::pointAfter(Node n) {
    Point p = pointBefore(n);
    // For the first of two children this gives index 1 with the second as `after`; for the last
    // child `after` is null, the end of the parent.
    return {p.container, p.index + 1, nextSibling(n)};
}

}  // namespace xmllib::xpath
