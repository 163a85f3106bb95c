// The public parse operations: pull and push over the one engine.
#include <cstdio>

#include <xmllib/parser.h>

#include "core/context.h"
#include "core/memory.h"
#include "xml/engine.h"

using namespace xmllib;

namespace {

// What an XML push context keeps behind its public fields.
struct PushState {
    core::ContextState base;
    xml::Engine *engine;
};

int pushFeed(core::ContextState *state, const char *bytes, std::size_t size, bool terminate) {
    return xml::engineFeed(reinterpret_cast<PushState *>(state)->engine, bytes, size, terminate);
}

void pushDestroy(core::ContextState *state) {
    xml::engineFree(reinterpret_cast<PushState *>(state)->engine);
    mem::release(state);
}

}  // namespace

extern "C" {

int xmlSAXUserParseFile(xmlSAXHandlerPtr sax, void *user_data, const char *filename) {
    // Callbacks get the user data, or a context standing for this parse.
    xmlParserCtxt ctxt = {nullptr, 1, XML_ERR_OK, nullptr};
    void *ctx = user_data ? user_data : &ctxt;
    return xml::parseFile(sax, ctx, filename);
}

xmlParserCtxtPtr xmlCreatePushParserCtxt(xmlSAXHandlerPtr sax, void *user_data, const char *chunk,
                                         int size, const char *filename) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(mem::allocate(sizeof(xmlParserCtxt), mem::Kind::Parser));
    if (!ctxt) return nullptr;
    *ctxt = {nullptr, 1, XML_ERR_OK, nullptr};
    auto *state = static_cast<PushState *>(mem::allocate(sizeof(PushState), mem::Kind::Parser));
    if (!state) {
        mem::release(ctxt);
        return nullptr;
    }
    state->base = {pushFeed, pushDestroy};
    state->engine = xml::engineCreate(sax, user_data ? user_data : ctxt, filename);
    if (!state->engine) {
        mem::release(state);
        mem::release(ctxt);
        return nullptr;
    }
    ctxt->internal = state;
    if (chunk && size > 0) xmlParseChunk(ctxt, chunk, size, 0);
    return ctxt;
}

int xmlParseChunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate) {
    return core::feedContext(ctxt, chunk, size, terminate);
}

void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt) { core::freeContext(ctxt); }

}  // extern "C"
