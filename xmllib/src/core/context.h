// What stands behind xmlParserCtxt.internal: one push parse of XML or of
// HTML. Both kinds share the public context record, so feeding and freeing
// dispatch through the state's own functions, and whichever free function
// a caller uses releases the right state.
#pragma once

#include <cstddef>

#include <xmllib/parser.h>

namespace xmllib::core {

struct ContextState {
    // Feeds bytes; returns XML_ERR_OK or an error code. May throw (running
    // out of memory): the state is then only freed.
    int (*feed)(ContextState *state, const char *bytes, std::size_t size, bool terminate);
    // Releases the state (never the context's myDoc), whatever a failed
    // feed left it in. Must not throw.
    void (*destroy)(ContextState *state);
};

// Feeds a context, keeping its first error: once a call has failed, every
// later call returns that error and parses nothing. A null context gives
// XML_ERR_NULL_ARGUMENT; what the feed throws gives XML_ERR_NO_MEMORY (or
// XML_ERR_INTERNAL), which is then the context's error. This is the
// failure boundary of both push interfaces.
int feedContext(xmlParserCtxtPtr ctxt, const char *bytes, int size, int terminate) noexcept;

// Frees the context and its state; accepts null.
void freeContext(xmlParserCtxtPtr ctxt) noexcept;

}  // namespace xmllib::core
