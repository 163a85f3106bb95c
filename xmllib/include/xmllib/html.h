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

/* Exported from the shared library, whose other symbols are hidden. */
#pragma GCC visibility push(default)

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
 * 0), or else the number of bytes left unconsumed. Allocates nothing. */
int htmlEncodeEntities(unsigned char *out, int *outlen, const unsigned char *in, int *inlen,
                       int quoteChar);

typedef xmlDoc htmlDoc;
typedef xmlDoc *htmlDocPtr;
/* An HTML push parse uses the same public context record as XML. */
typedef xmlParserCtxt htmlParserCtxt;
typedef xmlParserCtxt *htmlParserCtxtPtr;

/* Encodings a push parse can be told of in advance. */
typedef enum {
    XML_CHAR_ENCODING_NONE = 0, /* sniff it: byte order mark, <meta>, windows-1252 */
    XML_CHAR_ENCODING_UTF8 = 1,
    XML_CHAR_ENCODING_UTF16LE = 2,
    XML_CHAR_ENCODING_UTF16BE = 3,
    XML_CHAR_ENCODING_8859_1 = 10 /* windows-1252, as the Encoding standard reads it */
} xmlCharEncoding;

/* Parses the file `filename` as HTML by the HTML standard's parsing
 * algorithm (scripting disabled) into an HTML document (kind
 * XML_HTML_DOCUMENT_NODE), which the caller frees with xmlFreeDoc. The
 * encoding is sniffed (byte order mark, the prescan for <meta> and an XML
 * declaration, windows-1252) unless `encoding` names one (a label of the
 * Encoding standard); the document's `encoding` field names the one used. HTML parse errors
 * are recoverable and not reported. Returns null only when the file cannot
 * be read or when out of memory. */
htmlDocPtr htmlParseFile(const char *filename, const char *encoding);

/* Parses like htmlParseFile and reports the document to `sax` with
 * `userData` (or a parser context when null) as every callback's first
 * argument: setDocumentLocator and startDocument first; then each parse
 * error to `error` as it is found, one line "FILE:LINE:COLUMN: CODE\n" with
 * the HTML standard's error code; then, once the tree is complete, the
 * document in order: internalSubset for the doctype, startElement with the
 * attributes as name/value pairs, characters for text, cdataBlock for the
 * text of script, style, xmp, iframe, noembed and noframes, comment,
 * endElement; endDocument last. Returns null: a parse with a table keeps no
 * document. Running out of memory after startDocument ends the events with
 * a fatalError "FILE: out of memory" and endDocument; before it, nothing
 * is called back. */
htmlDocPtr htmlSAXParseFile(const char *filename, const char *encoding, xmlSAXHandlerPtr sax,
                            void *userData);

/* An HTML push parse: `chunk`/`size` are the first bytes (consumed at
 * once; may be null/0), `filename` names the document in messages. With a
 * null table the parse builds a document, found in the context's myDoc
 * after the terminating htmlParseChunk, and owned by the caller; with a
 * table, the events of htmlSAXParseFile and no document. `enc` is
 * XML_CHAR_ENCODING_NONE to sniff. Returns null when out of memory. */
htmlParserCtxtPtr htmlCreatePushParserCtxt(xmlSAXHandlerPtr sax, void *userData, const char *chunk, int size,
                                           const char *filename, xmlCharEncoding enc);

/* Feeds `size` bytes, which may split a tag, a reference or a character
 * anywhere; `terminate` ends the document. The result is the same as a
 * pull parse of the same bytes, whatever the chunks. Returns 0 or an error
 * code (sticky, as for xmlParseChunk): XML_ERR_NO_MEMORY when out of
 * memory (the context then has no myDoc; a table hears fatalError and
 * endDocument as in htmlSAXParseFile). */
int htmlParseChunk(htmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate);

/* Frees the context; never its myDoc. Accepts null. */
void htmlFreeParserCtxt(htmlParserCtxtPtr ctxt);

/* Writes `doc` to `f` as HTML, by the HTML standard's serialization
 * algorithm, followed by a newline: the doctype with its identifiers,
 * elements with their attributes (void elements without end tags, foreign
 * elements with their names), text escaped ("&amp;", "&nbsp;", "&lt;",
 * "&gt;"; the text of raw-text elements as it is), attribute values escaped
 * ("&amp;", "&nbsp;", "&quot;"), comments. The bytes are in the encoding the
 * document was decoded from (UTF-8 for a document without one), so that they
 * read back as the same document: characters it cannot hold become numeric
 * character references; where no reference is read (raw text, comments,
 * names) the document is refused as by htmlSaveFileEnc. Returns the bytes
 * written, or -1 (null arguments, a refused document, a write error, or
 * out of memory, which the generic error channel is told of: "htmlDocDump:
 * out of memory"); nothing is written unless all of it can be. */
int htmlDocDump(FILE *f, xmlDocPtr doc);

/* The serialization of htmlDocDump in `encoding` (a label of the Encoding
 * standard, written with the standard's encoder, or another name iconv
 * knows, case-insensitive; null means UTF-8) written to the file `filename`,
 * "-" being standard output. Characters the encoding cannot hold, or would
 * read back as others, are written as numeric character references in text
 * and attribute values; one in raw text, a comment, a name or the doctype
 * makes the document unwritable: a message naming the character and where
 * it stands goes to the generic error channel, nothing is written, and the
 * result is -1. The document's <meta charset> (or the charset of a
 * content-type <meta>), inserted at the start of the head when absent,
 * names the encoding written; UTF-16LE and UTF-16BE output begins with a
 * byte order mark. An unknown encoding is reported on the generic error
 * channel and nothing is written. Returns the bytes written or -1 (also
 * when out of memory: "htmlSaveFileEnc: out of memory" on the generic
 * error channel, and nothing written). */
int htmlSaveFileEnc(const char *filename, xmlDocPtr doc, const char *encoding);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
