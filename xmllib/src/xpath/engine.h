// The engine as the public interfaces use it: compiling with a function
// table, evaluating in a context, turning values into result objects. A
// language built on XPath (XPointer) calls these with its own table and
// gets the same error reports, memory accounting and failure boundary.
#pragma once

#include <xmllib/xpath.h>

#include "xpath/compiled.h"
#include "xpath/evaluator.h"

struct _xmlXPathCompExpr {
    xmllib::xpath::CompiledExpression expression;
};

namespace xmllib::xpath {

// Compiles `text` with `functions`; reports a syntax error (or running
// out of memory) and returns null on failure. Never throws.
xmlXPathCompExprPtr compileExpression(const char *text, const FunctionTable &functions) noexcept;
void freeCompiled(xmlXPathCompExprPtr comp) noexcept;

// Evaluates `comp` in `ctxt`; reports an error and returns null on
// failure. Never throws.
xmlXPathObjectPtr evaluateCompiled(const CompiledExpression &comp, const xmlXPathContext *ctxt) noexcept;

// A result object holding `v` (node-sets in document order). Throws
// std::bad_alloc.
xmlXPathObjectPtr newObject(const Value &v);

}  // namespace xmllib::xpath
