// Node-sets in document order (section 5: "document order"): comparing two
// nodes, sorting a set and removing duplicates by sort and unique (never by
// pairwise search), and putting a set in document order.
#pragma once

#include "xpath/arena.h"
#include "xpath/value.h"

namespace xmllib::xpath {

// <0, 0 or >0 as `a` comes before, is, or comes after `b`. Namespace nodes
// come after their element and before its attributes. Nodes of different
// documents are ordered by document, consistently.
int compareOrder(Node a, Node b);

// Puts `set` in document order without duplicates (any order before; may
// hold duplicates). Temporaries in `temp`.
void sortUnique(NodeSet &set, Arena &temp);

// Puts `set` in document order without duplicates when it is made of
// `runs` parts each in document order, part k starting at starts[k]: the
// parts are merged (few parts) or the whole sorted.
void mergeRuns(NodeSet &set, const std::size_t *starts, std::size_t runs, Arena &temp);

// Puts `set` (no duplicates) in document order: reverses a reversed set,
// sorts an unordered one.
void toDocumentOrder(NodeSet &set, Arena &temp);

}  // namespace xmllib::xpath
