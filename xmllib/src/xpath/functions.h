// Function tables. The core function library (section 4) is one table; a
// language built on XPath (XPointer) hands the compiler a chain of tables,
// its own first, so its functions are further entries looked up the same
// way and evaluated by the same evaluator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xpath/arena.h"
#include "xpath/value.h"

namespace xmllib::xpath {

struct Expr;
class Evaluator;

// The context of an evaluation step: node, proximity position and size.
struct Focus {
    Node node;
    std::size_t position;
    std::size_t size;
};

// Evaluates the call `call` (its arguments are call.operands) at `focus`;
// the value is made in stack.result.
using FunctionImpl = Value (*)(Evaluator &ev, const Expr &call, const Focus &focus, Stack stack);

struct Function {
    std::string_view name;
    std::uint8_t minArgs;
    std::uint8_t maxArgs;  // kAnyCount: no limit
    Type result;
    std::uint8_t nodeSetArgs;  // bit i: argument i must be a node-set
    // The result depends on the context position or size (last(),
    // position()): a predicate that calls it is positional.
    bool usesPosition;
    FunctionImpl call;
};

inline constexpr std::uint8_t kAnyCount = 255;

struct FunctionTable {
    const Function *functions;
    std::size_t count;
    const FunctionTable *next;  // searched when a name is not here
    // The language extends the grammar with XPointer's locations: the node
    // tests point() and range(), and range-to(Expr) as a step.
    bool locationSteps = false;
};

// Section 4, "Core Function Library".
const FunctionTable &coreFunctions();

// Whether some table of the chain extends the grammar with locations.
bool hasLocationSteps(const FunctionTable &tables);

// The function named `name` in `tables`, or null.
const Function *findFunction(const FunctionTable &tables, std::string_view name);

}  // namespace xmllib::xpath
