/*
 * Turns the engine's SAX events into a document tree and, when asked, passes the same events to a
 * validator. The build functions create a builder, run the parse with its handler table and hooks,
 * call finish() for the result and free the builder. During the parse the callbacks append nodes
 * under a current node, which moves down at a start tag and up at an end tag, while a stack of
 * namespace bindings follows the same nesting. Running out of memory sets a lasting flag: the
 * content callbacks then do nothing, and finish() gives no document. The tree belongs to the
 * builder until finish() hands it over.
 */
#include "xml/tree_builder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/boundary.h"
#include "core/error.h"
#include "core/memory.h"
#include "tree/document.h"
#include "xml/valid.h"

extern "C" {
// Read at each call of xmlParseFile() and xmlParseDoc(). Nonzero asks for validation, which also
// makes the engine load external entities (see treeBuilderOptions()).
int xmlDoValidityCheckingDefaultValue = 0;
}

namespace xmllib::xml {

namespace {
// Both names are compared byte for byte in bindNamespaces(), with no normalisation of the URI.
constexpr const char *kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr const char *kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
}  // namespace

// Holds the state of one parse. startDocument() acts only while there is no document, and finish()
// gives the document away, so a builder serves a single document.
class TreeBuilder {
public:
    TreeBuilder(const char *name, bool validate);
    ~TreeBuilder();
    TreeBuilder(const TreeBuilder &) = delete;
    TreeBuilder &operator=(const TreeBuilder &) = delete;

    static const xmlSAXHandler kTable;
    // The engine gets a pointer to this member, so the builder must stay alive and in place until
    // the parse has returned.
    EngineHooks hooks;

    bool validating() const { return validator_.has_value(); }
    xmlDocPtr finish(int result);
    // Says once, on the generic error channel, that memory ran out.
    void reportOutOfMemory() noexcept;

private:
    // `ctx` must be the TreeBuilder pointer itself, as treeBuilderContext() returns it; a pointer
    // to anything else would be cast without a check.
    static TreeBuilder *self(void *ctx) { return static_cast<TreeBuilder *>(ctx); }

    // The SAX slots.
    static void setDocumentLocator(void *ctx, xmlSAXLocatorPtr loc);
    static void startDocument(void *ctx);
    static void endDocument(void *ctx);
    static void internalSubset(void *ctx, const xmlChar *name, const xmlChar *externalId, const xmlChar *systemId);
    static void entityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                           const xmlChar *systemId, xmlChar *content);
    static void notationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId, const xmlChar *systemId);
    static void attributeDecl(void *ctx, const xmlChar *elem, const xmlChar *name, int type, int def,
                              const xmlChar *defaultValue, xmlEnumerationPtr tree);
    static void elementDecl(void *ctx, const xmlChar *name, int type, xmlElementContentPtr content);
    static void unparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                   const xmlChar *systemId, const xmlChar *notationName);
    static void startElement(void *ctx, const xmlChar *name, const xmlChar **atts);
    static void endElement(void *ctx, const xmlChar *name);
    static void reference(void *ctx, const xmlChar *name);
    static xmlEntityPtr getEntity(void *ctx, const xmlChar *name);
    static void characters(void *ctx, const xmlChar *ch, int len);
    static void ignorableWhitespace(void *ctx, const xmlChar *ch, int len);
    static void processingInstruction(void *ctx, const xmlChar *target, const xmlChar *data);
    static void comment(void *ctx, const xmlChar *value);
    static void cdataBlock(void *ctx, const xmlChar *value, int len);
    static void warning(void *ctx, const char *msg, ...);
    static void error(void *ctx, const char *msg, ...);
    static void fatalError(void *ctx, const char *msg, ...);
    // Engine hooks.
    static void xmlDeclaration(void *ctx, const char *version, const char *encoding, int standalone);
    static void endDoctype(void *ctx);
    static void validityError(void *ctx, const char *message);
    static void nestingViolation(void *ctx, const char *message);

    // Diagnostics with the current location.
    void diagnostic(const char *kind, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void forward(const char *msg, va_list args);
    // Gives 0 until the engine has set a locator.
    int line() const { return locator_ ? locator_->getLineNumber(ctx()) : 0; }
    void *ctx() const { return const_cast<TreeBuilder *>(this); }

    void text(const char *ch, int len);
    void flushText();
    // May return null, when there is no document or no DTD to add to; the declaration callbacks
    // then skip the tree but still tell the validator.
    xmlDtdPtr declarationTarget();
    void appendMarkup(xmlNodePtr node);
    // Returns false in every case; what matters is the flag it sets.
    bool outOfMemory();

    // Namespaces.
    xmlNsPtr lookup(std::string_view prefix) const;
    // Must run before resolveElement() and addAttributes(), which look up the prefixes it binds.
    void bindNamespaces(xmlNodePtr element, const char **atts);
    void bind(const char *prefix, xmlNsPtr ns);
    void unbindTo(std::size_t mark);
    void resolveElement(xmlNodePtr element, std::string_view qname);
    // `specifiedEntries` counts slots of `atts`, two for each attribute, not attributes.
    void addAttributes(xmlNodePtr element, const char *elementName, const char **atts, int specifiedEntries);

    // Used in messages, so it is filled even for a document without a name; `hasName_` tells
    // whether it is a real name that may become the document's URL.
    mem::String<mem::Kind::Parser> name_;
    bool hasName_ = false;
    xmlSAXLocatorPtr locator_ = nullptr;
    xmlDocPtr doc_ = nullptr;
    // The node that receives new children: the document itself at first, then the innermost open
    // element.
    xmlNodePtr current_ = nullptr;
    // True from the document type declaration to its end, so that comments and processing
    // instructions go into the DTD.
    bool inDtd_ = false;
    // Never cleared once set. It stops the content callbacks and makes finish() fail even when the
    // engine reports success.
    bool failedMemory_ = false;
    bool reported_ = false;  // a fatal error went out already
    // Counts errors that did not stop the parse; a single one keeps the document from being marked
    // valid.
    int otherErrors_ = 0;

    // The text node that later text extends until the next markup: the
    // engine delivers whole runs, except around an expanded entity
    // reference, where the pieces are joined here.
    xmlNodePtr lastText_ = nullptr;
    // Length of the text in `lastText_`, kept so that appending needs no new measurement. It means
    // nothing while `lastText_` is null.
    std::size_t lastTextLength_ = 0;

    // The namespace declarations in scope, innermost last; each names the
    // declaration of its prefix that it hides, and `latest_` finds a
    // prefix's binding at once (so many declarations on one element cost
    // no more each than a few).
    struct Binding {
        std::string_view prefix;  // empty: the default namespace
        xmlNsPtr ns;
        std::ptrdiff_t hidden;    // index of the binding it hides, -1 none
    };
    // A stack: an element's bindings lie above those of its ancestors and are removed from the
    // top.
    mem::Vector<Binding, mem::Kind::Parser> scope_;
    // For each open element, the size of `scope_` before its own declarations; endElement() cuts
    // the stack back to it.
    mem::Vector<std::size_t, mem::Kind::Parser> marks_;
    struct ViewHash {
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // The keys are views of prefixes held by the namespace nodes, not copies, so those nodes must
    // outlive their entries here.
    std::unordered_map<std::string_view, std::size_t, ViewHash, std::equal_to<std::string_view>,
                       mem::Allocator<std::pair<const std::string_view, std::size_t>, mem::Kind::Parser>>
        latest_;
    // The expanded names of one element's prefixed attributes, for the
    // check that none repeats.
    using NameString = mem::String<mem::Kind::Parser>;
    struct NameHash {
        std::size_t operator()(const NameString &s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<NameString, NameHash, std::equal_to<NameString>, mem::Allocator<NameString, mem::Kind::Parser>>
        expandedNames_;
    // A buffer kept between attributes so that its storage can be used again.
    NameString expandedName_;
    // A null-terminated list of the written attributes alone, built only when defaults follow them
    // in the engine's array. It copies the pointers, not the strings.
    mem::Vector<const char *, mem::Kind::Parser> specified_;

    // Present only when validation was asked for; its absence is what turns off every validity
    // step in the callbacks.
    std::optional<Validator> validator_;
    // Filled and cleared around each call of the validator's startElement(). The tree does not
    // read it: its default attributes come from the engine's array.
    ValidVector<Validator::Default> defaults_;
};

// The entries are positional and must keep the field order of xmlSAXHandler. Moving or dropping
// one, even a null, would attach the later callbacks to the wrong events.
const xmlSAXHandler TreeBuilder::kTable = {
    TreeBuilder::internalSubset,
    nullptr,  // isStandalone
    nullptr,  // hasInternalSubset
    nullptr,  // hasExternalSubset
    nullptr,  // resolveEntity
    TreeBuilder::getEntity,
    TreeBuilder::entityDecl,
    TreeBuilder::notationDecl,
    TreeBuilder::attributeDecl,
    TreeBuilder::elementDecl,
    TreeBuilder::unparsedEntityDecl,
    TreeBuilder::setDocumentLocator,
    TreeBuilder::startDocument,
    TreeBuilder::endDocument,
    TreeBuilder::startElement,
    TreeBuilder::endElement,
    TreeBuilder::reference,
    TreeBuilder::characters,
    TreeBuilder::ignorableWhitespace,
    TreeBuilder::processingInstruction,
    TreeBuilder::comment,
    TreeBuilder::warning,
    TreeBuilder::error,
    TreeBuilder::fatalError,
    nullptr,  // getParameterEntity
    TreeBuilder::cdataBlock,
    nullptr,  // externalSubset
};

// A null name is allowed and leaves the document without a URL. The hook for nesting violations is
// set only with a validator, since nothing else would use it.
TreeBuilder::TreeBuilder(const char *name, bool validate) {
    if (name) {
        name_ = name;
        hasName_ = true;
    } else {
        name_ = "(document)";
    }
    hooks.ctx = this;
    hooks.xmlDeclaration = xmlDeclaration;
    hooks.endDoctype = endDoctype;
    if (validate) {
        validator_.emplace(validityError, this);
        hooks.nestingViolation = nestingViolation;
    }
}

// finish() sets `doc_` to null once it has handed over or freed the tree, so this frees only a
// tree that was never finished.
TreeBuilder::~TreeBuilder() { xmlFreeDoc(doc_); }

// ---------------------------------------------------------------------------
// Diagnostics

// Where the engine is: in the document, or in the external entity being
// read, followed by where that was referenced.
void TreeBuilder::diagnostic(const char *kind, const char *format, ...) {
    // vsnprintf() cuts a longer message to 2047 characters and a terminating zero.
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const EngineLocation at = currentLocation();
    // The engine's "(document)" says no more than a missing name would, so `name_` replaces it;
    // the name of an external entity's file is kept.
    const char *file = at.file && std::strcmp(at.file, "(document)") != 0 ? at.file : name_.c_str();
    genericError("%s:%lu:%lu: %s: %s%s\n", file, at.line, at.column, kind, message, at.referencedFrom);
}

// The engine's messages come with their location: "name:line:column: what".
void TreeBuilder::forward(const char *msg, va_list args) {
    char message[2048];
    std::vsnprintf(message, sizeof message, msg, args);
    // The finished text goes through "%s", so a percent sign from the document is not read as a
    // format.
    genericError("%s", message);
}

void TreeBuilder::warning(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    self(ctx)->forward(msg, args);
    va_end(args);
}

// Errors of the parse that are not fatal: external markup that could not
// be read for validation. The document cannot then be shown valid.
void TreeBuilder::error(void *ctx, const char *msg, ...) {
    TreeBuilder *b = self(ctx);
    // finish() reads this count when it decides on `valid`; a warning does not add to it.
    ++b->otherErrors_;
    va_list args;
    va_start(args, msg);
    b->forward(msg, args);
    va_end(args);
}

void TreeBuilder::fatalError(void *ctx, const char *msg, ...) {
    TreeBuilder *b = self(ctx);
    // Keeps finish() from adding a second, general message for the same failure.
    b->reported_ = true;
    va_list args;
    va_start(args, msg);
    b->forward(msg, args);
    va_end(args);
}

// Called by the validator for each error it finds. Only the location is added here; the count that
// finish() reads is the validator's own.
void TreeBuilder::validityError(void *ctx, const char *message) {
    self(ctx)->diagnostic("validity error", "%s", message);
}

// A parameter entity's text that breaks its nesting with the markup
// around it counts against validity like any other constraint.
void TreeBuilder::nestingViolation(void *ctx, const char *message) {
    TreeBuilder *b = self(ctx);
    if (b->validator_) b->validator_->nestingViolation(message);
}

bool TreeBuilder::outOfMemory() {
    // Only the first failure is printed, as later ones would follow from it.
    if (!failedMemory_) diagnostic("error", "out of memory while building the tree");
    failedMemory_ = true;
    return false;
}

// The last resort when an exception has ended finish(). It stays silent if a fatal error or a
// memory failure was already reported, and prints without working out a location.
void TreeBuilder::reportOutOfMemory() noexcept {
    if (reported_ || failedMemory_) return;
    reported_ = true;
    genericError("%s: error: out of memory\n", name_.c_str());
}

// ---------------------------------------------------------------------------
// Document and DTD

void TreeBuilder::setDocumentLocator(void *ctx, xmlSAXLocatorPtr loc) { self(ctx)->locator_ = loc; }

void TreeBuilder::startDocument(void *ctx) {
    TreeBuilder *b = self(ctx);
    // A second start event must not replace the tree, which would leak the first one.
    if (b->doc_) return;
    b->doc_ = tree::newDocument(XML_DOCUMENT_NODE);
    if (!b->doc_) {
        b->outOfMemory();
        return;
    }
    if (b->hasName_ && !tree::setProperty(b->doc_, b->doc_->URL, b->name_.c_str())) b->outOfMemory();
    // A document begins with the same fields as a node, so it can act as the parent of top-level
    // nodes.
    b->current_ = reinterpret_cast<xmlNodePtr>(b->doc_);
}

void TreeBuilder::endDocument(void *ctx) {
    TreeBuilder *b = self(ctx);
    // Ends the last text run, so that no later text can extend it.
    b->flushText();
    if (b->validator_) b->validator_->endDocument();
}

void TreeBuilder::xmlDeclaration(void *ctx, const char *version, const char *encoding, int standalone) {
    TreeBuilder *b = self(ctx);
    if (!b->doc_) return;
    if (!tree::setProperty(b->doc_, b->doc_->version, version) ||
        !tree::setProperty(b->doc_, b->doc_->encoding, encoding))
        b->outOfMemory();
    // Kept in the tree and given to the validator as well, because some validity rules depend on
    // it.
    b->doc_->standalone = standalone;
    if (b->validator_) b->validator_->setStandalone(standalone);
}

void TreeBuilder::internalSubset(void *ctx, const xmlChar *name, const xmlChar *externalId,
                                 const xmlChar *systemId) {
    TreeBuilder *b = self(ctx);
    // Only the first document type declaration counts; without a document there is nothing to
    // attach it to.
    if (!b->doc_ || b->doc_->intSubset) return;
    b->flushText();
    xmlDtdPtr dtd = tree::newDtd(b->doc_, false, name, externalId, systemId);
    if (!dtd) {
        b->outOfMemory();
        return;
    }
    dtd->line = static_cast<unsigned>(b->line());
    // Set only after the DTD exists, so while it is true appendMarkup() has an internal subset to
    // fall back on.
    b->inDtd_ = true;
    if (b->validator_) b->validator_->doctype(name, systemId != nullptr);
}

void TreeBuilder::endDoctype(void *ctx) {
    // From here comments and processing instructions go to the current node again, and the
    // validator learns that the declarations are complete.
    TreeBuilder *b = self(ctx);
    b->inDtd_ = false;
    if (b->validator_) b->validator_->endDtd();
}

// Declarations read from external markup go to the external subset, the
// others to the internal one.
xmlDtdPtr TreeBuilder::declarationTarget() {
    if (!doc_) return nullptr;
    // Null when the document has no DTD, and callers must allow for that.
    if (!inExternalEntity()) return doc_->intSubset;
    if (!doc_->extSubset) {
        const xmlDtd *in = doc_->intSubset;
        // The external subset is made on the first declaration that needs it, with the name and
        // identifiers of the internal one. newDtd() attaches it to the document, which is why the
        // result is read from there; after a failure that is null.
        if (!tree::newDtd(doc_, true, in ? in->name : nullptr, in ? in->ExternalID : nullptr,
                          in ? in->SystemID : nullptr))
            outOfMemory();
    }
    return doc_->extSubset;
}

void TreeBuilder::entityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                             const xmlChar *systemId, xmlChar *content) {
    TreeBuilder *b = self(ctx);
    if (xmlDtdPtr dtd = b->declarationTarget())
        if (!tree::addEntityDecl(dtd, name, type, publicId, systemId, content, nullptr)) b->outOfMemory();
    // Told whether or not the tree took the declaration, and whether it came from external markup.
    // The other declaration callbacks follow the same pattern.
    if (b->validator_) b->validator_->entityDecl(name, type, inExternalEntity());
}

void TreeBuilder::unparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                     const xmlChar *systemId, const xmlChar *notationName) {
    TreeBuilder *b = self(ctx);
    // An unparsed entity has no replacement text, so the content is null and the notation name is
    // passed in its place.
    if (xmlDtdPtr dtd = b->declarationTarget())
        if (!tree::addEntityDecl(dtd, name, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, publicId, systemId, nullptr,
                                 notationName))
            b->outOfMemory();
    if (b->validator_) b->validator_->unparsedEntityDecl(name, notationName, inExternalEntity());
}

void TreeBuilder::notationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId, const xmlChar *systemId) {
    TreeBuilder *b = self(ctx);
    if (xmlDtdPtr dtd = b->declarationTarget())
        if (!tree::addNotationDecl(dtd, name, publicId, systemId)) b->outOfMemory();
    if (b->validator_) b->validator_->notationDecl(name);
}

void TreeBuilder::attributeDecl(void *ctx, const xmlChar *elem, const xmlChar *name, int type, int def,
                                const xmlChar *defaultValue, xmlEnumerationPtr tree) {
    TreeBuilder *b = self(ctx);
    if (xmlDtdPtr dtd = b->declarationTarget())
        if (!tree::addAttributeDecl(dtd, elem, name, type, def, defaultValue, tree)) b->outOfMemory();
    // The place of the declaration matters here because a standalone document may not depend on
    // defaults declared in external markup.
    if (b->validator_) b->validator_->attributeDecl(elem, name, type, def, defaultValue, tree, inExternalEntity());
}

void TreeBuilder::elementDecl(void *ctx, const xmlChar *name, int type, xmlElementContentPtr content) {
    TreeBuilder *b = self(ctx);
    if (xmlDtdPtr dtd = b->declarationTarget())
        if (!tree::addElementDecl(dtd, name, type, content)) b->outOfMemory();
    if (b->validator_) b->validator_->elementDecl(name, type, content, inExternalEntity());
}

// ---------------------------------------------------------------------------
// Namespaces (Namespaces in XML 1.0)

xmlNsPtr TreeBuilder::lookup(std::string_view prefix) const {
    // An empty prefix asks for the default namespace. The prefix "xml" works without a
    // declaration, but a declared one is found first; any other unknown prefix gives null.
    auto it = latest_.find(prefix);
    if (it != latest_.end()) return scope_[it->second].ns;
    if (prefix == "xml") return tree::xmlNamespace(doc_);
    return nullptr;
}

// Say "p" is bound at index 0 and `scope_` holds three bindings. Binding "p" again stores hidden =
// 0, points `latest_` at 3 and pushes the new entry there. unbindTo(3) pops it and points "p" back
// at 0.
void TreeBuilder::bind(const char *prefix, xmlNsPtr ns) {
    const std::string_view p = prefix ? std::string_view(prefix) : std::string_view();
    // Taken before push_back(), so scope_.size() is the index that the new binding is about to
    // get.
    auto [it, inserted] = latest_.try_emplace(p, scope_.size());
    const std::ptrdiff_t hidden = inserted ? -1 : static_cast<std::ptrdiff_t>(it->second);
    it->second = scope_.size();
    scope_.push_back({p, ns, hidden});
}

// Ends the scope of the bindings from `mark` on, uncovering what they hid.
void TreeBuilder::unbindTo(std::size_t mark) {
    // Goes from the innermost binding outwards, so a prefix bound twice above the mark is
    // uncovered step by step down to the binding below it.
    while (scope_.size() > mark) {
        const Binding &b = scope_.back();
        if (b.hidden < 0)
            latest_.erase(b.prefix);
        else
            latest_[b.prefix] = static_cast<std::size_t>(b.hidden);
        // Must come last, since `b` refers to the entry that this removes.
        scope_.pop_back();
    }
}

// The xmlns and xmlns:p attributes of a start tag become the element's
// namespace declarations, in scope until its end tag.
void TreeBuilder::bindNamespaces(xmlNodePtr element, const char **atts) {
    xmlNsPtr last = element->nsDef;
    while (last && last->next) last = last->next;
    for (const char **a = atts; a && a[0]; a += 2) {
        const char *attr = a[0];
        // Both forms begin with x, so nearly all other attributes are dismissed on one character.
        if (attr[0] != 'x') continue;  // the common case, cheaply
        const char *value = a[1] ? a[1] : "";
        const char *prefix;
        if (std::strcmp(attr, "xmlns") == 0) {
            prefix = nullptr;
            if (std::strcmp(value, kXmlNamespace) == 0 || std::strcmp(value, kXmlnsNamespace) == 0)
                diagnostic("namespace error", "the namespace name \"%s\" cannot be the default namespace", value);
        } else if (std::strncmp(attr, "xmlns:", 6) == 0) {
            prefix = attr + 6;
            // Refuses "xmlns:" with nothing after it and names with a second colon, such as
            // "xmlns:a:b". The attribute then declares nothing.
            if (!*prefix || std::strchr(prefix, ':')) {
                diagnostic("namespace error", "\"%s\" does not declare a valid prefix", attr);
                continue;
            }
            if (std::strcmp(prefix, "xmlns") == 0) {
                diagnostic("namespace error", "the prefix \"xmlns\" cannot be declared");
                continue;
            }
            const bool isXml = std::strcmp(prefix, "xml") == 0;
            // Refuses both mismatches: "xml" with another name, and another prefix with the name
            // of "xml". Declaring "xml" with its proper name passes and is bound like any prefix.
            if (isXml != (std::strcmp(value, kXmlNamespace) == 0)) {
                diagnostic("namespace error", "the prefix \"xml\" is bound only to \"%s\" (found \"%s\" for \"%s\")",
                           kXmlNamespace, value, prefix);
                continue;
            }
            if (std::strcmp(value, kXmlnsNamespace) == 0) {
                diagnostic("namespace error", "the namespace name \"%s\" cannot be bound to \"%s\"", value, prefix);
                continue;
            }
            // Only the default namespace may be undeclared with an empty value, and that case
            // takes the branch above; resolveElement() then treats the empty name as no namespace.
            if (!*value) {
                diagnostic("namespace error", "the prefix \"%s\" is declared with an empty namespace name", prefix);
                continue;
            }
        } else {
            continue;
        }
        // Linked here after the last one, rather than by a walk of the list.
        xmlNsPtr ns = tree::newNamespace(doc_, prefix, value);
        if (!ns) {
            outOfMemory();
            return;
        }
        if (last)
            last->next = ns;
        else
            element->nsDef = ns;
        last = ns;
        // Passes the prefix held by the new node, not `prefix`, which points into the engine's
        // attribute strings: `scope_` and `latest_` keep a view of it after this call.
        bind(ns->prefix, ns);
    }
}

void TreeBuilder::resolveElement(xmlNodePtr element, std::string_view qname) {
    std::size_t colon = qname.find(':');
    if (colon == std::string_view::npos) {
        xmlNsPtr ns = lookup({});
        // A declaration xmlns="" is found like any other but has an empty name, so it hides an
        // outer default and leaves the element in no namespace.
        element->ns = ns && ns->href && *ns->href ? ns : nullptr;
        return;
    }
    std::string_view prefix = qname.substr(0, colon), local = qname.substr(colon + 1);
    // Refuses ":a", "a:" and "a:b:c". As with an undeclared prefix, the element then keeps its
    // whole name and gets no namespace here.
    if (prefix.empty() || local.empty() || local.find(':') != std::string_view::npos) {
        diagnostic("namespace error", "element name \"%.*s\" is not a qualified name", static_cast<int>(qname.size()),
                   qname.data());
        return;
    }
    xmlNsPtr ns = lookup(prefix);
    if (!ns) {
        diagnostic("namespace error", "namespace prefix \"%.*s\" of element \"%.*s\" is not declared",
                   static_cast<int>(prefix.size()), prefix.data(), static_cast<int>(qname.size()), qname.data());
        return;
    }
    // The element was created under its full name. Now that the prefix is resolved, "p:item"
    // becomes "item" with the namespace of "p".
    const xmlChar *n = tree::intern(doc_, local);
    if (!n) {
        outOfMemory();
        return;
    }
    element->name = n;
    element->ns = ns;
}

// The attributes of a start tag, the specified ones first and then the
// defaults of the DTD (marked `specified = 0`); xmlns attributes were made
// namespace declarations. Two prefixed attributes with one expanded name
// are found through a set of the names seen, not by a walk of the others.
void TreeBuilder::addAttributes(xmlNodePtr element, const char *elementName, const char **atts,
                                int specifiedEntries) {
    // Finds the end of the list once; each new attribute is then added after `last`, so order is
    // kept without walking the list again.
    xmlAttrPtr last = element->properties;
    while (last && last->next) last = last->next;
    expandedNames_.clear();
    int entry = 0;
    // `entry` also advances past the skipped xmlns attributes, so it stays in step with `atts`.
    // With a, xmlns:p and a default b, `specifiedEntries` is 4 and b is entry 4, hence marked as a
    // default.
    for (const char **a = atts; a && a[0]; a += 2, entry += 2) {
        std::string_view qname = a[0];
        if (!qname.empty() && qname[0] == 'x' && (qname == "xmlns" || qname.substr(0, 6) == "xmlns:")) continue;
        std::string_view value = a[1] ? a[1] : "";
        std::string_view local = qname;
        xmlNsPtr ns = nullptr;
        std::size_t colon = qname.find(':');
        // An attribute without a prefix is in no namespace: the default namespace applies to
        // elements only, so no lookup is made.
        if (colon != std::string_view::npos) {
            std::string_view prefix = qname.substr(0, colon);
            std::string_view rest = qname.substr(colon + 1);
            // A bad or undeclared prefix is reported, but the attribute is still added, under its
            // full name and without a namespace.
            if (prefix.empty() || rest.empty() || rest.find(':') != std::string_view::npos) {
                diagnostic("namespace error", "attribute name \"%s\" is not a qualified name", a[0]);
            } else if (!(ns = lookup(prefix))) {
                diagnostic("namespace error", "namespace prefix \"%.*s\" of attribute \"%s\" is not declared",
                           static_cast<int>(prefix.size()), prefix.data(), a[0]);
            } else {
                local = rest;
                // Two attributes with one expanded name.
                expandedName_.assign(ns->href ? ns->href : "");
                // A zero byte cannot occur in XML text, so it separates the two parts without
                // doubt: "ab" with "c" and "a" with "bc" give different keys.
                expandedName_.push_back('\0');
                expandedName_.append(local);
                if (!expandedNames_.insert(expandedName_).second)
                    diagnostic("namespace error", "attribute \"%s\" repeats the expanded name {%s}%.*s", a[0],
                               ns->href, static_cast<int>(local.size()), local.data());
            }
        }
        // `local` is the name after the colon only if the prefix was resolved, otherwise the name
        // as written.
        const xmlChar *interned = tree::intern(doc_, local);
        xmlAttrPtr attr = interned ? tree::addAttributeNamed(element, last, interned, value, ns) : nullptr;
        if (!attr) {
            outOfMemory();
            return;
        }
        last = attr;
        if (entry >= specifiedEntries) attr->specified = 0;
        // Looked up by the names as written, prefix included, because DTD declarations know
        // nothing of namespaces.
        if (validator_) attr->atype = static_cast<xmlAttributeType>(validator_->attributeType(elementName, a[0]));
    }
}

// ---------------------------------------------------------------------------
// Content

void TreeBuilder::startElement(void *ctx, const xmlChar *name, const xmlChar **atts) {
    // The validator sees the tag first, then the element is linked under `current_`, its
    // namespaces are bound, and its name and attributes are resolved. It becomes the current node
    // last of all.
    TreeBuilder *b = self(ctx);
    if (!b->doc_ || b->failedMemory_) return;
    b->flushText();
    // The engine hands the specified attributes first, then the defaults
    // of the declarations it read.
    int specified = 0;
    while (atts && atts[specified]) specified += 2;
    const int total = specified;
    // `total` caps the engine's count, so the code below never reads past the array. With three
    // attributes, one of them a default, `total` is 6 and `specified` is 4.
    specified = std::min(specifiedAttributeEntries(), total);
    if (b->validator_) {
        // Validation judges what the tag specified, and finds the defaults
        // itself (a default taken from external markup matters to a
        // standalone document).
        const char **written = atts;
        if (specified < total) {
            // The engine's array ends only after the defaults, so the written part is copied to
            // get a terminator of its own.
            b->specified_.assign(atts, atts + specified);
            b->specified_.push_back(nullptr);
            written = b->specified_.data();
        }
        // A tag without written attributes is passed as null rather than as an empty list.
        b->validator_->startElement(name, written && written[0] ? written : nullptr, b->defaults_, currentMarkup());
        b->defaults_.clear();
    }
    const std::string_view qname(name);
    xmlNodePtr element = tree::newElement(b->doc_, qname);
    if (!element) {
        b->outOfMemory();
        return;
    }
    element->line = static_cast<unsigned>(b->line());
    tree::appendInOrder(b->current_, element);
    // Must come before bindNamespaces(): the mark has to lie below this element's own
    // declarations, or endElement() would leave them in scope.
    b->marks_.push_back(b->scope_.size());
    // Defaults of the DTD may declare namespaces too.
    b->bindNamespaces(element, atts);
    // Done after the whole list was scanned for declarations, since a tag may use a prefix before
    // it declares it, as in <p:a xmlns:p="u">.
    b->resolveElement(element, qname);
    b->addAttributes(element, name, atts, specified);
    b->current_ = element;
}

void TreeBuilder::endElement(void *ctx, const xmlChar *) {
    TreeBuilder *b = self(ctx);
    if (!b->doc_ || b->failedMemory_) return;
    b->flushText();
    if (b->validator_) b->validator_->endElement();
    if (!b->marks_.empty()) {
        // Restores the bindings that were in force before the start tag, including those that this
        // element hid.
        b->unbindTo(b->marks_.back());
        b->marks_.pop_back();
    }
    // The document has no parent, so the current node never climbs above it. The end of the root
    // element leads back to the document, where trailing comments belong.
    if (b->current_ && b->current_->parent) b->current_ = b->current_->parent;
}

// Text runs become text nodes; runs that only an expanded entity reference
// separated extend one node, in place.
void TreeBuilder::text(const char *ch, int len) {
    // Refuses a negative length before it is cast to an unsigned size, where it would become huge.
    if (!doc_ || failedMemory_ || len < 0) return;
    std::string_view piece(ch, static_cast<std::size_t>(len));
    // Set only while no markup has come since the last run. For "a&e;b" with e expanded to "x",
    // three calls give one node holding "axb".
    if (lastText_) {
        if (!tree::appendText(lastText_, lastTextLength_, piece)) {
            outOfMemory();
            return;
        }
        lastTextLength_ += piece.size();
        return;
    }
    xmlNodePtr node = tree::newCharacterNode(doc_, XML_TEXT_NODE, piece);
    if (!node) {
        outOfMemory();
        return;
    }
    tree::appendInOrder(current_, node);
    lastText_ = node;
    lastTextLength_ = piece.size();
}

// Nothing is buffered, so nothing is written here: forgetting the node is enough to make the next
// text start a new one.
void TreeBuilder::flushText() { lastText_ = nullptr; }

void TreeBuilder::characters(void *ctx, const xmlChar *ch, int len) {
    TreeBuilder *b = self(ctx);
    b->text(ch, len);
    // The validator gets the run even if the tree could not take it; a negative length counts as
    // an empty run.
    if (b->validator_) b->validator_->characters(std::string_view(ch, len > 0 ? static_cast<std::size_t>(len) : 0));
}

// Kept in the tree like any other text; only the validator treats it differently. It is told
// whether a character reference produced the white space, because that is not allowed in element
// content.
void TreeBuilder::ignorableWhitespace(void *ctx, const xmlChar *ch, int len) {
    TreeBuilder *b = self(ctx);
    b->text(ch, len);
    if (b->validator_) b->validator_->ignorableWhitespace(textFromCharacterReference());
}

void TreeBuilder::cdataBlock(void *ctx, const xmlChar *value, int len) {
    TreeBuilder *b = self(ctx);
    if (!b->doc_ || b->failedMemory_) return;
    // A CDATA section is a node of its own, so it neither extends the text before it nor is
    // extended by the text after it.
    b->flushText();
    xmlNodePtr node = tree::newCharacterNode(b->doc_, XML_CDATA_SECTION_NODE,
                                             std::string_view(value, len > 0 ? static_cast<std::size_t>(len) : 0));
    if (!node) {
        b->outOfMemory();
        return;
    }
    tree::appendInOrder(b->current_, node);
    if (b->validator_) b->validator_->cdata();
}

// Comments and processing instructions inside the DTD belong to it.
void TreeBuilder::appendMarkup(xmlNodePtr node) {
    node->line = static_cast<unsigned>(line());
    if (inDtd_) {
        xmlDtdPtr dtd = declarationTarget();
        // The internal subset takes the node if the external one could not be made. A DTD begins
        // with the same fields as a node, which allows the cast.
        tree::appendInOrder(reinterpret_cast<xmlNodePtr>(dtd ? dtd : doc_->intSubset), node);
        return;
    }
    tree::appendInOrder(current_, node);
    // Reached only for markup outside the DTD, where a comment or processing instruction can
    // matter to the content of an element.
    if (validator_) validator_->commentOrPi();
}

void TreeBuilder::comment(void *ctx, const xmlChar *value) {
    TreeBuilder *b = self(ctx);
    if (!b->doc_ || b->failedMemory_) return;
    b->flushText();
    xmlNodePtr node = tree::newCharacterNode(b->doc_, XML_COMMENT_NODE, value ? value : "");
    if (!node) {
        b->outOfMemory();
        return;
    }
    b->appendMarkup(node);
}

void TreeBuilder::processingInstruction(void *ctx, const xmlChar *target, const xmlChar *data) {
    TreeBuilder *b = self(ctx);
    if (!b->doc_ || b->failedMemory_) return;
    b->flushText();
    xmlNodePtr node = tree::newProcessingInstruction(b->doc_, target ? target : "", data ? data : "");
    if (!node) {
        b->outOfMemory();
        return;
    }
    // Appended by the same route as a comment, so the DTD or the current node takes it.
    b->appendMarkup(node);
}

// A reference to an entity that the engine does not expand: kept as an
// entity reference node.
void TreeBuilder::reference(void *ctx, const xmlChar *name) {
    TreeBuilder *b = self(ctx);
    if (!b->doc_ || b->failedMemory_) return;
    // The reference node separates the text on its two sides, which therefore becomes two nodes.
    b->flushText();
    xmlNodePtr node = tree::newEntityReference(b->doc_, name ? name : "");
    if (!node) {
        b->outOfMemory();
        return;
    }
    node->line = static_cast<unsigned>(b->line());
    tree::appendInOrder(b->current_, node);
    if (b->validator_) b->validator_->entityNotExpanded(name);
}

xmlEntityPtr TreeBuilder::getEntity(void *ctx, const xmlChar *name) {
    TreeBuilder *b = self(ctx);
    // The lookup serves only to tell the validator that the entity is used; the answer is null
    // whether or not the entity was declared.
    if (b->validator_) b->validator_->entityUsed(name);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The end

xmlDocPtr TreeBuilder::finish(int result) {
    flushText();
    // The engine knows nothing of failures in the tree, so its success is overruled here: an
    // incomplete tree must not be handed out.
    if (result == XML_ERR_OK && failedMemory_) result = XML_ERR_NO_MEMORY;
    if (result != XML_ERR_OK || !doc_) {
        // Skips the message if a fatal error was already printed, or if memory ran out while
        // building, which outOfMemory() has reported.
        if (!reported_ && !(result == XML_ERR_NO_MEMORY && failedMemory_)) {
            switch (result) {
            case XML_ERR_IO_OPEN: genericError("%s: error: cannot open the file\n", name_.c_str()); break;
            case XML_ERR_IO_READ: genericError("%s: error: cannot read the file\n", name_.c_str()); break;
            case XML_ERR_NO_MEMORY: genericError("%s: error: out of memory\n", name_.c_str()); break;
            // Reached when the engine reports success but no document was ever started.
            case XML_ERR_OK: genericError("%s: error: no document was built\n", name_.c_str()); break;
            default: genericError("%s: error: the document was not parsed (error %d)\n", name_.c_str(), result); break;
            }
        }
        xmlFreeDoc(doc_);
        // Cleared after the tree is freed, or the destructor would free it a second time.
        doc_ = nullptr;
        return nullptr;
    }
    // Valid only with no errors from the validator and none from reading external markup. Without
    // validation the field is left as it was.
    if (validator_) doc_->valid = validator_->errors() == 0 && otherErrors_ == 0;
    xmlDocPtr doc = doc_;
    // Gives up ownership, so that the destructor does not free the tree that the caller now holds.
    doc_ = nullptr;
    return doc;
}

// ---------------------------------------------------------------------------
// The interface

TreeBuilder *treeBuilderCreate(const char *documentName, bool validate) noexcept {
    void *place = mem::allocate(sizeof(TreeBuilder), mem::Kind::Parser);
    if (!place) return nullptr;
    // The constructor allocates and may throw; boundary() turns that into null. C++ has by then
    // destroyed the members already built, so only the raw memory is left to release.
    TreeBuilder *builder =
        core::boundary<TreeBuilder *>(nullptr, [&] { return new (place) TreeBuilder(documentName, validate); });
    if (!builder) mem::release(place);
    return builder;
}

const xmlSAXHandler *treeBuilderTable() noexcept { return &TreeBuilder::kTable; }
void *treeBuilderContext(TreeBuilder *builder) noexcept { return builder; }

EngineOptions treeBuilderOptions(TreeBuilder *builder) noexcept {
    EngineOptions options;
    // External markup is read only for validation; an ordinary parse leaves it alone.
    options.loadExternalEntities = builder->validating();
    options.hooks = &builder->hooks;
    return options;
}

xmlDocPtr treeBuilderFinish(TreeBuilder *builder, int result) noexcept {
    if (!builder) return nullptr;
    // A document that could not be finished stays the builder's, freed with it.
    return core::boundary<xmlDocPtr>(nullptr, [&] { return builder->finish(result); },
                                     [&](core::Failure) noexcept { builder->reportOutOfMemory(); });
}

// Memory came from mem::allocate() and placement new, so the destructor is called by hand and the
// memory goes back through mem::release(), not `delete`.
void treeBuilderFree(TreeBuilder *builder) noexcept {
    if (!builder) return;
    builder->~TreeBuilder();
    mem::release(builder);
}

xmlDocPtr buildFromFile(const char *filename, bool validate) noexcept {
    TreeBuilder *builder = treeBuilderCreate(filename, validate);
    if (!builder) {
        genericError("%s: error: out of memory\n", filename);
        return nullptr;
    }
    // The engine keeps using the builder through `ctx` and the hooks, so the builder is freed only
    // after the parse and treeBuilderFinish().
    int result = parseFile(treeBuilderTable(), builder, filename, treeBuilderOptions(builder));
    xmlDocPtr doc = treeBuilderFinish(builder, result);
    // Safe to do while `doc` is in use, as a finished document no longer belongs to the builder.
    // After a failure this frees whatever is left.
    treeBuilderFree(builder);
    return doc;
}

xmlDocPtr buildFromMemory(const char *bytes, std::size_t size, const char *documentName, bool validate) noexcept {
    TreeBuilder *builder = treeBuilderCreate(documentName, validate);
    if (!builder) {
        // Unlike a file name, `documentName` may be null, so the message needs a substitute.
        genericError("%s: error: out of memory\n", documentName ? documentName : "(document)");
        return nullptr;
    }
    int result = parseMemory(treeBuilderTable(), builder, bytes, size, documentName, treeBuilderOptions(builder));
    xmlDocPtr doc = treeBuilderFinish(builder, result);
    treeBuilderFree(builder);
    return doc;
}

}  // namespace xmllib::xml

using namespace xmllib;

extern "C" {

// The caller owns the returned document and frees it with xmlFreeDoc(). Null means failure.
// boundary() keeps C++ exceptions from crossing the C interface.
xmlDocPtr xmlParseFile(const char *filename) {
    if (!filename) {
        genericError("xmlParseFile: error: no file name (null)\n");
        return nullptr;
    }
    return core::boundary<xmlDocPtr>(
        nullptr, [&] { return xml::buildFromFile(filename, xmlDoValidityCheckingDefaultValue != 0); });
}

xmlDocPtr xmlParseDoc(const xmlChar *cur) {
    if (!cur) {
        genericError("xmlParseDoc: error: no text (null)\n");
        return nullptr;
    }
    return core::boundary<xmlDocPtr>(nullptr, [&] {
        // The text must end in a zero byte, since its size is measured with strlen(). It has no
        // name, so messages say "(document)" and the document gets no URL.
        return xml::buildFromMemory(cur, std::strlen(cur), nullptr, xmlDoValidityCheckingDefaultValue != 0);
    });
}

}  // extern "C"
