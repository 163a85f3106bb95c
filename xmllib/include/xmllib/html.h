/*
 * xmllib: HTML. Today: the entity encoder used to print HTML text.
 */
#ifndef XMLLIB_HTML_H
#define XMLLIB_HTML_H

#include <stdio.h>

#include <xmllib/globals.h>
#include <xmllib/parser.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes UTF-8 text for HTML output. Escapes '&', '<', '>', the character
 * `quoteChar` (0 for none) and every non-ASCII character: as a named
 * reference where HTML has a name for the character (its shortest name
 * with a semicolon, "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&eacute;"),
 * else as a decimal reference ("&#NNNN;"). Other ASCII bytes, NUL
 * included, are copied.
 *
 * On entry *outlen is the capacity of `out` and *inlen the number of bytes
 * available at `in`; on return *outlen is the number of bytes written
 * (never more than the capacity) and *inlen the number of bytes consumed
 * (never more than were available). Stops before an escape or a character
 * that would not fit; never splits a UTF-8 sequence; writes no NUL. Every
 * escape is at most 22 bytes ("&EmptyVerySmallSquare;"), so a call with
 * room for 22 bytes always consumes something while input remains. An
 * incomplete sequence at the end of the input is left unconsumed.
 *
 * Returns 0 when all input was consumed (empty input included), -1 when
 * the input is not UTF-8 (an overlong form, a surrogate, a value above
 * U+10FFFF, a stray continuation byte; the counts then cover the text
 * before the bad bytes), -2 for bad arguments (a null count pointer, a
 * negative count, a null buffer with a non-zero count; the counts are then
 * 0), or else the number of bytes left unconsumed. */
int htmlEncodeEntities(unsigned char *out, int *outlen, const unsigned char *in, int *inlen,
                       int quoteChar);

/* Writes `doc` to `f` as HTML, by the HTML standard's serialization
 * algorithm, in UTF-8, followed by a newline: the doctype, elements with
 * their attributes (void elements without end tags, foreign elements with
 * their names), text escaped ("&amp;", "&nbsp;", "&lt;", "&gt;"; the text of
 * raw-text elements as it is), attribute values escaped ("&amp;", "&nbsp;",
 * "&quot;"), comments. Returns the bytes written, or -1 (null arguments, a
 * write error). */
int htmlDocDump(FILE *f, xmlDocPtr doc);

/* The serialization of htmlDocDump converted to `encoding` (a label of the
 * Encoding standard or any name iconv knows, case-insensitive; null means
 * UTF-8) and written to the file `filename`, "-" being standard output.
 * Characters the encoding cannot hold are written as numeric character
 * references. The document's <meta charset> (or the charset of a
 * content-type <meta>), inserted at the start of the head when absent,
 * names the encoding written; UTF-16LE and UTF-16BE output begins with a
 * byte order mark. An unknown encoding is reported on the generic error
 * channel and nothing is written. Returns the bytes written or -1. */
int htmlSaveFileEnc(const char *filename, xmlDocPtr doc, const char *encoding);

#ifdef __cplusplus
}
#endif

#endif
