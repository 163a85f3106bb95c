// The library's interface to document trees: making documents and nodes,
// linking them, and document order. Every builder goes through here: the
// XML tree builder, copies, and the HTML tree construction (its sink).
//
// All records and strings live in their document's arena and die with it;
// nothing here frees a single node. Functions that make something return
// null when out of memory or when given a null document.
#pragma once

#include <cstdint>
#include <string_view>

#include <xmllib/tree.h>

namespace xmllib::tree {

// A new empty document of kind XML_DOCUMENT_NODE or XML_HTML_DOCUMENT_NODE.
xmlDocPtr newDocument(xmlElementType kind);

// The interned copy of `name` (one pointer per distinct name), or a plain
// copy of `text`, both owned by the document.
const xmlChar *intern(xmlDocPtr doc, std::string_view name);
xmlChar *copyText(xmlDocPtr doc, std::string_view text);

// Sets a document property (version, encoding, URL) to a copy of `value`;
// null clears it. False when out of memory (the property is then null).
bool setProperty(xmlDocPtr doc, const xmlChar *&field, const char *value);

// Unlinked nodes. `name` is interned here.
xmlNodePtr newElement(xmlDocPtr doc, std::string_view name);
// newElement with a name already interned in `doc`.
xmlNodePtr newElementNamed(xmlDocPtr doc, const xmlChar *name);
// XML_TEXT_NODE, XML_CDATA_SECTION_NODE or XML_COMMENT_NODE with a copy of
// `content`. Like processing instructions and entity references, these are
// leaf records: they have no fields past `content`.
xmlNodePtr newCharacterNode(xmlDocPtr doc, xmlElementType type, std::string_view content);
xmlNodePtr newProcessingInstruction(xmlDocPtr doc, std::string_view target, std::string_view data);
xmlNodePtr newEntityReference(xmlDocPtr doc, std::string_view name);

// The last attribute of `element`, or null. Constant time while
// attributes are being added to it one after another (nothing else made in
// between); otherwise a walk of its list.
xmlAttrPtr lastAttribute(xmlNodePtr element);
// Appends an attribute to `element` (names interned; the value copied).
// Constant time when it follows the element's previous attribute (see
// lastAttribute).
xmlAttrPtr addAttribute(xmlNodePtr element, std::string_view name, std::string_view value,
                        xmlNsPtr ns);
// addAttribute for builders that know the element's last attribute (`last`,
// null for none) and have `name` interned in the document.
xmlAttrPtr addAttributeNamed(xmlNodePtr element, xmlAttrPtr last, const xmlChar *name, std::string_view value,
                             xmlNsPtr ns);
// A namespace record that no element declares (prefix may be null).
xmlNsPtr newNamespace(xmlDocPtr doc, const char *prefix, std::string_view href);
// Adds a namespace declaration to `element` (prefix may be null), at the
// end of its nsDef list: constant time when the declaration added before
// it was on the same element.
xmlNsPtr addNamespaceDeclaration(xmlNodePtr element, const char *prefix, std::string_view href);
// The document's declaration of the "xml" prefix, made on first use.
xmlNsPtr xmlNamespace(xmlDocPtr doc);

// Links `child` (unlinked) as the last child of `parent`, which is an
// element, a document or a DTD. Adjacent text is not merged.
void appendChild(xmlNodePtr parent, xmlNodePtr child);
// appendChild for builders that make nodes in document order: `child` was
// made after every node of the document, and `parent` is the last node of
// the document or an ancestor of it. Keeps document order current.
inline void appendInOrder(xmlNodePtr parent, xmlNodePtr child) {
    if (!parent || !child) return;
    child->parent = parent;
    child->prev = parent->last;
    child->next = nullptr;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}
// Links `child` (unlinked) before `reference`, a linked node.
void insertBefore(xmlNodePtr reference, xmlNodePtr child);
// Unlinks `node` from its parent and siblings; it stays owned by the
// document.
void unlink(xmlNodePtr node);
// Moves every child of `from` to the end of `to`'s children, in order.
void reparentChildren(xmlNodePtr from, xmlNodePtr to);
// Appends `text` to the content of a text node.
bool appendText(xmlNodePtr text, std::string_view more);
// appendText for a builder that knows the content's length (`have`).
bool appendText(xmlNodePtr text, std::size_t have, std::string_view more);

// The DTD records. newDtd makes the internal subset (linked into the
// document at the end of its children) or the external one.
xmlDtdPtr newDtd(xmlDocPtr doc, bool external, const char *name, const char *externalId,
                 const char *systemId);
xmlElementPtr addElementDecl(xmlDtdPtr dtd, const char *name, int type, const xmlElementContent *content);
xmlAttributePtr addAttributeDecl(xmlDtdPtr dtd, const char *elem, const char *name, int type, int def,
                                 const char *defaultValue, const xmlEnumeration *tree);
xmlEntityPtr addEntityDecl(xmlDtdPtr dtd, const char *name, int type, const char *publicId,
                           const char *systemId, const char *content, const char *notation);
xmlNotationPtr addNotationDecl(xmlDtdPtr dtd, const char *name, const char *publicId,
                               const char *systemId);
// Deep copies of content particles and enumerations into the document.
xmlElementContentPtr copyContent(xmlDocPtr doc, const xmlElementContent *content);
xmlEnumerationPtr copyEnumeration(xmlDocPtr doc, const xmlEnumeration *tree);

// Document order. While builders make nodes in document order and append
// them in that order (appendInOrder, attributes added right after their
// element), the order in which the arena made the nodes is document order
// and costs nothing to keep. Any other change marks it stale (HTML tree
// construction always does), and the first query (ensureOrder) numbers
// the whole document once in a table, without recursion. Queries may run
// on one document in several threads at once: the first one numbers it
// under a lock while the others wait, and from then on a query only reads
// (one atomic load). A parse that is never queried never pays for it.
// ensureOrder throws std::bad_alloc when the table cannot be made: its
// callers (XPath evaluation) run inside the interface's failure boundary.
// invalidateOrder is for builders, never while queries run.
void invalidateOrder(xmlDocPtr doc);
void ensureOrder(xmlDocPtr doc);
// <0, 0 or >0 as `a` comes before, is, or comes after `b` (nodes or
// attributes of one document). An element comes before its attributes,
// which come before its children. Calls ensureOrder (and may throw as it
// does).
int compareOrder(const xmlNode *a, const xmlNode *b);
// A node's place in document order as two numbers, for sorting many nodes
// at once: keys of one document compare (major, then minor) as
// compareOrder compares their nodes. Call ensureOrder(doc) first.
struct OrderKey {
    std::uint64_t major;
    std::uint64_t minor;
};
OrderKey orderKey(const xmlNode *node);

// The interned name equal to `name`, or null when the document has none:
// no node of the document bears that name. Reads only, so that queries may
// run on one document in several threads.
const xmlChar *findName(const xmlDoc *doc, std::string_view name);

// Walks every node below `top` (itself included) in document order with no
// recursion: returns the node after `node`, or null past the last.
inline xmlNodePtr nextInOrder(xmlNodePtr node, const xmlNode *top) {
    if (node->children) return node->children;
    while (node && node != top) {
        if (node->next) return node->next;
        node = node->parent;
    }
    return nullptr;
}

}  // namespace xmllib::tree
