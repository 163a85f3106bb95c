/*
 * xmllib: URI references (RFC 3986).
 *
 * A URI record holds the components of one URI reference, as written in
 * its text (percent-encoding kept, dot segments left alone).  The record
 * owns copies of its strings.  Every field is a NUL-terminated string or
 * null; the fields are for reading: the record changes only through
 * xmlParseURIReference and is released by xmlFreeURI.
 *
 * Characters outside RFC 3986: before parsing, the bytes that XML system
 * identifiers and IRIs may hold but URIs may not (controls 0x00-0x1F and
 * 0x7F, space, '<', '>', '"', '{', '}', '|', '\', '^', '`' and every byte
 * from 0x80 up) are written as "%HH", the byte in upper-case hexadecimal,
 * as RFC 3987 section 3.1 maps an IRI to a URI.  Text in UTF-8 thus becomes
 * its URI.  Everything else must follow RFC 3986's grammar.
 *
 * Threads: the operations keep no shared state; different records may be
 * used from different threads at once.
 */
#ifndef XMLLIB_URI_H
#define XMLLIB_URI_H

#include <stdio.h>

#include <xmllib/globals.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported from the shared library, whose other symbols are hidden. */
#pragma GCC visibility push(default)

/*
 * The components of a URI reference, RFC 3986 section 3.  Null means the
 * component is absent; "" means present but empty (so "http://a?" has an
 * empty query, "http://a" none).  The delimiters (":", "//", "@", "?",
 * "#") are not part of the strings.
 */
struct _xmlURI {
    char *scheme;   /* null or non-empty: "http" */
    char *userinfo; /* null unless host is set; may be "": "//@h" */
    char *host;     /* null when there is no authority; may be "": "file:///p".
                       An IP-literal keeps its brackets: "[::1]", "[v7.x]" */
    char *port;     /* null or the digits as written, possibly "": "//h:" */
    char *path;     /* never null after a successful parse; may be "" */
    char *query;    /* null or the text after "?", possibly "" */
    char *fragment; /* null or the text after "#", possibly "" */
    void *storage;  /* internal: the block holding the strings above */
};
typedef struct _xmlURI xmlURI;
typedef xmlURI *xmlURIPtr;

/*
 * Results of xmlParseURIReference.  A syntax error names the component in
 * which the first offending byte lies, found by the generic split of RFC
 * 3986 appendix B ("1a:b" fails in the scheme, "//h:8x" in the port).
 */
enum {
    XML_URI_OK = 0,
    XML_URI_ERR_SCHEME = 1,   /* the text before the first ":" is not a scheme */
    XML_URI_ERR_USERINFO = 2, /* a byte not allowed in the user information */
    XML_URI_ERR_HOST = 3,     /* a malformed host: reg-name, IPv4, IPv6, IPvFuture */
    XML_URI_ERR_PORT = 4,     /* a port that is not all digits */
    XML_URI_ERR_PATH = 5,     /* a byte not allowed in the path */
    XML_URI_ERR_QUERY = 6,    /* a byte not allowed in the query */
    XML_URI_ERR_FRAGMENT = 7, /* a byte not allowed in the fragment ("#" twice) */
    XML_URI_ERR_ARGUMENT = 8, /* a null record or text */
    XML_URI_ERR_MEMORY = 9    /* out of memory */
};

/* A new record with every field null, or null when out of memory.
 * Release it with xmlFreeURI. */
xmlURIPtr xmlCreateURI(void);

/* Parses `str` as a URI reference (RFC 3986 section 4.1) into `uri`.
 * Returns XML_URI_OK and replaces every field (an absent component becomes
 * null), or returns an error code above (XML_URI_ERR_MEMORY when out of
 * memory) and leaves `uri` as it was. */
int xmlParseURIReference(xmlURIPtr uri, const char *str);

/* As xmlParseURIReference; on a syntax error, also stores in *errorOffset
 * (when not null) the offset in `str` of the first byte that does not fit. */
int xmlParseURIReferenceAt(xmlURIPtr uri, const char *str, size_t *errorOffset);

/* Writes the record as a URI reference (RFC 3986 section 5.3), without a
 * line end.  Nothing is written for a null stream or record; an empty record
 * writes the empty reference.  Allocates nothing. */
void xmlPrintURI(FILE *stream, xmlURIPtr uri);

/* Resolves the reference `URI` against `base` (RFC 3986 section 5.2) and
 * returns the target as a new string, released with xmlFree.  A base without
 * a scheme is resolved all the same ("other.dtd" against "dir/doc.xml" gives
 * "dir/other.dtd"); in a relative result, ".." segments that climb above
 * its start are kept ("../x" against "doc.xml" gives "../x").  A null base
 * returns the reference itself.  Returns null when `URI` is null, when either
 * text is not a URI reference, or when out of memory. */
xmlChar *xmlBuildURI(const xmlChar *URI, const xmlChar *base);

/* Releases the record and its strings.  Accepts null. */
void xmlFreeURI(xmlURIPtr uri);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
