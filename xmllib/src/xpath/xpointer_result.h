// XPointer's results as objects of the public interface: location sets of
// nodes, points and ranges (xpointer.h), made in one block each.
#pragma once

#include <string_view>

#include <xmllib/xpath.h>

#include "core/memory.h"
#include "xpath/value.h"

namespace xmllib::xpath {

// A location set of the locations of `set` (in document order, without
// duplicates; namespace nodes and points and ranges of an evaluation
// included: the result gets copies). Throws std::bad_alloc.
xmlXPathObjectPtr newLocationSet(const NodeSet &set);
// A location set of one node, or an empty one for null.
xmlXPathObjectPtr newLocationSet(const xmlNode *node);

// Frees an XPATH_LOCATIONSET result with its locations.
void freeLocationSet(xmlXPathObjectPtr obj);

// The string-value of a location object (a node, point or range) and of
// a location set (its first location). Empty for null.
mem::String<mem::Kind::XPath> locationObjectString(const xmlXPathObject *obj);

}  // namespace xmllib::xpath
