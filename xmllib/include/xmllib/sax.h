/*
 * xmllib: the SAX interface. A parse calls the non-null slots of an
 * _xmlSAXHandler table synchronously, on the caller's thread, in document
 * order. The events and their order are described in docs/sax-events.md.
 */
#ifndef XMLLIB_SAX_H
#define XMLLIB_SAX_H

#include <xmllib/globals.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported from the shared library, whose other symbols are hidden. */
#pragma GCC visibility push(default)

/* Entity kinds, the `type` of entityDecl. */
typedef enum {
    XML_INTERNAL_GENERAL_ENTITY = 1,
    XML_EXTERNAL_GENERAL_PARSED_ENTITY = 2,
    XML_EXTERNAL_GENERAL_UNPARSED_ENTITY = 3,
    XML_INTERNAL_PARAMETER_ENTITY = 4,
    XML_EXTERNAL_PARAMETER_ENTITY = 5,
    XML_INTERNAL_PREDEFINED_ENTITY = 6
} xmlEntityType;

/* Attribute types, the `type` of attributeDecl. */
typedef enum {
    XML_ATTRIBUTE_CDATA = 1,
    XML_ATTRIBUTE_ID,
    XML_ATTRIBUTE_IDREF,
    XML_ATTRIBUTE_IDREFS,
    XML_ATTRIBUTE_ENTITY,
    XML_ATTRIBUTE_ENTITIES,
    XML_ATTRIBUTE_NMTOKEN,
    XML_ATTRIBUTE_NMTOKENS,
    XML_ATTRIBUTE_ENUMERATION,
    XML_ATTRIBUTE_NOTATION
} xmlAttributeType;

/* Attribute defaults, the `def` of attributeDecl. */
typedef enum {
    XML_ATTRIBUTE_NONE = 1, /* a plain default value */
    XML_ATTRIBUTE_REQUIRED,
    XML_ATTRIBUTE_IMPLIED,
    XML_ATTRIBUTE_FIXED
} xmlAttributeDefault;

/* Element declaration kinds, the `type` of elementDecl. */
typedef enum {
    XML_ELEMENT_TYPE_UNDEFINED = 0,
    XML_ELEMENT_TYPE_EMPTY = 1,
    XML_ELEMENT_TYPE_ANY,
    XML_ELEMENT_TYPE_MIXED,
    XML_ELEMENT_TYPE_ELEMENT
} xmlElementTypeVal;

/* Content particles of an element declaration. */
typedef enum {
    XML_ELEMENT_CONTENT_PCDATA = 1,
    XML_ELEMENT_CONTENT_ELEMENT,
    XML_ELEMENT_CONTENT_SEQ,
    XML_ELEMENT_CONTENT_OR
} xmlElementContentType;

typedef enum {
    XML_ELEMENT_CONTENT_ONCE = 1,
    XML_ELEMENT_CONTENT_OPT,  /* ? */
    XML_ELEMENT_CONTENT_MULT, /* * */
    XML_ELEMENT_CONTENT_PLUS  /* + */
} xmlElementContentOccur;

/* One particle of a content model. A SEQ or OR particle holds its first
 * member in c1 and the rest of the list in c2, which is again a particle of
 * the same type when more than two members remain (a right-leaning chain);
 * a leaf has both null. Lives only for the duration of the callback. */
typedef struct _xmlElementContent xmlElementContent;
typedef xmlElementContent *xmlElementContentPtr;
struct _xmlElementContent {
    xmlElementContentType type;
    xmlElementContentOccur ocur;
    const xmlChar *name; /* ELEMENT particles only */
    struct _xmlElementContent *c1;
    struct _xmlElementContent *c2;
    struct _xmlElementContent *parent;
};

/* The names of an enumerated or NOTATION attribute type, in declaration
 * order. Lives only for the duration of the callback. */
typedef struct _xmlEnumeration xmlEnumeration;
typedef xmlEnumeration *xmlEnumerationPtr;
struct _xmlEnumeration {
    struct _xmlEnumeration *next;
    const xmlChar *name;
};

/* Where the parser is. Valid only during a callback; the functions take
 * the callback's ctx. Lines and columns count from 1. */
typedef struct _xmlSAXLocator xmlSAXLocator;
typedef xmlSAXLocator *xmlSAXLocatorPtr;
struct _xmlSAXLocator {
    const xmlChar *(*getPublicId)(void *ctx);
    const xmlChar *(*getSystemId)(void *ctx);
    int (*getLineNumber)(void *ctx);
    int (*getColumnNumber)(void *ctx);
};

/* Opaque records that a handler may answer with. The parser expands
 * entities from its own declarations, so only null answers are meaningful
 * today; a handler cannot make one of these. */
typedef struct _xmlEntity xmlEntity;
typedef xmlEntity *xmlEntityPtr;
typedef struct _xmlParserInput xmlParserInput;
typedef xmlParserInput *xmlParserInputPtr;

typedef void (*internalSubsetSAXFunc)(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                                      const xmlChar *SystemID);
typedef int (*isStandaloneSAXFunc)(void *ctx);
typedef int (*hasInternalSubsetSAXFunc)(void *ctx);
typedef int (*hasExternalSubsetSAXFunc)(void *ctx);
typedef xmlParserInputPtr (*resolveEntitySAXFunc)(void *ctx, const xmlChar *publicId,
                                                  const xmlChar *systemId);
typedef xmlEntityPtr (*getEntitySAXFunc)(void *ctx, const xmlChar *name);
typedef void (*entityDeclSAXFunc)(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                                  const xmlChar *systemId, xmlChar *content);
typedef void (*notationDeclSAXFunc)(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                    const xmlChar *systemId);
typedef void (*attributeDeclSAXFunc)(void *ctx, const xmlChar *elem, const xmlChar *name, int type,
                                     int def, const xmlChar *defaultValue, xmlEnumerationPtr tree);
typedef void (*elementDeclSAXFunc)(void *ctx, const xmlChar *name, int type,
                                   xmlElementContentPtr content);
typedef void (*unparsedEntityDeclSAXFunc)(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                          const xmlChar *systemId, const xmlChar *notationName);
typedef void (*setDocumentLocatorSAXFunc)(void *ctx, xmlSAXLocatorPtr loc);
typedef void (*startDocumentSAXFunc)(void *ctx);
typedef void (*endDocumentSAXFunc)(void *ctx);
typedef void (*startElementSAXFunc)(void *ctx, const xmlChar *name, const xmlChar **atts);
typedef void (*endElementSAXFunc)(void *ctx, const xmlChar *name);
typedef void (*referenceSAXFunc)(void *ctx, const xmlChar *name);
typedef void (*charactersSAXFunc)(void *ctx, const xmlChar *ch, int len);
typedef void (*ignorableWhitespaceSAXFunc)(void *ctx, const xmlChar *ch, int len);
typedef void (*processingInstructionSAXFunc)(void *ctx, const xmlChar *target, const xmlChar *data);
typedef void (*commentSAXFunc)(void *ctx, const xmlChar *value);
typedef void (*warningSAXFunc)(void *ctx, const char *msg, ...);
typedef void (*errorSAXFunc)(void *ctx, const char *msg, ...);
typedef void (*fatalErrorSAXFunc)(void *ctx, const char *msg, ...);
typedef xmlEntityPtr (*getParameterEntitySAXFunc)(void *ctx, const xmlChar *name);
typedef void (*cdataBlockSAXFunc)(void *ctx, const xmlChar *value, int len);
typedef void (*externalSubsetSAXFunc)(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                                      const xmlChar *SystemID);

/* The handler table: 27 slots in this fixed order. A null slot is never
 * called. The library never writes into a caller's table. `ctx`, the first
 * argument of every callback, is the user data given to the parse, or the
 * parser context (xmlParserCtxtPtr) when that user data is null.
 *
 * Strings handed to callbacks are valid only during the call. `ch`/`value`
 * of characters, ignorableWhitespace and cdataBlock hold `len` bytes that
 * need not be followed by a NUL. `atts` is null or an array of name/value
 * pairs ended by a null name. Messages of warning/error/fatalError are
 * constant formats; document text reaches them only through "%s". */
typedef struct _xmlSAXHandler xmlSAXHandler;
typedef xmlSAXHandler *xmlSAXHandlerPtr;
struct _xmlSAXHandler {
    internalSubsetSAXFunc internalSubset;           /*  1 */
    isStandaloneSAXFunc isStandalone;               /*  2 */
    hasInternalSubsetSAXFunc hasInternalSubset;     /*  3 */
    hasExternalSubsetSAXFunc hasExternalSubset;     /*  4 */
    resolveEntitySAXFunc resolveEntity;             /*  5 */
    getEntitySAXFunc getEntity;                     /*  6 */
    entityDeclSAXFunc entityDecl;                   /*  7 */
    notationDeclSAXFunc notationDecl;               /*  8 */
    attributeDeclSAXFunc attributeDecl;             /*  9 */
    elementDeclSAXFunc elementDecl;                 /* 10 */
    unparsedEntityDeclSAXFunc unparsedEntityDecl;   /* 11 */
    setDocumentLocatorSAXFunc setDocumentLocator;   /* 12 */
    startDocumentSAXFunc startDocument;             /* 13 */
    endDocumentSAXFunc endDocument;                 /* 14 */
    startElementSAXFunc startElement;               /* 15 */
    endElementSAXFunc endElement;                   /* 16 */
    referenceSAXFunc reference;                     /* 17 */
    charactersSAXFunc characters;                   /* 18 */
    ignorableWhitespaceSAXFunc ignorableWhitespace; /* 19 */
    processingInstructionSAXFunc processingInstruction; /* 20 */
    commentSAXFunc comment;                         /* 21 */
    warningSAXFunc warning;                         /* 22 */
    errorSAXFunc error;                             /* 23 */
    fatalErrorSAXFunc fatalError;                   /* 24 */
    getParameterEntitySAXFunc getParameterEntity;   /* 25 */
    cdataBlockSAXFunc cdataBlock;                   /* 26 */
    externalSubsetSAXFunc externalSubset;           /* 27 */
};

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
