// What stands behind xmlXPathContext.internal: the namespace prefix and
// variable bindings of a context.
#pragma once

#include <string_view>

#include <xmllib/xpath.h>

#include "core/memory.h"
#include "xpath/arena.h"

namespace xmllib::xpath {

struct NamespaceBinding {
    mem::String<mem::Kind::XPath> prefix;
    mem::String<mem::Kind::XPath> uri;
};

struct VariableBinding {
    mem::String<mem::Kind::XPath> uri;  // empty: no namespace
    mem::String<mem::Kind::XPath> name;
    xmlXPathObjectPtr value;  // owned
};

struct ContextState {
    mem::Vector<NamespaceBinding, mem::Kind::XPath> namespaces;
    mem::Vector<VariableBinding, mem::Kind::XPath> variables;
    // A language built on XPath (XPointer) marks its contexts.
    int language = 0;
    // XPointer: the node that holds the pointer (here()) and the node where
    // the traversal began (origin()), or null.
    const xmlNode *here = nullptr;
    const xmlNode *origin = nullptr;
    // Memory that the evaluations in this context reuse.
    BlockCache blocks;
    ~ContextState();
};

// The namespace URI bound to `prefix` in `ctxt` ("xml" is always bound),
// or null.
const char *lookupNamespace(const xmlXPathContext *ctxt, std::string_view prefix);
// The value bound to the variable {uri}name, or null.
xmlXPathObjectPtr lookupVariable(const xmlXPathContext *ctxt, std::string_view uri, std::string_view name);

}  // namespace xmllib::xpath
