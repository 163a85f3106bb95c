/*
 * xmllib: document trees. A parse builds a document of nodes linked to
 * their parent, children and siblings; the document owns every node and
 * string it points at and frees them all at once (xmlFreeDoc). The node
 * model and the debug dump format are described in docs/tree.md.
 *
 * Every record below begins with the same eight fields (type to doc), so
 * code that walks a tree may read those through an xmlNodePtr whatever
 * the record. Attributes also share content and ns. The records that can
 * have children (element, document fragment, document, DTD) keep `last`
 * at one place. Text, CDATA section, comment, processing instruction and
 * entity reference records end after `content`: read ns, last,
 * properties and nsDef only on elements and document fragments.
 */
#ifndef XMLLIB_TREE_H
#define XMLLIB_TREE_H

#include <stdio.h>

#include <xmllib/globals.h>
#include <xmllib/parser.h>
#include <xmllib/sax.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported from the shared library, whose other symbols are hidden. */
#pragma GCC visibility push(default)

/* The kinds of node. The first twelve follow the DOM's node types. */
typedef enum {
    XML_ELEMENT_NODE = 1,
    XML_ATTRIBUTE_NODE = 2,
    XML_TEXT_NODE = 3,
    XML_CDATA_SECTION_NODE = 4,
    XML_ENTITY_REF_NODE = 5,   /* a reference to an entity that was not read */
    XML_ENTITY_NODE = 6,       /* not used in trees; see XML_ENTITY_DECL */
    XML_PI_NODE = 7,
    XML_COMMENT_NODE = 8,
    XML_DOCUMENT_NODE = 9,
    XML_DOCUMENT_TYPE_NODE = 10, /* not used in trees; see XML_DTD_NODE */
    XML_DOCUMENT_FRAG_NODE = 11,
    XML_NOTATION_NODE = 12,    /* a notation declaration, child of a DTD */
    XML_HTML_DOCUMENT_NODE = 13,
    XML_DTD_NODE = 14,
    XML_ELEMENT_DECL = 15,
    XML_ATTRIBUTE_DECL = 16,
    XML_ENTITY_DECL = 17,
    XML_NAMESPACE_DECL = 18
} xmlElementType;

typedef struct _xmlNs xmlNs;
typedef xmlNs *xmlNsPtr;
typedef struct _xmlNode xmlNode;
typedef xmlNode *xmlNodePtr;
typedef struct _xmlAttr xmlAttr;
typedef xmlAttr *xmlAttrPtr;
typedef struct _xmlDtd xmlDtd;
typedef xmlDtd *xmlDtdPtr;
typedef struct _xmlElement xmlElement;
typedef xmlElement *xmlElementPtr;
typedef struct _xmlAttribute xmlAttribute;
typedef xmlAttribute *xmlAttributePtr;
typedef struct _xmlNotation xmlNotation;
typedef xmlNotation *xmlNotationPtr;
/* xmlEntity and xmlEntityPtr are declared in sax.h. */

/* A namespace declaration (xmlns or xmlns:prefix) of an element, or the
 * implicit declaration of the prefix "xml" held by the document. */
struct _xmlNs {
    struct _xmlNs *next;    /* the next declaration on the same element */
    xmlElementType type;    /* XML_NAMESPACE_DECL */
    const xmlChar *href;    /* the namespace name; "" undeclares the default */
    const xmlChar *prefix;  /* null for the default namespace */
    struct _xmlDoc *context; /* the document that owns it */
};

/* Elements, text, CDATA sections, comments, processing instructions and
 * entity references.
 *   element: name is the local name when the prefix is declared (ns then
 *            gives the prefix and namespace name), else the name as
 *            written; properties, nsDef; content null.
 *   text, CDATA section, comment: content; name a constant ("text",
 *            "cdata", "comment").
 *   processing instruction: name is the target, content the data.
 *   entity reference: name is the entity's name; content null; no
 *            children.
 * The fields after content exist only in element and document fragment
 * records; the other kinds are leaves and their records stop there. */
struct _xmlNode {
    xmlElementType type;
    unsigned int line;          /* source line where the node starts, 0 if unknown */
    const xmlChar *name;
    struct _xmlNode *children;  /* first child */
    struct _xmlNode *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    xmlChar *content;
    /* elements and document fragments only: */
    xmlNs *ns;                  /* namespace of the element, or null */
    struct _xmlNode *last;      /* last child */
    struct _xmlAttr *properties; /* attributes, in document order */
    xmlNs *nsDef;               /* namespace declarations made here */
};

/* An attribute of an element. The value is `content`; an attribute has no
 * child nodes. */
struct _xmlAttr {
    xmlElementType type;        /* XML_ATTRIBUTE_NODE */
    unsigned int line;
    const xmlChar *name;        /* local name when the prefix is declared */
    struct _xmlNode *children;  /* always null */
    struct _xmlNode *parent;    /* the element */
    struct _xmlAttr *next;
    struct _xmlAttr *prev;
    struct _xmlDoc *doc;
    xmlChar *content;           /* the normalized value */
    xmlNs *ns;                  /* namespace of a prefixed attribute, or null */
    xmlAttributeType atype;     /* the declared type, 0 when undeclared */
    int specified;              /* 1 when written in the tag, 0 when defaulted */
};

/* A document type declaration: the internal subset (a child of the
 * document, in place) or the external subset (doc->extSubset only, when
 * validation read it). Its children are the declarations, in order. */
struct _xmlDtd {
    xmlElementType type;        /* XML_DTD_NODE */
    unsigned int line;
    const xmlChar *name;        /* the document type name */
    struct _xmlNode *children;
    struct _xmlDoc *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    const xmlChar *ExternalID;  /* public identifier, or null */
    const xmlChar *SystemID;    /* system identifier, or null */
    struct _xmlNode *last;      /* the last declaration */
};

/* <!ELEMENT name content> */
struct _xmlElement {
    xmlElementType type;        /* XML_ELEMENT_DECL */
    unsigned int line;
    const xmlChar *name;
    struct _xmlNode *children;  /* always null */
    struct _xmlDtd *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    xmlElementTypeVal etype;
    xmlElementContentPtr content; /* null for EMPTY and ANY */
};

/* One attribute definition of <!ATTLIST elem ...> */
struct _xmlAttribute {
    xmlElementType type;        /* XML_ATTRIBUTE_DECL */
    unsigned int line;
    const xmlChar *name;        /* the attribute */
    struct _xmlNode *children;  /* always null */
    struct _xmlDtd *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    const xmlChar *elem;        /* the element type it belongs to */
    xmlAttributeType atype;
    xmlAttributeDefault def;
    const xmlChar *defaultValue; /* or null */
    xmlEnumerationPtr tree;     /* names of an enumeration or NOTATION type */
};

/* <!ENTITY ...>, general or parameter, parsed or unparsed. */
struct _xmlEntity {
    xmlElementType type;        /* XML_ENTITY_DECL */
    unsigned int line;
    const xmlChar *name;
    struct _xmlNode *children;  /* always null */
    struct _xmlDtd *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    xmlEntityType etype;
    const xmlChar *ExternalID;  /* public identifier, or null */
    const xmlChar *SystemID;    /* system identifier, or null */
    const xmlChar *content;     /* replacement text of an internal entity */
    int length;                 /* bytes of content */
    const xmlChar *notation;    /* notation of an unparsed entity, or null */
};

/* <!NOTATION name ...> */
struct _xmlNotation {
    xmlElementType type;        /* XML_NOTATION_NODE */
    unsigned int line;
    const xmlChar *name;
    struct _xmlNode *children;  /* always null */
    struct _xmlDtd *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    const xmlChar *PublicID;
    const xmlChar *SystemID;
};

/* A document: XML (XML_DOCUMENT_NODE) or HTML (XML_HTML_DOCUMENT_NODE). */
struct _xmlDoc {
    xmlElementType type;
    unsigned int line;
    const xmlChar *name;        /* null */
    struct _xmlNode *children;  /* the prolog, the root element, the epilog */
    struct _xmlNode *parent;    /* always null */
    struct _xmlNode *next;      /* always null */
    struct _xmlNode *prev;      /* always null */
    struct _xmlDoc *doc;        /* the document itself */
    struct _xmlDtd *intSubset;  /* the document type declaration, or null */
    struct _xmlDtd *extSubset;  /* the external subset when it was read */
    struct _xmlNode *last;      /* the last child */
    const xmlChar *version;     /* of the XML declaration, or null */
    const xmlChar *encoding;    /* as declared, or null */
    const xmlChar *URL;         /* where the document came from, or null */
    int standalone;             /* 1 yes, 0 no, -1 not declared */
    int wellFormed;             /* 1 */
    int valid;                  /* 1 when validated without a validity error */
    xmlNs *oldNs;               /* the implicit "xml" prefix */
    void *internal;             /* the library's own: storage, names, order */
};

/* Builds the document in the file `filename`, reading it in bounded
 * blocks. Returns the document, owned by the caller (xmlFreeDoc), or null
 * when the file cannot be read, is not well-formed or memory runs out;
 * every such failure ("out of memory" for the last), and every namespace
 * or validity error, is reported on the generic error channel with file,
 * line and column. With xmlDoValidityCheckingDefaultValue
 * set, the document is validated against its DTD while it is built;
 * validity errors do not prevent the document. */
xmlDocPtr xmlParseFile(const char *filename);

/* Like xmlParseFile for the NUL-terminated text `cur`. A relative system
 * identifier of its external subset is resolved against the current
 * directory. */
xmlDocPtr xmlParseDoc(const xmlChar *cur);

/* The first element child of the document, or null (also for null).
 * Allocates nothing. */
xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc);

/* Frees the document and everything it owns. Accepts null; allocates
 * nothing. The large
 * blocks (1 MiB and more) of the document freed last, at most 64 MiB, are
 * kept for the next document, still counted as tree memory: freeing a
 * document releases what earlier ones left there and keeps its own, so
 * the process never holds more than one document's worth, and
 * xmlCleanupParser releases it. A small document leaves nothing. */
void xmlFreeDoc(xmlDocPtr doc);

/* A copy of `doc`. With `recursive` non-zero a deep copy of every node,
 * namespace and declaration (DTDs included), sharing nothing with the
 * original, which may be freed first; with 0 only the document record and
 * its properties. Returns null for null or when out of memory. */
xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive);

/* Writes a readable, indented description of the whole document to
 * `output` (standard output when null): its properties, DTDs and every
 * node. The format is in docs/tree.md. A null document prints one line
 * saying so. Allocates nothing, so the description is always whole. */
void xmlDebugDumpDocument(FILE *output, xmlDocPtr doc);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
