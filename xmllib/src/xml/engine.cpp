// The XML engine on expat. One Engine parses one document: it owns the
// expat parser, turns expat's callbacks into the _xmlSAXHandler events
// (docs/sax-events.md), coalesces text into whole runs, expands internal
// entities itself so that getEntity is asked first, and enforces the limits
// that keep hostile input from exhausting the machine.
#include "xml/engine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>

#include <expat.h>
#include <strings.h>

#include "core/memory.h"
#include "xml/content_model.h"
#include "xml/encoding.h"
#include "xml/local_path.h"

namespace xmllib::xml {
namespace {

using ParserString = mem::String<mem::Kind::Parser>;
template <class T>
using ParserVector = mem::Vector<T, mem::Kind::Parser>;

// expat's allocations are counted as the tokenizer's.
void *expatMalloc(size_t size) { return mem::allocate(size, mem::Kind::Expat); }
void *expatRealloc(void *p, size_t size) { return mem::reallocate(p, size, mem::Kind::Expat); }
void expatFree(void *p) { mem::release(p); }
const XML_Memory_Handling_Suite kExpatMemory = {expatMalloc, expatRealloc, expatFree};

constexpr std::size_t kReadBlock = 256 * 1024;
// A token still open after a parse call and longer than this is not
// offered to the tokenizer again until the input behind it has doubled, so
// that rescanning a long token stays linear in its length.
constexpr std::size_t kDeferThreshold = 64 * 1024;

struct EntityValue {
    bool external = false;
    ParserString text;  // the replacement text of an internal entity
};

struct StringHash {
    std::size_t operator()(const ParserString &s) const {
        return std::hash<std::string_view>{}(std::string_view(s.data(), s.size()));
    }
};

}  // namespace

class Engine;

namespace {

// The engine whose callbacks are running, for the locator: callbacks get
// the caller's ctx, which need not lead back to the engine.
thread_local const Engine *runningEngine = nullptr;

struct Running {
    const Engine *saved;
    explicit Running(const Engine *e) : saved(runningEngine) { runningEngine = e; }
    ~Running() { runningEngine = saved; }
};

const xmlChar *locatorPublicId(void *);
const xmlChar *locatorSystemId(void *);
int locatorLine(void *);
int locatorColumn(void *);
xmlSAXLocator kLocator = {locatorPublicId, locatorSystemId, locatorLine, locatorColumn};

}  // namespace

class Engine {
public:
    Engine(const xmlSAXHandler *sax, void *ctx, const char *name, const EngineOptions &options)
        : sax_(sax), ctx_(ctx), options_(options) {
        if (name) name_ = name;
        wantsEvents_ = false;
        if (sax) {
            const void *const *slots = reinterpret_cast<const void *const *>(sax);
            for (std::size_t i = 0; i < sizeof(xmlSAXHandler) / sizeof(void *); ++i)
                if (slots[i]) wantsEvents_ = true;
        }
        wantsText_ = sax && (sax->characters || sax->ignorableWhitespace || sax->cdataBlock);
    }

    ~Engine() {
        if (root_) XML_ParserFree(root_);
    }

    bool init();
    int feed(const char *bytes, std::size_t size, bool terminate);
    int parseFile(std::FILE *f);

private:
    // Events, in the order of docs/sax-events.md.
    void start();
    void finish();
    void fail(int code, const char *what);
    void failFromExpat(XML_Parser parser);
    bool afterParse(XML_Parser parser, enum XML_Status status, bool terminate);
    // Delivers the pending run, if any (at every markup event).
    void flushText() {
        if (!text_.empty()) deliverText();
    }
    void deliverText();
    void appendText(const char *s, int len) {
        if (len <= 0) return;
        if (text_.size() + static_cast<std::size_t>(len) > XML_MAX_TEXT_LENGTH) {
            textTooLong();
            return;
        }
        text_.append(s, static_cast<std::size_t>(len));
    }
    void textTooLong();

    XML_Parser current() const { return parsers_.empty() ? root_ : parsers_.back(); }
    void location(unsigned long &line, unsigned long &column) const {
        line = XML_GetCurrentLineNumber(root_);
        column = XML_GetCurrentColumnNumber(root_) + 1;
    }
    void message(void (*slot)(void *, const char *, ...), const char *what) {
        if (!slot) return;
        unsigned long line, column;
        location(line, column);
        slot(ctx_, "%s:%lu:%lu: %s\n", name_.empty() ? "(document)" : name_.c_str(), line, column,
             what);
    }
    void setHandlers(XML_Parser p);
    void expandEntity(const char *name, const EntityValue &value);

    // expat callbacks
    static void onStartElement(void *ud, const XML_Char *name, const XML_Char **atts);
    static void onEndElement(void *ud, const XML_Char *name);
    static void onCharacters(void *ud, const XML_Char *s, int len);
    static void onProcessingInstruction(void *ud, const XML_Char *target, const XML_Char *data);
    static void onComment(void *ud, const XML_Char *data);
    static void onStartCdata(void *ud);
    static void onEndCdata(void *ud);
    static void onDefault(void *ud, const XML_Char *s, int len);
    static void onStartDoctype(void *ud, const XML_Char *name, const XML_Char *sysid,
                               const XML_Char *pubid, int hasInternalSubset);
    static void onEndDoctype(void *ud);
    static void onEntityDecl(void *ud, const XML_Char *name, int isParameter, const XML_Char *value,
                             int valueLength, const XML_Char *base, const XML_Char *systemId,
                             const XML_Char *publicId, const XML_Char *notationName);
    static void onNotationDecl(void *ud, const XML_Char *name, const XML_Char *base,
                               const XML_Char *systemId, const XML_Char *publicId);
    static void onElementDecl(void *ud, const XML_Char *name, XML_Content *model);
    static void onAttlistDecl(void *ud, const XML_Char *elname, const XML_Char *attname,
                              const XML_Char *type, const XML_Char *dflt, int isRequired);
    static void onSkippedEntity(void *ud, const XML_Char *name, int isParameter);
    static void onXmlDecl(void *ud, const XML_Char *version, const XML_Char *encoding,
                          int standalone);
    void noteHead(const char *bytes, std::size_t size);
    std::size_t holdBack(const char *bytes, std::size_t size) const;
    // Loading external markup (validation).
    static int onExternalEntityRef(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                                   const XML_Char *systemId, const XML_Char *publicId);
    void externalEntityError(const char *systemId, const char *why);

    static Engine *self(void *ud) { return static_cast<Engine *>(ud); }
    bool tokenTooLong();

public:
    const char *documentName() const { return name_.empty() ? nullptr : name_.c_str(); }
    int line() const { return root_ ? static_cast<int>(XML_GetCurrentLineNumber(root_)) : 0; }
    int column() const { return root_ ? static_cast<int>(XML_GetCurrentColumnNumber(root_)) + 1 : 0; }
    bool inExternal() const { return externalDepth_ > 0; }
    bool textHasCharRef() const { return textHasCharRef_; }
    std::string_view markup() const {
        int offset = 0, size = 0;
        XML_Parser p = current();
        const char *buffer = XML_GetInputContext(p, &offset, &size);
        int count = XML_GetCurrentByteCount(p);
        if (!buffer || count <= 0 || offset < 0 || offset + count > size) return {};
        return std::string_view(buffer + offset, static_cast<std::size_t>(count));
    }

private:

    const xmlSAXHandler *sax_;
    void *ctx_;
    EngineOptions options_;
    mem::String<mem::Kind::Parser> name_;
    bool wantsEvents_;
    bool wantsText_;

    XML_Parser root_ = nullptr;
    ParserVector<XML_Parser> parsers_;  // entity expansions in progress, innermost last
    ParserVector<const EntityValue *> openEntities_;

    bool started_ = false;
    bool finished_ = false;
    int errNo_ = XML_ERR_OK;

    // Text of the current run, delivered whole at the next markup.
    ParserString text_;
    bool inCdata_ = false;

    // Element nesting and, per open element, whether its declaration gives
    // it element content (whitespace there is ignorable).
    std::size_t depth_ = 0;
    ParserVector<bool> elementContent_;
    // The names of the open elements, for messages about end tags: each
    // NUL-terminated, one after the other, with where each starts.
    ParserString openNames_;
    ParserVector<std::size_t> openNameStarts_;
    std::unordered_map<ParserString, bool, StringHash, std::equal_to<ParserString>,
                       mem::Allocator<std::pair<const ParserString, bool>, mem::Kind::Parser>>
        declaredElementContent_;
    std::unordered_map<ParserString, EntityValue, StringHash, std::equal_to<ParserString>,
                       mem::Allocator<std::pair<const ParserString, EntityValue>, mem::Kind::Parser>>
        entities_;

    // Doctype identifiers, kept until its end for externalSubset.
    ParserString doctypeName_, doctypePublic_, doctypeSystem_;
    bool doctypeHasPublic_ = false, doctypeHasSystem_ = false;

    // The first bytes of the document, for its byte order mark.
    char head_[3] = {};
    std::size_t headLength_ = 0;

    // Input accounting, for the token limit and the deferral.
    unsigned long long fed_ = 0;
    unsigned long long expanded_ = 0;
    ParserString held_;
    std::size_t deferUntil_ = 0;

    // External entities being read (loadExternalEntities).
    int externalDepth_ = 0;
    // Whether a character reference wrote part of the pending run.
    bool textHasCharRef_ = false;

    // Scratch for attribute arrays without defaults.
    ParserVector<const XML_Char *> atts_;

    friend int xml::engineFeed(Engine *, const char *, std::size_t, bool);
};

namespace {
const xmlChar *locatorPublicId(void *) { return nullptr; }
const xmlChar *locatorSystemId(void *) { return runningEngine ? runningEngine->documentName() : nullptr; }
int locatorLine(void *) { return runningEngine ? runningEngine->line() : 0; }
int locatorColumn(void *) { return runningEngine ? runningEngine->column() : 0; }
}  // namespace

// ---------------------------------------------------------------------------
// Set-up

bool Engine::init() {
    root_ = XML_ParserCreate_MM(nullptr, &kExpatMemory, nullptr);
    if (!root_) return false;
    XML_SetUserData(root_, this);
    XML_SetParamEntityParsing(root_, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
    XML_SetUnknownEncodingHandler(root_, unknownEncoding, nullptr);
    setHandlers(root_);
    if (options_.loadExternalEntities) {
        // The external subset is read even when the document says it is
        // standalone: validation checks that claim against it.
        XML_SetParamEntityParsing(root_, XML_PARAM_ENTITY_PARSING_ALWAYS);
        XML_SetExternalEntityRefHandler(root_, onExternalEntityRef);
        if (!name_.empty() && XML_SetBase(root_, name_.c_str()) != XML_STATUS_OK) return false;
    }
    return true;
}

void Engine::setHandlers(XML_Parser p) {
    // Elements, comments and processing instructions are always watched:
    // the nesting and token limits hold for every parse.
    XML_SetElementHandler(p, onStartElement, onEndElement);
    XML_SetProcessingInstructionHandler(p, onProcessingInstruction);
    XML_SetCommentHandler(p, onComment);
    XML_SetXmlDeclHandler(p, onXmlDecl);
    // External entities and the external DTD subset are not read: with no
    // external-entity handler expat skips them, and references to external
    // parsed entities in content reach onDefault.
    if (!wantsEvents_) return;  // expat expands internal entities itself
    XML_SetCharacterDataHandler(p, onCharacters);
    XML_SetCdataSectionHandler(p, onStartCdata, onEndCdata);
    XML_SetDoctypeDeclHandler(p, onStartDoctype, onEndDoctype);
    XML_SetEntityDeclHandler(p, onEntityDecl);
    XML_SetNotationDeclHandler(p, onNotationDecl);
    XML_SetElementDeclHandler(p, onElementDecl);
    XML_SetAttlistDeclHandler(p, onAttlistDecl);
    XML_SetSkippedEntityHandler(p, onSkippedEntity);
    // A default handler turns off expat's own expansion of internal
    // entities: references come to onSkippedEntity, which asks getEntity
    // and expands them here. References to external entities arrive as
    // default text.
    XML_SetDefaultHandler(p, onDefault);
}

// ---------------------------------------------------------------------------
// Document start, end, errors

void Engine::start() {
    started_ = true;
    if (!sax_) return;
    if (sax_->setDocumentLocator) sax_->setDocumentLocator(ctx_, &kLocator);
    if (sax_->startDocument) sax_->startDocument(ctx_);
}

void Engine::finish() {
    if (finished_) return;
    finished_ = true;
    flushText();
    if (sax_ && sax_->endDocument) sax_->endDocument(ctx_);
}

// Records the first fatal error, reports it, stops the parse and ends the
// document: nothing is called back after it. The text run before the
// error is delivered, except in two cases where it is dropped: a CDATA
// section still open (it is not one whole block), and a run that an
// invalid token interrupts. How much of such a run the tokenizer had
// reported depends on where the input was split (it reports none of a run
// holding "]]>" when it sees the run whole), so delivering it would make
// pull and push parses disagree.
void Engine::fail(int code, const char *what) {
    if (errNo_ != XML_ERR_OK) return;
    errNo_ = code;
    if (inCdata_ || code == XML_ERR_INVALID_TOKEN)
        text_.clear();
    else
        flushText();
    inCdata_ = false;
    if (sax_) message(sax_->fatalError, what);
    finish();
    for (XML_Parser p : parsers_) XML_StopParser(p, XML_FALSE);
    if (root_) XML_StopParser(root_, XML_FALSE);
}

// The name written at the error position, for messages that say what was
// found: "</name" of an end tag or "&name;" of a reference.
static ParserString nameAtError(XML_Parser parser) {
    int offset = 0, size = 0;
    const char *buffer = XML_GetInputContext(parser, &offset, &size);
    ParserString name;
    if (!buffer || offset < 0 || offset >= size) return name;
    const char *p = buffer + offset;
    const char *end = buffer + size;
    while (p < end && (*p == '<' || *p == '/' || *p == '&')) ++p;
    while (p < end && name.size() < 128 && *p != '>' && *p != ';' && *p != ' ' && *p != '\t' &&
           *p != '\n' && *p != '\r' && *p != '<' && *p != '&')
        name.push_back(*p++);
    return name;
}

void Engine::failFromExpat(XML_Parser parser) {
    enum XML_Error code = XML_GetErrorCode(parser);
    if (code == XML_ERROR_ABORTED && errNo_ != XML_ERR_OK) return;
    const XML_LChar *text = XML_ErrorString(code);
    if (!text) text = "not well-formed";
    char what[512];
    if (code == XML_ERROR_TAG_MISMATCH && !openNameStarts_.empty()) {
        ParserString found = nameAtError(parser);
        std::snprintf(what, sizeof what, "%s: expected </%s>, found </%s>", text,
                      openNames_.c_str() + openNameStarts_.back(), found.c_str());
        text = what;
    } else if (code == XML_ERROR_UNDEFINED_ENTITY) {
        ParserString found = nameAtError(parser);
        if (!found.empty()) {
            std::snprintf(what, sizeof what, "%s &%s;", text, found.c_str());
            text = what;
        }
    }
    fail(static_cast<int>(code), text);
}

// ---------------------------------------------------------------------------
// Text

void Engine::textTooLong() { fail(XML_ERR_TEXT_LIMIT, "text run longer than the limit of 10000000 bytes"); }

static bool isXmlWhitespace(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// Delivers the pending run: to ignorableWhitespace when it is whitespace
// inside an element declared with element content, else to characters.
void Engine::deliverText() {
    const int len = static_cast<int>(text_.size());
    if (!elementContent_.empty() && elementContent_.back() && isXmlWhitespace(text_)) {
        if (sax_->ignorableWhitespace) sax_->ignorableWhitespace(ctx_, text_.data(), len);
    } else if (sax_->characters) {
        sax_->characters(ctx_, text_.data(), len);
    }
    text_.clear();
    textHasCharRef_ = false;
}

void Engine::onCharacters(void *ud, const XML_Char *s, int len) {
    Engine *e = self(ud);
    if (!e->wantsText_) return;
    if (e->options_.loadExternalEntities && !e->inCdata_) {
        std::string_view raw = e->markup();
        if (raw.size() > 2 && raw[0] == '&' && raw[1] == '#') e->textHasCharRef_ = true;
    }
    e->appendText(s, len);
}

void Engine::onStartCdata(void *ud) {
    Engine *e = self(ud);
    e->flushText();
    e->inCdata_ = true;
}

// A CDATA section is one block: to cdataBlock, or to characters as a run
// of its own when the table has no cdataBlock.
void Engine::onEndCdata(void *ud) {
    Engine *e = self(ud);
    e->inCdata_ = false;
    const int len = static_cast<int>(e->text_.size());
    if (e->sax_->cdataBlock)
        e->sax_->cdataBlock(e->ctx_, e->text_.data(), len);
    else if (e->sax_->characters && len > 0)
        e->sax_->characters(e->ctx_, e->text_.data(), len);
    e->text_.clear();
}

// ---------------------------------------------------------------------------
// Elements

// The length of the markup of the current event, whatever the chunks it
// came in: the same document fails the same way in pull and push parses.
bool Engine::tokenTooLong() {
    if (XML_GetCurrentByteCount(current()) <= XML_MAX_TOKEN_LENGTH) return false;
    fail(XML_ERR_TOKEN_LIMIT, "markup longer than the limit of 10000000 bytes");
    return true;
}

void Engine::onStartElement(void *ud, const XML_Char *name, const XML_Char **atts) {
    Engine *e = self(ud);
    if (e->tokenTooLong()) return;
    if (++e->depth_ > XML_MAX_DEPTH) {
        e->fail(XML_ERR_DEPTH_LIMIT, "elements nested deeper than the limit of 10000");
        return;
    }
    if (!e->wantsEvents_) return;
    e->flushText();
    if (!e->declaredElementContent_.empty()) {
        auto it = e->declaredElementContent_.find(ParserString(name));
        e->elementContent_.push_back(it != e->declaredElementContent_.end() && it->second);
    } else {
        e->elementContent_.push_back(false);
    }
    e->openNameStarts_.push_back(e->openNames_.size());
    e->openNames_.append(name);
    e->openNames_.push_back('\0');
    if (!e->sax_->startElement) return;
    const XML_Char **passed = atts;
    if (!e->options_.includeDefaultAttributes && atts && atts[0]) {
        // Only the attributes written in the tag; defaults of the DTD are
        // applied by validation.
        int specified = XML_GetSpecifiedAttributeCount(e->current());
        if (atts[specified] != nullptr) {
            e->atts_.assign(atts, atts + specified);
            e->atts_.push_back(nullptr);
            passed = e->atts_.data();
        }
    }
    e->sax_->startElement(e->ctx_, name, passed && passed[0] ? passed : nullptr);
}

void Engine::onEndElement(void *ud, const XML_Char *name) {
    Engine *e = self(ud);
    if (e->depth_ > 0) --e->depth_;
    if (!e->wantsEvents_) return;
    e->flushText();
    if (!e->elementContent_.empty()) e->elementContent_.pop_back();
    if (!e->openNameStarts_.empty()) {
        e->openNames_.resize(e->openNameStarts_.back());
        e->openNameStarts_.pop_back();
    }
    if (e->sax_->endElement) e->sax_->endElement(e->ctx_, name);
}

void Engine::onProcessingInstruction(void *ud, const XML_Char *target, const XML_Char *data) {
    Engine *e = self(ud);
    if (e->tokenTooLong() || !e->wantsEvents_) return;
    e->flushText();
    if (e->sax_->processingInstruction) e->sax_->processingInstruction(e->ctx_, target, data);
}

void Engine::onComment(void *ud, const XML_Char *data) {
    Engine *e = self(ud);
    if (e->tokenTooLong() || !e->wantsEvents_) return;
    e->flushText();
    if (e->sax_->comment) e->sax_->comment(e->ctx_, data);
}

// ---------------------------------------------------------------------------
// The document type declaration

void Engine::onStartDoctype(void *ud, const XML_Char *name, const XML_Char *sysid,
                            const XML_Char *pubid, int) {
    Engine *e = self(ud);
    e->doctypeName_ = name ? name : "";
    e->doctypeHasPublic_ = pubid != nullptr;
    e->doctypeHasSystem_ = sysid != nullptr;
    e->doctypePublic_ = pubid ? pubid : "";
    e->doctypeSystem_ = sysid ? sysid : "";
    if (e->sax_->internalSubset) e->sax_->internalSubset(e->ctx_, name, pubid, sysid);
}

void Engine::onEndDoctype(void *ud) {
    Engine *e = self(ud);
    if (e->sax_->externalSubset && (e->doctypeHasSystem_ || e->doctypeHasPublic_))
        e->sax_->externalSubset(e->ctx_, e->doctypeName_.c_str(),
                                e->doctypeHasPublic_ ? e->doctypePublic_.c_str() : nullptr,
                                e->doctypeHasSystem_ ? e->doctypeSystem_.c_str() : nullptr);
    if (e->options_.hooks && e->options_.hooks->endDoctype) e->options_.hooks->endDoctype(e->options_.hooks->ctx);
}

void Engine::onEntityDecl(void *ud, const XML_Char *name, int isParameter, const XML_Char *value,
                          int valueLength, const XML_Char *, const XML_Char *systemId,
                          const XML_Char *publicId, const XML_Char *notationName) {
    Engine *e = self(ud);
    if (notationName) {
        if (e->sax_->unparsedEntityDecl)
            e->sax_->unparsedEntityDecl(e->ctx_, name, publicId, systemId, notationName);
        return;
    }
    ParserString content;
    if (value) content.assign(value, static_cast<std::size_t>(valueLength));
    if (!isParameter) {
        // The first declaration of an entity is binding.
        EntityValue entity;
        entity.external = value == nullptr;
        entity.text = content;
        e->entities_.emplace(ParserString(name), std::move(entity));
    }
    int type = isParameter ? (value ? XML_INTERNAL_PARAMETER_ENTITY : XML_EXTERNAL_PARAMETER_ENTITY)
                           : (value ? XML_INTERNAL_GENERAL_ENTITY : XML_EXTERNAL_GENERAL_PARSED_ENTITY);
    if (e->sax_->entityDecl)
        e->sax_->entityDecl(e->ctx_, name, type, publicId, systemId, value ? content.data() : nullptr);
}

void Engine::onNotationDecl(void *ud, const XML_Char *name, const XML_Char *,
                            const XML_Char *systemId, const XML_Char *publicId) {
    Engine *e = self(ud);
    if (e->sax_->notationDecl) e->sax_->notationDecl(e->ctx_, name, publicId, systemId);
}

void Engine::onElementDecl(void *ud, const XML_Char *name, XML_Content *model) {
    Engine *e = self(ud);
    {
        ContentModel converted(model);
        int type = converted.declarationType();
        e->declaredElementContent_.emplace(ParserString(name), type == XML_ELEMENT_TYPE_ELEMENT);
        if (e->sax_->elementDecl) e->sax_->elementDecl(e->ctx_, name, type, converted.root());
    }
    XML_FreeContentModel(e->current(), model);
}

void Engine::onAttlistDecl(void *ud, const XML_Char *elname, const XML_Char *attname,
                           const XML_Char *type, const XML_Char *dflt, int isRequired) {
    Engine *e = self(ud);
    if (!e->sax_->attributeDecl) return;
    AttributeType parsed(type);
    int def = dflt ? (isRequired ? XML_ATTRIBUTE_FIXED : XML_ATTRIBUTE_NONE)
                   : (isRequired ? XML_ATTRIBUTE_REQUIRED : XML_ATTRIBUTE_IMPLIED);
    e->sax_->attributeDecl(e->ctx_, elname, attname, parsed.type(), def, dflt, parsed.enumeration());
}

// ---------------------------------------------------------------------------
// The XML declaration

void Engine::noteHead(const char *bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && headLength_ < sizeof head_; ++i) head_[headLength_++] = bytes[i];
}

// The XML declaration of the document (text declarations of external
// entities are not the document's): handed to the tree builder's hook, and
// checked: an encoding declaration must name the encoding that the
// document is in. After a UTF-8 byte order mark the tokenizer would switch
// to a declared single-byte encoding (ISO-8859-1, US-ASCII) and decode the
// rest wrongly; the contradiction is a fatal error instead. (It rejects the
// UTF-16 cases itself.)
void Engine::onXmlDecl(void *ud, const XML_Char *version, const XML_Char *encoding, int standalone) {
    Engine *e = self(ud);
    if (!e->parsers_.empty()) return;
    if (e->options_.hooks && e->options_.hooks->xmlDeclaration)
        e->options_.hooks->xmlDeclaration(e->options_.hooks->ctx, version, encoding, standalone);
    if (!encoding) return;
    const bool utf8Mark = e->headLength_ == 3 && std::memcmp(e->head_, "\xEF\xBB\xBF", 3) == 0;
    if (utf8Mark && strcasecmp(encoding, "UTF-8") != 0)
        e->fail(XML_ERR_INCORRECT_ENCODING,
                "encoding declared in the XML declaration differs from the byte order mark (UTF-8)");
}

// ---------------------------------------------------------------------------
// Entity references

// A reference that expat does not expand: an internal entity (expansion is
// ours), an entity left undeclared where the DTD is not fully read, or a
// parameter entity that is not read.
void Engine::onSkippedEntity(void *ud, const XML_Char *name, int isParameter) {
    Engine *e = self(ud);
    if (isParameter) {
        if (e->sax_->getParameterEntity) e->sax_->getParameterEntity(e->ctx_, name);
        return;
    }
    e->flushText();
    if (e->sax_->getEntity) e->sax_->getEntity(e->ctx_, name);
    auto it = e->entities_.find(ParserString(name));
    if (it != e->entities_.end() && !it->second.external) {
        e->expandEntity(name, it->second);
        return;
    }
    if (e->sax_->reference) e->sax_->reference(e->ctx_, name);
}

// Text that no other handler takes. Of it only references to external
// parsed entities in content matter: "&name;". They are not read; the
// table is told of the reference.
void Engine::onDefault(void *ud, const XML_Char *s, int len) {
    Engine *e = self(ud);
    if (len < 3 || s[0] != '&' || s[len - 1] != ';' || s[1] == '#' || e->depth_ == 0) return;
    ParserString name(s + 1, static_cast<std::size_t>(len - 2));
    e->flushText();
    if (e->sax_->getEntity) e->sax_->getEntity(e->ctx_, name.c_str());
    if (e->sax_->reference) e->sax_->reference(e->ctx_, name.c_str());
}

// Parses the replacement text of an internal entity as content, in the
// context of the current element, with a child parser that shares the
// document's declarations. Text around the reference forms runs of its own.
void Engine::expandEntity(const char *name, const EntityValue &value) {
    for (const EntityValue *open : openEntities_) {
        if (open == &value) {
            char what[256];
            std::snprintf(what, sizeof what, "recursive entity reference: &%.200s; refers to itself", name);
            fail(XML_ERR_RECURSIVE_ENTITY_REF, what);
            return;
        }
    }
    if (openEntities_.size() >= XML_MAX_ENTITY_DEPTH) {
        fail(XML_ERR_DEPTH_LIMIT, "entities nested deeper than the limit of 40");
        return;
    }
    // Amplification: expat's protection counts the expansions below against
    // the document; this guard stops the cheap case early as well.
    expanded_ += value.text.size();
    if (expanded_ > 1024 * 1024 && expanded_ > 100 * (fed_ + 1)) {
        fail(XML_ERR_AMPLIFICATION_LIMIT,
             "entity expansion amplifies the document beyond the limit (factor 100)");
        return;
    }
    std::string_view text(value.text);
    if (text.size() >= 5 && text.substr(0, 5) == "<?xml" &&
        (text.size() == 5 || text[5] == ' ' || text[5] == '\t' || text[5] == '\n' || text[5] == '\r')) {
        fail(XML_ERR_MISPLACED_XML_PI, "XML or text declaration not at start of entity");
        return;
    }
    XML_Parser child = XML_ExternalEntityParserCreate(current(), "", nullptr);
    if (!child) {
        fail(XML_ERR_NO_MEMORY, "out of memory");
        return;
    }
    XML_SetUserData(child, this);
    parsers_.push_back(child);
    openEntities_.push_back(&value);
    const std::size_t depthBefore = depth_;
    enum XML_Status status = XML_Parse(child, value.text.data(), static_cast<int>(value.text.size()), 1);
    if (status == XML_STATUS_ERROR && errNo_ == XML_ERR_OK) {
        enum XML_Error code = XML_GetErrorCode(child);
        const XML_LChar *what = XML_ErrorString(code);
        fail(static_cast<int>(code), what ? what : "not well-formed");
    } else if (errNo_ == XML_ERR_OK && depth_ != depthBefore) {
        fail(XML_ERR_ASYNC_ENTITY, "entity content is not balanced (asynchronous entity)");
    }
    openEntities_.pop_back();
    parsers_.pop_back();
    XML_ParserFree(child);
    if (errNo_ == XML_ERR_OK) flushText();
}

// ---------------------------------------------------------------------------
// External markup, read only for validation (loadExternalEntities)

void Engine::externalEntityError(const char *systemId, const char *why) {
    if (!sax_ || !sax_->error) return;
    char what[1024];
    std::snprintf(what, sizeof what, "cannot read external entity \"%s\": %s", systemId, why);
    message(sax_->error, what);
}

// The external subset (context null), an external parameter entity
// (context null) or an external parsed entity in content: resolved to a
// local regular file and parsed by a child parser that shares the
// document's declarations. Entities declared inside take that file as
// their base.
int Engine::onExternalEntityRef(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                                const XML_Char *systemId, const XML_Char *) {
    Engine *e = self(XML_GetUserData(parser));
    if (!systemId || e->errNo_ != XML_ERR_OK) return XML_STATUS_OK;
    PathString path;
    if (const char *why = resolveLocalPath(base, systemId, path)) {
        e->externalEntityError(systemId, why);
        return XML_STATUS_OK;
    }
    if (e->parsers_.size() >= XML_MAX_ENTITY_DEPTH) {
        e->fail(XML_ERR_DEPTH_LIMIT, "entities nested deeper than the limit of 40");
        return XML_STATUS_ERROR;
    }
    // Only regular files: a device or a pipe could block or never end.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        e->externalEntityError(systemId, "no such file");
        return XML_STATUS_OK;
    }
    if (!S_ISREG(st.st_mode)) {
        e->externalEntityError(systemId, "not a regular file");
        return XML_STATUS_OK;
    }
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        e->externalEntityError(systemId, "cannot open the file");
        return XML_STATUS_OK;
    }
    XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
    if (!child || XML_SetBase(child, path.c_str()) != XML_STATUS_OK) {
        if (child) XML_ParserFree(child);
        std::fclose(f);
        e->fail(XML_ERR_NO_MEMORY, "out of memory");
        return XML_STATUS_ERROR;
    }
    XML_SetUserData(child, e);
    e->parsers_.push_back(child);
    ++e->externalDepth_;
    for (;;) {
        void *buffer = XML_GetBuffer(child, static_cast<int>(kReadBlock));
        if (!buffer) {
            e->fail(XML_ERR_NO_MEMORY, "out of memory");
            break;
        }
        std::size_t n = std::fread(buffer, 1, kReadBlock, f);
        if (n < kReadBlock && std::ferror(f)) {
            e->fail(XML_ERR_IO_READ, "read error in an external entity");
            break;
        }
        const bool last = n < kReadBlock;
        e->fed_ += n;
        enum XML_Status status = XML_ParseBuffer(child, static_cast<int>(n), last);
        if (status == XML_STATUS_ERROR) {
            enum XML_Error code = XML_GetErrorCode(child);
            if (!(code == XML_ERROR_ABORTED && e->errNo_ != XML_ERR_OK)) {
                char what[1024];
                const XML_LChar *text = XML_ErrorString(code);
                std::snprintf(what, sizeof what, "%s (in external entity \"%s\", line %lu)",
                              text ? text : "not well-formed", systemId,
                              static_cast<unsigned long>(XML_GetCurrentLineNumber(child)));
                e->fail(static_cast<int>(code), what);
            }
            break;
        }
        if (e->errNo_ != XML_ERR_OK || last) break;
    }
    --e->externalDepth_;
    e->parsers_.pop_back();
    XML_ParserFree(child);
    std::fclose(f);
    return e->errNo_ == XML_ERR_OK ? XML_STATUS_OK : XML_STATUS_ERROR;
}

bool inExternalEntity() { return runningEngine && runningEngine->inExternal(); }

std::string_view currentMarkup() { return runningEngine ? runningEngine->markup() : std::string_view(); }

bool textFromCharacterReference() { return runningEngine && runningEngine->textHasCharRef(); }

// ---------------------------------------------------------------------------
// Feeding

// How many bytes at the end of a block that is not the last to hold back
// for the next one, so that the tokenizer's view of a token does not
// depend on where the blocks fall:
//   - from a carriage return among the last three bytes (a CR and what may
//     follow it of an LF, in UTF-8 or either UTF-16): the tokenizer counts
//     a CR that ends a block and the LF that starts the next as two line
//     ends in the prolog and epilog;
//   - the trailing word, the bytes after the last white space or '>', when
//     it is at most kMaxTailHold bytes: after the document element the
//     tokenizer takes a name cut by the block end for junk at once, where
//     seeing it whole it may find an invalid character in it first.
// Holding back changes no event: text is delivered in whole runs anyway.
static constexpr std::size_t kMaxTailHold = 1024;
static std::size_t tailHold(const char *bytes, std::size_t size) {
    // The trailing word first; none when the whole block is a word too
    // long to wait for.
    std::size_t hold = size <= kMaxTailHold ? size : 0;
    const std::size_t limit = size < kMaxTailHold ? size : kMaxTailHold;
    for (std::size_t k = 0; k < limit; ++k) {
        const char c = bytes[size - 1 - k];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>') {
            hold = k;
            break;
        }
    }
    // Then a line end that would end what is left.
    const std::size_t rest = size - hold;
    for (std::size_t k = 3; k > 0; --k) {
        if (rest >= k && bytes[rest - k] == '\r') return hold + k;
    }
    return hold;
}

// What to hold back of a block that is not the last: its tail, and all
// of it while the tokenizer would see fewer than two bytes in all. It
// picks the document's encoding from the first bytes, and given a single
// byte settles on UTF-8 at once (a UTF-16 document starting with white
// space would be misread).
std::size_t Engine::holdBack(const char *bytes, std::size_t size) const {
    std::size_t keep = tailHold(bytes, size);
    if (fed_ == 0 && size - keep < 2) keep = size;
    return keep;
}

// Checks a parse call's outcome. Returns false when the parse has failed.
bool Engine::afterParse(XML_Parser parser, enum XML_Status status, bool terminate) {
    if (status == XML_STATUS_ERROR) {
        failFromExpat(parser);
        return false;
    }
    if (errNo_ != XML_ERR_OK) return false;
    if (terminate) {
        finish();
        return true;
    }
    // How much of the input is an unfinished token: bounded, and deferred
    // while it grows so that rescanning it stays linear.
    XML_Index index = XML_GetCurrentByteIndex(root_);
    unsigned long long pending = index >= 0 && static_cast<unsigned long long>(index) <= fed_
                                     ? fed_ - static_cast<unsigned long long>(index)
                                     : 0;
    if (pending > XML_MAX_TOKEN_LENGTH) {
        fail(XML_ERR_TOKEN_LIMIT, "markup longer than the limit of 10000000 bytes");
        return false;
    }
    deferUntil_ = pending > kDeferThreshold ? static_cast<std::size_t>(pending) : 0;
    return true;
}

int Engine::feed(const char *bytes, std::size_t size, bool terminate) {
    Running running(this);
    if (errNo_ != XML_ERR_OK) return errNo_;
    if (finished_) return XML_ERR_OK;
    if (!started_) start();
    if (size > 0 && bytes == nullptr) size = 0;
    noteHead(bytes, size);
    if (deferUntil_ > 0 || !held_.empty()) {
        held_.append(bytes, size);
        if (held_.size() < deferUntil_ && !terminate) return XML_ERR_OK;
        ParserString input;
        input.swap(held_);
        const std::size_t keep = terminate ? 0 : holdBack(input.data(), input.size());
        if (keep > 0) {
            held_.assign(input.data() + input.size() - keep, keep);
            input.resize(input.size() - keep);
        }
        fed_ += input.size();
        // Large inputs go in pieces that expat's int length can hold.
        std::size_t off = 0;
        do {
            std::size_t n = input.size() - off > (1u << 30) ? (1u << 30) : input.size() - off;
            bool last = terminate && off + n == input.size();
            enum XML_Status status = XML_Parse(root_, input.data() + off, static_cast<int>(n), last);
            if (!afterParse(root_, status, last)) return errNo_;
            off += n;
        } while (off < input.size());
        return errNo_;
    }
    const std::size_t keep = terminate ? 0 : holdBack(bytes, size);
    size -= keep;
    std::size_t off = 0;
    do {
        std::size_t n = size - off > (1u << 30) ? (1u << 30) : size - off;
        bool last = terminate && off + n == size;
        fed_ += n;
        enum XML_Status status = XML_Parse(root_, bytes + off, static_cast<int>(n), last);
        if (!afterParse(root_, status, last)) return errNo_;
        off += n;
        if (deferUntil_ > 0 && off < size) {
            // The rest waits behind the long token.
            return feed(bytes + off, size + keep - off, terminate);
        }
    } while (off < size);
    if (keep > 0) held_.append(bytes + size, keep);
    return errNo_;
}

int Engine::parseFile(std::FILE *f) {
    Running running(this);
    start();
    ParserString carry;  // bytes held back from the block before
    for (;;) {
        std::size_t want = kReadBlock > deferUntil_ ? kReadBlock : deferUntil_;
        char *buffer = static_cast<char *>(XML_GetBuffer(root_, static_cast<int>(want + carry.size())));
        if (!buffer) {
            fail(XML_ERR_NO_MEMORY, "out of memory");
            return errNo_;
        }
        const std::size_t carried = carry.size();
        std::memcpy(buffer, carry.data(), carried);
        std::size_t n = std::fread(buffer + carried, 1, want, f);
        noteHead(buffer + carried, n);
        if (n < want && std::ferror(f)) {
            fail(XML_ERR_IO_READ, "read error");
            return errNo_;
        }
        bool last = n < want && std::feof(f);
        std::size_t len = carried + n;
        const std::size_t keep = last ? 0 : holdBack(buffer, len);
        len -= keep;
        carry.assign(buffer + len, keep);
        fed_ += len;
        enum XML_Status status = XML_ParseBuffer(root_, static_cast<int>(len), last);
        if (!afterParse(root_, status, last)) return errNo_;
        if (last) return errNo_;
    }
}

// ---------------------------------------------------------------------------
// The interface

Engine *engineCreate(const xmlSAXHandler *sax, void *ctx, const char *documentName,
                     const EngineOptions &options) {
    void *place = mem::allocate(sizeof(Engine), mem::Kind::Parser);
    if (!place) return nullptr;
    Engine *engine = new (place) Engine(sax, ctx, documentName, options);
    if (!engine->init()) {
        engineFree(engine);
        return nullptr;
    }
    return engine;
}

int engineFeed(Engine *engine, const char *bytes, std::size_t size, bool terminate) {
    if (!engine) return XML_ERR_NULL_ARGUMENT;
    return engine->feed(bytes, size, terminate);
}

int engineParseFile(Engine *engine, std::FILE *f) {
    if (!engine || !f) return XML_ERR_NULL_ARGUMENT;
    return engine->parseFile(f);
}

void engineFree(Engine *engine) {
    if (!engine) return;
    engine->~Engine();
    mem::release(engine);
}

int parseFile(const xmlSAXHandler *sax, void *ctx, const char *filename, const EngineOptions &options) {
    if (!filename) return XML_ERR_NULL_ARGUMENT;
    std::FILE *f = std::fopen(filename, "rb");
    if (!f) return XML_ERR_IO_OPEN;
    // A file that opens but cannot be read (a directory) fails before any
    // event, like one that cannot be opened.
    int c = std::fgetc(f);
    if (c == EOF && std::ferror(f)) {
        std::fclose(f);
        return XML_ERR_IO_READ;
    }
    if (c != EOF) std::ungetc(c, f);
    Engine *engine = engineCreate(sax, ctx, filename, options);
    if (!engine) {
        std::fclose(f);
        return XML_ERR_NO_MEMORY;
    }
    int ret = engine->parseFile(f);
    engineFree(engine);
    std::fclose(f);
    return ret;
}

int parseMemory(const xmlSAXHandler *sax, void *ctx, const char *bytes, std::size_t size,
                const char *documentName, const EngineOptions &options) {
    Engine *engine = engineCreate(sax, ctx, documentName, options);
    if (!engine) return XML_ERR_NO_MEMORY;
    int ret = engine->feed(bytes, size, true);
    engineFree(engine);
    return ret;
}

}  // namespace xmllib::xml
