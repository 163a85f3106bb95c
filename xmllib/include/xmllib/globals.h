/*
 * xmllib: globals shared by every area of the library.
 *
 * Text: every string that the library takes or hands over is a NUL-terminated
 * byte string in UTF-8 (xmlChar is plain char so that it prints with "%s").
 * Memory: every block that the library allocates, its dependencies' included,
 * is counted; xmlMemoryDump reports what is still held.
 * Failures: no operation lets an exception or a crash out. Running out of
 * memory makes the operation return its documented error (null, -1,
 * XML_ERR_NO_MEMORY, XML_URI_ERR_MEMORY: each header says which), leaves
 * nothing allocated and leaves every record it was given freeable; see
 * docs/interface.md, "Running out of memory".
 */
#ifndef XMLLIB_GLOBALS_H
#define XMLLIB_GLOBALS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported from the shared library, whose other symbols are hidden. */
#pragma GCC visibility push(default)

typedef char xmlChar;

/* The generic error channel: a printf-like function called with the
 * context value first. */
typedef void (*xmlGenericErrorFunc)(void *ctx, const char *msg, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Function that releases strings returned by the library (xmlBuildURI...).
 * Accepts null. */
typedef void (*xmlFreeFunc)(void *mem);

/* Initially a function that formats onto standard error. A program may
 * replace it; the library calls it for the diagnostics of its own parses. */
extern xmlGenericErrorFunc xmlGenericError;
/* Handed to xmlGenericError as its first argument; initially null. */
extern void *xmlGenericErrorContext;

/* Releases any block that the library hands to the caller as its own. */
extern xmlFreeFunc xmlFree;

/* Releases the library's global parser state (caches, conversion tables).
 * Documents and contexts still alive stay valid; the library can be used
 * again afterwards. Allocates nothing. */
void xmlCleanupParser(void);

/* Memory report. Prints nothing when every block of the library has been
 * released; otherwise one short report on standard error: the blocks and
 * bytes still held, in all and by kind. Allocates nothing. */
void xmlMemoryDump(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
