// The values of XPath (section 1, "object types"): node-sets, booleans,
// numbers and strings, as one evaluation holds them. XPointer's points,
// ranges and location sets are further kinds of the same value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <xmllib/tree.h>

#include "xpath/arena.h"

namespace xmllib::xpath {

// A node of the data model (section 5): an element, attribute, text,
// comment, processing instruction, root (the xmlDoc) or namespace node (a
// NamespaceNode, type XML_NAMESPACE_DECL).
using Node = const xmlNode *;

// The order a node-set's array is in. Sets never hold a node twice.
enum class Order : std::uint8_t {
    Document,  // document order
    Reverse,   // reverse document order
    Unordered,
};

// A node-set whose array lives in an arena. Copies share the array.
struct NodeSet {
    Node *nodes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    Order order = Order::Document;

    bool empty() const { return size == 0; }
    Node operator[](std::size_t i) const { return nodes[i]; }
    void push(Arena &arena, Node n) {
        if (size == capacity) reserve(arena, capacity ? capacity * 2 : 8);
        nodes[size++] = n;
    }
    void reserve(Arena &arena, std::size_t want) {
        if (want <= capacity) return;
        nodes = static_cast<Node *>(arena.grow(nodes, capacity * sizeof(Node), want * sizeof(Node)));
        capacity = want;
    }
    void append(Arena &arena, const Node *from, std::size_t count) {
        if (size + count > capacity) reserve(arena, size + count > capacity * 2 ? size + count : capacity * 2);
        for (std::size_t i = 0; i < count; ++i) nodes[size + i] = from[i];
        size += count;
    }
    // The first node in document order (sorted or reversed sets), null
    // when empty. Unordered sets must be sorted first.
    Node first() const {
        if (size == 0) return nullptr;
        return order == Order::Reverse ? nodes[size - 1] : nodes[0];
    }
};

// Static and dynamic types. Any is only static: a variable, or a function
// whose result type depends on its arguments.
enum class Type : std::uint8_t {
    NodeSet,
    Boolean,
    Number,
    String,
    Any,
    // XPointer
    Point,
    Range,
    LocationSet,
};

struct Value {
    Type type = Type::Boolean;
    bool boolean = false;
    double number = 0;
    std::string_view string;
    NodeSet nodes;

    static Value ofBoolean(bool b) {
        Value v;
        v.type = Type::Boolean;
        v.boolean = b;
        return v;
    }
    static Value ofNumber(double d) {
        Value v;
        v.type = Type::Number;
        v.number = d;
        return v;
    }
    static Value ofString(std::string_view s) {
        Value v;
        v.type = Type::String;
        v.string = s;
        return v;
    }
    static Value ofNodes(NodeSet s) {
        Value v;
        v.type = Type::NodeSet;
        v.nodes = s;
        return v;
    }
};

}  // namespace xmllib::xpath
