/*
 * Drives a push parse through the function pointers in the context's state, with errNo gating
 * whether a feed still reaches the parser.
 */
#include "core/context.h"

#include "core/boundary.h"
#include "core/memory.h"

namespace xmllib::core {

int feedContext(xmlParserCtxtPtr ctxt, const char *bytes, int size, int terminate) noexcept {
    if (!ctxt || !ctxt->internal) return XML_ERR_NULL_ARGUMENT;
    if (ctxt->errNo != XML_ERR_OK) return ctxt->errNo;
    auto *state = static_cast<ContextState *>(ctxt->internal);
    int ret = boundaryCode(XML_ERR_NO_MEMORY, XML_ERR_INTERNAL, [&] {
        // A negative size or null bytes counts as zero bytes, so a call with no data can still
        // pass on terminate.
        return state->feed(state, bytes, size > 0 && bytes ? static_cast<std::size_t>(size) : 0, terminate != 0);
    });
    if (ret != XML_ERR_OK) {
        ctxt->errNo = ret;
        ctxt->wellFormed = 0;
    }
    return ret;
}

void freeContext(xmlParserCtxtPtr ctxt) noexcept {
    if (!ctxt) return;
    // A context without state skips this and only its record is released.
    if (auto *state = static_cast<ContextState *>(ctxt->internal)) state->destroy(state);
    mem::release(ctxt);
}

}  // namespace xmllib::core
