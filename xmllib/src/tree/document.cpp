// Documents and nodes: creation, linking, document order, xmlFreeDoc.
#include "tree/document.h"

#include <cstring>
#include <new>

#include "core/memory.h"
#include "tree/storage.h"

namespace xmllib::tree {

namespace {

constexpr const char *kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// What doc->internal points at.
struct DocState {
    Arena arena;
    Dictionary names{arena};
    unsigned long nextOrder = 1;
    bool orderValid = true;
};

DocState *state(xmlDocPtr doc) { return static_cast<DocState *>(doc->internal); }

template <class T>
T *make(xmlDocPtr doc) {
    void *p = state(doc)->arena.allocate(sizeof(T));
    if (!p) return nullptr;
    std::memset(p, 0, sizeof(T));
    return static_cast<T *>(p);
}

const char *orNull(xmlDocPtr doc, const char *s) { return s ? copyText(doc, s) : nullptr; }

}  // namespace

xmlDocPtr newDocument(xmlElementType kind) {
    void *place = mem::allocate(sizeof(DocState), mem::Kind::Tree);
    if (!place) return nullptr;
    auto *st = new (place) DocState();
    void *p = st->arena.allocate(sizeof(xmlDoc));
    if (!p) {
        st->~DocState();
        mem::release(st);
        return nullptr;
    }
    std::memset(p, 0, sizeof(xmlDoc));
    auto *doc = static_cast<xmlDocPtr>(p);
    doc->type = kind == XML_HTML_DOCUMENT_NODE ? XML_HTML_DOCUMENT_NODE : XML_DOCUMENT_NODE;
    doc->doc = doc;
    doc->standalone = -1;
    doc->wellFormed = 1;
    doc->internal = st;
    doc->order = 0;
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

void setProperty(xmlDocPtr doc, const xmlChar *&field, const char *value) {
    if (!doc) return;
    field = value ? copyText(doc, value) : nullptr;
}

unsigned long takeOrder(xmlDocPtr doc) { return state(doc)->nextOrder++; }

xmlNodePtr newElement(xmlDocPtr doc, std::string_view name) {
    if (!doc) return nullptr;
    const xmlChar *n = intern(doc, name);
    if (!n) return nullptr;
    xmlNodePtr node = make<xmlNode>(doc);
    if (!node) return nullptr;
    node->type = XML_ELEMENT_NODE;
    node->name = n;
    node->doc = doc;
    node->order = takeOrder(doc);
    return node;
}

xmlNodePtr newCharacterNode(xmlDocPtr doc, xmlElementType type, std::string_view content) {
    if (!doc) return nullptr;
    xmlNodePtr node = make<xmlNode>(doc);
    if (!node) return nullptr;
    node->content = copyText(doc, content);
    if (!node->content) return nullptr;
    node->type = type;
    node->name = type == XML_TEXT_NODE ? "text" : type == XML_CDATA_SECTION_NODE ? "cdata" : "comment";
    node->doc = doc;
    node->order = takeOrder(doc);
    return node;
}

xmlNodePtr newProcessingInstruction(xmlDocPtr doc, std::string_view target, std::string_view data) {
    if (!doc) return nullptr;
    xmlNodePtr node = make<xmlNode>(doc);
    if (!node) return nullptr;
    node->name = intern(doc, target);
    node->content = copyText(doc, data);
    if (!node->name || !node->content) return nullptr;
    node->type = XML_PI_NODE;
    node->doc = doc;
    node->order = takeOrder(doc);
    return node;
}

xmlNodePtr newEntityReference(xmlDocPtr doc, std::string_view name) {
    if (!doc) return nullptr;
    xmlNodePtr node = make<xmlNode>(doc);
    if (!node) return nullptr;
    node->name = intern(doc, name);
    if (!node->name) return nullptr;
    node->type = XML_ENTITY_REF_NODE;
    node->doc = doc;
    node->order = takeOrder(doc);
    return node;
}

xmlAttrPtr addAttribute(xmlNodePtr element, std::string_view name, std::string_view value, xmlNsPtr ns) {
    if (!element || !element->doc) return nullptr;
    xmlDocPtr doc = element->doc;
    xmlAttrPtr attr = make<xmlAttr>(doc);
    if (!attr) return nullptr;
    attr->name = intern(doc, name);
    attr->content = copyText(doc, value);
    if (!attr->name || !attr->content) return nullptr;
    attr->type = XML_ATTRIBUTE_NODE;
    attr->line = element->line;
    attr->parent = element;
    attr->doc = doc;
    attr->ns = ns;
    attr->specified = 1;
    attr->order = takeOrder(doc);
    if (!element->properties) {
        element->properties = attr;
    } else {
        xmlAttrPtr last = element->properties;
        while (last->next) last = last->next;
        last->next = attr;
        attr->prev = last;
    }
    // Numbered right after the element or its previous attribute, with
    // nothing between: document order still holds.
    unsigned long before = attr->prev ? attr->prev->order : element->order;
    if (element->children || attr->order != before + 1) invalidateOrder(doc);
    return attr;
}

xmlNsPtr newNamespace(xmlDocPtr doc, const char *prefix, std::string_view href) {
    if (!doc) return nullptr;
    auto *ns = make<xmlNs>(doc);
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
    if (!element->nsDef) {
        element->nsDef = ns;
    } else {
        xmlNsPtr last = element->nsDef;
        while (last->next) last = last->next;
        last->next = ns;
    }
    return ns;
}

xmlNsPtr xmlNamespace(xmlDocPtr doc) {
    if (!doc) return nullptr;
    if (doc->oldNs) return doc->oldNs;
    auto *ns = make<xmlNs>(doc);
    if (!ns) return nullptr;
    ns->type = XML_NAMESPACE_DECL;
    ns->href = intern(doc, kXmlNamespace);
    ns->prefix = intern(doc, "xml");
    ns->context = doc;
    if (!ns->href || !ns->prefix) return nullptr;
    doc->oldNs = ns;
    return ns;
}

namespace {
void link(xmlNodePtr parent, xmlNodePtr child) {
    child->parent = parent;
    child->prev = parent->last;
    child->next = nullptr;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}
}  // namespace

void appendChild(xmlNodePtr parent, xmlNodePtr child) {
    if (!parent || !child) return;
    link(parent, child);
    if (child->doc) invalidateOrder(child->doc);
}

void appendInOrder(xmlNodePtr parent, xmlNodePtr child) {
    if (!parent || !child) return;
    link(parent, child);
}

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

bool appendText(xmlNodePtr text, std::string_view more) {
    if (!text || !text->doc || more.empty()) return text != nullptr;
    std::size_t have = text->content ? std::strlen(text->content) : 0;
    auto *p = static_cast<char *>(state(text->doc)->arena.allocate(have + more.size() + 1));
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
    xmlDtdPtr dtd = make<xmlDtd>(doc);
    if (!dtd) return nullptr;
    dtd->type = XML_DTD_NODE;
    dtd->name = name ? intern(doc, name) : nullptr;
    dtd->ExternalID = orNull(doc, externalId);
    dtd->SystemID = orNull(doc, systemId);
    dtd->doc = doc;
    dtd->order = takeOrder(doc);
    if (external) {
        doc->extSubset = dtd;
    } else {
        doc->intSubset = dtd;
        appendInOrder(reinterpret_cast<xmlNodePtr>(doc), reinterpret_cast<xmlNodePtr>(dtd));
    }
    return dtd;
}

namespace {
template <class T>
T *makeDecl(xmlDtdPtr dtd, xmlElementType type, const char *name) {
    if (!dtd || !dtd->doc) return nullptr;
    T *decl = make<T>(dtd->doc);
    if (!decl) return nullptr;
    decl->type = type;
    decl->name = name ? intern(dtd->doc, name) : nullptr;
    decl->doc = dtd->doc;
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
        auto *c = make<xmlElementContent>(doc);
        if (!c) return nullptr;
        c->type = item.from->type;
        c->ocur = item.from->ocur;
        c->name = item.from->name ? intern(doc, item.from->name) : nullptr;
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
        auto *copy = make<xmlEnumeration>(doc);
        if (!copy) return first;
        copy->name = intern(doc, e->name ? e->name : "");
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
    return decl;
}

xmlAttributePtr addAttributeDecl(xmlDtdPtr dtd, const char *elem, const char *name, int type, int def,
                                 const char *defaultValue, const xmlEnumeration *tree) {
    auto *decl = makeDecl<xmlAttribute>(dtd, XML_ATTRIBUTE_DECL, name);
    if (!decl) return nullptr;
    decl->elem = elem ? intern(dtd->doc, elem) : nullptr;
    decl->atype = static_cast<xmlAttributeType>(type);
    decl->def = static_cast<xmlAttributeDefault>(def);
    decl->defaultValue = orNull(dtd->doc, defaultValue);
    decl->tree = copyEnumeration(dtd->doc, tree);
    return decl;
}

xmlEntityPtr addEntityDecl(xmlDtdPtr dtd, const char *name, int type, const char *publicId,
                           const char *systemId, const char *content, const char *notation) {
    auto *decl = makeDecl<xmlEntity>(dtd, XML_ENTITY_DECL, name);
    if (!decl) return nullptr;
    decl->etype = static_cast<xmlEntityType>(type);
    decl->ExternalID = orNull(dtd->doc, publicId);
    decl->SystemID = orNull(dtd->doc, systemId);
    decl->content = orNull(dtd->doc, content);
    decl->length = content ? static_cast<int>(std::strlen(content)) : 0;
    decl->notation = notation ? intern(dtd->doc, notation) : nullptr;
    return decl;
}

xmlNotationPtr addNotationDecl(xmlDtdPtr dtd, const char *name, const char *publicId, const char *systemId) {
    auto *decl = makeDecl<xmlNotation>(dtd, XML_NOTATION_NODE, name);
    if (!decl) return nullptr;
    decl->PublicID = orNull(dtd->doc, publicId);
    decl->SystemID = orNull(dtd->doc, systemId);
    return decl;
}

// ---------------------------------------------------------------------------
// Document order

void invalidateOrder(xmlDocPtr doc) {
    if (doc && doc->internal) state(doc)->orderValid = false;
}

namespace {
// Each record keeps its number in a field of its own layout.
unsigned long &orderField(xmlNodePtr node) {
    switch (node->type) {
    case XML_ATTRIBUTE_NODE: return reinterpret_cast<xmlAttrPtr>(node)->order;
    case XML_DTD_NODE: return reinterpret_cast<xmlDtdPtr>(node)->order;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return reinterpret_cast<xmlDocPtr>(node)->order;
    default: return node->order;
    }
}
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
}  // namespace

void ensureOrder(xmlDocPtr doc) {
    if (!doc || !doc->internal || state(doc)->orderValid) return;
    unsigned long n = 0;
    auto *top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr node = top;
    while (node) {
        orderField(node) = n++;
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = node->properties; a; a = a->next) a->order = n++;
        // Declarations inside a DTD have no place in the order.
        if (node->type == XML_DTD_NODE) {
            while (node && node != top && !node->next) node = node->parent;
            node = node && node != top ? node->next : nullptr;
        } else {
            node = nextInOrder(node, top);
        }
    }
    state(doc)->nextOrder = n;
    state(doc)->orderValid = true;
}

int compareOrder(const xmlNode *a, const xmlNode *b) {
    if (a == b) return 0;
    if (!a || !b) return a ? 1 : -1;
    // Declarations sort as their DTD.
    if (!hasOrder(a) && a->parent) a = a->parent;
    if (!hasOrder(b) && b->parent) b = b->parent;
    if (a->doc) ensureOrder(a->doc);
    if (b->doc && b->doc != a->doc) ensureOrder(b->doc);
    unsigned long oa = hasOrder(a) ? orderField(const_cast<xmlNodePtr>(a)) : 0;
    unsigned long ob = hasOrder(b) ? orderField(const_cast<xmlNodePtr>(b)) : 0;
    return oa < ob ? -1 : oa > ob ? 1 : 0;
}

}  // namespace xmllib::tree

using namespace xmllib;

extern "C" {

xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc) {
    if (!doc) return nullptr;
    for (xmlNodePtr n = doc->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

void xmlFreeDoc(xmlDocPtr doc) {
    if (!doc) return;
    // Every node and string is in the arena: one release per chunk.
    auto *st = static_cast<tree::DocState *>(doc->internal);
    st->~DocState();
    mem::release(st);
}

}  // extern "C"
