// The XML engine on expat. One Engine parses one document: it owns the
// expat parser, turns expat's callbacks into the _xmlSAXHandler events
// (docs/sax-events.md), coalesces text into whole runs, expands internal
// entities itself so that getEntity is asked first, and enforces the limits
// that keep hostile input from exhausting the machine.
#include "xml/engine.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>

#include <expat.h>
#include <strings.h>

#include "core/ascii.h"
#include "core/boundary.h"
#include "core/memory.h"
#include "xml/content_model.h"
#include "xml/encoding.h"
#include "xml/local_path.h"
#include "xml/pe_nesting.h"
#include "xml/replacement_text.h"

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

// Fed after each replacement text to the parser that expands it: an empty
// comment, which the engine swallows. Every token of a well-formed text is
// complete once the comment has been seen; a text that ends inside markup
// (a CDATA section, a tag, a PI) never lets it be seen.
constexpr char kSentinel[] = "<!---->";
constexpr int kSentinelLength = sizeof kSentinel - 1;

// How much of the document's start is kept for the parameter-entity scan
// of its internal subset.
constexpr unsigned long long kPrologKept = 16 * 1024 * 1024;

enum class EntityKind : unsigned char { Internal, External, Unparsed };

struct EntityValue {
    EntityKind kind = EntityKind::Internal;
    ParserString text;  // the replacement text of an internal entity
};

struct StringHash {
    std::size_t operator()(const ParserString &s) const {
        return std::hash<std::string_view>{}(std::string_view(s.data(), s.size()));
    }
};
template <class V>
using ParserMap = std::unordered_map<ParserString, V, StringHash, std::equal_to<ParserString>,
                                     mem::Allocator<std::pair<const ParserString, V>, mem::Kind::Parser>>;

// Whether a table has any slot set: a table whose slots are all null is
// parsed like no table at all.
bool anySlot(const xmlSAXHandler &h) {
    return h.internalSubset || h.isStandalone || h.hasInternalSubset || h.hasExternalSubset || h.resolveEntity ||
           h.getEntity || h.entityDecl || h.notationDecl || h.attributeDecl || h.elementDecl ||
           h.unparsedEntityDecl || h.setDocumentLocator || h.startDocument || h.endDocument || h.startElement ||
           h.endElement || h.reference || h.characters || h.ignorableWhitespace || h.processingInstruction ||
           h.comment || h.warning || h.error || h.fatalError || h.getParameterEntity || h.cdataBlock ||
           h.externalSubset;
}

using ascii::isXmlWhitespace;

}  // namespace

class Engine;

// The parameter-entity scan's calls back into the engine.
static void peReference(void *engine, const char *name);
static void peViolation(void *engine, const char *message);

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
        : sax_(sax), ctx_(ctx), options_(options), nesting_(peReference, peViolation, this) {
        if (name) name_ = name;
        wantsEvents_ = sax && anySlot(*sax);
        wantsText_ = sax && (sax->characters || sax->ignorableWhitespace || sax->cdataBlock);
    }

    ~Engine() {
        if (documentSource_) nesting_.close(documentSource_);
        for (XML_Parser p : expansionParsers_)
            if (p) XML_ParserFree(p);
        if (root_) XML_ParserFree(root_);
    }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    bool init();
    int feed(const char *bytes, std::size_t size, bool terminate);
    int parseFile(std::FILE *f);
    // For the parameter-entity scan (xml/pe_nesting.h).
    void parameterEntityReference(const char *name);
    void nestingViolation(const char *message);

private:
    // One parser in use below the document's own: an expansion of an
    // internal entity (by a parser of expansionParsers_) or an external
    // entity being read.
    struct Frame {
        Frame(XML_Parser p, bool isExternal) : parser(p), external(isExternal) {}
        XML_Parser parser;
        bool external;
        // An expansion: the placeholder of its protected CRs (see
        // replacement_text.h); whether its sentinel has gone by.
        ParserString placeholder;
        bool inSentinel = false;
        bool sentinelSeen = false;
        // An external entity: its system identifier, and where it was
        // referenced.
        ParserString name;
        ParserString referencedFrom;
        // The parameter-entity scan of an external DTD part, if any.
        PeSource *source = nullptr;
    };

    // Events, in the order of docs/sax-events.md.
    void start();
    void finish();
    void fail(int code, const char *what);
    void failFromExpat(XML_Parser parser);
    // What was thrown while the engine worked (running out of memory, in
    // the engine or in a table's callback) becomes a stopped parse.
    void abandon(core::Failure failure) noexcept;
    template <class Work>
    void guarded(Work &&work) noexcept {
        core::boundaryVoid(std::forward<Work>(work), [this](core::Failure f) noexcept { abandon(f); });
    }
    template <auto Callback>
    struct Guard;
    bool afterParse(XML_Parser parser, enum XML_Status status, bool terminate);
    // Delivers the pending run, if any (at every markup event).
    void flushText() {
        if (!text_.empty()) deliverText();
    }
    void deliverText();
    void appendText(const char *s, int len) {
        if (len <= 0) return;
        if (text_.empty()) runStart_ = where();
        if (text_.size() + static_cast<std::size_t>(len) > XML_MAX_TEXT_LENGTH) {
            textTooLong();
            return;
        }
        text_.append(s, static_cast<std::size_t>(len));
    }
    void textTooLong();

    XML_Parser current() const { return frames_.empty() ? root_ : frames_.back().parser; }
    // The placeholder of the innermost expansion's protected CRs, if any.
    std::string_view placeholder() const {
        return frames_.empty() || frames_.back().external ? std::string_view() : std::string_view(frames_.back().placeholder);
    }

    struct Where {
        const char *file = nullptr;  // null: the document
        unsigned long line = 0, column = 0;
        const char *referencedFrom = "";
    };
    // The innermost document or external entity and the position in it.
    Where where() const;
    // Allocates nothing, so that running out of memory can be reported.
    void message(void (*slot)(void *, const char *, ...), const char *what, const Where *at = nullptr) {
        if (!slot) return;
        Where w = at ? *at : where();
        char text[4096];
        std::snprintf(text, sizeof text, "%s%s", what, w.referencedFrom);
        slot(ctx_, "%s:%lu:%lu: %s\n", w.file ? w.file : (name_.empty() ? "(document)" : name_.c_str()), w.line,
             w.column, text);
    }
    void setHandlers(XML_Parser p);
    void expandEntity(const char *name, const EntityValue &value);
    XML_Parser expansionParser(std::size_t level);
    void checkAttributeReferences(const char *element);
    void fixProtectedAttributes(const char *element, const XML_Char **&atts);
    bool tokenizedAttribute(const char *element, const char *attribute) const;
    void syncNesting();
    PeSource *activeSource() const;
    void finishDocumentSource();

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
    static int onUnknownEncoding(void *data, const XML_Char *name, XML_Encoding *info);
    void noteHead(const char *bytes, std::size_t size);
    std::size_t holdBack(const char *bytes, std::size_t size) const;
    void noteInput(const char *bytes, std::size_t size);
    // Loading external markup (validation).
    static int onExternalEntityRef(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                                   const XML_Char *systemId, const XML_Char *publicId);
    void externalEntityError(const char *systemId, const char *why);

    static Engine *self(void *ud) { return static_cast<Engine *>(ud); }
    bool tokenTooLong();
    int externalEntityRef(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                          const XML_Char *systemId);

public:
    // Entry points from outside the engine's callbacks (engineFeed,
    // engineParseFile): what is thrown becomes the parse's error.
    int feedGuarded(const char *bytes, std::size_t size, bool terminate) noexcept {
        guarded([&] { feed(bytes, size, terminate); });
        return errNo_;
    }
    int parseFileGuarded(std::FILE *f) noexcept {
        guarded([&] { parseFile(f); });
        return errNo_;
    }

    const char *documentName() const { return name_.empty() ? nullptr : name_.c_str(); }
    const char *systemId() const {
        Where w = where();
        return w.file ? w.file : documentName();
    }
    int line() const { return root_ ? static_cast<int>(where().line) : 0; }
    int column() const { return root_ ? static_cast<int>(where().column) : 0; }
    EngineLocation location() const {
        Where w = where();
        return {w.file ? w.file : (name_.empty() ? "(document)" : name_.c_str()), w.line, w.column, w.referencedFrom};
    }
    bool inExternal() const { return externalDepth_ > 0; }
    bool textHasCharRef() const { return textHasCharRef_; }
    int specifiedEntries() const { return specifiedEntries_; }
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
    ParserVector<Frame> frames_;  // entity expansions and external entities in progress, innermost last
    ParserVector<const EntityValue *> openEntities_;
    // The parser that expands replacement text at each nesting level, made
    // on first use and reused for every expansion at that level: making a
    // parser copies the document's declarations, which would make a
    // document's expansions cost its declarations times its references.
    ParserVector<XML_Parser> expansionParsers_;

    bool started_ = false;
    bool finished_ = false;
    int errNo_ = XML_ERR_OK;

    // Text of the current run, delivered whole at the next markup, and
    // where it began.
    ParserString text_;
    Where runStart_;
    bool inCdata_ = false;

    // Element nesting and, per open element, whether its declaration gives
    // it element content (whitespace there is ignorable).
    std::size_t depth_ = 0;
    ParserVector<bool> elementContent_;
    // The names of the open elements, for messages about end tags: each
    // NUL-terminated, one after the other, with where each starts and
    // where its start tag is.
    ParserString openNames_;
    struct OpenElement {
        std::size_t nameStart;
        unsigned long line, column;
    };
    ParserVector<OpenElement> openElements_;
    ParserMap<bool> declaredElementContent_;
    ParserMap<EntityValue> entities_;
    // Attributes declared with a tokenized type, as "element\0attribute".
    ParserMap<bool> tokenizedAttributes_;
    // Internal parameter entities' replacement text (first declaration
    // binds), for the parameter-entity scan.
    ParserMap<ParserString> parameterEntities_;

    // Doctype identifiers, kept until its end for externalSubset.
    ParserString doctypeName_, doctypePublic_, doctypeSystem_;
    bool doctypeHasPublic_ = false, doctypeHasSystem_ = false;
    bool version11_ = false;  // the document says version="1.1"

    // The first bytes of the document, for its byte order mark.
    char head_[3] = {};
    std::size_t headLength_ = 0;
    // The encoding that the unknown-encoding handler was last asked for.
    ParserString askedEncoding_;

    // Input accounting, for the token limit and the deferral.
    unsigned long long fed_ = 0;
    unsigned long long expanded_ = 0;
    ParserString held_;
    std::size_t deferUntil_ = 0;

    // External entities being read (loadExternalEntities).
    int externalDepth_ = 0;
    // Whether a character reference wrote part of the pending run.
    bool textHasCharRef_ = false;

    // During startElement: the specified entries of atts, and scratch for
    // attribute arrays that the engine rewrites.
    int specifiedEntries_ = 0;
    ParserVector<const XML_Char *> atts_;
    ParserVector<ParserString> values_;

    // The scan of parameter-entity references and their nesting
    // (getParameterEntity, and the three nesting constraints when
    // validating): over the document's internal subset, and over each
    // external DTD part as it is read.
    PeNesting nesting_;
    bool scanning_ = false;
    PeSource *documentSource_ = nullptr;
    bool inDoctype_ = false;

    friend int xml::engineFeed(Engine *, const char *, std::size_t, bool) noexcept;
};

// The callback that expat calls in place of `Callback`: the same
// arguments, and nothing thrown by the work escapes into expat's frames.
template <class... Args, void (*Callback)(void *, Args...)>
struct Engine::Guard<Callback> {
    static void call(void *ud, Args... args) noexcept {
        self(ud)->guarded([&] { Callback(ud, args...); });
    }
};

namespace {
const xmlChar *locatorPublicId(void *) { return nullptr; }
const xmlChar *locatorSystemId(void *) { return runningEngine ? runningEngine->systemId() : nullptr; }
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
    XML_SetUnknownEncodingHandler(root_, onUnknownEncoding, this);
    setHandlers(root_);
    if (options_.loadExternalEntities) {
        // The external subset is read even when the document says it is
        // standalone: validation checks that claim against it.
        XML_SetParamEntityParsing(root_, XML_PARAM_ENTITY_PARSING_ALWAYS);
        XML_SetExternalEntityRefHandler(root_, onExternalEntityRef);
        if (!name_.empty() && XML_SetBase(root_, name_.c_str()) != XML_STATUS_OK) return false;
    }
    // Parameter-entity references are found by scanning the DTD's own text
    // when someone asks about them: the table, or validation (the hook).
    scanning_ = (sax_ && sax_->getParameterEntity) ||
                (options_.hooks && options_.hooks->nestingViolation);
    if (scanning_) {
        documentSource_ = nesting_.openDocument();
        if (!documentSource_) return false;
        nesting_.setReadsExternal(options_.loadExternalEntities);
    }
    return true;
}

void Engine::setHandlers(XML_Parser p) {
    // Elements, comments and processing instructions are always watched:
    // the nesting and token limits hold for every parse.
    XML_SetElementHandler(p, Guard<onStartElement>::call, Guard<onEndElement>::call);
    XML_SetProcessingInstructionHandler(p, Guard<onProcessingInstruction>::call);
    XML_SetCommentHandler(p, Guard<onComment>::call);
    XML_SetXmlDeclHandler(p, Guard<onXmlDecl>::call);
    // External entities and the external DTD subset are not read: with no
    // external-entity handler expat skips them, and references to external
    // parsed entities in content reach onDefault.
    if (!wantsEvents_) return;  // expat expands internal entities itself
    XML_SetCharacterDataHandler(p, Guard<onCharacters>::call);
    XML_SetCdataSectionHandler(p, Guard<onStartCdata>::call, Guard<onEndCdata>::call);
    XML_SetDoctypeDeclHandler(p, Guard<onStartDoctype>::call, Guard<onEndDoctype>::call);
    XML_SetEntityDeclHandler(p, Guard<onEntityDecl>::call);
    XML_SetNotationDeclHandler(p, Guard<onNotationDecl>::call);
    XML_SetElementDeclHandler(p, Guard<onElementDecl>::call);
    XML_SetAttlistDeclHandler(p, Guard<onAttlistDecl>::call);
    XML_SetSkippedEntityHandler(p, Guard<onSkippedEntity>::call);
    // A default handler turns off expat's own expansion of internal
    // entities: references come to onSkippedEntity, which asks getEntity
    // and expands them here. References to external entities arrive as
    // default text.
    XML_SetDefaultHandler(p, Guard<onDefault>::call);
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

Engine::Where Engine::where() const {
    Where w;
    XML_Parser p = root_;
    for (std::size_t i = frames_.size(); i > 0; --i) {
        const Frame &f = frames_[i - 1];
        if (!f.external) continue;
        p = f.parser;
        w.file = f.name.c_str();
        w.referencedFrom = f.referencedFrom.c_str();
        break;
    }
    if (p) {
        w.line = XML_GetCurrentLineNumber(p);
        w.column = XML_GetCurrentColumnNumber(p) + 1;
    }
    return w;
}

// Records the first fatal error, reports it, stops the parse and ends the
// document: nothing is called back after it. The text run before the
// error is delivered, except in three cases where it is dropped: a CDATA
// section still open (it is not one whole block), a run that an invalid
// token interrupts, and a run too long. How much of such a run the
// tokenizer had reported depends on where the input was split (it reports
// none of a run holding "]]>" when it sees the run whole), so delivering it
// would make pull and push parses disagree. A run too long is reported
// where it began, for the same reason.
void Engine::fail(int code, const char *what) {
    if (errNo_ != XML_ERR_OK) return;
    errNo_ = code;
    const Where at = code == XML_ERR_TEXT_LIMIT ? runStart_ : where();
    if (inCdata_ || code == XML_ERR_INVALID_TOKEN || code == XML_ERR_TEXT_LIMIT)
        text_.clear();
    else
        flushText();
    inCdata_ = false;
    if (sax_) message(sax_->fatalError, what, &at);
    finish();
    for (const Frame &f : frames_) XML_StopParser(f.parser, XML_FALSE);
    if (root_) XML_StopParser(root_, XML_FALSE);
}

// Like fail, for a failure that was thrown: allocates nothing and lets
// nothing escape. The pending text is dropped (delivering it is what may
// have failed); endDocument still ends the events.
void Engine::abandon(core::Failure failure) noexcept {
    text_.clear();
    inCdata_ = false;
    if (errNo_ == XML_ERR_OK) {
        errNo_ = failure == core::Failure::OutOfMemory ? XML_ERR_NO_MEMORY : XML_ERR_INTERNAL;
        if (sax_)
            core::boundaryVoid([&] {
                message(sax_->fatalError, failure == core::Failure::OutOfMemory ? "out of memory"
                                                                                : "internal error of the parser");
            });
    }
    if (!finished_) {
        finished_ = true;
        if (sax_ && sax_->endDocument) core::boundaryVoid([&] { sax_->endDocument(ctx_); });
    }
    for (const Frame &f : frames_) XML_StopParser(f.parser, XML_FALSE);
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
    char what[768];
    if (code == XML_ERROR_TAG_MISMATCH && !openElements_.empty()) {
        ParserString found = nameAtError(parser);
        std::snprintf(what, sizeof what, "%s: expected </%.200s>, found </%.200s>", text,
                      openNames_.c_str() + openElements_.back().nameStart, found.c_str());
        text = what;
    } else if (code == XML_ERROR_UNDEFINED_ENTITY) {
        ParserString found = nameAtError(parser);
        if (!found.empty()) {
            std::snprintf(what, sizeof what, "%s &%.200s;", text, found.c_str());
            text = what;
        }
    } else if (code == XML_ERROR_NO_ELEMENTS && !openElements_.empty()) {
        // The input ended inside an element: say which, and where it began.
        const OpenElement &open = openElements_.back();
        std::snprintf(what, sizeof what, "%s: the input ends inside <%.200s>, opened at line %lu, column %lu", text,
                      openNames_.c_str() + open.nameStart, open.line, open.column);
        text = what;
    } else if (code == XML_ERROR_UNKNOWN_ENCODING && !askedEncoding_.empty()) {
        std::snprintf(what, sizeof what, "%s %.200s", text, askedEncoding_.c_str());
        text = what;
    }
    fail(static_cast<int>(code), text);
}

// ---------------------------------------------------------------------------
// Text

void Engine::textTooLong() { fail(XML_ERR_TEXT_LIMIT, "text run longer than the limit of 10000000 bytes"); }

static bool allXmlWhitespace(std::string_view s) {
    for (char c : s)
        if (!isXmlWhitespace(c)) return false;
    return true;
}

// Delivers the pending run: to ignorableWhitespace when it is whitespace
// inside an element declared with element content, else to characters.
void Engine::deliverText() {
    if (std::string_view p = placeholder(); !p.empty()) restoreCarriageReturns(text_, p, '\r');
    const int len = static_cast<int>(text_.size());
    if (!elementContent_.empty() && elementContent_.back() && allXmlWhitespace(text_)) {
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
    if (std::string_view p = e->placeholder(); !p.empty()) restoreCarriageReturns(e->text_, p, '\r');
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

bool Engine::tokenizedAttribute(const char *element, const char *attribute) const {
    if (tokenizedAttributes_.empty()) return false;
    ParserString key(element);
    key.push_back('\0');
    key.append(attribute);
    return tokenizedAttributes_.count(key) != 0;
}

// Attribute values of a tag in replacement text whose CRs were protected:
// each placeholder is the space that normalisation makes of a literal CR,
// and a value of a tokenized type is normalised again around it.
void Engine::fixProtectedAttributes(const char *element, const XML_Char **&atts) {
    std::string_view p = placeholder();
    if (p.empty() || !atts) return;
    bool any = false;
    for (const XML_Char **a = atts; a[0] && !any; a += 2) any = a[1] && std::strstr(a[1], p.data()) != nullptr;
    if (!any) return;
    std::size_t n = 0;
    while (atts[n]) n += 2;
    values_.assign(n / 2, ParserString());
    atts_.assign(atts, atts + n);
    atts_.push_back(nullptr);
    for (std::size_t i = 0; i < n; i += 2) {
        ParserString &v = values_[i / 2];
        v = atts[i + 1] ? atts[i + 1] : "";
        if (!restoreCarriageReturns(v, p, ' ')) continue;
        if (tokenizedAttribute(element, atts[i])) {
            ParserString collapsed;
            for (char c : v) {
                if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
                collapsed.push_back(c);
            }
            if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
            v.swap(collapsed);
        }
        atts_[i + 1] = v.c_str();
    }
    atts = atts_.data();
}

// A reference in an attribute value to an entity that is not declared:
// the tokenizer leaves it out without a word where the entity may be
// declared in markup that it did not read (XML 1.0 §4.4.3 keeps such a
// document well-formed). Told as a warning naming the entity. The tag is
// read as written, when its bytes are ASCII-compatible.
void Engine::checkAttributeReferences(const char *element) {
    if (!sax_->warning) return;
    std::string_view tag = markup();
    if (tag.size() < 2 || tag[0] != '<' || tag[1] == '\0' || tag.find('&') == std::string_view::npos) return;
    char quote = 0;
    ParserString attribute;
    for (std::size_t i = 1; i < tag.size(); ++i) {
        const char c = tag[i];
        if (!quote) {
            if (c == '"' || c == '\'') {
                quote = c;
                // The attribute's name: the word before '=' and spaces.
                std::size_t end = i;
                while (end > 0 && (isXmlWhitespace(tag[end - 1]) || tag[end - 1] == '=')) --end;
                std::size_t begin = end;
                while (begin > 0 && !isXmlWhitespace(tag[begin - 1])) --begin;
                attribute.assign(tag.data() + begin, end - begin);
            }
            continue;
        }
        if (c == quote) {
            quote = 0;
            continue;
        }
        if (c != '&' || i + 1 >= tag.size() || tag[i + 1] == '#') continue;
        std::size_t semi = tag.find(';', i);
        if (semi == std::string_view::npos) return;
        ParserString name(tag.data() + i + 1, semi - i - 1);
        i = semi;
        static const char *const kPredefined[] = {"amp", "lt", "gt", "apos", "quot"};
        bool known = entities_.count(name) != 0;
        for (const char *p : kPredefined) known = known || name == p;
        if (known) continue;
        char what[768];
        std::snprintf(what, sizeof what,
                      "entity \"%.200s\" in the value of attribute \"%.200s\" of element \"%.200s\" is not declared in "
                      "the markup that was read; the reference is left out",
                      name.c_str(), attribute.c_str(), element);
        message(sax_->warning, what);
    }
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
    e->finishDocumentSource();
    if (!e->declaredElementContent_.empty()) {
        auto it = e->declaredElementContent_.find(ParserString(name));
        e->elementContent_.push_back(it != e->declaredElementContent_.end() && it->second);
    } else {
        e->elementContent_.push_back(false);
    }
    const Where at = e->where();
    e->openElements_.push_back({e->openNames_.size(), at.line, at.column});
    e->openNames_.append(name);
    e->openNames_.push_back('\0');
    if (!e->sax_->startElement) return;
    // Every attribute, the specified ones first, then the defaults of the
    // declarations that were read (XML 1.0 §5.1 asks that of a processor
    // that does not validate as well).
    e->specifiedEntries_ = XML_GetSpecifiedAttributeCount(e->current());
    e->fixProtectedAttributes(name, atts);
    e->checkAttributeReferences(name);
    e->sax_->startElement(e->ctx_, name, atts && atts[0] ? atts : nullptr);
    e->specifiedEntries_ = 0;
}

void Engine::onEndElement(void *ud, const XML_Char *name) {
    Engine *e = self(ud);
    if (e->depth_ > 0) --e->depth_;
    if (!e->wantsEvents_) return;
    e->flushText();
    if (!e->elementContent_.empty()) e->elementContent_.pop_back();
    if (!e->openElements_.empty()) {
        e->openNames_.resize(e->openElements_.back().nameStart);
        e->openElements_.pop_back();
    }
    if (e->sax_->endElement) e->sax_->endElement(e->ctx_, name);
}

void Engine::onProcessingInstruction(void *ud, const XML_Char *target, const XML_Char *data) {
    Engine *e = self(ud);
    if (e->tokenTooLong() || !e->wantsEvents_) return;
    e->syncNesting();
    e->flushText();
    if (!e->sax_->processingInstruction) return;
    if (std::string_view p = e->placeholder(); !p.empty() && data) {
        ParserString restored(data);
        restoreCarriageReturns(restored, p, '\r');
        e->sax_->processingInstruction(e->ctx_, target, restored.c_str());
        return;
    }
    e->sax_->processingInstruction(e->ctx_, target, data);
}

void Engine::onComment(void *ud, const XML_Char *data) {
    Engine *e = self(ud);
    if (!e->frames_.empty()) {
        Frame &f = e->frames_.back();
        if (f.inSentinel && f.parser == e->current()) {
            f.sentinelSeen = true;
            return;
        }
    }
    if (e->tokenTooLong() || !e->wantsEvents_) return;
    e->syncNesting();
    e->flushText();
    if (!e->sax_->comment) return;
    if (std::string_view p = e->placeholder(); !p.empty() && data) {
        ParserString restored(data);
        restoreCarriageReturns(restored, p, '\r');
        e->sax_->comment(e->ctx_, restored.c_str());
        return;
    }
    e->sax_->comment(e->ctx_, data);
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
    e->inDoctype_ = true;
    if (e->documentSource_) e->nesting_.startInternalSubset(e->documentSource_, XML_GetCurrentByteIndex(e->root_));
    if (e->sax_->internalSubset) e->sax_->internalSubset(e->ctx_, name, pubid, sysid);
}

void Engine::onEndDoctype(void *ud) {
    Engine *e = self(ud);
    e->finishDocumentSource();
    e->inDoctype_ = false;
    if (e->errNo_ != XML_ERR_OK) return;
    if (e->sax_->externalSubset && (e->doctypeHasSystem_ || e->doctypeHasPublic_))
        e->sax_->externalSubset(e->ctx_, e->doctypeName_.c_str(),
                                e->doctypeHasPublic_ ? e->doctypePublic_.c_str() : nullptr,
                                e->doctypeHasSystem_ ? e->doctypeSystem_.c_str() : nullptr);
    if (e->options_.hooks && e->options_.hooks->endDoctype) e->options_.hooks->endDoctype(e->options_.hooks->ctx);
}

// Brings the parameter-entity scan of the DTD text being read up to the
// declaration that the running callback reports, so that each
// getParameterEntity comes before what the entity's text declares.
void Engine::syncNesting() {
    if (!scanning_ || errNo_ != XML_ERR_OK) return;
    if (PeSource *s = activeSource()) nesting_.advance(s, XML_GetCurrentByteIndex(current()));
}

// The scanned DTD text that the running callback comes from, if any: the
// external DTD part being read, or the document while in its internal
// subset.
PeSource *Engine::activeSource() const {
    if (!frames_.empty() && frames_.back().external) return frames_.back().source;
    return inDoctype_ && frames_.empty() ? documentSource_ : nullptr;
}

// The internal subset has been read: the scan of the document's bytes
// ends, and they are let go.
void Engine::finishDocumentSource() {
    if (!documentSource_) return;
    nesting_.finish(documentSource_);
    nesting_.close(documentSource_);
    documentSource_ = nullptr;
}

void Engine::parameterEntityReference(const char *name) {
    if (sax_ && sax_->getParameterEntity) sax_->getParameterEntity(ctx_, name);
}

void Engine::nestingViolation(const char *message) {
    if (options_.hooks && options_.hooks->nestingViolation) options_.hooks->nestingViolation(options_.hooks->ctx, message);
}

void Engine::onEntityDecl(void *ud, const XML_Char *name, int isParameter, const XML_Char *value,
                          int valueLength, const XML_Char *, const XML_Char *systemId,
                          const XML_Char *publicId, const XML_Char *notationName) {
    Engine *e = self(ud);
    e->syncNesting();
    if (notationName) {
        EntityValue entity;
        entity.kind = EntityKind::Unparsed;
        e->entities_.emplace(ParserString(name), std::move(entity));
        if (e->sax_->unparsedEntityDecl)
            e->sax_->unparsedEntityDecl(e->ctx_, name, publicId, systemId, notationName);
        return;
    }
    ParserString content;
    if (value) content.assign(value, static_cast<std::size_t>(valueLength));
    if (!isParameter) {
        // The first declaration of an entity is binding.
        EntityValue entity;
        entity.kind = value ? EntityKind::Internal : EntityKind::External;
        entity.text = content;
        e->entities_.emplace(ParserString(name), std::move(entity));
    } else if (e->scanning_) {
        e->nesting_.declare(name, value ? &content : nullptr);
    }
    int type = isParameter ? (value ? XML_INTERNAL_PARAMETER_ENTITY : XML_EXTERNAL_PARAMETER_ENTITY)
                           : (value ? XML_INTERNAL_GENERAL_ENTITY : XML_EXTERNAL_GENERAL_PARSED_ENTITY);
    if (e->sax_->entityDecl)
        e->sax_->entityDecl(e->ctx_, name, type, publicId, systemId, value ? content.data() : nullptr);
}

void Engine::onNotationDecl(void *ud, const XML_Char *name, const XML_Char *,
                            const XML_Char *systemId, const XML_Char *publicId) {
    Engine *e = self(ud);
    e->syncNesting();
    if (e->sax_->notationDecl) e->sax_->notationDecl(e->ctx_, name, publicId, systemId);
}

void Engine::onElementDecl(void *ud, const XML_Char *name, XML_Content *model) {
    Engine *e = self(ud);
    // The model is ours to free, however this ends.
    struct FreeModel {
        XML_Parser parser;
        XML_Content *model;
        ~FreeModel() { XML_FreeContentModel(parser, model); }
    } freeModel{e->current(), model};
    e->syncNesting();
    ContentModel converted(model);
    int type = converted.declarationType();
    e->declaredElementContent_.emplace(ParserString(name), type == XML_ELEMENT_TYPE_ELEMENT);
    if (e->sax_->elementDecl) e->sax_->elementDecl(e->ctx_, name, type, converted.root());
}

void Engine::onAttlistDecl(void *ud, const XML_Char *elname, const XML_Char *attname,
                           const XML_Char *type, const XML_Char *dflt, int isRequired) {
    Engine *e = self(ud);
    e->syncNesting();
    AttributeType parsed(type);
    if (parsed.type() != XML_ATTRIBUTE_CDATA) {
        ParserString key(elname);
        key.push_back('\0');
        key.append(attname);
        e->tokenizedAttributes_.emplace(std::move(key), true);
    }
    if (!e->sax_->attributeDecl) return;
    int def = dflt ? (isRequired ? XML_ATTRIBUTE_FIXED : XML_ATTRIBUTE_NONE)
                   : (isRequired ? XML_ATTRIBUTE_REQUIRED : XML_ATTRIBUTE_IMPLIED);
    e->sax_->attributeDecl(e->ctx_, elname, attname, parsed.type(), def, dflt, parsed.enumeration());
}

// ---------------------------------------------------------------------------
// The XML declaration

void Engine::noteHead(const char *bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && headLength_ < sizeof head_; ++i) head_[headLength_++] = bytes[i];
}

// The XML declaration of the document and the text declarations of
// external entities. The document's goes to the tree builder's hook, and
// is checked: an encoding declaration must name the encoding that the
// document is in. After a UTF-8 byte order mark the tokenizer would switch
// to a declared single-byte encoding (ISO-8859-1, US-ASCII) and decode the
// rest wrongly; the contradiction is a fatal error instead. (It rejects the
// UTF-16 cases itself.) An external entity that declares XML 1.1 cannot be
// part of an XML 1.0 document (XML 1.0 §4.3.4, erratum E38).
void Engine::onXmlDecl(void *ud, const XML_Char *version, const XML_Char *encoding, int standalone) {
    Engine *e = self(ud);
    if (!e->frames_.empty()) {
        if (e->frames_.back().external && version && std::strcmp(version, "1.1") == 0 && !e->version11_)
            e->fail(XML_ERR_SYNTAX,
                    "the text declaration says version=\"1.1\": an XML 1.0 document cannot include an XML 1.1 entity");
        return;
    }
    e->version11_ = version && std::strcmp(version, "1.1") == 0;
    if (e->options_.hooks && e->options_.hooks->xmlDeclaration)
        e->options_.hooks->xmlDeclaration(e->options_.hooks->ctx, version, encoding, standalone);
    if (!encoding) return;
    const bool utf8Mark = e->headLength_ == 3 && std::memcmp(e->head_, "\xEF\xBB\xBF", 3) == 0;
    if (utf8Mark && strcasecmp(encoding, "UTF-8") != 0)
        e->fail(XML_ERR_INCORRECT_ENCODING,
                "encoding declared in the XML declaration differs from the byte order mark (UTF-8)");
}

// Remembers the name, for the message when no decoder is found.
int Engine::onUnknownEncoding(void *data, const XML_Char *name, XML_Encoding *info) {
    Engine *e = static_cast<Engine *>(data);
    int known = XML_STATUS_ERROR;
    e->guarded([&] {
        e->askedEncoding_ = name ? name : "";
        known = unknownEncoding(nullptr, name, info);
    });
    return known;
}

// ---------------------------------------------------------------------------
// Entity references

// A reference that expat does not expand: an internal entity (expansion is
// ours), an entity left undeclared where the DTD is not fully read, or a
// parameter entity that is not read.
void Engine::onSkippedEntity(void *ud, const XML_Char *name, int isParameter) {
    Engine *e = self(ud);
    if (isParameter) {
        // The scan of the DTD's text asks about every reference itself.
        if (e->scanning_ && e->activeSource()) {
            e->syncNesting();
            return;
        }
        if (e->sax_->getParameterEntity) e->sax_->getParameterEntity(e->ctx_, name);
        return;
    }
    e->flushText();
    if (e->sax_->getEntity) e->sax_->getEntity(e->ctx_, name);
    auto it = e->entities_.find(ParserString(name));
    if (it != e->entities_.end() && it->second.kind == EntityKind::Internal) {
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

// The parser that expands replacement text at nesting level `level`: made
// from the document's parser on first use (it gets a copy of the
// declarations, which are complete before any content), and primed with
// the sentinel so that its first real text is content, not the start of
// an entity that may open with a text declaration or a byte order mark.
XML_Parser Engine::expansionParser(std::size_t level) {
    while (expansionParsers_.size() <= level) expansionParsers_.push_back(nullptr);
    if (expansionParsers_[level]) return expansionParsers_[level];
    XML_Parser p = XML_ExternalEntityParserCreate(root_, "", nullptr);
    if (!p) return nullptr;
    // Held by its slot from the start, so that the engine frees it however
    // the priming ends; kept only when primed.
    expansionParsers_[level] = p;
    XML_SetUserData(p, this);
    XML_SetUnknownEncodingHandler(p, onUnknownEncoding, this);
    frames_.push_back(Frame(p, false));
    frames_.back().inSentinel = true;
    enum XML_Status status = XML_Parse(p, kSentinel, kSentinelLength, XML_FALSE);
    const bool primed = status == XML_STATUS_OK && frames_.back().sentinelSeen;
    frames_.pop_back();
    if (!primed) {
        XML_ParserFree(p);
        expansionParsers_[level] = nullptr;
        return nullptr;
    }
    return p;
}

// Parses the replacement text of an internal entity as content, in the
// context of the current element, with the expansion parser of its level,
// which knows the document's declarations. Text around the reference forms
// runs of its own.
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
    if (text.size() >= 5 && text.substr(0, 5) == "<?xml" && (text.size() == 5 || isXmlWhitespace(text[5]))) {
        fail(XML_ERR_MISPLACED_XML_PI, "XML or text declaration not at start of entity");
        return;
    }
    XML_Parser child = expansionParser(openEntities_.size());
    if (!child) {
        fail(XML_ERR_NO_MEMORY, "out of memory");
        return;
    }
    ProtectedText input;
    protectCarriageReturns(text, input);
    frames_.push_back(Frame(child, false));
    frames_.back().placeholder = input.placeholder;
    openEntities_.push_back(&value);
    const std::size_t depthBefore = depth_;
    enum XML_Status status = XML_Parse(child, input.text.data(), static_cast<int>(input.text.size()), XML_FALSE);
    if (status == XML_STATUS_OK && errNo_ == XML_ERR_OK) {
        frames_.back().inSentinel = true;
        status = XML_Parse(child, kSentinel, kSentinelLength, XML_FALSE);
    }
    if (status == XML_STATUS_ERROR && errNo_ == XML_ERR_OK) {
        failFromExpat(child);
    } else if (errNo_ == XML_ERR_OK && !frames_.back().sentinelSeen) {
        char what[300];
        std::snprintf(what, sizeof what, "the replacement text of entity &%.200s; ends inside markup", name);
        fail(XML_ERR_UNCLOSED_TOKEN, what);
    } else if (errNo_ == XML_ERR_OK && depth_ != depthBefore) {
        fail(XML_ERR_ASYNC_ENTITY, "entity content is not balanced (asynchronous entity)");
    }
    // The run that ends here is this expansion's (its CRs restored).
    if (errNo_ == XML_ERR_OK) flushText();
    openEntities_.pop_back();
    frames_.pop_back();
}

// ---------------------------------------------------------------------------
// External markup, read only for validation (loadExternalEntities)

void Engine::externalEntityError(const char *systemId, const char *why) {
    if (!sax_ || !sax_->error) return;
    char what[1024];
    std::snprintf(what, sizeof what, "cannot read external entity \"%.400s\": %s", systemId, why);
    message(sax_->error, what);
}

// The external subset (context null), an external parameter entity
// (context null) or an external parsed entity in content: resolved to a
// local regular file and parsed by a child parser that shares the
// document's declarations. Entities declared inside take that file as
// their base. Messages about its markup name the entity's system
// identifier and a position in it, then where it was referenced.
int Engine::onExternalEntityRef(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                                const XML_Char *systemId, const XML_Char *) {
    Engine *e = self(XML_GetUserData(parser));
    int status = XML_STATUS_ERROR;
    e->guarded([&] { status = e->externalEntityRef(parser, context, base, systemId); });
    return status;
}

int Engine::externalEntityRef(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                              const XML_Char *systemId) {
    if (!systemId || errNo_ != XML_ERR_OK) return XML_STATUS_OK;
    // A parameter entity's reference has been scanned by now; when the
    // entity cannot be read, the scan goes on without it.
    if (!context) syncNesting();
    struct DropPending {
        PeNesting *nesting;
        ~DropPending() {
            if (nesting) nesting->dropPending();
        }
    } dropPending{!context ? &nesting_ : nullptr};
    PathString path;
    if (const char *why = resolveLocalPath(base, systemId, path)) {
        externalEntityError(systemId, why);
        return XML_STATUS_OK;
    }
    if (frames_.size() >= XML_MAX_ENTITY_DEPTH) {
        fail(XML_ERR_DEPTH_LIMIT, "entities nested deeper than the limit of 40");
        return XML_STATUS_ERROR;
    }
    // Only regular files: a device or a pipe could block or never end.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        externalEntityError(systemId, std::strerror(errno));
        return XML_STATUS_OK;
    }
    if (!S_ISREG(st.st_mode)) {
        externalEntityError(systemId, "not a regular file");
        return XML_STATUS_OK;
    }
    // The file, the child parser and the frame are given back however this
    // ends, a failure thrown in the middle included.
    struct Reading {
        Engine *engine;
        std::FILE *file = nullptr;
        XML_Parser child = nullptr;
        PeSource *source = nullptr;
        bool framed = false;
        ~Reading() {
            if (source) engine->nesting_.close(source);
            if (framed) {
                --engine->externalDepth_;
                engine->frames_.pop_back();
            }
            if (child) XML_ParserFree(child);
            if (file) std::fclose(file);
        }
    } reading{this};
    reading.file = std::fopen(path.c_str(), "rb");
    if (!reading.file) {
        externalEntityError(systemId, std::strerror(errno));
        return XML_STATUS_OK;
    }
    reading.child = XML_ExternalEntityParserCreate(parser, context, nullptr);
    if (!reading.child || XML_SetBase(reading.child, path.c_str()) != XML_STATUS_OK) {
        fail(XML_ERR_NO_MEMORY, "out of memory");
        return XML_STATUS_ERROR;
    }
    XML_Parser child = reading.child;
    XML_SetUserData(child, this);
    XML_SetUnknownEncodingHandler(child, onUnknownEncoding, this);
    {
        // Where the reference is: the innermost document or entity. The
        // chain reads outward: this reference, then the enclosing ones.
        const Where at = where();
        static const char kOpening[] = " (entity referenced at ";
        char from[1024];
        std::snprintf(from, sizeof from, "%s%.400s:%lu:%lu", kOpening,
                      at.file ? at.file : (name_.empty() ? "(document)" : name_.c_str()), at.line, at.column);
        Frame frame(child, true);
        frame.name = systemId;
        frame.referencedFrom = from;
        std::string_view outer(at.referencedFrom);
        if (outer.size() > sizeof kOpening - 1) {
            frame.referencedFrom += ", referenced at ";
            frame.referencedFrom.append(outer.substr(sizeof kOpening - 1));
        } else {
            frame.referencedFrom += ")";
        }
        if (scanning_ && !context) {
            // The external subset, or the parameter entity whose reference
            // the scan has just met.
            if (!nesting_.externalPending()) finishDocumentSource();
            frame.source = reading.source = nesting_.openExternal();
            dropPending.nesting = nullptr;  // taken by the source just opened
        }
        // The boundaries of an entity reference end a run of text.
        flushText();
        frames_.push_back(std::move(frame));
        ++externalDepth_;
        reading.framed = true;
    }
    for (;;) {
        void *buffer = XML_GetBuffer(child, static_cast<int>(kReadBlock));
        if (!buffer) {
            fail(XML_ERR_NO_MEMORY, "out of memory");
            break;
        }
        std::size_t n = std::fread(buffer, 1, kReadBlock, reading.file);
        if (n < kReadBlock && std::ferror(reading.file)) {
            fail(XML_ERR_IO_READ, "read error in an external entity");
            break;
        }
        const bool last = n < kReadBlock;
        fed_ += n;
        if (PeSource *s = frames_.back().source) nesting_.input(s, static_cast<const char *>(buffer), n);
        enum XML_Status status = XML_ParseBuffer(child, static_cast<int>(n), last);
        if (status == XML_STATUS_ERROR) {
            failFromExpat(child);
            break;
        }
        if (errNo_ != XML_ERR_OK || last) break;
    }
    if (PeSource *s = frames_.back().source; s && errNo_ == XML_ERR_OK) nesting_.finish(s);
    if (errNo_ == XML_ERR_OK) flushText();
    return errNo_ == XML_ERR_OK ? XML_STATUS_OK : XML_STATUS_ERROR;
}

bool inExternalEntity() { return runningEngine && runningEngine->inExternal(); }

std::string_view currentMarkup() { return runningEngine ? runningEngine->markup() : std::string_view(); }

bool textFromCharacterReference() { return runningEngine && runningEngine->textHasCharRef(); }

int specifiedAttributeEntries() { return runningEngine ? runningEngine->specifiedEntries() : 0; }

EngineLocation currentLocation() { return runningEngine ? runningEngine->location() : EngineLocation(); }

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
        if (isXmlWhitespace(c) || c == '>') {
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

// Bytes about to be parsed by the document's parser: counted, and kept
// for the parameter-entity scan until the internal subset has been read.
// A prolog longer than kPrologKept is not kept (memory stays bounded): the
// scan of the document is given up, references in its internal subset are
// then asked about only as the tokenizer reports them (those it does not
// expand), and their nesting goes unchecked.
void Engine::noteInput(const char *bytes, std::size_t size) {
    fed_ += size;
    if (!documentSource_) return;
    if (fed_ > kPrologKept) {
        nesting_.close(documentSource_);
        documentSource_ = nullptr;
        return;
    }
    nesting_.input(documentSource_, bytes, size);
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
        noteInput(input.data(), input.size());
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
        noteInput(bytes + off, n);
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
        noteInput(buffer, len);
        enum XML_Status status = XML_ParseBuffer(root_, static_cast<int>(len), last);
        if (!afterParse(root_, status, last)) return errNo_;
        if (last) return errNo_;
    }
}

// ---------------------------------------------------------------------------
// The parameter-entity scan's calls back into the engine

static void peReference(void *engine, const char *name) {
    static_cast<Engine *>(engine)->parameterEntityReference(name);
}
static void peViolation(void *engine, const char *message) {
    static_cast<Engine *>(engine)->nestingViolation(message);
}

// ---------------------------------------------------------------------------
// The interface

Engine *engineCreate(const xmlSAXHandler *sax, void *ctx, const char *documentName,
                     const EngineOptions &options) noexcept {
    void *place = mem::allocate(sizeof(Engine), mem::Kind::Parser);
    if (!place) return nullptr;
    Engine *engine = core::boundary<Engine *>(nullptr, [&] { return new (place) Engine(sax, ctx, documentName, options); });
    if (!engine) {
        mem::release(place);
        return nullptr;
    }
    if (!core::boundary(false, [&] { return engine->init(); })) {
        engineFree(engine);
        return nullptr;
    }
    return engine;
}

int engineFeed(Engine *engine, const char *bytes, std::size_t size, bool terminate) noexcept {
    if (!engine) return XML_ERR_NULL_ARGUMENT;
    return engine->feedGuarded(bytes, size, terminate);
}

int engineParseFile(Engine *engine, std::FILE *f) noexcept {
    if (!engine || !f) return XML_ERR_NULL_ARGUMENT;
    return engine->parseFileGuarded(f);
}

void engineFree(Engine *engine) noexcept {
    if (!engine) return;
    engine->~Engine();
    mem::release(engine);
}

// The file's failure is told to the table's fatalError slot, the only
// call of such a parse.
static int unreadable(const xmlSAXHandler *sax, void *ctx, const char *verb, const char *filename, int error,
                      int code) {
    if (sax && sax->fatalError) sax->fatalError(ctx, "cannot %s %s: %s\n", verb, filename, std::strerror(error));
    return code;
}

int parseFile(const xmlSAXHandler *sax, void *ctx, const char *filename, const EngineOptions &options) noexcept {
    if (!filename) return XML_ERR_NULL_ARGUMENT;
    std::FILE *f = std::fopen(filename, "rb");
    if (!f) return unreadable(sax, ctx, "open", filename, errno, XML_ERR_IO_OPEN);
    // A file that opens but cannot be read (a directory) fails before any
    // event, like one that cannot be opened.
    errno = 0;
    int c = std::fgetc(f);
    if (c == EOF && std::ferror(f)) {
        const int error = errno ? errno : EIO;
        std::fclose(f);
        return unreadable(sax, ctx, "read", filename, error, XML_ERR_IO_READ);
    }
    if (c != EOF) std::ungetc(c, f);
    Engine *engine = engineCreate(sax, ctx, filename, options);
    if (!engine) {
        std::fclose(f);
        if (sax && sax->fatalError) sax->fatalError(ctx, "%s: out of memory\n", filename);
        return XML_ERR_NO_MEMORY;
    }
    int ret = engineParseFile(engine, f);
    engineFree(engine);
    std::fclose(f);
    return ret;
}

int parseMemory(const xmlSAXHandler *sax, void *ctx, const char *bytes, std::size_t size,
                const char *documentName, const EngineOptions &options) noexcept {
    Engine *engine = engineCreate(sax, ctx, documentName, options);
    if (!engine) {
        if (sax && sax->fatalError) sax->fatalError(ctx, "%s: out of memory\n", documentName ? documentName : "(document)");
        return XML_ERR_NO_MEMORY;
    }
    int ret = engineFeed(engine, bytes, size, true);
    engineFree(engine);
    return ret;
}

}  // namespace xmllib::xml
