/*
 * The SAX trace handlers: one line on standard output per callback. Two
 * variants share this header; a program links exactly one of them
 * (trace_evtrace or trace_markscan), which supplies the four handlers that
 * differ and the two tables.
 */
#ifndef TRACE_TRACE_H
#define TRACE_TRACE_H

#include <xmllib/sax.h>

/* The text printed for a null string in a place that does not test for
 * null. */
#define TRACE_NULL "(null)"

extern xmlSAXHandlerPtr debugSAXHandler; /* the trace table */
extern xmlSAXHandlerPtr emptySAXHandler; /* every slot null */

/* The 22 handlers common to both variants. */
void internalSubsetDebug(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                         const xmlChar *SystemID);
int isStandaloneDebug(void *ctx);
int hasInternalSubsetDebug(void *ctx);
int hasExternalSubsetDebug(void *ctx);
xmlParserInputPtr resolveEntityDebug(void *ctx, const xmlChar *publicId, const xmlChar *systemId);
xmlEntityPtr getEntityDebug(void *ctx, const xmlChar *name);
void entityDeclDebug(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                     const xmlChar *systemId, xmlChar *content);
void notationDeclDebug(void *ctx, const xmlChar *name, const xmlChar *publicId,
                       const xmlChar *systemId);
void elementDeclDebug(void *ctx, const xmlChar *name, int type, xmlElementContentPtr content);
void unparsedEntityDeclDebug(void *ctx, const xmlChar *name, const xmlChar *publicId,
                             const xmlChar *systemId, const xmlChar *notationName);
void setDocumentLocatorDebug(void *ctx, xmlSAXLocatorPtr loc);
void startDocumentDebug(void *ctx);
void endDocumentDebug(void *ctx);
void endElementDebug(void *ctx, const xmlChar *name);
void referenceDebug(void *ctx, const xmlChar *name);
void ignorableWhitespaceDebug(void *ctx, const xmlChar *ch, int len);
void processingInstructionDebug(void *ctx, const xmlChar *target, const xmlChar *data);
void commentDebug(void *ctx, const xmlChar *value);
void warningDebug(void *ctx, const char *msg, ...);
void errorDebug(void *ctx, const char *msg, ...);
void fatalErrorDebug(void *ctx, const char *msg, ...);
xmlEntityPtr getParameterEntityDebug(void *ctx, const xmlChar *name);

/* The four that differ between the variants. */
void attributeDeclDebug(void *ctx, const xmlChar *elem, const xmlChar *name, int type, int def,
                        const xmlChar *defaultValue, xmlEnumerationPtr tree);
void startElementDebug(void *ctx, const xmlChar *name, const xmlChar **atts);
void charactersDebug(void *ctx, const xmlChar *ch, int len);
#ifdef TRACE_MARKSCAN
void cdataDebug(void *ctx, const xmlChar *ch, int len);
#else
void cdataBlockDebug(void *ctx, const xmlChar *value, int len);
#endif

/* Shared by the variants: the printable form of a string that may be null. */
static inline const char *traceText(const xmlChar *s) { return s ? s : TRACE_NULL; }

/* Prints `format` with the first bytes of a text run (at most 30, fewer at
 * len or at a NUL) and len. */
void traceTextRun(const char *format, const xmlChar *ch, int len);

#endif
