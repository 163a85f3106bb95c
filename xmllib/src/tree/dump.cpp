// xmlDebugDumpDocument: the readable dump of a document (docs/tree.md).
// One line per node, indented two spaces per level; strings quoted with
// control characters escaped, shown whole. No recursion anywhere.
#include <cstdio>

#include <xmllib/tree.h>

#include "core/boundary.h"
#include "core/memory.h"
#include "tree/document.h"
#include "tree/dump.h"

namespace xmllib::tree {

// Prints a document tree as indented text on a stdio stream, reading the tree and changing nothing
// in it. dumpDocument writes the header lines and the external subset, then walks the child,
// sibling and parent links itself, keeping the depth. At each stop it hands a DTD to dumpDtd,
// which also writes the declarations inside, and any other node to dumpNode, which writes that
// node's own lines and leaves its children to the walk. Both walks, over the tree and over content
// models, climb back by parent links instead of a stack, so they depend on those links being
// right.
void writeQuoted(std::FILE *out, std::string_view s) {
    std::fputc('"', out);
    for (char ch : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the c < 0x20
        // test below and be escaped; as unsigned it is 195 and goes out unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': std::fputs("\\\"", out); break;
        case '\\': std::fputs("\\\\", out); break;
        case '\n': std::fputs("\\n", out); break;
        case '\r': std::fputs("\\r", out); break;
        case '\t': std::fputs("\\t", out); break;
        default:
            if (c < 0x20 || c == 0x7f)
                std::fprintf(out, "\\x%02X", c);
            else
                std::fputc(c, out);
        }
    }
    std::fputc('"', out);
}

void writeQuoted(std::FILE *out, const char *s) {
    // Tested first because a string_view cannot be built from a null pointer. The missing quotes
    // tell an absent string from one whose text is "null", and an empty string prints as two
    // quotes.
    if (!s) {
        std::fputs("null", out);
        return;
    }
    writeQuoted(out, std::string_view(s));
}

namespace {

// Indentation stops growing at kMaxIndent levels, so that the dump of a
// very deep tree stays linear in its size; deeper lines say their depth.
constexpr int kMaxIndent = 64;

// Depth 64 gives 128 spaces and no label; depth 65 gives the same 128 spaces followed by "[depth
// 65] ".
void indent(std::FILE *out, int depth) {
    for (int i = 0; i < depth && i < kMaxIndent; ++i) std::fputs("  ", out);
    if (depth > kMaxIndent) std::fprintf(out, "[depth %d] ", depth);
}

void quoted(std::FILE *out, const char *s) { writeQuoted(out, s); }

// Serves both attribute declarations and attributes of elements. A value outside the listed ones
// falls out of the switch and prints as UNKNOWN.
const char *attributeTypeName(int type) {
    switch (type) {
    case XML_ATTRIBUTE_CDATA: return "CDATA";
    case XML_ATTRIBUTE_ID: return "ID";
    case XML_ATTRIBUTE_IDREF: return "IDREF";
    case XML_ATTRIBUTE_IDREFS: return "IDREFS";
    case XML_ATTRIBUTE_ENTITY: return "ENTITY";
    case XML_ATTRIBUTE_ENTITIES: return "ENTITIES";
    case XML_ATTRIBUTE_NMTOKEN: return "NMTOKEN";
    case XML_ATTRIBUTE_NMTOKENS: return "NMTOKENS";
    case XML_ATTRIBUTE_ENUMERATION: return "ENUMERATION";
    case XML_ATTRIBUTE_NOTATION: return "NOTATION";
    }
    return "UNKNOWN";
}

const char *entityTypeName(int type) {
    switch (type) {
    case XML_INTERNAL_GENERAL_ENTITY: return "internal general";
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY: return "external parsed general";
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY: return "external unparsed general";
    case XML_INTERNAL_PARAMETER_ENTITY: return "internal parameter";
    case XML_EXTERNAL_PARAMETER_ENTITY: return "external parameter";
    case XML_INTERNAL_PREDEFINED_ENTITY: return "predefined";
    }
    return "unknown";
}

// A particle that occurs once gets an empty suffix, as does an unlisted value.
const char *occurrence(int ocur) {
    switch (ocur) {
    case XML_ELEMENT_CONTENT_OPT: return "?";
    case XML_ELEMENT_CONTENT_MULT: return "*";
    case XML_ELEMENT_CONTENT_PLUS: return "+";
    }
    return "";
}

// A particle that continues its parent's list (a link of a right-leaning
// chain) prints no parentheses of its own.
bool continuesChain(const xmlElementContent *c) {
    // (a , b , c) is stored as SEQ(a, SEQ(b, c)): the inner SEQ is its parent's c2, has the same
    // type and occurs once, so it adds no parentheses. Were it marked +, it would need its own to
    // carry the sign: (a , (b , c)+).
    return c->parent && c->parent->type == c->type && c->parent->c2 == c &&
           c->ocur == XML_ELEMENT_CONTENT_ONCE &&
           (c->type == XML_ELEMENT_CONTENT_SEQ || c->type == XML_ELEMENT_CONTENT_OR);
}

}  // namespace

// Writes a content model as declared: "(a , (b | c)* , d?)". Iterative,
// and allocates nothing (a dump is complete or not written at all): the
// walk goes down c1 and c2 and back up through the parent links.
void dumpContentModel(std::FILE *out, const xmlElementContent *root) {
    if (!root) return;
    auto isLeaf = [](const xmlElementContent *c) {
        return c->type == XML_ELEMENT_CONTENT_ELEMENT || c->type == XML_ELEMENT_CONTENT_PCDATA;
    };
    auto separator = [](const xmlElementContent *group) {
        return group->type == XML_ELEMENT_CONTENT_SEQ ? " , " : " | ";
    };
    // Must ask the same question as the code that writes the opening parenthesis, or the two would
    // not balance. A chain link loses no suffix by returning early, since it occurs exactly once.
    auto close = [&](const xmlElementContent *group) {
        if (continuesChain(group)) return;
        std::fputc(')', out);
        std::fputs(occurrence(group->ocur), out);
    };
    // A model of one particle has no group to supply parentheses, so they are added around it; a
    // lone a with a plus prints as (a+).
    const bool leafRoot = isLeaf(root);
    if (leafRoot) std::fputc('(', out);
    const xmlElementContent *c = root;
    bool entering = true;
    // For SEQ(a, SEQ(OR*(b, c), d?)): the outer SEQ opens and a is written; leaving a writes the
    // comma; the inner SEQ is a chain link and opens nothing; the OR writes (b | c)*; a comma and
    // d? follow; the inner SEQ closes silently and the outer one writes the last parenthesis.
    for (;;) {
        if (entering) {
            if (isLeaf(c)) {
                std::fputs(c->type == XML_ELEMENT_CONTENT_PCDATA ? "#PCDATA" : (c->name ? c->name : "?"), out);
                std::fputs(occurrence(c->ocur), out);
            } else {
                if (!continuesChain(c)) std::fputc('(', out);
                if (c->c1 || c->c2) {
                    // A group with only a second child shows the gap, as in ( , b). With only a
                    // first child no separator is written.
                    if (!c->c1) std::fputs(separator(c), out);
                    c = c->c1 ? c->c1 : c->c2;
                    // entering stays true, so the child is treated as newly reached.
                    continue;
                }
                // A group with no children closes at once and prints as ().
                close(c);
            }
            entering = false;
        }
        // Leaving c: on to its sibling, or up to its parent, which ends.
        if (c == root) break;
        const xmlElementContent *parent = c->parent;
        if (c == parent->c1 && parent->c2) {
            std::fputs(separator(parent), out);
            c = parent->c2;
            entering = true;
            continue;
        }
        // The second child, or an only child, is done, so the group ends here. entering is still
        // false, so the next turn leaves the parent in the same way.
        close(parent);
        c = parent;
    }
    if (leafRoot) std::fputc(')', out);
}

namespace {

void dumpDeclaration(std::FILE *out, const xmlNode *node, int depth) {
    indent(out, depth);
    switch (node->type) {
    case XML_ELEMENT_DECL: {
        // The declaration records begin with the same fields as a node, so the type read through
        // xmlNode says which record this is. Each cast holds only inside its own case.
        auto *e = reinterpret_cast<const xmlElement *>(node);
        std::fputs("ELEMENT_DECL ", out);
        quoted(out, e->name);
        switch (e->etype) {
        case XML_ELEMENT_TYPE_EMPTY: std::fputs(" EMPTY", out); break;
        case XML_ELEMENT_TYPE_ANY: std::fputs(" ANY", out); break;
        case XML_ELEMENT_TYPE_MIXED:
            std::fputs(" mixed ", out);
            dumpContentModel(out, e->content);
            break;
        case XML_ELEMENT_TYPE_ELEMENT:
            std::fputs(" children ", out);
            dumpContentModel(out, e->content);
            break;
        default: std::fputs(" undefined", out); break;
        }
        break;
    }
    case XML_ATTRIBUTE_DECL: {
        auto *a = reinterpret_cast<const xmlAttribute *>(node);
        std::fputs("ATTRIBUTE_DECL ", out);
        quoted(out, a->elem);
        std::fputc(' ', out);
        quoted(out, a->name);
        std::fprintf(out, " %s", attributeTypeName(a->atype));
        if (a->tree) {
            std::fputs(" (", out);
            for (const xmlEnumeration *e = a->tree; e; e = e->next)
                std::fprintf(out, "%s%s", e->name, e->next ? " | " : "");
            std::fputc(')', out);
        }
        // A default value is printed for fixed and plain defaults alone; a null one there shows as
        // null.
        switch (a->def) {
        case XML_ATTRIBUTE_REQUIRED: std::fputs(" #REQUIRED", out); break;
        case XML_ATTRIBUTE_IMPLIED: std::fputs(" #IMPLIED", out); break;
        case XML_ATTRIBUTE_FIXED: std::fputs(" #FIXED ", out); quoted(out, a->defaultValue); break;
        default: std::fputs(" default ", out); quoted(out, a->defaultValue); break;
        }
        break;
    }
    case XML_ENTITY_DECL: {
        auto *e = reinterpret_cast<const xmlEntity *>(node);
        std::fputs("ENTITY_DECL ", out);
        quoted(out, e->name);
        std::fprintf(out, " %s", entityTypeName(e->etype));
        // The tests here are for null, not for emptiness: an entity with empty content still
        // prints a pair of quotes, while an absent field leaves out its label too.
        if (e->content) {
            std::fputc(' ', out);
            quoted(out, e->content);
        }
        if (e->ExternalID) {
            std::fputs(" public ", out);
            quoted(out, e->ExternalID);
        }
        if (e->SystemID) {
            std::fputs(" system ", out);
            quoted(out, e->SystemID);
        }
        if (e->notation) {
            std::fputs(" notation ", out);
            quoted(out, e->notation);
        }
        break;
    }
    case XML_NOTATION_NODE: {
        auto *n = reinterpret_cast<const xmlNotation *>(node);
        std::fputs("NOTATION_DECL ", out);
        quoted(out, n->name);
        // Unlike for entities, both identifiers are written even when absent, and a missing one
        // reads null.
        std::fputs(" public ", out);
        quoted(out, n->PublicID);
        std::fputs(" system ", out);
        quoted(out, n->SystemID);
        break;
    }
    case XML_COMMENT_NODE:
        std::fputs("COMMENT ", out);
        quoted(out, node->content);
        break;
    case XML_PI_NODE:
        std::fputs("PI ", out);
        quoted(out, node->name);
        std::fputc(' ', out);
        quoted(out, node->content);
        break;
    default: std::fprintf(out, "UNKNOWN_DECL %d", static_cast<int>(node->type)); break;
    }
    std::fputc('\n', out);
}

void dumpDtd(std::FILE *out, const xmlDtd *dtd, int depth, bool external) {
    indent(out, depth);
    std::fputs(external ? "EXTERNAL_SUBSET " : "DTD ", out);
    quoted(out, dtd->name);
    std::fputs(" public ", out);
    quoted(out, dtd->ExternalID);
    std::fputs(" system ", out);
    quoted(out, dtd->SystemID);
    std::fputc('\n', out);
    // Declarations form one flat list, so a single loop is enough and nothing below a declaration
    // is visited.
    for (const xmlNode *d = dtd->children; d; d = d->next) dumpDeclaration(out, d, depth + 1);
}

// Writes its own leading space, so callers can append it directly; a node without a namespace adds
// nothing. A null prefix leaves out the prefix part.
void namespaceOf(std::FILE *out, const xmlNs *ns) {
    if (!ns) return;
    std::fputs(" ns ", out);
    quoted(out, ns->href);
    if (ns->prefix) {
        std::fputs(" prefix ", out);
        quoted(out, ns->prefix);
    }
}

void dumpNode(std::FILE *out, const xmlNode *node, int depth) {
    indent(out, depth);
    switch (node->type) {
    case XML_ELEMENT_NODE:
        std::fputs("ELEMENT ", out);
        quoted(out, node->name);
        namespaceOf(out, node->ns);
        std::fprintf(out, " line %u\n", node->line);
        // Namespace declarations and then attributes get lines of their own, one level deeper, at
        // the same indentation as the child nodes that the walk prints after them.
        for (const xmlNs *ns = node->nsDef; ns; ns = ns->next) {
            indent(out, depth + 1);
            std::fputs("NAMESPACE ", out);
            // The word default is unquoted, which sets it apart from a prefix actually spelled
            // "default".
            if (ns->prefix)
                quoted(out, ns->prefix);
            else
                std::fputs("default", out);
            std::fputs(" = ", out);
            quoted(out, ns->href);
            std::fputc('\n', out);
        }
        for (const xmlAttr *a = node->properties; a; a = a->next) {
            indent(out, depth + 1);
            std::fputs("ATTRIBUTE ", out);
            quoted(out, a->name);
            namespaceOf(out, a->ns);
            std::fputs(" = ", out);
            quoted(out, a->content);
            if (a->atype) std::fprintf(out, " type %s", attributeTypeName(a->atype));
            if (!a->specified) std::fputs(" defaulted", out);
            std::fputc('\n', out);
        }
        // Each line of an element has already been ended; a break would add an empty line.
        return;
    // Character nodes, processing instructions and entity references are leaf records that end at
    // content, so these cases must not read any field past it.
    case XML_TEXT_NODE: std::fputs("TEXT ", out); quoted(out, node->content); break;
    case XML_CDATA_SECTION_NODE: std::fputs("CDATA ", out); quoted(out, node->content); break;
    case XML_COMMENT_NODE: std::fputs("COMMENT ", out); quoted(out, node->content); break;
    case XML_PI_NODE:
        std::fputs("PI ", out);
        quoted(out, node->name);
        std::fputc(' ', out);
        quoted(out, node->content);
        break;
    case XML_ENTITY_REF_NODE: std::fputs("ENTITY_REF ", out); quoted(out, node->name); break;
    case XML_DOCUMENT_FRAG_NODE: std::fputs("DOCUMENT_FRAGMENT", out); break;
    default: std::fprintf(out, "NODE type %d ", static_cast<int>(node->type)); quoted(out, node->name); break;
    }
    std::fputc('\n', out);
}

}  // namespace

void dumpDocument(std::FILE *out, const xmlDoc *doc) {
    if (!doc) {
        std::fputs("DOCUMENT null\n", out);
        return;
    }
    std::fputs(doc->type == XML_HTML_DOCUMENT_NODE ? "HTML_DOCUMENT\n" : "DOCUMENT\n", out);
    std::fputs("  url ", out);
    quoted(out, doc->URL);
    std::fputs("\n  version ", out);
    quoted(out, doc->version);
    std::fputs("\n  encoding ", out);
    quoted(out, doc->encoding);
    std::fprintf(out, "\n  standalone %s\n",
                 doc->standalone == 1 ? "yes" : doc->standalone == 0 ? "no" : "unset");
    // The external subset is reached through its own pointer. The internal one is linked among the
    // document's children, so the walk below prints it in its place.
    if (doc->extSubset) dumpDtd(out, doc->extSubset, 1, true);

    // Walk the children without recursion, tracking the depth.
    auto *top = reinterpret_cast<const xmlNode *>(doc);
    // Top-level nodes have the document as parent, so climbing ends at top. Depth starts at 1 to
    // line up with the header lines above.
    const xmlNode *node = doc->children;
    int depth = 1;
    while (node) {
        // dumpDtd has written the declarations already, so the walk goes on to the next sibling
        // without descending.
        if (node->type == XML_DTD_NODE) {
            dumpDtd(out, reinterpret_cast<const xmlDtd *>(node), depth, false);
        } else {
            dumpNode(out, node, depth);
            // Only elements and fragments are entered; a children pointer on another kind, such as
            // an entity reference, is not followed.
            if ((node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE) && node->children) {
                node = node->children;
                ++depth;
                continue;
            }
        }
        // Climbs until a node has a next sibling, undoing one ++depth per step. From a last child
        // at depth 3 whose parent is also last, two steps lead to depth 1 and that ancestor's
        // sibling. Testing for top first keeps the document's own next from being read.
        while (node != top && !node->next) {
            node = node->parent;
            --depth;
        }
        node = node == top ? nullptr : node->next;
    }
}

}  // namespace xmllib::tree

extern "C" void xmlDebugDumpDocument(FILE *output, xmlDocPtr doc) {
    // A null output means stdout, and a null document is left to dumpDocument, which prints a line
    // for it. The work runs inside the boundary because the callers use a C interface, which has
    // no way to receive a C++ exception.
    xmllib::core::boundaryVoid([&] { xmllib::tree::dumpDocument(output ? output : stdout, doc); });
}
