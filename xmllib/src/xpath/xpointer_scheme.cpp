// The XPointer xpointer() Scheme (W3C Working Draft, 19 December 2002):
// the scheme data is an expression of XPath 1.0 extended with locations,
// evaluated with the root node as context location (position and size 1),
// the core functions and XPointer's, and the namespace bindings of the
// context and of the pointer's xmlns() parts. Its result must be a
// location-set.
#include "xpath/context.h"
#include "xpath/errors.h"
#include "xpath/evaluator.h"
#include "xpath/xpointer_framework.h"
#include "xpath/xpointer_functions.h"
#include "xpath/xpointer_locations.h"
#include "xpath/xpointer_result.h"

namespace xmllib::xpath {

void compileXPointerScheme(const PointerPart &part, CompiledExpression &out) {
    try {
        compile(part.data, xpointerFunctions(), out);
    } catch (Error &e) {
        e.offset = part.at(e.offset);
        throw;
    }
}

xmlXPathObjectPtr evaluateXPointerScheme(const PointerPart &part, const CompiledExpression &comp,
                                         const xmlXPathContext *ctxt) {
    try {
        BlockCache *cache = ctxt && ctxt->internal ? &static_cast<ContextState *>(ctxt->internal)->blocks : nullptr;
        Evaluator ev(comp, ctxt);
        LocationStore store(cache);
        ev.locations = &store;
        Value v = ev.run();
        switch (v.type) {
        case Type::NodeSet: break;
        case Type::Boolean: fail(0, "xpointer() must select locations, and the expression gives a boolean");
        case Type::Number: fail(0, "xpointer() must select locations, and the expression gives a number");
        case Type::String: fail(0, "xpointer() must select locations, and the expression gives a string");
        default: fail(0, "xpointer() must select locations");
        }
        if (v.nodes.empty()) return nullptr;
        return newLocationSet(v.nodes);
    } catch (Error &e) {
        e.offset = part.at(e.offset);
        throw;
    }
}

}  // namespace xmllib::xpath
