// xmlCopyDoc: a deep copy into a new document that shares nothing with the
// original: every node, string, namespace and declaration is made again in
// the copy's own storage. The walk is iterative.
#include <unordered_map>
#include <utility>

#include <xmllib/tree.h>

#include "core/boundary.h"
#include "core/memory.h"
#include "tree/document.h"

namespace xmllib::tree {
namespace {

// Copies one node, DTD or namespace at a time into one target document; copyDocument does the
// walking. The map from source namespace records to their copies lives as long as the Copier, so
// elements and attributes that shared a record in the source share one in the copy too. Ancestors
// must be copied before descendants, so that a declaration is in the map before anything below
// refers to it.
class Copier {
public:
    explicit Copier(xmlDocPtr to) : to_(to) {}

    // The copy of a namespace record; one that is not declared on an
    // ancestor (a builder's own) is copied on first sight.
    xmlNsPtr ns(const xmlNs *from) {
        if (!from) return nullptr;
        auto it = map_.find(from);
        if (it != map_.end()) return it->second;
        xmlNsPtr copy;
        // The source document's own record for the xml prefix maps to the target's, which
        // xmlNamespace makes once and keeps in oldNs.
        if (from->context && from == from->context->oldNs) {
            copy = xmlNamespace(to_);
        } else {
            // Not declared on an element: a free record of the copy.
            copy = newNamespace(to_, from->prefix, from->href ? from->href : "");
        }
        if (copy) map_.emplace(from, copy);
        return copy;
    }

    // Namespace declarations go first because the element's attributes may use them. False means
    // out of memory.
    bool declarations(xmlNodePtr to, const xmlNode *from) {
        for (const xmlNs *d = from->nsDef; d; d = d->next) {
            xmlNsPtr copy = addNamespaceDeclaration(to, d->prefix, d->href ? d->href : "");
            if (!copy) return false;
            // Assigned, not emplaced: if ns() already made a free record for this declaration,
            // later references now get the declared copy.
            map_[d] = copy;
        }
        xmlAttrPtr last = nullptr;  // the tail, so that N attributes cost N
        for (const xmlAttr *a = from->properties; a; a = a->next) {
            const xmlChar *name = intern(to_, a->name ? a->name : "");
            xmlAttrPtr copy = name ? addAttributeNamed(to, last, name, a->content ? a->content : "", ns(a->ns)) : nullptr;
            if (!copy) return false;
            last = copy;
            // addAttributeNamed filled in defaults: type 0, specified 1 and the element's line,
            // which is still 0 here because node() sets it last.
            copy->atype = a->atype;
            copy->specified = a->specified;
            copy->line = a->line;
        }
        return true;
    }

    // newDtd hooks the record up: an external subset only through extSubset, an internal one also
    // as a child of the document.
    bool dtd(const xmlDtd *from, bool external) {
        xmlDtdPtr d = newDtd(to_, external, from->name, from->ExternalID, from->SystemID);
        if (!d) return false;
        d->line = from->line;
        for (const xmlNode *n = from->children; n; n = n->next) {
            xmlNodePtr made = nullptr;
            switch (n->type) {
            case XML_ELEMENT_DECL: {
                auto *e = reinterpret_cast<const xmlElement *>(n);
                made = reinterpret_cast<xmlNodePtr>(addElementDecl(d, e->name, e->etype, e->content));
                break;
            }
            case XML_ATTRIBUTE_DECL: {
                auto *a = reinterpret_cast<const xmlAttribute *>(n);
                made = reinterpret_cast<xmlNodePtr>(
                    addAttributeDecl(d, a->elem, a->name, a->atype, a->def, a->defaultValue, a->tree));
                break;
            }
            case XML_ENTITY_DECL: {
                auto *e = reinterpret_cast<const xmlEntity *>(n);
                made = reinterpret_cast<xmlNodePtr>(
                    addEntityDecl(d, e->name, e->etype, e->ExternalID, e->SystemID, e->content, e->notation));
                break;
            }
            case XML_NOTATION_NODE: {
                auto *o = reinterpret_cast<const xmlNotation *>(n);
                made = reinterpret_cast<xmlNodePtr>(addNotationDecl(d, o->name, o->PublicID, o->SystemID));
                break;
            }
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                // Unlike the add...Decl functions, these two only make the node, so it is linked
                // below.
                made = n->type == XML_COMMENT_NODE
                           ? newCharacterNode(to_, XML_COMMENT_NODE, n->content ? n->content : "")
                           : newProcessingInstruction(to_, n->name ? n->name : "", n->content ? n->content : "");
                if (made) appendInOrder(reinterpret_cast<xmlNodePtr>(d), made);
                break;
            // Continues the for loop, passing over the null check: a child of another type is left
            // out and does not fail the copy.
            default: continue;
            }
            if (!made) return false;
            made->line = n->line;
        }
        return true;
    }

    // One node without its children.
    xmlNodePtr node(const xmlNode *from) {
        xmlNodePtr to = nullptr;
        switch (from->type) {
        case XML_ELEMENT_NODE:
            to = newElement(to_, from->name ? from->name : "");
            // Must precede the ns() call below: an element often uses a prefix it declares itself,
            // and ns() would otherwise make a separate free record for it.
            if (to && !declarations(to, from)) return nullptr;
            if (to) to->ns = ns(from->ns);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
            to = newCharacterNode(to_, from->type, from->content ? from->content : "");
            break;
        case XML_PI_NODE:
            to = newProcessingInstruction(to_, from->name ? from->name : "", from->content ? from->content : "");
            break;
        case XML_ENTITY_REF_NODE: to = newEntityReference(to_, from->name ? from->name : ""); break;
        case XML_DOCUMENT_FRAG_NODE:
            // The contents of an HTML template.
            to = newElement(to_, from->name ? from->name : "");
            // Made as an element because a fragment has children and needs the full record with
            // its last field; a leaf record ends before that field.
            if (to) to->type = XML_DOCUMENT_FRAG_NODE;
            break;
        // Null without a failure; copyDocument tells this from lack of memory by the node's type.
        default: return nullptr;
        }
        if (to) to->line = from->line;
        return to;
    }

private:
    xmlDocPtr to_;
    std::unordered_map<const xmlNs *, xmlNsPtr, std::hash<const xmlNs *>, std::equal_to<const xmlNs *>,
                       mem::Allocator<std::pair<const xmlNs *const, xmlNsPtr>, mem::Kind::Tree>>
        map_;
};

// The copy, or null when out of memory; throws std::bad_alloc too (the
// copy made so far is freed either way).
xmlDocPtr copyDocument(xmlDocPtr doc, bool recursive) {
    // Frees the partial copy on every early return and on an exception. Success swaps in null
    // first, which xmlFreeDoc ignores.
    struct Owned {
        xmlDocPtr doc;
        ~Owned() { xmlFreeDoc(doc); }
    } owned{newDocument(doc->type)};
    xmlDocPtr copy = owned.doc;
    if (!copy) return nullptr;
    if (!setProperty(copy, copy->version, doc->version) || !setProperty(copy, copy->encoding, doc->encoding) ||
        !setProperty(copy, copy->URL, doc->URL))
        return nullptr;
    copy->standalone = doc->standalone;
    copy->wellFormed = doc->wellFormed;
    copy->valid = doc->valid;
    // A shallow copy has the properties and flags above, but no DTD and no nodes.
    if (!recursive) return std::exchange(owned.doc, nullptr);

    bool ok = true;
    {
        Copier copier(copy);
        // Copied even if no node uses it; the argument is not null, so a null result can only mean
        // a failed allocation.
        if (doc->oldNs) ok = copier.ns(doc->oldNs) != nullptr;
        // The external subset is not among the document's children, so the walk below would miss
        // it.
        if (ok && doc->extSubset) ok = copier.dtd(doc->extSubset, true);

        auto *top = reinterpret_cast<const xmlNode *>(doc);
        const xmlNode *from = doc->children;
        xmlNodePtr parent = reinterpret_cast<xmlNodePtr>(copy);
        // Throughout the walk, parent is the copy of from's parent; both move down and up
        // together.
        while (ok && from) {
            if (from->type == XML_DTD_NODE) {
                ok = copier.dtd(reinterpret_cast<const xmlDtd *>(from), false);
            } else if (xmlNodePtr to = copier.node(from)) {
                // Nodes are made in document order here, so the copy needs no numbering table;
                // appendChild would invalidate that order.
                appendInOrder(parent, to);
                if ((from->type == XML_ELEMENT_NODE || from->type == XML_DOCUMENT_FRAG_NODE) && from->children) {
                    parent = to;
                    from = from->children;
                    continue;
                }
            } else if (from->type == XML_ELEMENT_NODE || from->type == XML_DOCUMENT_FRAG_NODE ||
                       from->type == XML_TEXT_NODE ||
                       from->type == XML_CDATA_SECTION_NODE || from->type == XML_COMMENT_NODE ||
                       from->type == XML_PI_NODE || from->type == XML_ENTITY_REF_NODE) {
                ok = false;  // out of memory
                break;
            }
            // Climbs to the nearest ancestor with a next sibling. With a document holding only a,
            // and a holding only b, the step after b goes to a, then to the document, where parent
            // becomes null and the walk ends.
            while (from != top && !from->next) {
                from = from->parent;
                parent = parent->parent;
            }
            from = from == top ? nullptr : from->next;
        }
    }
    if (!ok) return nullptr;
    return std::exchange(owned.doc, nullptr);
}

}  // namespace
}  // namespace xmllib::tree

// Any nonzero value of recursive asks for the full copy.
extern "C" xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive) {
    if (!doc) return nullptr;
    return xmllib::core::boundary<xmlDocPtr>(nullptr,
                                             [&] { return xmllib::tree::copyDocument(doc, recursive != 0); });
}
