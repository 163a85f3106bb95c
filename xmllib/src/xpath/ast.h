// The expression tree that the parser makes and the evaluator walks. Every
// node is made in the compiled expression's arena. Chains of one precedence
// level ("a or b or c", "1 + 2 - 3", "a | b | c", "1 = 2 = 3") are one node
// with a list of operands, so that neither the parser nor the evaluator
// recurses per operator; only nesting (parentheses, predicates, function
// arguments) makes the tree deep, and that is bounded.
#pragma once

#include <cstdint>
#include <string_view>

#include "xpath/value.h"

namespace xmllib::xpath {

struct Expr;
struct Function;

// Section 2.2, "Axes".
enum class Axis : std::uint8_t {
    Ancestor,
    AncestorOrSelf,
    Attribute,
    Child,
    Descendant,
    DescendantOrSelf,
    Following,
    FollowingSibling,
    Namespace,
    Parent,
    Preceding,
    PrecedingSibling,
    Self,
};

// Whether an axis is a reverse axis (proximity positions count backwards).
inline bool isReverse(Axis a) {
    return a == Axis::Ancestor || a == Axis::AncestorOrSelf || a == Axis::Preceding ||
           a == Axis::PrecedingSibling;
}

// Section 2.3, "Node Tests".
enum class NodeTest : std::uint8_t {
    Name,           // QName: expanded-name equal
    AnyName,        // *
    NamespaceName,  // NCName:*
    AnyNode,        // node()
    Text,           // text()
    Comment,        // comment()
    PI,             // processing-instruction()
    PITarget,       // processing-instruction('target')
    // XPointer's node tests of locations
    Point,          // point()
    Range,          // range()
};

// A name as written, with the slot that holds its resolution (namespace
// URI and interned local name) during an evaluation.
struct QName {
    std::string_view prefix;  // empty: none
    std::string_view local;   // empty for "prefix:*"
    std::uint32_t slot = 0;   // index into the evaluation's resolved names
    std::uint32_t offset = 0;
};

inline constexpr std::uint32_t kNoPositionLimit = 0xFFFFFFFFu;

// Section 2.1, "Location Steps".
struct Step {
    Axis axis = Axis::Child;
    NodeTest test = NodeTest::AnyNode;
    QName name;               // Name, NamespaceName; PITarget: local
    Expr **predicates = nullptr;
    std::uint32_t predicateCount = 0;
    // Some predicate depends on the proximity position or context size:
    // predicates must be applied per context node.
    bool positional = false;
    // How many predicates, from the first, are not positional: those are
    // tested on each node as the axis is walked, while it is in cache.
    std::uint32_t plainPrefix = 0;
    // The first positional predicate holds at no proximity position beyond
    // this (it reads position() but not last(): "position() < 3"), so the
    // walk of the axis from a context node stops there; kNoPositionLimit
    // when there is no such bound.
    std::uint32_t positionLimit = kNoPositionLimit;
    std::uint32_t offset = 0;
    // XPointer's step "range-to(Expr)": no axis and no node test; the
    // argument is evaluated for each context location (positional, so that
    // it is walked per context location).
    Expr *rangeTo = nullptr;
};

enum class ExprKind : std::uint8_t {
    Or,          // operands, any number
    And,
    Equality,    // operands with ops: Equal, NotEqual (left to right)
    Relational,  // Less, LessEqual, Greater, GreaterEqual
    Additive,    // Add, Subtract
    Multiplicative,  // Multiply, Div, Mod
    Negate,      // operand 0; count: how many "-" (only parity matters)
    Union,       // operands
    Literal,     // text
    Number,      // number
    Variable,    // name
    Call,        // function, operands (the arguments)
    Filter,      // operand 0 with predicates (section 3.3)
    Path,        // optional operand 0 (the filter expression), then steps
    Root,        // "/" alone: the root node of the context node
};

enum class Op : std::uint8_t {
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Add,
    Subtract,
    Multiply,
    Div,
    Mod,
};

struct Expr {
    ExprKind kind;
    Type type;                  // static result type
    std::uint32_t offset = 0;   // where the expression starts
    Expr **operands = nullptr;
    Op *ops = nullptr;          // chains: ops[i] stands between operands[i] and operands[i + 1]
    std::uint32_t count = 0;    // operands; Negate: the number of "-"
    // Literal
    std::string_view text;
    // Number
    double number = 0;
    // Variable
    QName name;
    // Call
    const Function *function = nullptr;
    // Filter
    Expr **predicates = nullptr;
    std::uint32_t predicateCount = 0;
    // Path: absolute ("/..."), then the steps in order
    bool absolute = false;
    Step *steps = nullptr;
    std::uint32_t stepCount = 0;
};

}  // namespace xmllib::xpath
