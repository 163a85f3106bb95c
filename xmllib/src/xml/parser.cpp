// The public parse operations: pull and push over the one engine.
#include <cstdio>

#include <xmllib/parser.h>

#include "core/boundary.h"
#include "core/context.h"
#include "core/memory.h"
#include "xml/engine.h"
#include "xml/tree_builder.h"

using namespace xmllib;

namespace {

// What an XML push context keeps behind its public fields.
struct PushState {
    core::ContextState base;
    xml::Engine *engine;
    // With a null table the context builds a document; it goes to myDoc
    // when the document ends.
    xml::TreeBuilder *builder;
    xmlParserCtxtPtr ctxt;
};

int pushFeed(core::ContextState *base, const char *bytes, std::size_t size, bool terminate) {
    auto *state = reinterpret_cast<PushState *>(base);
    int ret = xml::engineFeed(state->engine, bytes, size, terminate);
    // The document is complete (or failed): hand it over once.
    if (state->builder && (terminate || ret != XML_ERR_OK)) {
        state->ctxt->myDoc = xml::treeBuilderFinish(state->builder, ret);
        xml::treeBuilderFree(state->builder);
        state->builder = nullptr;
    }
    return ret;
}

void pushDestroy(core::ContextState *base) {
    auto *state = reinterpret_cast<PushState *>(base);
    xml::engineFree(state->engine);
    // A document still being built is the context's; myDoc never is.
    xml::treeBuilderFree(state->builder);
    mem::release(state);
}

}  // namespace

extern "C" {

int xmlSAXUserParseFile(xmlSAXHandlerPtr sax, void *user_data, const char *filename) {
    // Callbacks get the user data, or a context standing for this parse.
    xmlParserCtxt ctxt = {nullptr, 1, XML_ERR_OK, nullptr};
    void *ctx = user_data ? user_data : &ctxt;
    return core::boundaryCode(XML_ERR_NO_MEMORY, XML_ERR_INTERNAL, [&] { return xml::parseFile(sax, ctx, filename); });
}

xmlParserCtxtPtr xmlCreatePushParserCtxt(xmlSAXHandlerPtr sax, void *user_data, const char *chunk,
                                         int size, const char *filename) {
    return core::boundary<xmlParserCtxtPtr>(nullptr, [&]() -> xmlParserCtxtPtr {
        auto *ctxt = static_cast<xmlParserCtxtPtr>(mem::allocate(sizeof(xmlParserCtxt), mem::Kind::Parser));
        if (!ctxt) return nullptr;
        *ctxt = {nullptr, 1, XML_ERR_OK, nullptr};
        auto *state = static_cast<PushState *>(mem::allocate(sizeof(PushState), mem::Kind::Parser));
        if (!state) {
            mem::release(ctxt);
            return nullptr;
        }
        *state = {{pushFeed, pushDestroy}, nullptr, nullptr, ctxt};
        // From here on, freeing the context frees whatever has been made.
        ctxt->internal = state;
        if (!sax) {
            state->builder = xml::treeBuilderCreate(filename, xmlDoValidityCheckingDefaultValue != 0);
            if (state->builder)
                state->engine = xml::engineCreate(xml::treeBuilderTable(), xml::treeBuilderContext(state->builder),
                                                  filename, xml::treeBuilderOptions(state->builder));
        } else {
            state->engine = xml::engineCreate(sax, user_data ? user_data : ctxt, filename);
        }
        if (!state->engine) {
            core::freeContext(ctxt);
            return nullptr;
        }
        if (chunk && size > 0) core::feedContext(ctxt, chunk, size, 0);
        return ctxt;
    });
}

int xmlParseChunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate) {
    return core::feedContext(ctxt, chunk, size, terminate);
}

void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt) { core::freeContext(ctxt); }

}  // extern "C"
