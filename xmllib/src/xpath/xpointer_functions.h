// The function library of the xpointer() scheme: XPointer's functions in
// front of XPath's core library, with the grammar's location steps.
#pragma once

#include "xpath/functions.h"

namespace xmllib::xpath {

const FunctionTable &xpointerFunctions();

}  // namespace xmllib::xpath
