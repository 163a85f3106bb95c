// The public HTML parse operations: the input stream, the tokenizer and
// tree construction run as one pipeline that takes bytes in any chunks and
// builds our document; a parse with a handler table then reports the
// finished document to the table as SAX events.
#include <cstdio>
#include <new>

#include <xmllib/html.h>
#include <xmllib/tree.h>

#include "core/boundary.h"
#include "core/context.h"
#include "core/memory.h"
#include "html/document_sink.h"
#include "html/input_stream.h"
#include "html/tokenizer.h"
#include "html/tree_construction.h"
#include "tree/document.h"

#include <cstring>

namespace xmllib::html {
namespace {

using Name = mem::String<mem::Kind::Html>;

// Text of these elements reaches the table as cdataBlock.
bool isRawText(const xmlNode *n) {
    if (!n || n->type != XML_ELEMENT_NODE || n->ns || !n->name) return false;
    std::string_view name = n->name;
    return name == "script" || name == "style" || name == "xmp" || name == "iframe" ||
           name == "noembed" || name == "noframes";
}

// The qualified name of an attribute or foreign element, as the table sees it.
void qualifiedName(Name &out, const xmlNs *ns, const char *local) {
    out.clear();
    if (ns && ns->prefix) {
        out.append(ns->prefix);
        out.push_back(':');
    }
    out.append(local ? local : "");
}

// Reports the document below `doc` to the table, in document order, without
// recursion: the doctype, elements with their attributes as name/value
// pairs, text, the content of raw-text elements, comments.
void report(const xmlSAXHandler *sax, void *ctx, xmlDocPtr doc) {
    mem::Vector<Name, mem::Kind::Html> names;
    mem::Vector<const char *, mem::Kind::Html> atts;
    const xmlNode *top = reinterpret_cast<const xmlNode *>(doc);
    const xmlNode *n = top->children;
    while (n) {
        bool descend = false;
        switch (n->type) {
        case XML_DTD_NODE: {
            const xmlDtd *dtd = reinterpret_cast<const xmlDtd *>(n);
            if (sax->internalSubset) sax->internalSubset(ctx, dtd->name, dtd->ExternalID, dtd->SystemID);
            break;
        }
        case XML_ELEMENT_NODE: {
            if (sax->startElement) {
                std::size_t count = 0;
                for (const xmlAttr *a = n->properties; a; a = a->next) ++count;
                names.resize(count);
                atts.clear();
                std::size_t i = 0;
                for (const xmlAttr *a = n->properties; a; a = a->next, ++i) {
                    qualifiedName(names[i], a->ns, a->name);
                    atts.push_back(names[i].c_str());
                    atts.push_back(a->content ? a->content : "");
                }
                atts.push_back(nullptr);
                atts.push_back(nullptr);
                sax->startElement(ctx, n->name, count ? atts.data() : nullptr);
            }
            descend = true;
            break;
        }
        case XML_TEXT_NODE: {
            const char *text = n->content ? n->content : "";
            int len = static_cast<int>(std::strlen(text));
            if (isRawText(n->parent) && sax->cdataBlock)
                sax->cdataBlock(ctx, text, len);
            else if (sax->characters)
                sax->characters(ctx, text, len);
            break;
        }
        case XML_COMMENT_NODE:
            if (sax->comment) sax->comment(ctx, n->content ? n->content : "");
            break;
        case XML_DOCUMENT_FRAG_NODE:
            descend = true;  // a template's contents, inside the template
            break;
        default:
            break;
        }
        if (descend && n->children) {
            n = n->children;
            continue;
        }
        if (descend && n->type == XML_ELEMENT_NODE && sax->endElement) sax->endElement(ctx, n->name);
        while (n != top && !n->next) {
            n = n->parent;
            if (!n || n == top) return;
            if (n->type == XML_ELEMENT_NODE && sax->endElement) sax->endElement(ctx, n->name);
        }
        n = n->next;
    }
}

// One HTML parse in progress.
class Pipeline {
public:
    Pipeline(const xmlSAXHandler *sax, void *ctx, const char *name)
        : sax_(sax && hasSlots(sax) ? sax : nullptr),
          withTable_(sax != nullptr),
          ctx_(ctx),
          // Errors of the input stream wait in the tokenizer until it reaches
          // their character, so their order never depends on the chunks.
          // Without an error slot to hear them, no stage looks for errors.
          input_(reportsErrors() ? Tokenizer::inputStreamError : nullptr, &tokenizer_),
          treeConstruction_(sink_),
          tokenizer_(treeConstruction_, reportsErrors() ? onError : nullptr, this) {
        if (name) name_ = name;
        if (reportsErrors()) treeConstruction_.setErrorHandler(onError, this);
    }

    bool ok() const { return sink_.ok(); }

    // After a failure thrown from feed or finish (out of memory): a table
    // that has heard startDocument hears of the failure on its fatalError
    // slot, "NAME: out of memory", and then endDocument, once. Allocates
    // nothing.
    void abandon(core::Failure failure) noexcept {
        if (!sax_ || !started_ || abandoned_) return;
        abandoned_ = true;
        const char *name = name_.empty() ? "(document)" : name_.c_str();
        core::boundaryVoid([&] {
            if (sax_->fatalError)
                sax_->fatalError(ctx_, "%s: %s\n", name,
                                 failure == core::Failure::OutOfMemory ? "out of memory" : "internal error of the parser");
            if (sax_->endDocument) sax_->endDocument(ctx_);
        });
    }

    // The encoding the caller knows the input to be in, instead of sniffing
    // it. An unknown label leaves sniffing on.
    void setEncoding(const char *label) {
        if (label && *label) input_.setEncoding(label);
    }

    // Takes the next bytes; with `last` the input ends and the document is
    // complete.
    void feed(const char *bytes, std::size_t size, bool last) {
        if (!started_) start();
        if (finished_) return;
        text_.clear();
        input_.push(bytes, size, last, text_);
        if (!text_.empty()) tokenizer_.feed(text_.data(), text_.size());
        if (last) {
            tokenizer_.finish();
            finished_ = true;
        }
    }

    // The finished document: to the table when there is one (and then freed),
    // else to the caller.
    xmlDocPtr finish() {
        if (!finished_) feed(nullptr, 0, true);
        // Freed here unless handed to the caller, a failure included.
        struct Owned {
            xmlDocPtr doc;
            ~Owned() { xmlFreeDoc(doc); }
        } owned{sink_.release()};
        xmlDocPtr doc = owned.doc;
        if (!doc) return nullptr;
        if (!tree::setProperty(doc, doc->URL, name_.empty() ? nullptr : name_.c_str()) ||
            !tree::setProperty(doc, doc->encoding,
                               input_.encoding().empty() ? nullptr : Name(input_.encoding()).c_str()))
            throw std::bad_alloc();
        if (!withTable_) {
            owned.doc = nullptr;
            return doc;
        }
        if (sax_) {
            report(sax_, ctx_, doc);
            abandoned_ = true;  // endDocument is the last event, whatever happens in it
            if (sax_->endDocument) sax_->endDocument(ctx_);
        }
        return nullptr;
    }

private:
    bool reportsErrors() const { return sax_ && sax_->error; }

    static bool hasSlots(const xmlSAXHandler *sax) {
        const void *const *slots = reinterpret_cast<const void *const *>(sax);
        for (std::size_t i = 0; i < sizeof(xmlSAXHandler) / sizeof(void *); ++i)
            if (slots[i]) return true;
        return false;
    }

    void start() {
        started_ = true;
        if (!sax_) return;
        if (sax_->setDocumentLocator) sax_->setDocumentLocator(ctx_, &locator_);
        if (sax_->startDocument) sax_->startDocument(ctx_);
    }

    // Parse errors reach the table's error slot, one line each:
    // FILE:LINE:COLUMN: CODE.
    static void onError(void *context, const ParseError &error) {
        auto *p = static_cast<Pipeline *>(context);
        Name code(error.code);
        p->sax_->error(p->ctx_, "%s:%u:%u: %s\n", p->name_.empty() ? "(document)" : p->name_.c_str(),
                       static_cast<unsigned>(error.line), static_cast<unsigned>(error.column), code.c_str());
    }

    static const xmlChar *noId(void *) { return nullptr; }
    static int noLine(void *) { return 0; }

    const xmlSAXHandler *sax_;  // null when no slot is set
    bool withTable_;            // a table was given: no document is kept
    void *ctx_;
    Name name_;
    DocumentSink sink_;
    InputStream input_;
    TreeConstruction treeConstruction_;
    Tokenizer tokenizer_;
    Text text_;
    bool started_ = false;
    bool finished_ = false;
    bool abandoned_ = false;
    xmlSAXLocator locator_ = {noId, noId, noLine, noLine};
};

Pipeline *newPipeline(const xmlSAXHandler *sax, void *ctx, const char *name) noexcept {
    void *place = mem::allocate(sizeof(Pipeline), mem::Kind::Html);
    if (!place) return nullptr;
    Pipeline *p = core::boundary<Pipeline *>(nullptr, [&] { return new (place) Pipeline(sax, ctx, name); });
    if (!p) {
        mem::release(place);
        return nullptr;
    }
    if (!p->ok()) {
        p->~Pipeline();
        mem::release(place);
        return nullptr;
    }
    return p;
}

void deletePipeline(Pipeline *p) noexcept {
    if (!p) return;
    p->~Pipeline();
    mem::release(p);
}

// Owns a pipeline for the length of a pull parse.
struct PipelineHolder {
    Pipeline *p;
    ~PipelineHolder() { deletePipeline(p); }
};

// Parses the file `filename`, read in large blocks. Returns the document (or
// null with a table); null when the file cannot be read or memory runs out.
xmlDocPtr parseFile(const char *filename, const char *encoding, const xmlSAXHandler *sax, void *ctx) noexcept {
    if (!filename) return nullptr;
    std::FILE *f = std::fopen(filename, "rb");
    if (!f) return nullptr;
    struct FileHolder {
        std::FILE *f;
        ~FileHolder() { std::fclose(f); }
    } file{f};
    PipelineHolder pipeline{newPipeline(sax, ctx, filename)};
    Pipeline *p = pipeline.p;
    if (!p) return nullptr;
    return core::boundary<xmlDocPtr>(
        nullptr,
        [&]() -> xmlDocPtr {
            p->setEncoding(encoding);
            static constexpr std::size_t kBlock = 64 * 1024;
            mem::Vector<char, mem::Kind::Html> buffer(kBlock);
            for (;;) {
                std::size_t n = std::fread(buffer.data(), 1, kBlock, f);
                // A file that opens but cannot be read (a directory) gives
                // no document, as one that cannot be opened.
                if (n < kBlock && std::ferror(f)) return nullptr;
                bool last = n < kBlock;
                p->feed(buffer.data(), n, last);
                if (last) break;
            }
            return p->finish();
        },
        [&](core::Failure failure) noexcept { p->abandon(failure); });
}

// The push context's state behind xmlParserCtxt.internal.
struct PushState {
    core::ContextState base;
    Pipeline *pipeline;
    xmlParserCtxtPtr ctxt;
};

// Runs inside core::feedContext, the failure boundary of push parsing.
int pushFeed(core::ContextState *state, const char *bytes, std::size_t size, bool terminate) {
    auto *s = reinterpret_cast<PushState *>(state);
    return core::boundaryCode(
        XML_ERR_NO_MEMORY, XML_ERR_INTERNAL,
        [&] {
            s->pipeline->feed(bytes, size, terminate);
            if (terminate) s->ctxt->myDoc = s->pipeline->finish();
            return XML_ERR_OK;
        },
        [&](core::Failure failure) noexcept { s->pipeline->abandon(failure); });
}

void pushDestroy(core::ContextState *state) {
    auto *s = reinterpret_cast<PushState *>(state);
    deletePipeline(s->pipeline);
    mem::release(s);
}

}  // namespace
}  // namespace xmllib::html

using namespace xmllib;

extern "C" {

htmlDocPtr htmlParseFile(const char *filename, const char *encoding) {
    return core::boundary<htmlDocPtr>(nullptr, [&] { return html::parseFile(filename, encoding, nullptr, nullptr); });
}

htmlDocPtr htmlSAXParseFile(const char *filename, const char *encoding, xmlSAXHandlerPtr sax, void *userData) {
    xmlParserCtxt ctxt = {nullptr, 1, XML_ERR_OK, nullptr};
    return core::boundary<htmlDocPtr>(
        nullptr, [&] { return html::parseFile(filename, encoding, sax, userData ? userData : &ctxt); });
}

htmlParserCtxtPtr htmlCreatePushParserCtxt(xmlSAXHandlerPtr sax, void *userData, const char *chunk, int size,
                                           const char *filename, xmlCharEncoding enc) {
    return core::boundary<htmlParserCtxtPtr>(nullptr, [&]() -> htmlParserCtxtPtr {
        auto *ctxt = static_cast<xmlParserCtxtPtr>(mem::allocate(sizeof(xmlParserCtxt), mem::Kind::Parser));
        if (!ctxt) return nullptr;
        *ctxt = {nullptr, 1, XML_ERR_OK, nullptr};
        auto *state = static_cast<html::PushState *>(mem::allocate(sizeof(html::PushState), mem::Kind::Html));
        if (!state) {
            mem::release(ctxt);
            return nullptr;
        }
        state->base = {html::pushFeed, html::pushDestroy};
        state->ctxt = ctxt;
        state->pipeline = html::newPipeline(sax, userData ? userData : ctxt, filename);
        // From here on, freeing the context frees whatever has been made.
        ctxt->internal = state;
        if (!state->pipeline) {
            core::freeContext(ctxt);
            return nullptr;
        }
        switch (enc) {
        case XML_CHAR_ENCODING_UTF8: state->pipeline->setEncoding("UTF-8"); break;
        case XML_CHAR_ENCODING_UTF16LE: state->pipeline->setEncoding("UTF-16LE"); break;
        case XML_CHAR_ENCODING_UTF16BE: state->pipeline->setEncoding("UTF-16BE"); break;
        case XML_CHAR_ENCODING_8859_1: state->pipeline->setEncoding("windows-1252"); break;
        case XML_CHAR_ENCODING_NONE: break;
        }
        if (chunk && size > 0) core::feedContext(ctxt, chunk, size, 0);
        return ctxt;
    });
}

int htmlParseChunk(htmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate) {
    return core::feedContext(ctxt, chunk, size, terminate);
}

void htmlFreeParserCtxt(htmlParserCtxtPtr ctxt) { core::freeContext(ctxt); }

}  // extern "C"
