// Documents and nodes: creation, linking, document order, xmlFreeDoc.
#include "tree/document.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "core/boundary.h"
#include "core/memory.h"
#include "core/sanitizer.h"
#include "tree/storage.h"

namespace xmllib::tree {

namespace {

constexpr const char *kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The shared layouts that walkers and the linking code below rely on.
#define XMLLIB_SAME_PLACE(A, B, field) static_assert(offsetof(A, field) == offsetof(B, field), #A " and " #B ": " #field)
// Documents, DTDs, attributes and declarations are cast to xmlNodePtr below and then read and
// linked through these fields. A field that moves in just one of the records must stop the build
// here, or those casts would read the wrong memory.
#define XMLLIB_PREFIX(T)                       \
    XMLLIB_SAME_PLACE(xmlNode, T, type);       \
    XMLLIB_SAME_PLACE(xmlNode, T, line);       \
    XMLLIB_SAME_PLACE(xmlNode, T, name);       \
    XMLLIB_SAME_PLACE(xmlNode, T, children);   \
    XMLLIB_SAME_PLACE(xmlNode, T, parent);     \
    XMLLIB_SAME_PLACE(xmlNode, T, next);       \
    XMLLIB_SAME_PLACE(xmlNode, T, prev);       \
    XMLLIB_SAME_PLACE(xmlNode, T, doc)
XMLLIB_PREFIX(xmlAttr);
XMLLIB_PREFIX(xmlDtd);
XMLLIB_PREFIX(xmlDoc);
XMLLIB_PREFIX(xmlElement);
XMLLIB_PREFIX(xmlAttribute);
XMLLIB_PREFIX(xmlEntity);
XMLLIB_PREFIX(xmlNotation);
XMLLIB_SAME_PLACE(xmlNode, xmlAttr, content);
XMLLIB_SAME_PLACE(xmlNode, xmlAttr, ns);
// The linking code writes parent->last through an xmlNodePtr even when the parent is really a
// document or a DTD, so last must sit at the same offset in both.
XMLLIB_SAME_PLACE(xmlNode, xmlDoc, last);
XMLLIB_SAME_PLACE(xmlNode, xmlDtd, last);
#undef XMLLIB_PREFIX
#undef XMLLIB_SAME_PLACE

// Text, CDATA sections, comments, processing instructions and entity
// references are leaves: their records end after content.
constexpr std::size_t kLeafSize = offsetof(xmlNode, ns);
// newLeaf takes the inline text to begin exactly at the end of the record, so the record's size
// must already be a multiple of the arena's alignment.
static_assert(kLeafSize % Arena::kAlign == 0);
// Under AddressSanitizer the fields that a leaf lacks are a poisoned
// guard, so that reading them (ns, last, properties, nsDef of a text
// node) is reported instead of reading what follows.
#if XMLLIB_ASAN
constexpr std::size_t kLeafGuard = sizeof(xmlNode) - kLeafSize;
// Poisons the bytes from ns to the end of a full xmlNode. Inline text starts after this guard, so
// it stays readable.
void guardLeaf(xmlNodePtr node) {
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(node) + kLeafSize, kLeafGuard);
}
#else
// In normal builds a leaf takes only kLeafSize bytes, and its own text or another record may
// follow directly. Check a node's type before touching ns, last, properties or nsDef.
constexpr std::size_t kLeafGuard = 0;
void guardLeaf(xmlNodePtr) {}
#endif
// Content up to this size is stored right behind its leaf record.
constexpr std::size_t kInlineText = 4096;

// Document order. While every node was made in document order (parses,
// copies) the arena's order of making is document order, and nodes need no
// number. After any other change a table numbers the nodes, made on
// demand by one walk; nodes made in order after it come after all of them.
class OrderTable {
public:
    OrderTable() = default;
    OrderTable(const OrderTable &) = delete;
    OrderTable &operator=(const OrderTable &) = delete;
    ~OrderTable() { mem::release(slots_); }

    // Leaves slots_ null, a state in which find reports every node as missing; add must not be
    // called until reset has succeeded.
    void clear() {
        mem::release(slots_);
        slots_ = nullptr;
        mask_ = 0;
    }
    // Room for `count` nodes, emptied. False when out of memory.
    bool reset(std::size_t count) {
        clear();
        // The capacity is a power of two, so that mask_ can replace a modulo, and at least twice
        // the count, so that probing soon meets an empty slot. For 20 nodes it grows 16, 32, 64
        // and the mask is 63.
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        // Zeroed memory matters: a null node is what marks a slot as empty.
        slots_ = static_cast<Slot *>(mem::allocateZeroed(capacity, sizeof(Slot), mem::Kind::Tree));
        if (!slots_) return false;
        mask_ = capacity - 1;
        return true;
    }
    // Linear probing: takes the first empty slot from the hashed one on, wrapping at the end. It
    // neither grows the table nor looks for duplicates, so add each node once and no more nodes
    // than reset was given.
    void add(const void *node, std::uint64_t number) {
        std::size_t i = spread(node) & mask_;
        while (slots_[i].node) i = (i + 1) & mask_;
        slots_[i] = {node, number};
    }
    // The number of `node`, or false when it has none.
    bool find(const void *node, std::uint64_t &number) const {
        if (!slots_) return false;
        // Follows the same probe path as add. The first empty slot proves the node absent, which
        // holds because single entries are not removed.
        for (std::size_t i = spread(node) & mask_; slots_[i].node; i = (i + 1) & mask_) {
            if (slots_[i].node == node) {
                number = slots_[i].number;
                return true;
            }
        }
        return false;
    }

private:
    struct Slot {
        const void *node;
        std::uint64_t number;
    };
    // A multiplicative hash of the address. The lowest three bits are dropped first, as they tell
    // aligned records apart poorly, and the final shift brings better mixed high bits down to
    // where the mask picks them.
    static std::size_t spread(const void *p) {
        auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        return static_cast<std::size_t>((v >> 3) * 0x9E3779B97F4A7C15ull >> 20);
    }
    Slot *slots_ = nullptr;
    std::size_t mask_ = 0;
};

// What doc->internal points at.
struct DocState {
    Arena arena;
    Dictionary names{arena};
    // Every node was made in document order: the arena orders them.
    // Written only while the document is built.
    bool madeInOrder = true;
    // Otherwise: the table, when it is current. Set once by the first query
    // (under numberingLock), read by every query, in any thread.
    std::atomic<bool> tableCurrent{false};
    OrderTable table;
    // The last node or attribute made, to tell whether an attribute added
    // now stays in document order. When it is an attribute, it is the last
    // of its element's list (attributes are only appended), which gives
    // addAttribute the tail of a list being built without a walk.
    const void *lastMade = nullptr;
    // The namespace declaration added last, and its element: the tail of
    // that element's nsDef list while declarations are added in a row.
    xmlNodePtr lastDeclaring = nullptr;
    xmlNsPtr lastDeclared = nullptr;
};

// Does no checking: callers test doc for null first, and newDocument sets internal before it hands
// a document out.
DocState *state(xmlDocPtr doc) { return static_cast<DocState *>(doc->internal); }

// The fields every record begins with, for a record not yet linked.
template <class T>
void initPrefix(T *r, xmlElementType type, const xmlChar *name, xmlDocPtr doc) {
    // Sets only the shared prefix. Arena memory is not taken to be zeroed, so the caller must set
    // every field after it.
    r->type = type;
    r->line = 0;
    r->name = name;
    r->children = nullptr;
    r->parent = nullptr;
    r->next = nullptr;
    r->prev = nullptr;
    r->doc = doc;
}

// A leaf record with `content` (stored behind it when short; null for
// none).
xmlNodePtr newLeaf(xmlDocPtr doc, xmlElementType type, const xmlChar *name, const std::string_view *content) {
    DocState *st = state(doc);
    xmlNodePtr node;
    // Text of up to 4096 bytes shares one allocation with its record; from 4097 on it gets a copy
    // of its own. Empty content still gives a non-null pointer, while a null content leaves the
    // field null, as for entity references.
    if (content && content->size() <= kInlineText) {
        node = static_cast<xmlNodePtr>(st->arena.allocateWithText(kLeafSize + kLeafGuard, *content));
        if (!node) return nullptr;
        node->content = reinterpret_cast<xmlChar *>(node) + kLeafSize + kLeafGuard;
    } else {
        xmlChar *text = content ? st->arena.copy(*content) : nullptr;
        if (content && !text) return nullptr;
        node = static_cast<xmlNodePtr>(st->arena.allocate(kLeafSize + kLeafGuard));
        if (!node) return nullptr;
        node->content = text;
    }
    guardLeaf(node);
    initPrefix(node, type, name, doc);
    // Attributes added later compare against this: a leaf made between an element and its next
    // attribute means that the arena's order no longer matches document order.
    st->lastMade = node;
    return node;
}

// Leaves lastMade alone. Namespaces and declarations made here have no place in document order, so
// they may come between an element and its attributes without making the order stale. A record
// that does have a place, such as a DTD, must set lastMade itself.
template <class T>
T *makeZeroed(xmlDocPtr doc) {
    void *p = state(doc)->arena.allocate(sizeof(T));
    if (!p) return nullptr;
    std::memset(p, 0, sizeof(T));
    return static_cast<T *>(p);
}

// Copies `s` (null stays null) into `out`; false when out of memory.
bool copyOrNull(xmlDocPtr doc, const char *s, const xmlChar *&out) {
    out = s ? copyText(doc, s) : nullptr;
    return out || !s;
}
bool internOrNull(xmlDocPtr doc, const char *s, const xmlChar *&out) {
    out = s ? intern(doc, s) : nullptr;
    return out || !s;
}

}  // namespace

// The state is allocated on its own, and the document record is then the first thing made in the
// state's arena. The document therefore lives inside memory that its own internal field owns. Any
// kind other than HTML gives an XML document.
xmlDocPtr newDocument(xmlElementType kind) {
    void *place = mem::allocate(sizeof(DocState), mem::Kind::Tree);
    if (!place) return nullptr;
    auto *st = new (place) DocState();
    void *p = st->arena.allocate(sizeof(xmlDoc));
    if (!p) {
        // The state was built with placement new, so its destructor has to be called by hand
        // before the memory is released.
        st->~DocState();
        mem::release(st);
        return nullptr;
    }
    std::memset(p, 0, sizeof(xmlDoc));
    auto *doc = static_cast<xmlDocPtr>(p);
    doc->type = kind == XML_HTML_DOCUMENT_NODE ? XML_HTML_DOCUMENT_NODE : XML_DOCUMENT_NODE;
    // A document is its own doc, so code that reaches the state through node->doc works on the
    // document record too.
    doc->doc = doc;
    doc->standalone = -1;
    doc->wellFormed = 1;
    doc->internal = st;
    st->lastMade = doc;
    return doc;
}

const xmlChar *intern(xmlDocPtr doc, std::string_view name) {
    if (!doc) return nullptr;
    return state(doc)->names.intern(name);
}

xmlChar *copyText(xmlDocPtr doc, std::string_view text) {
    if (!doc) return nullptr;
    return state(doc)->arena.copy(text);
}

bool setProperty(xmlDocPtr doc, const xmlChar *&field, const char *value) {
    if (!doc) return false;
    field = value ? copyText(doc, value) : nullptr;
    return field || !value;
}

xmlNodePtr newElement(xmlDocPtr doc, std::string_view name) {
    if (!doc) return nullptr;
    return newElementNamed(doc, intern(doc, name));
}

// A null name is refused, which is also how a failed intern in newElement ends up as a null
// result.
xmlNodePtr newElementNamed(xmlDocPtr doc, const xmlChar *name) {
    if (!doc || !name) return nullptr;
    DocState *st = state(doc);
    auto *node = static_cast<xmlNodePtr>(st->arena.allocate(sizeof(xmlNode)));
    if (!node) return nullptr;
    initPrefix(node, XML_ELEMENT_NODE, name, doc);
    // The record is not zeroed, so a field added to xmlNode after the shared prefix must be set
    // here as well.
    node->content = nullptr;
    node->ns = nullptr;
    node->last = nullptr;
    node->properties = nullptr;
    node->nsDef = nullptr;
    st->lastMade = node;
    return node;
}

xmlNodePtr newCharacterNode(xmlDocPtr doc, xmlElementType type, std::string_view content) {
    if (!doc) return nullptr;
    // These names are string literals and not interned, so do not compare them by pointer with
    // names from intern. A type that is neither text nor CDATA is named as a comment.
    const char *name = type == XML_TEXT_NODE ? "text" : type == XML_CDATA_SECTION_NODE ? "cdata" : "comment";
    return newLeaf(doc, type, name, &content);
}

xmlNodePtr newProcessingInstruction(xmlDocPtr doc, std::string_view target, std::string_view data) {
    if (!doc) return nullptr;
    const xmlChar *name = intern(doc, target);
    if (!name) return nullptr;
    return newLeaf(doc, XML_PI_NODE, name, &data);
}

xmlNodePtr newEntityReference(xmlDocPtr doc, std::string_view name) {
    if (!doc) return nullptr;
    const xmlChar *n = intern(doc, name);
    if (!n) return nullptr;
    return newLeaf(doc, XML_ENTITY_REF_NODE, n, nullptr);
}

xmlAttrPtr lastAttribute(xmlNodePtr element) {
    if (!element || !element->properties) return nullptr;
    // Attributes added one after another to one element (a copy, a tag's
    // attributes) find the tail in the record made last.
    if (element->doc && element->doc->internal) {
        auto *made = static_cast<const xmlAttr *>(state(element->doc)->lastMade);
        if (made && made->type == XML_ATTRIBUTE_NODE && made->parent == element && !made->next)
            return const_cast<xmlAttrPtr>(made);
    }
    xmlAttrPtr last = element->properties;
    while (last->next) last = last->next;
    return last;
}

xmlAttrPtr addAttribute(xmlNodePtr element, std::string_view name, std::string_view value, xmlNsPtr ns) {
    if (!element || !element->doc) return nullptr;
    const xmlChar *n = intern(element->doc, name);
    if (!n) return nullptr;
    return addAttributeNamed(element, lastAttribute(element), n, value, ns);
}

xmlAttrPtr addAttributeNamed(xmlNodePtr element, xmlAttrPtr last, const xmlChar *name, std::string_view value,
                             xmlNsPtr ns) {
    if (!element || !element->doc || !name) return nullptr;
    xmlDocPtr doc = element->doc;
    DocState *st = state(doc);
    xmlAttrPtr attr;
    constexpr std::size_t size = sizeof(xmlAttr);
    static_assert(size % Arena::kAlign == 0);
    if (value.size() <= kInlineText) {
        attr = static_cast<xmlAttrPtr>(st->arena.allocateWithText(size, value));
        if (!attr) return nullptr;
        attr->content = reinterpret_cast<xmlChar *>(attr) + size;
    } else {
        xmlChar *text = st->arena.copy(value);
        if (!text) return nullptr;
        attr = static_cast<xmlAttrPtr>(st->arena.allocate(size));
        if (!attr) return nullptr;
        attr->content = text;
    }
    initPrefix(attr, XML_ATTRIBUTE_NODE, name, doc);
    attr->line = element->line;
    attr->parent = element;
    attr->ns = ns;
    attr->atype = static_cast<xmlAttributeType>(0);
    attr->specified = 1;
    // Made right after the element or its previous attribute, with
    // nothing between, and before any child: document order still holds.
    const void *before = last ? static_cast<const void *>(last) : element;
    if (element->children || st->lastMade != before) invalidateOrder(doc);
    else if (!st->madeInOrder) st->tableCurrent.store(false, std::memory_order_relaxed);
    st->lastMade = attr;
    if (last) {
        last->next = attr;
        attr->prev = last;
    } else {
        element->properties = attr;
    }
    return attr;
}

// A null prefix stays null and is distinct from an empty one, which is interned. If a string
// cannot be interned the record is abandoned in the arena and null is returned.
xmlNsPtr newNamespace(xmlDocPtr doc, const char *prefix, std::string_view href) {
    if (!doc) return nullptr;
    auto *ns = makeZeroed<xmlNs>(doc);
    if (!ns) return nullptr;
    ns->type = XML_NAMESPACE_DECL;
    ns->href = intern(doc, href);
    ns->prefix = prefix ? intern(doc, prefix) : nullptr;
    ns->context = doc;
    if (!ns->href || (prefix && !ns->prefix)) return nullptr;
    return ns;
}

xmlNsPtr addNamespaceDeclaration(xmlNodePtr element, const char *prefix, std::string_view href) {
    if (!element || !element->doc) return nullptr;
    xmlNsPtr ns = newNamespace(element->doc, prefix, href);
    if (!ns) return nullptr;
    DocState *st = state(element->doc);
    if (!element->nsDef) {
        element->nsDef = ns;
    } else {
        // Declarations added in a row to one element append at the tail
        // remembered from the previous one; otherwise the list is walked.
        xmlNsPtr last = st->lastDeclaring == element && st->lastDeclared && !st->lastDeclared->next
                            ? st->lastDeclared
                            : element->nsDef;
        while (last->next) last = last->next;
        last->next = ns;
    }
    st->lastDeclaring = element;
    st->lastDeclared = ns;
    return ns;
}

xmlNsPtr xmlNamespace(xmlDocPtr doc) {
    if (!doc) return nullptr;
    if (doc->oldNs) return doc->oldNs;
    auto *ns = makeZeroed<xmlNs>(doc);
    if (!ns) return nullptr;
    ns->type = XML_NAMESPACE_DECL;
    ns->href = intern(doc, kXmlNamespace);
    ns->prefix = intern(doc, "xml");
    ns->context = doc;
    if (!ns->href || !ns->prefix) return nullptr;
    // Cached only once both strings exist, so a call that ran out of memory leaves no half-filled
    // record behind and the next call tries again.
    doc->oldNs = ns;
    return ns;
}

void appendChild(xmlNodePtr parent, xmlNodePtr child) {
    if (!parent || !child) return;
    appendInOrder(parent, child);
    // Linked where it belongs, but perhaps not made after everything else.
    if (child->doc) invalidateOrder(child->doc);
}

// With siblings A and C, inserting B before C sets B's prev to A and its next to C, then A's next
// and C's prev to B. The parent's last needs no change, since the reference still follows the
// child. A reference without a parent makes this a no-op.
void insertBefore(xmlNodePtr reference, xmlNodePtr child) {
    if (!reference || !child || !reference->parent) return;
    xmlNodePtr parent = reference->parent;
    child->parent = parent;
    child->next = reference;
    child->prev = reference->prev;
    if (reference->prev)
        reference->prev->next = child;
    else
        parent->children = child;
    reference->prev = child;
    if (child->doc) invalidateOrder(child->doc);
}

// Document order is not marked stale, because taking a node out leaves the others in the same
// relative order; linking it again through appendChild or insertBefore does that. Only the
// parent's children and last are mended, not an element's properties, so this is for child nodes
// and not for attributes.
void unlink(xmlNodePtr node) {
    if (!node) return;
    xmlNodePtr parent = node->parent;
    if (parent) {
        if (parent->children == node) parent->children = node->next;
        if (parent->last == node) parent->last = node->prev;
    }
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    node->parent = node->next = node->prev = nullptr;
}

// Each child gets its new parent, then the whole chain is spliced on at once, keeping its sibling
// links. The children's doc is not changed, so both parents must belong to one document. `to` must
// not lie below `from`, or the parent links would form a cycle.
void reparentChildren(xmlNodePtr from, xmlNodePtr to) {
    if (!from || !to || from == to || !from->children) return;
    for (xmlNodePtr c = from->children; c; c = c->next) c->parent = to;
    if (to->last) {
        to->last->next = from->children;
        from->children->prev = to->last;
    } else {
        to->children = from->children;
    }
    to->last = from->last;
    // Cleared last, because the splice above still reads both ends of the chain from here.
    from->children = from->last = nullptr;
    if (to->doc) invalidateOrder(to->doc);
}

bool appendText(xmlNodePtr text, std::string_view more) {
    if (!text || !text->doc || more.empty()) return text != nullptr;
    // Measures the content on each call; a builder that appends many pieces should track the
    // length and use the other overload.
    return appendText(text, text->content ? std::strlen(text->content) : 0, more);
}

// `have` must be the exact length of the content, and 0 when the content is null, because that
// many bytes are copied and the new text is written right after them.
bool appendText(xmlNodePtr text, std::size_t have, std::string_view more) {
    if (!text || !text->doc || more.empty()) return text != nullptr;
    Arena &arena = state(text->doc)->arena;
    // Runs that grow piece by piece (the builders') usually end the arena:
    // grown in place.
    if (text->content && arena.extend(text->content, have, more)) return true;
    // Otherwise the text moves to a new buffer, and the old one stays unused in the arena. With 3
    // bytes present and 2 more, 6 are allocated and the terminator goes to index 5. The node's
    // content changes only after the copy, so a failure leaves it as it was.
    auto *p = static_cast<char *>(arena.allocate(have + more.size() + 1));
    if (!p) return false;
    if (have) std::memcpy(p, text->content, have);
    std::memcpy(p + have, more.data(), more.size());
    p[have + more.size()] = '\0';
    text->content = p;
    return true;
}

// ---------------------------------------------------------------------------
// The DTD

xmlDtdPtr newDtd(xmlDocPtr doc, bool external, const char *name, const char *externalId,
                 const char *systemId) {
    if (!doc) return nullptr;
    xmlDtdPtr dtd = makeZeroed<xmlDtd>(doc);
    if (!dtd || !internOrNull(doc, name, dtd->name) || !copyOrNull(doc, externalId, dtd->ExternalID) ||
        !copyOrNull(doc, systemId, dtd->SystemID))
        return nullptr;
    dtd->type = XML_DTD_NODE;
    dtd->doc = doc;
    state(doc)->lastMade = dtd;
    if (external) {
        doc->extSubset = dtd;
    } else {
        doc->intSubset = dtd;
        appendInOrder(reinterpret_cast<xmlNodePtr>(doc), reinterpret_cast<xmlNodePtr>(dtd));
    }
    return dtd;
}

namespace {
// A declaration record of `dtd`, not linked yet (linkDecl), or null when
// out of memory.
template <class T>
T *makeDecl(xmlDtdPtr dtd, xmlElementType type, const char *name) {
    if (!dtd || !dtd->doc) return nullptr;
    T *decl = makeZeroed<T>(dtd->doc);
    if (!decl || !internOrNull(dtd->doc, name, decl->name)) return nullptr;
    decl->type = type;
    decl->doc = dtd->doc;
    return decl;
}

// Appends a declaration whose fields are all made to its DTD.
template <class T>
T *linkDecl(xmlDtdPtr dtd, T *decl) {
    // Declarations take no place in document order.
    xmlNodePtr parent = reinterpret_cast<xmlNodePtr>(dtd);
    xmlNodePtr node = reinterpret_cast<xmlNodePtr>(decl);
    node->parent = parent;
    node->prev = parent->last;
    if (parent->last)
        parent->last->next = node;
    else
        parent->children = node;
    parent->last = node;
    return decl;
}
}  // namespace

xmlElementContentPtr copyContent(xmlDocPtr doc, const xmlElementContent *content) {
    if (!doc || !content) return nullptr;
    // Pre-order without recursion: each particle is copied, then its c1 and
    // c2 are queued with the place that must point at their copies.
    struct Item {
        const xmlElementContent *from;
        xmlElementContentPtr parent;
        xmlElementContentPtr *slot;
    };
    mem::Vector<Item, mem::Kind::Tree> work;
    xmlElementContentPtr root = nullptr;
    work.push_back({content, nullptr, &root});
    while (!work.empty()) {
        Item item = work.back();
        work.pop_back();
        auto *c = makeZeroed<xmlElementContent>(doc);
        if (!c || !internOrNull(doc, item.from->name, c->name)) return nullptr;
        c->type = item.from->type;
        c->ocur = item.from->ocur;
        c->parent = item.parent;
        *item.slot = c;
        if (item.from->c2) work.push_back({item.from->c2, c, &c->c2});
        if (item.from->c1) work.push_back({item.from->c1, c, &c->c1});
    }
    return root;
}

xmlEnumerationPtr copyEnumeration(xmlDocPtr doc, const xmlEnumeration *tree) {
    xmlEnumerationPtr first = nullptr, *slot = &first;
    for (const xmlEnumeration *e = tree; doc && e; e = e->next) {
        auto *copy = makeZeroed<xmlEnumeration>(doc);
        if (!copy || !(copy->name = intern(doc, e->name ? e->name : ""))) return nullptr;
        *slot = copy;
        slot = &copy->next;
    }
    return first;
}

xmlElementPtr addElementDecl(xmlDtdPtr dtd, const char *name, int type, const xmlElementContent *content) {
    auto *decl = makeDecl<xmlElement>(dtd, XML_ELEMENT_DECL, name);
    if (!decl) return nullptr;
    decl->etype = static_cast<xmlElementTypeVal>(type);
    decl->content = copyContent(dtd->doc, content);
    if (content && !decl->content) return nullptr;
    return linkDecl(dtd, decl);
}

xmlAttributePtr addAttributeDecl(xmlDtdPtr dtd, const char *elem, const char *name, int type, int def,
                                 const char *defaultValue, const xmlEnumeration *tree) {
    auto *decl = makeDecl<xmlAttribute>(dtd, XML_ATTRIBUTE_DECL, name);
    if (!decl || !internOrNull(dtd->doc, elem, decl->elem) || !copyOrNull(dtd->doc, defaultValue, decl->defaultValue))
        return nullptr;
    decl->atype = static_cast<xmlAttributeType>(type);
    decl->def = static_cast<xmlAttributeDefault>(def);
    decl->tree = copyEnumeration(dtd->doc, tree);
    if (tree && !decl->tree) return nullptr;
    return linkDecl(dtd, decl);
}

xmlEntityPtr addEntityDecl(xmlDtdPtr dtd, const char *name, int type, const char *publicId,
                           const char *systemId, const char *content, const char *notation) {
    auto *decl = makeDecl<xmlEntity>(dtd, XML_ENTITY_DECL, name);
    if (!decl || !copyOrNull(dtd->doc, publicId, decl->ExternalID) || !copyOrNull(dtd->doc, systemId, decl->SystemID) ||
        !copyOrNull(dtd->doc, content, decl->content) || !internOrNull(dtd->doc, notation, decl->notation))
        return nullptr;
    decl->etype = static_cast<xmlEntityType>(type);
    decl->length = content ? static_cast<int>(std::strlen(content)) : 0;
    return linkDecl(dtd, decl);
}

xmlNotationPtr addNotationDecl(xmlDtdPtr dtd, const char *name, const char *publicId, const char *systemId) {
    auto *decl = makeDecl<xmlNotation>(dtd, XML_NOTATION_NODE, name);
    if (!decl || !copyOrNull(dtd->doc, publicId, decl->PublicID) || !copyOrNull(dtd->doc, systemId, decl->SystemID))
        return nullptr;
    return linkDecl(dtd, decl);
}

// ---------------------------------------------------------------------------
// Document order

void invalidateOrder(xmlDocPtr doc) {
    if (!doc || !doc->internal) return;
    DocState *st = state(doc);
    st->madeInOrder = false;
    st->tableCurrent.store(false, std::memory_order_relaxed);
}

namespace {
bool hasOrder(const xmlNode *node) {
    switch (node->type) {
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
    case XML_NOTATION_NODE:
    case XML_NAMESPACE_DECL: return false;
    default: return true;
    }
}

// Visits the document, its nodes and their attributes in document order
// without recursion; declarations inside a DTD have no place in it.
template <class Visit>
void walkInOrder(xmlDocPtr doc, Visit visit) {
    auto *top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr node = top;
    while (node) {
        visit(node);
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = node->properties; a; a = a->next) visit(reinterpret_cast<xmlNodePtr>(a));
        // nextInOrder would go down into the declarations, so a DTD is stepped over here: on to
        // its next sibling, or that of the nearest ancestor below the top that has one.
        if (node->type == XML_DTD_NODE) {
            while (node && node != top && !node->next) node = node->parent;
            node = node && node != top ? node->next : nullptr;
        } else {
            node = nextInOrder(node, top);
        }
    }
}

// A node's place: (0, number) from the table, else (1 + sequence, address)
// from the arena: nodes made after the table was made, in order, follow
// every node in it.
struct Place {
    std::uint64_t major;
    std::uint64_t minor;
};

Place placeOf(const xmlNode *node) {
    // A declaration stands at the place of its DTD, so two declarations of one DTD compare as
    // equal.
    if (!hasOrder(node) && node->parent) node = node->parent;
    xmlDocPtr doc = node->doc;
    if (!doc || !doc->internal) return {0, reinterpret_cast<std::uintptr_t>(node)};
    DocState *st = state(doc);
    std::uint64_t number;
    if (!st->madeInOrder && st->table.find(node, number)) return {0, number};
    Arena::Position p = st->arena.position(node);
    // Adding 1 keeps the major part above the 0 used for table entries, even for sequence 0. While
    // no table is in use every node gets such a place, and sequence, then address, decides.
    return {1 + static_cast<std::uint64_t>(p.sequence), p.address};
}
}  // namespace

// The tables of every document are made under one lock: a document is
// numbered once, by its first query, and numbering is rare (once per
// document that tree construction or an edit left out of order).
namespace {
std::mutex numberingLock;
}  // namespace

void ensureOrder(xmlDocPtr doc) {
    if (!doc || !doc->internal) return;
    DocState *st = state(doc);
    // What a query costs once the order is known: one load. The acquire
    // pairs with the release below, so that the table is seen whole.
    if (st->madeInOrder || st->tableCurrent.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(numberingLock);
    if (st->tableCurrent.load(std::memory_order_relaxed)) return;  // numbered meanwhile
    std::size_t count = 0;
    walkInOrder(doc, [&](xmlNodePtr) { ++count; });
    if (!st->table.reset(count)) throw std::bad_alloc();
    std::uint64_t n = 0;
    walkInOrder(doc, [&](xmlNodePtr node) { st->table.add(node, n++); });
    st->tableCurrent.store(true, std::memory_order_release);
}

OrderKey orderKey(const xmlNode *node) {
    Place p = placeOf(node);
    return {p.major, p.minor};
}

const xmlChar *findName(const xmlDoc *doc, std::string_view name) {
    if (!doc || !doc->internal) return nullptr;
    return static_cast<const DocState *>(doc->internal)->names.find(name);
}

int compareOrder(const xmlNode *a, const xmlNode *b) {
    if (a == b) return 0;
    // A null sorts before any node.
    if (!a || !b) return a ? 1 : -1;
    // Must come before placeOf, which looks nodes up in the table without checking that it is
    // current.
    if (a->doc) ensureOrder(a->doc);
    if (b->doc && b->doc != a->doc) ensureOrder(b->doc);
    Place pa = placeOf(a), pb = placeOf(b);
    if (pa.major != pb.major) return pa.major < pb.major ? -1 : 1;
    return pa.minor < pb.minor ? -1 : pa.minor > pb.minor ? 1 : 0;
}

}  // namespace xmllib::tree

using namespace xmllib;

extern "C" {

xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc) {
    return core::boundary<xmlNodePtr>(nullptr, [&]() -> xmlNodePtr {
        if (!doc) return nullptr;
        for (xmlNodePtr n = doc->children; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE) return n;
        return nullptr;
    });
}

void xmlFreeDoc(xmlDocPtr doc) {
    core::boundaryVoid([&] {
        if (!doc) return;
        // Every node and string is in the arena: one release per chunk.
        auto *st = static_cast<tree::DocState *>(doc->internal);
        st->~DocState();
        mem::release(st);
    });
}

}  // extern "C"
