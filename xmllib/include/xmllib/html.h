/*
 * xmllib: HTML. Today: the entity encoder used to print HTML text.
 */
#ifndef XMLLIB_HTML_H
#define XMLLIB_HTML_H

#include <xmllib/globals.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes UTF-8 text for HTML output. Escapes '&', '<', '>', the character
 * `quoteChar` (0 for none) and every non-ASCII character: as a named
 * reference where HTML has a name for the character, else as "&#NNNN;".
 *
 * On entry *outlen is the capacity of `out` and *inlen the number of bytes
 * available at `in`; on return *outlen is the number of bytes written and
 * *inlen the number of bytes consumed. Stops before an escape or a
 * character that would not fit; never splits a UTF-8 sequence; writes no
 * NUL. Every escape is at most 32 bytes, so a call with room for 32 bytes
 * always consumes something while input remains. An incomplete sequence at
 * the end of the input is left unconsumed.
 *
 * Returns 0 when all input was consumed, -1 when the input is not UTF-8
 * (the counts then cover the text before the bad bytes), -2 for bad
 * arguments (the counts are then 0), or the number of bytes left unconsumed
 * for want of room. */
int htmlEncodeEntities(unsigned char *out, int *outlen, const unsigned char *in, int *inlen,
                       int quoteChar);

#ifdef __cplusplus
}
#endif

#endif
