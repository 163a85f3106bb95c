// The public interface of <xmllib/xpath.h>: contexts and their bindings,
// compiling and evaluating, result objects and their conversions. Nothing
// thrown inside crosses these functions: errors are reported on the generic
// error channel and give null.
#include <cmath>
#include <cstring>
#include <new>

#include <xmllib/xpath.h>
#include <xmllib/xpointer.h>

#include "core/boundary.h"
#include "core/memory.h"
#include "xpath/context.h"
#include "xpath/engine.h"
#include "xpath/errors.h"
#include "xpath/number_format.h"
#include "xpath/xpointer_result.h"

namespace xmllib::xpath {

namespace {

// Gives null both for a null context and for one whose `internal` is null, so callers need a
// single test before they use the bindings.
ContextState *stateOf(const xmlXPathContext *ctxt) {
    return ctxt ? static_cast<ContextState *>(ctxt->internal) : nullptr;
}

// A result object with the storage of its node-set and namespace nodes.
struct ObjectBlock {
    // Must stay the first member: callers are handed a pointer to it, and xmlXPathFreeObject casts
    // that pointer back to the whole block.
    xmlXPathObject object;
    xmlNodeSet set;
    // One separate array for the copied namespace records, null when the set has none. Entries of
    // set.nodeTab point into it, so it must neither move nor be released before the set.
    xmlXPathNamespace *namespaces;
};

// The block is zeroed so that a half-filled one can go to xmlXPathFreeObject: whatever was not
// reached yet is still null. Throws instead of returning null, so callers must run inside a
// boundary.
ObjectBlock *newBlock(xmlXPathObjectType type) {
    auto *b = static_cast<ObjectBlock *>(mem::allocateZeroed(1, sizeof(ObjectBlock), mem::Kind::XPath));
    if (!b) throw std::bad_alloc();
    b->object.type = type;
    // Points inside the same block, so the set header is released with the block and not on its
    // own.
    b->object.nodesetval = type == XPATH_NODESET ? &b->set : nullptr;
    return b;
}

}  // namespace

// The context owns the objects bound to its variables, and a binding does not free its value by
// itself, so each is freed here.
ContextState::~ContextState() {
    for (VariableBinding &v : variables) xmlXPathFreeObject(v.value);
}

// "xml" is answered before the context is looked at, so it resolves even with a null context.
// Other results point into the binding and last only until that prefix is registered again or
// removed, or the context is freed.
const char *lookupNamespace(const xmlXPathContext *ctxt, std::string_view prefix) {
    if (prefix == "xml") return kXmlNamespaceUri;
    if (const ContextState *st = stateOf(ctxt))
        for (const NamespaceBinding &b : st->namespaces)
            if (b.prefix == prefix) return b.uri.c_str();
    return nullptr;
}

// Returns the object the context owns, not a copy: the caller must not free it, and it is gone
// once the variable is rebound or the context is freed.
xmlXPathObjectPtr lookupVariable(const xmlXPathContext *ctxt, std::string_view uri, std::string_view name) {
    if (const ContextState *st = stateOf(ctxt))
        for (const VariableBinding &v : st->variables)
            if (v.name == name && v.uri == uri) return v.value;
    return nullptr;
}

// Turns an evaluation value into a heap object that the caller frees. Strings and namespace
// records are duplicated, but other nodes stay pointers into their document, which must therefore
// outlive the object. Throws std::bad_alloc on failure and never returns null.
xmlXPathObjectPtr newObject(const Value &v) {
    switch (v.type) {
    case Type::Boolean: {
        ObjectBlock *b = newBlock(XPATH_BOOLEAN);
        b->object.boolval = v.boolean ? 1 : 0;
        return &b->object;
    }
    case Type::Number: {
        ObjectBlock *b = newBlock(XPATH_NUMBER);
        b->object.floatval = v.number;
        return &b->object;
    }
    case Type::String: {
        char *s = mem::duplicate(v.string, mem::Kind::XPath);
        if (!s) throw std::bad_alloc();
        ObjectBlock *b;
        // The string is not attached to a block yet, so nothing else would release it if newBlock
        // throws.
        try {
            b = newBlock(XPATH_STRING);
        } catch (...) {
            mem::release(s);
            throw;
        }
        b->object.stringval = s;
        return &b->object;
    }
    case Type::NodeSet: {
        const NodeSet &nodes = v.nodes;
        // nodeNr and nodeMax are ints, so a larger set could not be counted in the public
        // structure; it is treated as a failed allocation.
        if (nodes.size > static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
        ObjectBlock *b = newBlock(XPATH_NODESET);
        std::size_t namespaces = 0;
        // Counted first so that the records are allocated once at their final size: nodeTab keeps
        // pointers into that array, which growing it would invalidate.
        for (std::size_t i = 0; i < nodes.size; ++i)
            if (nodes[i]->type == XML_NAMESPACE_DECL) ++namespaces;
        // An empty set keeps nodeTab null and nodeNr 0, with nodesetval still pointing to a valid
        // header.
        if (nodes.size) {
            b->set.nodeTab = static_cast<xmlNodePtr *>(mem::allocate(nodes.size * sizeof(xmlNodePtr), mem::Kind::XPath));
            if (namespaces)
                b->namespaces = static_cast<xmlXPathNamespace *>(
                    mem::allocate(namespaces * sizeof(xmlXPathNamespace), mem::Kind::XPath));
            // Both allocations are tested together. The one that failed is null in the block, and
            // freeing the object releases the other.
            if (!b->set.nodeTab || (namespaces && !b->namespaces)) {
                xmlXPathFreeObject(&b->object);
                throw std::bad_alloc();
            }
        }
        std::size_t k = 0;
        // The order of the nodes is kept. For element, namespace, attribute, namespace the array
        // has two records: nodeTab[1] points to namespaces[0], nodeTab[3] to namespaces[1], and k
        // ends at 2.
        for (std::size_t i = 0; i < nodes.size; ++i) {
            Node n = nodes[i];
            if (n->type == XML_NAMESPACE_DECL) {
                // The result's own copy: it outlives the evaluation.
                b->namespaces[k] = asNamespace(n)->record;
                n = reinterpret_cast<Node>(&b->namespaces[k++]);
            }
            b->set.nodeTab[i] = const_cast<xmlNodePtr>(n);
        }
        b->set.nodeNr = b->set.nodeMax = static_cast<int>(nodes.size);
        return &b->object;
    }
    default: break;
    }
    // A value of another type still gives an object, so that it can be told from a failure, which
    // callers see as null.
    return &newBlock(XPATH_UNDEFINED)->object;
}

// Syntax errors arrive as Error and are reported with the expression text; other failures reach
// the boundary and are reported as lack of memory. Null text gives null with no report.
xmlXPathCompExprPtr compileExpression(const char *text, const FunctionTable &functions) noexcept {
    if (!text) return nullptr;
    return core::boundary<xmlXPathCompExprPtr>(
        nullptr,
        [&]() -> xmlXPathCompExprPtr {
            void *place = mem::allocate(sizeof(xmlXPathCompExpr), mem::Kind::XPath);
            if (!place) throw std::bad_alloc();
            // Freed on every way out but success.
            struct Owned {
                xmlXPathCompExprPtr comp;
                ~Owned() { freeCompiled(comp); }
            } owned{new (place) xmlXPathCompExpr()};
            try {
                compile(text, functions, owned.comp->expression);
            } catch (const Error &e) {
                report(text, e);
                return nullptr;
            }
            // Leaves null in `owned`, so its destructor, which runs on this path too, has nothing
            // to free.
            return std::exchange(owned.comp, nullptr);
        },
        [&](core::Failure) noexcept { reportOutOfMemory(text); });
}

// The counterpart of the placement new in compileExpression: the destructor is called by hand,
// then the raw storage is released. Plain delete would not match the allocation.
void freeCompiled(xmlXPathCompExprPtr comp) noexcept {
    if (!comp) return;
    comp->~_xmlXPathCompExpr();
    mem::release(comp);
}

xmlXPathObjectPtr evaluateCompiled(const CompiledExpression &comp, const xmlXPathContext *ctxt) noexcept {
    return core::boundary<xmlXPathObjectPtr>(
        nullptr,
        [&]() -> xmlXPathObjectPtr {
            try {
                Evaluator ev(comp, ctxt);
                Value v = ev.run();
                // Converted while `ev` is alive, since the value may refer to memory that ends
                // with the evaluation.
                return newObject(v);
            } catch (const Error &e) {
                report(comp.text, e);
                return nullptr;
            }
        },
        [&](core::Failure) noexcept { reportOutOfMemory(comp.text); });
}

}  // namespace xmllib::xpath

using namespace xmllib;
using namespace xmllib::xpath;

extern "C" {

xmlXPathContextPtr xmlXPathNewContext(xmlDocPtr doc) {
    return core::boundary<xmlXPathContextPtr>(nullptr, [&]() -> xmlXPathContextPtr {
        auto *ctxt = static_cast<xmlXPathContextPtr>(mem::allocateZeroed(1, sizeof(xmlXPathContext), mem::Kind::XPath));
        if (!ctxt) return nullptr;
        void *place = mem::allocate(sizeof(ContextState), mem::Kind::XPath);
        if (!place) {
            mem::release(ctxt);
            return nullptr;
        }
        ctxt->internal = new (place) ContextState();
        // Borrowed: xmlXPathFreeContext does not free the document.
        ctxt->doc = doc;
        ctxt->node = nullptr;
        ctxt->contextSize = 1;
        ctxt->proximityPosition = 1;
        return ctxt;
    });
}

void xmlXPathFreeContext(xmlXPathContextPtr ctxt) {
    core::boundaryVoid([&] {
        if (!ctxt) return;
        // The state goes first because it is reached through ctxt; its destructor also frees the
        // variable values.
        if (ContextState *st = stateOf(ctxt)) {
            st->~ContextState();
            mem::release(st);
        }
        mem::release(ctxt);
    });
}

// Binds, rebinds or, with a null URI, removes a prefix. Returns 0 on success and -1 for a missing
// state, a null or empty prefix, "xml", or a failure inside.
int xmlXPathRegisterNs(xmlXPathContextPtr ctxt, const xmlChar *prefix, const xmlChar *ns_uri) {
    ContextState *st = stateOf(ctxt);
    if (!st || !prefix || !*prefix) return -1;
    std::string_view p = prefix;
    if (p == "xml") return -1;  // always bound, to its one URI
    return core::boundary(-1, [&] {
        // Replacing in place keeps one binding per prefix, so the first match in lookupNamespace
        // is the only one.
        for (std::size_t i = 0; i < st->namespaces.size(); ++i) {
            if (st->namespaces[i].prefix != p) continue;
            if (ns_uri)
                st->namespaces[i].uri = ns_uri;
            else
                st->namespaces.erase(st->namespaces.begin() + static_cast<std::ptrdiff_t>(i));
            return 0;
        }
        // Removing a prefix that was never bound counts as success.
        if (!ns_uri) return 0;
        NamespaceBinding b;
        b.prefix = p;
        b.uri = ns_uri;
        st->namespaces.push_back(std::move(b));
        return 0;
    });
}

// Takes ownership of `value` even when it returns -1, so the caller must not free or use it as its
// own afterwards. A null value removes the variable.
int xmlXPathRegisterVariableNS(xmlXPathContextPtr ctxt, const xmlChar *name, const xmlChar *ns_uri,
                               xmlXPathObjectPtr value) {
    ContextState *st = stateOf(ctxt);
    if (!st || !name || !*name) {
        xmlXPathFreeObject(value);
        return -1;
    }
    // A null URI and "" name the same binding, since lookups compare the stored text.
    std::string_view n = name, u = ns_uri ? ns_uri : "";
    // The value is the context's from here on, or freed.
    return core::boundary(
        -1,
        [&] {
            for (std::size_t i = 0; i < st->variables.size(); ++i) {
                VariableBinding &v = st->variables[i];
                if (v.name != n || v.uri != u) continue;
                xmlXPathFreeObject(v.value);
                if (value) {
                    v.value = value;
                } else {
                    st->variables.erase(st->variables.begin() + static_cast<std::ptrdiff_t>(i));
                }
                return 0;
            }
            if (!value) return 0;
            VariableBinding b;
            b.name = n;
            b.uri = u;
            b.value = value;
            // Until this succeeds no binding holds the value, which is why the failure handler
            // below frees it.
            st->variables.push_back(std::move(b));
            return 0;
        },
        [&](core::Failure) noexcept { xmlXPathFreeObject(value); });
}

int xmlXPathRegisterVariable(xmlXPathContextPtr ctxt, const xmlChar *name, xmlXPathObjectPtr value) {
    return xmlXPathRegisterVariableNS(ctxt, name, nullptr, value);
}

// Only the core table is passed, so functions and location steps that XPointer adds are not
// recognised here.
xmlXPathCompExprPtr xmlXPathCompile(const xmlChar *str) { return compileExpression(str, coreFunctions()); }

void xmlXPathFreeCompExpr(xmlXPathCompExprPtr comp) { freeCompiled(comp); }

// The compiled expression stays the caller's and can be evaluated again, with another context if
// wanted.
xmlXPathObjectPtr xmlXPathCompiledEval(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt) {
    if (!comp) return nullptr;
    return evaluateCompiled(comp->expression, ctxt);
}

xmlXPathObjectPtr xmlXPathEval(const xmlChar *str, xmlXPathContextPtr ctxt) {
    xmlXPathCompExprPtr comp = compileExpression(str, coreFunctions());
    if (!comp) return nullptr;
    xmlXPathObjectPtr result = evaluateCompiled(comp->expression, ctxt);
    // Reached whether or not evaluation succeeded, as evaluateCompiled does not throw. The result
    // holds nothing of the compiled expression.
    freeCompiled(comp);
    return result;
}

xmlXPathObjectPtr xmlXPathEvalExpression(const xmlChar *str, xmlXPathContextPtr ctxt) { return xmlXPathEval(str, ctxt); }

// The set borrows a one-element array on the stack, which is enough because newObject fills a
// nodeTab of its own. A null node gives an empty set, not a null result.
xmlXPathObjectPtr xmlXPathNewNodeSet(xmlNodePtr node) {
    return core::boundary<xmlXPathObjectPtr>(nullptr, [&]() -> xmlXPathObjectPtr {
        NodeSet s;
        Node one = node;
        s.nodes = &one;
        s.size = node ? 1 : 0;
        s.capacity = 1;
        return newObject(Value::ofNodes(s));
    });
}

xmlXPathObjectPtr xmlXPathNewBoolean(int value) {
    return core::boundary<xmlXPathObjectPtr>(nullptr, [&]() -> xmlXPathObjectPtr {
        return newObject(Value::ofBoolean(value != 0));
    });
}

xmlXPathObjectPtr xmlXPathNewFloat(double value) {
    return core::boundary<xmlXPathObjectPtr>(nullptr, [&]() -> xmlXPathObjectPtr {
        return newObject(Value::ofNumber(value));
    });
}

xmlXPathObjectPtr xmlXPathNewString(const xmlChar *value) {
    return core::boundary<xmlXPathObjectPtr>(nullptr, [&]() -> xmlXPathObjectPtr {
        return newObject(Value::ofString(value ? value : ""));
    });
}

// Frees the object and what it owns, but not the document nodes that a node-set points to.
void xmlXPathFreeObject(xmlXPathObjectPtr obj) {
    core::boundaryVoid([&] {
        if (!obj) return;
        // XPointer: a location set is one block with its locations, which
        // belong to it.
        if (obj->type == XPATH_LOCATIONSET) {
            freeLocationSet(obj);
            return;
        }
        // These belong to the location set that contains them and are freed with it, so freeing
        // one alone does nothing.
        if (obj->type == XPATH_POINT || obj->type == XPATH_RANGE) return;
        auto *b = reinterpret_cast<ObjectBlock *>(obj);
        mem::release(b->set.nodeTab);
        mem::release(b->namespaces);
        mem::release(obj->stringval);
        mem::release(b);
    });
}

xmlChar *xmlXPathCastNumberToString(double value) {
    return core::boundary<xmlChar *>(nullptr, [&]() -> xmlChar * {
        char buffer[kNumberText];
        std::string_view s = formatNumber(value, buffer);
        // The text may lie in the local buffer, so it is duplicated before returning; the caller
        // releases the copy.
        return mem::duplicate(s, mem::Kind::String);
    });
}

xmlChar *xmlXPathCastNodeToString(xmlNodePtr node) {
    if (!node) return nullptr;
    return core::boundary<xmlChar *>(nullptr, [&]() -> xmlChar * {
        // stringValue is a member of Evaluator, so one is made with an empty expression and no
        // context. The arena holds text that has to be assembled, and the result is duplicated
        // before the arena is destroyed.
        CompiledExpression none;
        Evaluator ev(none, nullptr);
        Arena arena;
        return mem::duplicate(ev.stringValue(node, arena), mem::Kind::String);
    });
}

xmlChar *xmlXPathCastToString(xmlXPathObjectPtr obj) {
    return core::boundary<xmlChar *>(nullptr, [&]() -> xmlChar * {
        if (!obj) return nullptr;
        switch (obj->type) {
        case XPATH_BOOLEAN: return mem::duplicate(obj->boolval ? "true" : "false", mem::Kind::String);
        case XPATH_NUMBER: return xmlXPathCastNumberToString(obj->floatval);
        case XPATH_STRING: return mem::duplicate(obj->stringval ? obj->stringval : "", mem::Kind::String);
        case XPATH_NODESET:
            // An empty set gives "", while a null object gives null. Otherwise only the entry
            // stored first counts.
            if (!obj->nodesetval || obj->nodesetval->nodeNr == 0) return mem::duplicate("", mem::Kind::String);
            return xmlXPathCastNodeToString(obj->nodesetval->nodeTab[0]);
        case XPATH_POINT:
        case XPATH_RANGE:
        case XPATH_LOCATIONSET: return mem::duplicate(locationObjectString(obj), mem::Kind::String);
        default: return mem::duplicate("", mem::Kind::String);
        }
    });
}

// NaN is the answer for text that is not a number as well as for a null object or a failure, so
// callers cannot tell these apart.
double xmlXPathCastToNumber(xmlXPathObjectPtr obj) {
    return core::boundary<double>(std::nan(""), [&]() -> double {
        if (!obj) return std::nan("");
        switch (obj->type) {
        case XPATH_BOOLEAN: return obj->boolval ? 1 : 0;
        case XPATH_NUMBER: return obj->floatval;
        case XPATH_STRING: return parseNumber(obj->stringval ? obj->stringval : "");
        case XPATH_NODESET:
        case XPATH_POINT:
        case XPATH_RANGE:
        case XPATH_LOCATIONSET: {
            // Converted by way of the string: a set whose first node has the text "42" gives "42",
            // then 42. The temporary string is released once parsed.
            xmlChar *s = xmlXPathCastToString(obj);
            if (!s) return std::nan("");
            double d = parseNumber(s);
            mem::release(s);
            return d;
        }
        default: return std::nan("");
        }
    });
}

int xmlXPathCastToBoolean(xmlXPathObjectPtr obj) {
    return core::boundary<int>(0, [&]() -> int {
        if (!obj) return 0;
        switch (obj->type) {
        case XPATH_BOOLEAN: return obj->boolval != 0;
        // NaN needs its own test because NaN != 0 is true.
        case XPATH_NUMBER: return obj->floatval != 0 && !std::isnan(obj->floatval);
        // Only emptiness matters, so "false" and "0" both give 1.
        case XPATH_STRING: return obj->stringval && *obj->stringval;
        // The nodes are counted, not read: a set holding one empty element gives 1, although its
        // string is "" and would give 0.
        case XPATH_NODESET: return obj->nodesetval && obj->nodesetval->nodeNr > 0;
        case XPATH_POINT:
        case XPATH_RANGE: return 1;
        case XPATH_LOCATIONSET: return obj->user && static_cast<const xmlLocationSet *>(obj->user)->locNr > 0;
        default: return 0;
        }
    });
}

}  // extern "C"
