// The public parse operations: pull and push over the one engine.
#include <cstdio>
#include <new>

#include <xmllib/parser.h>

#include "core/memory.h"
#include "xml/engine.h"
#include "xml/tree_builder.h"

using namespace xmllib;

namespace {

// What a push context keeps behind its public fields.
struct PushState {
    xml::Engine *engine = nullptr;
    // With a null table the context builds a document; it goes to myDoc
    // when the document ends.
    xml::TreeBuilder *builder = nullptr;
};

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
    new (state) PushState();
    ctxt->internal = state;
    if (!sax) {
        state->builder = xml::treeBuilderCreate(filename, xmlDoValidityCheckingDefaultValue != 0);
        if (!state->builder) {
            xmlFreeParserCtxt(ctxt);
            return nullptr;
        }
        state->engine = xml::engineCreate(xml::treeBuilderTable(), xml::treeBuilderContext(state->builder),
                                          filename, xml::treeBuilderOptions(state->builder));
    } else {
        state->engine = xml::engineCreate(sax, user_data ? user_data : ctxt, filename);
    }
    if (!state->engine) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (chunk && size > 0) xmlParseChunk(ctxt, chunk, size, 0);
    return ctxt;
}

int xmlParseChunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate) {
    if (!ctxt || !ctxt->internal) return XML_ERR_NULL_ARGUMENT;
    auto *state = static_cast<PushState *>(ctxt->internal);
    if (ctxt->errNo != XML_ERR_OK) return ctxt->errNo;
    int ret = xml::engineFeed(state->engine, chunk, size > 0 ? static_cast<std::size_t>(size) : 0,
                              terminate != 0);
    if (ret != XML_ERR_OK) {
        ctxt->errNo = ret;
        ctxt->wellFormed = 0;
    }
    // The document is complete (or failed): hand it over once.
    if (state->builder && (terminate || ret != XML_ERR_OK)) {
        ctxt->myDoc = xml::treeBuilderFinish(state->builder, ret);
        xml::treeBuilderFree(state->builder);
        state->builder = nullptr;
    }
    return ret;
}

void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt) {
    if (!ctxt) return;
    auto *state = static_cast<PushState *>(ctxt->internal);
    if (state) {
        xml::engineFree(state->engine);
        // A document still being built is the context's; myDoc never is.
        xml::treeBuilderFree(state->builder);
        state->~PushState();
        mem::release(state);
    }
    mem::release(ctxt);
}

}  // extern "C"
