/*
 * xmllib: XML parsing, pull and push. Both drive one engine, so a document
 * gives the same events and the same result whatever the read or chunk
 * boundaries. Events: docs/sax-events.md; result codes: xmlParserErrors.
 */
#ifndef XMLLIB_PARSER_H
#define XMLLIB_PARSER_H

#include <xmllib/globals.h>
#include <xmllib/sax.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported from the shared library, whose other symbols are hidden. */
#pragma GCC visibility push(default)

typedef struct _xmlDoc xmlDoc;
typedef xmlDoc *xmlDocPtr;

/* Result codes of a parse. 1 to 99 are well-formedness errors (the
 * numbering of the underlying tokenizer, kept stable); 100 and up are the
 * library's own. */
typedef enum {
    XML_ERR_OK = 0,
    XML_ERR_NO_MEMORY = 1,
    XML_ERR_SYNTAX = 2,
    XML_ERR_NO_ELEMENTS = 3,
    XML_ERR_INVALID_TOKEN = 4,
    XML_ERR_UNCLOSED_TOKEN = 5,
    XML_ERR_PARTIAL_CHAR = 6,
    XML_ERR_TAG_MISMATCH = 7,
    XML_ERR_DUPLICATE_ATTRIBUTE = 8,
    XML_ERR_JUNK_AFTER_DOC_ELEMENT = 9,
    XML_ERR_PARAM_ENTITY_REF = 10,
    XML_ERR_UNDEFINED_ENTITY = 11,
    XML_ERR_RECURSIVE_ENTITY_REF = 12,
    XML_ERR_ASYNC_ENTITY = 13,
    XML_ERR_BAD_CHAR_REF = 14,
    XML_ERR_BINARY_ENTITY_REF = 15,
    XML_ERR_ATTRIBUTE_EXTERNAL_ENTITY_REF = 16,
    XML_ERR_MISPLACED_XML_PI = 17,
    XML_ERR_UNKNOWN_ENCODING = 18,
    XML_ERR_INCORRECT_ENCODING = 19,
    XML_ERR_UNCLOSED_CDATA_SECTION = 20,
    XML_ERR_EXTERNAL_ENTITY_HANDLING = 21,
    XML_ERR_NOT_STANDALONE = 22,
    /* 23 to 99: the remaining codes of the tokenizer, by its numbering */
    XML_ERR_AMPLIFICATION_LIMIT = 43,

    XML_ERR_IO_OPEN = 100,       /* the file cannot be opened */
    XML_ERR_IO_READ = 101,       /* the file opened but cannot be read */
    XML_ERR_DEPTH_LIMIT = 102,   /* elements or entities nested too deeply */
    XML_ERR_TOKEN_LIMIT = 103,   /* one piece of markup is too long */
    XML_ERR_TEXT_LIMIT = 104,    /* one run of text is too long */
    XML_ERR_ENTITY_LOOP = 105,   /* an entity refers to itself */
    XML_ERR_NULL_ARGUMENT = 106, /* a required argument is null */
    XML_ERR_INTERNAL = 107       /* the parser failed in itself (a fault of the
                                    library, or a callback that threw) */
} xmlParserErrors;

/* Limits that keep huge or hostile input from exhausting the machine. A
 * parse that reaches one stops with a fatal error naming it. */
#define XML_MAX_DEPTH 10000            /* nested elements, entities included */
#define XML_MAX_ENTITY_DEPTH 40        /* nested entity expansions */
#define XML_MAX_TEXT_LENGTH 10000000   /* bytes of one run of text */
#define XML_MAX_TOKEN_LENGTH 10000000  /* bytes of one tag, comment, PI, declaration */

/* A parser context: one push parse in progress. Programs read only
 * `myDoc`, which is set after the terminating xmlParseChunk when the
 * context was created with a null handler table (it builds a document);
 * the document then belongs to the caller and outlives the context. */
typedef struct _xmlParserCtxt xmlParserCtxt;
typedef xmlParserCtxt *xmlParserCtxtPtr;
struct _xmlParserCtxt {
    xmlDocPtr myDoc;     /* the document built, or null */
    int wellFormed;      /* 1 until a fatal error */
    int errNo;           /* the first fatal error, XML_ERR_OK while none */
    void *internal;      /* the library's own state */
};

/* Set to 1 before parsing to validate the documents that the library
 * builds (xmlParseFile, xmlParseDoc, push with a null table) against their
 * DTD: the external subset and external entities are then read from local
 * files, attribute defaults are applied and every validity constraint is
 * checked. Initially 0. SAX parses with a caller's table never validate. */
extern int xmlDoValidityCheckingDefaultValue;

/* Parses the file `filename` with the table `sax` (null or all-null:
 * nothing is called back). The library opens and reads the file itself,
 * in large blocks, in memory bounded by the largest token. Returns
 * XML_ERR_OK, or the first fatal error (XML_ERR_IO_OPEN, XML_ERR_IO_READ,
 * a well-formedness error, a limit). A null file name gives
 * XML_ERR_NULL_ARGUMENT. Running out of memory, anywhere in the parse,
 * gives XML_ERR_NO_MEMORY: like any fatal error it reaches the fatalError
 * slot ("FILE:LINE:COLUMN: out of memory", or "FILE: out of memory" before
 * the first event) and is followed by endDocument when startDocument was
 * called. */
int xmlSAXUserParseFile(xmlSAXHandlerPtr sax, void *user_data, const char *filename);

/* Creates a push parser context. `chunk`/`size` are the first bytes of
 * the document (may be null/0); `filename` only names the document in
 * messages and locators (may be null). The bytes are consumed before the
 * call returns. Returns null when out of memory (running out while parsing
 * the first bytes makes the context's error XML_ERR_NO_MEMORY instead). */
xmlParserCtxtPtr xmlCreatePushParserCtxt(xmlSAXHandlerPtr sax, void *user_data, const char *chunk,
                                         int size, const char *filename);

/* Feeds `size` bytes (consumed before the call returns; no NUL expected
 * after them). With `terminate` non-zero the document ends here. Returns
 * XML_ERR_OK or the context's first fatal error: an error is sticky, so
 * once a chunk has failed every later call, the terminating one included,
 * returns that error and parses nothing. A null context gives
 * XML_ERR_NULL_ARGUMENT; running out of memory gives XML_ERR_NO_MEMORY (as
 * for xmlSAXUserParseFile), and a context that builds a document then has
 * no myDoc. */
int xmlParseChunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate);

/* Frees the context; never its `myDoc`. Accepts null. */
void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
