/*
 * xmllib: XPath 1.0 (W3C Recommendation, 16 November 1999).
 *
 * An expression is evaluated against a context (a document, a context
 * node, namespace prefix bindings and variable bindings) and gives a
 * result object: a node-set, a boolean, a number or a string. Expressions
 * may be compiled once and evaluated many times. docs/xpath.md describes
 * the engine, the error format and the result dump, with examples.
 *
 * Every operation accepts null for its context, expression and result
 * arguments. Syntax and evaluation errors are reported on the generic
 * error channel (the message, the expression and a caret under the place
 * of the fault) and the operation returns null. Running out of memory
 * returns null as well (after "XPath error: out of memory" on the generic
 * error channel for compiling and evaluating) and leaks nothing; the
 * functions that return an int or a double say what they return instead.
 */
#ifndef XMLLIB_XPATH_H
#define XMLLIB_XPATH_H

#include <stdio.h>

#include <xmllib/globals.h>
#include <xmllib/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported from the shared library, whose other symbols are hidden. */
#pragma GCC visibility push(default)

/* The kinds of result. Points, ranges and location sets are XPointer's
 * (not produced by XPath expressions). */
typedef enum {
    XPATH_UNDEFINED = 0,
    XPATH_NODESET = 1,
    XPATH_BOOLEAN = 2,
    XPATH_NUMBER = 3,
    XPATH_STRING = 4,
    XPATH_POINT = 5,
    XPATH_RANGE = 6,
    XPATH_LOCATIONSET = 7
} xmlXPathObjectType;

/* A namespace node of a node-set. XPath gives every element one namespace
 * node per namespace in scope (the implicit "xml" prefix included); the
 * tree keeps only the declarations (xmlNs), so a result carries records of
 * its own for the namespace nodes it holds. The record begins with the
 * fields that every node record begins with, so a walker may read type,
 * name, parent and doc through an xmlNodePtr. Within one result each
 * namespace node appears once; the records live as long as the result. */
typedef struct _xmlXPathNamespace {
    xmlElementType type;        /* XML_NAMESPACE_DECL */
    unsigned int line;          /* 0 */
    const xmlChar *name;        /* the prefix; null for the default namespace */
    struct _xmlNode *children;  /* null */
    struct _xmlNode *parent;    /* the element the namespace node belongs to */
    struct _xmlNode *next;      /* null */
    struct _xmlNode *prev;      /* null */
    struct _xmlDoc *doc;
    const xmlChar *content;     /* the namespace URI: the node's string-value */
    xmlNs *ns;                  /* the declaration it reflects; null for the
                                   implicit "xml" prefix when the document has
                                   no record of it */
} xmlXPathNamespace;

/* A node-set in document order, without duplicates. Each entry is an
 * xmlNodePtr whose type says what it is: XML_ELEMENT_NODE, XML_TEXT_NODE
 * (or XML_CDATA_SECTION_NODE: a text node of XPath starts at a text or
 * CDATA record and takes in the text and CDATA records that follow it),
 * XML_COMMENT_NODE, XML_PI_NODE, XML_ATTRIBUTE_NODE (an xmlAttr),
 * XML_DOCUMENT_NODE or XML_HTML_DOCUMENT_NODE (the xmlDoc: the root node),
 * XML_NAMESPACE_DECL (an xmlXPathNamespace). */
typedef struct _xmlNodeSet {
    int nodeNr;                 /* the number of nodes */
    int nodeMax;                /* room in nodeTab */
    xmlNodePtr *nodeTab;        /* the nodes; null when empty */
} xmlNodeSet;
typedef xmlNodeSet *xmlNodeSetPtr;

/* A result. Exactly one of the value fields is meaningful, by type. */
typedef struct _xmlXPathObject {
    xmlXPathObjectType type;
    xmlNodeSetPtr nodesetval;   /* XPATH_NODESET: never null */
    int boolval;                /* XPATH_BOOLEAN: 0 or 1 */
    double floatval;            /* XPATH_NUMBER */
    xmlChar *stringval;         /* XPATH_STRING: never null */
    void *user;                 /* XPointer: a point's or range start's node */
    int index;                  /* XPointer: its index */
    void *user2;                /* XPointer: a range end's node */
    int index2;                 /* XPointer: its index */
} xmlXPathObject;
typedef xmlXPathObject *xmlXPathObjectPtr;

/* An evaluation context. `node` is the context node (null: the document
 * itself, the root node); `contextSize` and `proximityPosition` are the
 * context size and position (both 1 by default). Bindings of namespace
 * prefixes and variables are made through the functions below. A context
 * may be used for any number of evaluations, one at a time; distinct
 * contexts may be used in distinct threads at once. */
typedef struct _xmlXPathContext {
    xmlDocPtr doc;              /* the document */
    xmlNodePtr node;            /* the context node, or null for the root node */
    int contextSize;
    int proximityPosition;
    void *internal;             /* the library's own: the bindings */
} xmlXPathContext;
typedef xmlXPathContext *xmlXPathContextPtr;

/* A compiled expression (xmlXPathCompile). */
typedef struct _xmlXPathCompExpr xmlXPathCompExpr;
typedef xmlXPathCompExpr *xmlXPathCompExprPtr;

/* A new context for `doc` (which may be null: then only expressions that
 * need no node can be evaluated), with no bindings. Returns null when out
 * of memory. Free it with xmlXPathFreeContext. */
xmlXPathContextPtr xmlXPathNewContext(xmlDocPtr doc);

/* Frees a context and its bindings (an XPointer context too). Accepts
 * null. */
void xmlXPathFreeContext(xmlXPathContextPtr ctxt);

/* Binds `prefix` to the namespace URI `ns_uri` for name tests and
 * variable names; a null `ns_uri` removes the binding. The prefix "xml" is
 * always bound. Returns 0, or -1 for bad arguments or when out of memory. */
int xmlXPathRegisterNs(xmlXPathContextPtr ctxt, const xmlChar *prefix, const xmlChar *ns_uri);

/* Binds the variable `name` (in no namespace, or in `ns_uri`) to `value`,
 * which the context then owns (it is freed with the context or when the
 * variable is bound again); a null value removes the binding. Returns 0,
 * or -1 for bad arguments or when out of memory (the value is then freed). */
int xmlXPathRegisterVariable(xmlXPathContextPtr ctxt, const xmlChar *name, xmlXPathObjectPtr value);
int xmlXPathRegisterVariableNS(xmlXPathContextPtr ctxt, const xmlChar *name, const xmlChar *ns_uri,
                               xmlXPathObjectPtr value);

/* Compiles `str`. Returns the compiled expression (free it with
 * xmlXPathFreeCompExpr), or null after reporting a syntax error. Namespace
 * prefixes and variables are resolved when it is evaluated. */
xmlXPathCompExprPtr xmlXPathCompile(const xmlChar *str);
void xmlXPathFreeCompExpr(xmlXPathCompExprPtr comp);

/* Evaluates a compiled expression in `ctxt`. Returns a new result (free it
 * with xmlXPathFreeObject), or null after reporting an error. */
xmlXPathObjectPtr xmlXPathCompiledEval(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt);

/* Compiles and evaluates `str` in `ctxt`. The two functions are the same
 * operation. */
xmlXPathObjectPtr xmlXPathEval(const xmlChar *str, xmlXPathContextPtr ctxt);
xmlXPathObjectPtr xmlXPathEvalExpression(const xmlChar *str, xmlXPathContextPtr ctxt);

/* New results, for variable bindings. xmlXPathNewNodeSet makes a node-set
 * of `node` alone, or an empty one for null. Null when out of memory. */
xmlXPathObjectPtr xmlXPathNewNodeSet(xmlNodePtr node);
xmlXPathObjectPtr xmlXPathNewBoolean(int value);
xmlXPathObjectPtr xmlXPathNewFloat(double value);
xmlXPathObjectPtr xmlXPathNewString(const xmlChar *value);

/* Frees a result. Accepts null. */
void xmlXPathFreeObject(xmlXPathObjectPtr obj);

/* The conversions of XPath's string(), number() and boolean() functions.
 * xmlXPathCastToString returns a new string (free it with xmlFree), null
 * for a null result or when out of memory; null converts to NaN and 0, and
 * so does a node-set whose string-value cannot be made for want of memory
 * (xmlXPathCastToNumber gives NaN). xmlXPathCastToBoolean allocates
 * nothing. */
xmlChar *xmlXPathCastToString(xmlXPathObjectPtr obj);
double xmlXPathCastToNumber(xmlXPathObjectPtr obj);
int xmlXPathCastToBoolean(xmlXPathObjectPtr obj);
/* The string-value of one node of a node-set (an xmlXPathNamespace
 * included), as a new string (free it with xmlFree); null for null. */
xmlChar *xmlXPathCastNodeToString(xmlNodePtr node);
/* A number as XPath's string() writes it ("NaN", "Infinity", "-Infinity",
 * no exponent, the shortest digits that read back as the same number);
 * a new string to free with xmlFree. */
xmlChar *xmlXPathCastNumberToString(double value);

/* Writes a readable description of `obj` to `output` (standard output
 * when null), each line indented by `depth` times two spaces. A null
 * result prints one line. The format is in docs/xpath.md. Allocates
 * nothing, except for the shown text of XPointer ranges: when that cannot
 * be made (out of memory) nothing at all is written, so that a dump is
 * never cut short. */
void xmlXPathDebugDumpObject(FILE *output, xmlXPathObjectPtr obj, int depth);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
