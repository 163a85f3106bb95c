// The function library of the xpointer() scheme: XPointer's functions in
// front of XPath's core library, with the grammar's location steps.
#pragma once

#include <xmllib/xpath.h>

#include "xpath/functions.h"

namespace xmllib::xpath {

const FunctionTable &xpointerFunctions();

// The value of a variable bound to a location set (an XPATH_LOCATIONSET
// result) in an XPointer evaluation: its nodes, points and ranges as this
// evaluation's (namespace nodes and points of other evaluations made
// anew). Throws std::bad_alloc.
Value locationSetValue(Evaluator &ev, const xmlXPathObject *obj, Stack stack);

}  // namespace xmllib::xpath
