/*
 * xmllib: XPointer. The XPointer Framework (W3C Recommendation, 25 March
 * 2003) with its element() and xmlns() schemes (Recommendations of the
 * same day) and the xpointer() scheme (W3C Working Draft, 19 December
 * 2002), on the XPath engine of xpath.h. docs/xpath.md describes pointers,
 * their errors and the dump of their results.
 *
 * A pointer is a shorthand pointer (an NCName: the element with that ID,
 * declared in the DTD or given by xml:id) or a sequence of pointer parts,
 * scheme(data), tried from left to right: the first part that identifies
 * something gives the result; parts of unknown schemes are skipped;
 * xmlns() parts bind prefixes for the parts after them.
 *
 * The result is an XPATH_LOCATIONSET object whose `user` is the
 * xmlLocationSet below: the locations in document order, without
 * duplicates, each an object of its own:
 *   XPATH_NODESET  one node (nodesetval holds it);
 *   XPATH_POINT    user: the container node, index: the index in it (a
 *                  count of children in an element or the root node, of
 *                  characters in any other node);
 *   XPATH_RANGE    user/index: the start point, user2/index2: the end
 *                  point.
 * A pointer that identifies nothing gives an empty location set. The
 * locations belong to the set: xmlXPathFreeObject frees the set and them.
 *
 * A syntax error in the pointer is reported on the generic error channel
 * (the message, the pointer and a caret under the fault) and the result is
 * null. An error while a part is evaluated (a function that cannot apply,
 * here() without a here node) is reported the same way; that part then
 * identifies nothing and the next one is tried.
 */
#ifndef XMLLIB_XPOINTER_H
#define XMLLIB_XPOINTER_H

#include <xmllib/xpath.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported from the shared library, whose other symbols are hidden. */
#pragma GCC visibility push(default)

/* The locations of an XPATH_LOCATIONSET result. */
typedef struct _xmlLocationSet {
    int locNr;                  /* the number of locations */
    int locMax;                 /* room in locTab */
    xmlXPathObjectPtr *locTab;  /* the locations; null when empty */
} xmlLocationSet;
typedef xmlLocationSet *xmlLocationSetPtr;

/* A new context for evaluating pointers in `doc` (which may be null: then
 * pointers identify nothing). `here` is the node that holds the pointer,
 * for here(), and `origin` the node where the traversal began, for
 * origin(); either may be null (the function is then an error). The
 * context node is the root node; prefixes may be bound with
 * xmlXPathRegisterNs as in XPath. Free it with xmlXPathFreeContext.
 * Returns null when out of memory. */
xmlXPathContextPtr xmlXPtrNewContext(xmlDocPtr doc, xmlNodePtr here, xmlNodePtr origin);

/* Evaluates the pointer `str` in `ctx` (an XPointer or XPath context; null
 * evaluates against no document). Returns a new XPATH_LOCATIONSET result
 * (free it with xmlXPathFreeObject), or null after reporting a syntax
 * error, for a null pointer, or when out of memory. */
xmlXPathObjectPtr xmlXPtrEval(const xmlChar *str, xmlXPathContextPtr ctx);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
