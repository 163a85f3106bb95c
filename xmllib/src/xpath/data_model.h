// Section 5, "Data Model": how the tree's records appear as XPath nodes.
//
// - The document record is the root node; elements, attributes, comments
//   and processing instructions are themselves.
// - A text node is a maximal run of adjacent text and CDATA records; the
//   run's first record stands for it, and the records after it in the run
//   are no nodes of their own.
// - DTD records (and the declarations in them), unexpanded entity
//   references and document fragments (an HTML template's contents) are
//   no nodes: walks step over them without entering.
// - Namespace nodes are made by the evaluation (NamespaceNode), one per
//   element and prefix in scope, the implicit "xml" prefix included.
#pragma once

#include <cstring>
#include <string_view>

#include <xmllib/tree.h>
#include <xmllib/xpath.h>

#include "xpath/value.h"

namespace xmllib::xpath {

inline constexpr const char *kXmlNamespaceUri = "http://www.w3.org/XML/1998/namespace";

// A namespace node as an evaluation holds it: the public record, and its
// place among the namespace nodes of its element (for document order).
struct NamespaceNode {
    xmlXPathNamespace record;
    std::uint32_t index;
};

inline const NamespaceNode *asNamespace(Node n) { return reinterpret_cast<const NamespaceNode *>(n); }

inline bool isTextRecord(const xmlNode *n) { return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE; }

class Arena;

// The string-value of a node that is not an element or the root node (a
// text node's whole run of text and CDATA records, an attribute, a
// comment, a processing instruction, a namespace node); "" for any other
// record. A run of several records is copied together into `arena`.
std::string_view characterData(Node n, Arena &arena);

// Whether the record `n`, a child of an element or of the document, is a
// node of the data model.
inline bool isNode(const xmlNode *n) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return true;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: return !(n->prev && isTextRecord(n->prev));
    default: return false;
    }
}

// Records that have children in the data model.
inline bool hasChildren(const xmlNode *n) {
    return (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE) &&
           n->children;
}

inline const xmlNode *firstChild(const xmlNode *n) {
    if (!hasChildren(n)) return nullptr;
    for (const xmlNode *c = n->children; c; c = c->next)
        if (isNode(c)) return c;
    return nullptr;
}

inline const xmlNode *lastChild(const xmlNode *n) {
    if (!hasChildren(n)) return nullptr;
    const xmlNode *c = n->type == XML_ELEMENT_NODE ? n->last : reinterpret_cast<const xmlDoc *>(n)->last;
    for (; c; c = c->prev)
        if (isNode(c)) return c;
    return nullptr;
}

inline const xmlNode *nextSibling(const xmlNode *n) {
    for (const xmlNode *c = n->next; c; c = c->next)
        if (isNode(c)) return c;
    return nullptr;
}

inline const xmlNode *previousSibling(const xmlNode *n) {
    for (const xmlNode *c = n->prev; c; c = c->prev)
        if (isNode(c)) return c;
    return nullptr;
}

// The parent in the data model: the element of an attribute or namespace
// node, the element or root node that holds a child; null for the root
// node (and for records outside the data model's tree).
inline const xmlNode *parentOf(Node n) {
    if (n->type == XML_NAMESPACE_DECL) return n->parent;
    const xmlNode *p = n->parent;
    if (!p) return nullptr;
    if (p->type == XML_ELEMENT_NODE || p->type == XML_DOCUMENT_NODE || p->type == XML_HTML_DOCUMENT_NODE) return p;
    return nullptr;
}

inline bool isRoot(const xmlNode *n) { return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE; }

// The root node of the tree that holds `n`.
inline const xmlNode *rootOf(Node n) {
    if (n->doc) return reinterpret_cast<const xmlNode *>(n->doc);
    const xmlNode *r = n;
    while (parentOf(r)) r = parentOf(r);
    return r;
}

// The next node after `n` in document order within the subtree of `top`
// (children are entered only for elements and the root), or null.
inline const xmlNode *nextInSubtree(const xmlNode *n, const xmlNode *top) {
    if (hasChildren(n)) {
        for (const xmlNode *c = n->children; c; c = c->next)
            if (isNode(c)) return c;
    }
    while (n != top) {
        for (const xmlNode *c = n->next; c; c = c->next)
            if (isNode(c)) return c;
        n = n->parent;
        if (!n) return nullptr;
    }
    return nullptr;
}

// The first node after the subtree of `n` in document order (for a text
// node: after its run), or null.
inline const xmlNode *afterSubtree(const xmlNode *n) {
    while (n) {
        for (const xmlNode *c = n->next; c; c = c->next)
            if (isNode(c)) return c;
        n = parentOf(n);
    }
    return nullptr;
}

// The namespace URI of a node's expanded-name: null for none.
inline const char *namespaceUri(Node n) {
    if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) {
        const xmlNs *ns = n->ns;
        return ns && ns->href && ns->href[0] ? ns->href : nullptr;
    }
    return nullptr;
}

// The local part of a node's expanded-name ("" for nodes without one).
// Elements and attributes whose prefix was never declared keep their name
// as written, which then is their local part.
inline const char *localName(Node n) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE: return n->name ? n->name : "";
    case XML_NAMESPACE_DECL: return n->name ? n->name : "";
    default: return "";
    }
}

}  // namespace xmllib::xpath
