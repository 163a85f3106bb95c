// XPointer's locations (XPointer xpointer() Scheme, W3C Working Draft of
// 19 December 2002: "Locations", "Points", "Ranges", "Document Order"):
// beside nodes, a location may be a point (a container node and an index)
// or a range (a start point and an end point). The engine's node-sets are
// XPointer's location-sets: a point or range travels through them as a
// record that begins like a node (its type one of the two below), so that
// steps, predicates, unions and functions take locations without a second
// evaluator. Records are made once per evaluation and value (the store
// interns them), so that identity is equality, as for nodes.
//
// Points:
// - a node-point: the container is an element or the root node; the
//   index counts the container's children (in the data model: a text node
//   is a whole run of text and CDATA records) before the point;
// - a character-point: the container is any other node (text, comment,
//   processing instruction, attribute, namespace); the index counts the
//   characters (code points of the UTF-8 text) of its string-value before
//   the point.
//
// Document order places every location at a position in one sequence:
// a node at its start; inside an element, its namespace nodes, then its
// attributes, then its children with the node-points between them; inside
// a text, comment, processing instruction, attribute or namespace node its
// character-points. A point comes after the node that contains it and
// before what follows that node. A range takes the place of its start
// point; a point comes before a range that starts at it, and ranges with
// the same start are ordered by their ends.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include <xmllib/tree.h>
#include <xmllib/xpath.h>

#include "core/memory.h"
#include "core/utf8.h"
#include "xpath/arena.h"
#include "xpath/data_model.h"
#include "xpath/value.h"

namespace xmllib::xpath {

// The record types of points and ranges: after every node type, within
// the values of xmlElementType.
inline constexpr xmlElementType kPointLocation = static_cast<xmlElementType>(30);
inline constexpr xmlElementType kRangeLocation = static_cast<xmlElementType>(31);

inline bool isLocationRecord(Node n) { return n->type == kPointLocation || n->type == kRangeLocation; }

// Whether points in `n` count characters (not children).
inline bool isCharacterContainer(Node n) {
    return n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE && n->type != XML_HTML_DOCUMENT_NODE;
}

struct Point {
    Node container = nullptr;
    std::uint32_t index = 0;
    // A node-point's next child (the one the index does not count), or
    // null at the end of the container; unused in character-points.
    Node after = nullptr;

    bool operator==(const Point &o) const { return container == o.container && index == o.index; }
};

// A point or range as a member of a node-set. `header` is what node
// walks read: the type, the document, and for parent the element or root
// node that holds the location (for lang()).
struct LocationRecord {
    xmlNode header;
    Point start;
    Point end;  // a point: the point again
};

inline const LocationRecord *asLocation(Node n) { return reinterpret_cast<const LocationRecord *>(n); }

// The points and ranges of one evaluation.
class LocationStore {
public:
    explicit LocationStore(BlockCache *cache) : arena_(cache) {}
    LocationStore(const LocationStore &) = delete;
    LocationStore &operator=(const LocationStore &) = delete;

    // The record of the point `p`, or of the range from `start` to `end`
    // (start not after end). Throws std::bad_alloc.
    Node point(const Point &p);
    Node range(const Point &start, const Point &end);

    // The node-point before child `n` (a child of an element or the root
    // node), and the one after it. Counting is linear in the siblings, but
    // the children of a parent taken in document order are counted once.
    Point pointBefore(Node n);
    Point pointAfter(Node n);

private:
    struct Key {
        const void *a;
        std::uint32_t i;
        const void *b;
        std::uint32_t j;
        bool range;
        bool operator==(const Key &o) const {
            return a == o.a && i == o.i && b == o.b && j == o.j && range == o.range;
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key &k) const;
    };
    Node make(const Key &key, xmlElementType type, const Point &start, const Point &end);

    Arena arena_;
    std::unordered_map<Key, LocationRecord *, KeyHash, std::equal_to<Key>,
                       mem::Allocator<std::pair<const Key, LocationRecord *>, mem::Kind::XPath>>
        records_;
    // Per parent, the last child counted and its index.
    struct Counted {
        Node child;
        std::uint32_t index;
    };
    std::unordered_map<Node, Counted, std::hash<Node>, std::equal_to<Node>,
                       mem::Allocator<std::pair<const Node, Counted>, mem::Kind::XPath>>
        counted_;
};

// The number of children (data-model nodes) of an element or root node.
std::uint32_t childCount(Node container);
// The child of `container` at `index` (0 for the first), or null past the
// last.
Node childAt(Node container, std::uint32_t index);
// The number of characters of a character container's string-value.
std::uint32_t characterCount(Node n);

// <0, 0 or >0 as location `a` comes before, is, or comes after `b` (nodes,
// points and ranges of one document; locations of different documents
// are ordered by document).
int compareLocations(Node a, Node b);
int comparePoints(const Point &a, const Point &b);
// Points against a node: <0 when the point comes before the node.
int comparePointToNode(const Point &p, Node n);

// Calls piece(textNode, text, fromChar, toChar) for each text node (or, for
// a range inside one character container, that container) between `start`
// and `end` in document order, with the characters of its string-value
// that lie between them. Texts of several records are joined in `arena`
// and live as long as it.
template <class Piece>
void forEachText(const Point &start, const Point &end, Arena &arena, Piece &&piece);

// The string-value of a location record: empty for a point; for a range,
// the characters of the text nodes between its points (inside one
// character container: that container's characters between them).
std::string_view locationString(Node record, Arena &arena);

// The byte offset of character `index` in `text` (its size past the end).
std::size_t byteOffset(std::string_view text, std::uint32_t index);

// ---------------------------------------------------------------------------

template <class Piece>
void forEachText(const Point &start, const Point &end, Arena &arena, Piece &&piece) {
    if (start.container == end.container && isCharacterContainer(start.container)) {
        piece(start.container, characterData(start.container, arena), start.index, end.index);
        return;
    }
    // The first node after the start point in document order.
    Node n = nullptr;
    std::uint32_t from = 0;
    const Node c = start.container;
    if (!isCharacterContainer(c)) {
        n = start.after ? start.after : (isRoot(c) ? nullptr : afterSubtree(c));
    } else if (isTextRecord(c)) {
        n = c;
        from = start.index;
    } else if (c->type == XML_ATTRIBUTE_NODE || c->type == XML_NAMESPACE_DECL) {
        const xmlNode *element = c->parent;
        n = element ? firstChild(element) : nullptr;
        if (!n && element) n = afterSubtree(element);
    } else {
        n = afterSubtree(c);
    }
    const Node top = rootOf(c);
    for (; n; n = nextInSubtree(n, top)) {
        if (n == end.container && isCharacterContainer(n)) {
            if (isTextRecord(n)) piece(n, characterData(n, arena), from, end.index);
            return;
        }
        if (comparePointToNode(end, n) < 0) return;
        if (isTextRecord(n)) {
            std::string_view text = characterData(n, arena);
            piece(n, text, from, utf8::countCharacters(text));
        }
        from = 0;
    }
}

}  // namespace xmllib::xpath
