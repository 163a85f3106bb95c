#include "html/document_sink.h"

#include <new>

#include "core/memory.h"
#include "tree/document.h"

namespace xmllib::html {
namespace {

xmlNodePtr node(Handle h) { return static_cast<xmlNodePtr>(h); }

bool isText(const xmlNode *n) { return n && n->type == XML_TEXT_NODE; }

// What the tree gives back: null means it is out of memory, which ends the
// parse (tree construction does not go on with a node missing).
template <class T>
T *made(T *p) {
    if (!p) throw std::bad_alloc();
    return p;
}

// Unlinks `n` when it has a parent, so that attaching it moves it (DOM
// "append" semantics).
void detach(xmlNodePtr n) {
    if (n && (n->parent || n->prev || n->next)) tree::unlink(n);
}

}  // namespace

const char *namespaceName(Namespace ns) {
    switch (ns) {
    case Namespace::HTML: return "http://www.w3.org/1999/xhtml";
    case Namespace::MathML: return "http://www.w3.org/1998/Math/MathML";
    case Namespace::SVG: return "http://www.w3.org/2000/svg";
    case Namespace::XLink: return "http://www.w3.org/1999/xlink";
    case Namespace::XML: return "http://www.w3.org/XML/1998/namespace";
    case Namespace::XMLNS: return "http://www.w3.org/2000/xmlns/";
    case Namespace::None: break;
    }
    return "";
}

DocumentSink::DocumentSink() : doc_(tree::newDocument(XML_HTML_DOCUMENT_NODE)) {}

DocumentSink::~DocumentSink() {
    xmlFreeDoc(doc_);
    if (merges_) {
        merges_->~MergeTargets();
        mem::release(merges_);
    }
}

xmlDocPtr DocumentSink::release() {
    xmlDocPtr doc = doc_;
    // Clearing the member leaves the destructor a null pointer, which xmlFreeDoc accepts, so the
    // caller's document survives the sink.
    doc_ = nullptr;
    // Tree construction moved nodes after making them: the first query
    // numbers the document.
    if (doc) tree::invalidateOrder(doc);
    return doc;
}

Handle DocumentSink::document() { return doc_; }

// HTML elements carry no namespace record: in an HTML document that is the
// HTML namespace. SVG and MathML elements share one record each.
xmlNsPtr DocumentSink::elementNamespace(Namespace ns) {
    xmlNsPtr *slot = ns == Namespace::SVG ? &svg_ : ns == Namespace::MathML ? &mathml_ : nullptr;
    if (!slot) return nullptr;
    if (!*slot) *slot = made(tree::newNamespace(doc_, nullptr, namespaceName(ns)));
    return *slot;
}

// The adjusted foreign attributes (xlink:href, xml:lang, xmlns:xlink) keep
// their prefix through the record.
xmlNsPtr DocumentSink::attributeNamespace(Namespace ns, std::string_view prefix) {
    xmlNsPtr *slot = ns == Namespace::XLink ? &xlink_ : ns == Namespace::XML ? &xml_ : ns == Namespace::XMLNS ? &xmlns_ : nullptr;
    if (!slot) return nullptr;
    if (!*slot) {
        const char *p = ns == Namespace::XLink ? "xlink" : ns == Namespace::XML ? "xml" : "xmlns";
        *slot = made(tree::newNamespace(doc_, prefix.empty() ? nullptr : p, namespaceName(ns)));
    }
    return *slot;
}

xmlAttrPtr DocumentSink::addAttribute(xmlNodePtr element, xmlAttrPtr last, const xmlChar *name,
                                      const SinkAttribute &attribute) {
    return made(tree::addAttributeNamed(element, last, made(name), attribute.value,
                                        attributeNamespace(attribute.ns, attribute.prefix)));
}

Handle DocumentSink::createElement(std::string_view localName, Namespace ns,
                                   std::span<const SinkAttribute> attributes) {
    xmlNodePtr e = made(tree::newElement(doc_, localName));
    e->ns = elementNamespace(ns);
    e->line = line_;
    // Appended at the tail kept here: a tag's N attributes cost N.
    xmlAttrPtr last = nullptr;
    for (const SinkAttribute &a : attributes) last = addAttribute(e, last, tree::intern(doc_, a.localName), a);
    // An HTML template's contents: a document fragment held as its only child.
    if (ns == Namespace::HTML && localName == "template") {
        xmlNodePtr contents = made(tree::newElement(doc_, "#document-fragment"));
        contents->type = XML_DOCUMENT_FRAG_NODE;
        tree::appendChild(e, contents);
    }
    return e;
}

Handle DocumentSink::createComment(std::string_view data) {
    return made(tree::newCharacterNode(doc_, XML_COMMENT_NODE, data));
}

Handle DocumentSink::templateContents(Handle templateElement) {
    xmlNodePtr t = node(templateElement);
    return t && t->children && t->children->type == XML_DOCUMENT_FRAG_NODE ? t->children : t;
}

void DocumentSink::appendChild(Handle parent, Handle child) {
    if (!parent || !child) return;
    detach(node(child));
    tree::appendChild(node(parent), node(child));
}

void DocumentSink::appendText(Handle parent, std::string_view text) {
    xmlNodePtr p = node(parent);
    if (!p || text.empty()) return;
    if (isText(p->last)) {
        if (!tree::appendText(p->last, text)) throw std::bad_alloc();
        return;
    }
    tree::appendChild(p, made(tree::newCharacterNode(doc_, XML_TEXT_NODE, text)));
}

void DocumentSink::insertBefore(Handle reference, Handle n) {
    if (!reference || !n) return;
    detach(node(n));
    tree::insertBefore(node(reference), node(n));
}

void DocumentSink::insertTextBefore(Handle reference, std::string_view text) {
    xmlNodePtr ref = node(reference);
    if (!ref || text.empty()) return;
    if (isText(ref->prev)) {
        if (!tree::appendText(ref->prev, text)) throw std::bad_alloc();
        return;
    }
    tree::insertBefore(ref, made(tree::newCharacterNode(doc_, XML_TEXT_NODE, text)));
}

void DocumentSink::reparentChildren(Handle from, Handle to) {
    xmlNodePtr f = node(from), t = node(to);
    if (!f || !t) return;
    // Taking the first child each time keeps the order, since unlinking changes the list under the
    // loop. The two nodes have to differ, or the loop would not end.
    while (xmlNodePtr child = f->children) {
        tree::unlink(child);
        tree::appendChild(t, child);
    }
}

// A start tag merged onto an element that is already open (a second
// <html> or <body>): "for each attribute on the token, check to see if the
// attribute is already present on the top element of the stack of open
// elements. If it is not, add the attribute and its corresponding value to
// that element." Names are interned in the document, so presence is a
// lookup of the interned pointer in the target's set of names; the set and
// the tail of the list are made on the first merge onto that element and
// kept up to date by the merges after it (nothing else adds attributes to
// an element once it is made). Each merge then costs the token's
// attributes, not the element's.
DocumentSink::MergeTarget *DocumentSink::mergeTarget(xmlNodePtr element) {
    if (!merges_) {
        void *place = mem::allocate(sizeof(MergeTargets), mem::Kind::Html);
        if (!place) throw std::bad_alloc();
        merges_ = new (place) MergeTargets();
    }
    for (MergeTarget &t : *merges_)
        if (t.element == element) return &t;
    MergeTarget &t = merges_->emplace_back();
    t.element = element;
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        if (a->name) t.names.insert(a->name);
        t.last = a;
    }
    return &t;
}

void DocumentSink::addAttributesIfMissing(Handle element, std::span<const SinkAttribute> attributes) {
    xmlNodePtr e = node(element);
    if (!e || attributes.empty()) return;
    MergeTarget *target = mergeTarget(e);
    for (const SinkAttribute &a : attributes) {
        const xmlChar *name = made(tree::intern(doc_, a.localName));
        if (!target->names.insert(name).second) continue;
        target->last = addAttribute(e, target->last, name, a);
    }
}

void DocumentSink::removeFromParent(Handle n) { detach(node(n)); }

// A template's contents have no parent, as in the DOM, although our tree
// keeps them under the template.
Handle DocumentSink::parent(Handle n) {
    xmlNodePtr x = node(n);
    if (!x || x->type == XML_DOCUMENT_FRAG_NODE) return nullptr;
    return x->parent;
}

void DocumentSink::setQuirksMode(QuirksMode) {}

void DocumentSink::appendDoctype(std::string_view name, std::optional<std::string_view> publicId,
                                 std::optional<std::string_view> systemId) {
    mem::String<mem::Kind::Html> n(name), p(publicId.value_or("")), s(systemId.value_or(""));
    made(tree::newDtd(doc_, false, n.c_str(), publicId ? p.c_str() : nullptr, systemId ? s.c_str() : nullptr));
}

// Deep copies of the children of `option`, made without recursion.
void DocumentSink::cloneChildrenInto(Handle option, Handle selectedContent) {
    xmlNodePtr from = node(option), to = node(selectedContent);
    if (!from || !to) return;
    while (to->children) tree::unlink(to->children);
    xmlNodePtr source = from->children;
    xmlNodePtr target = to;
    while (source) {
        xmlNodePtr copy = nullptr;
        switch (source->type) {
        case XML_ELEMENT_NODE:
            copy = made(tree::newElement(doc_, source->name ? source->name : ""));
            copy->ns = source->ns;
            for (xmlAttrPtr a = source->properties, last = nullptr; a; a = a->next) {
                // Names of this document are interned already.
                last = made(tree::addAttributeNamed(copy, last, made(a->name), a->content ? a->content : "", a->ns));
            }
            break;
        case XML_TEXT_NODE:
        case XML_COMMENT_NODE:
            copy = made(tree::newCharacterNode(doc_, source->type, source->content ? source->content : ""));
            break;
        default:
            break;
        }
        if (copy) tree::appendChild(target, copy);
        if (copy && source->children && source->type == XML_ELEMENT_NODE) {
            source = source->children;
            target = copy;
            continue;
        }
        while (source != from && !source->next) {
            source = source->parent;
            target = target->parent;
        }
        if (source == from) break;
        source = source->next;
    }
}

}  // namespace xmllib::html
