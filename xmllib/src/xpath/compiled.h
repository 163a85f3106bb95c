// A compiled expression: its tree, the names to resolve when it runs, and
// the text it was compiled from (for error reports).
#pragma once

#include <cstdint>
#include <string_view>

#include "xpath/arena.h"
#include "xpath/ast.h"
#include "xpath/functions.h"

namespace xmllib::xpath {

struct CompiledExpression {
    Arena arena;
    std::string_view text;  // a copy, in the arena
    Expr *root = nullptr;
    // Every QName of a name test (one slot each), for resolution against
    // the context's bindings and the document's names.
    QName **names = nullptr;
    std::uint32_t nameCount = 0;
    // Compiled with XPointer's locations: node-sets may hold points and
    // ranges (xpointer_locations.h).
    bool locations = false;
};

// Expressions may nest (parentheses, predicates, function arguments, path
// steps inside predicates) this deep; deeper is a syntax error.
inline constexpr int kMaxNesting = 200;

// Compiles `text` with the functions of `functions` into `out` (its arena
// holds the tree). Throws Error on a syntax error, std::bad_alloc when out
// of memory.
void compile(std::string_view text, const FunctionTable &functions, CompiledExpression &out);

}  // namespace xmllib::xpath
