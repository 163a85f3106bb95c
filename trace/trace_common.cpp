// The trace handlers that both variants share.
#include <cstdarg>
#include <cstdio>

#include "trace.h"

// Traces SAX callbacks on standard output. The handlers ignore their context argument and keep no
// state, so they don't depend on any call order. Those that must return something answer 0 or
// null, and so supply no entity or input to the parser. Strings that may be null pass through
// traceText or an explicit test before printing, while counted text goes through traceTextRun,
// which makes a terminated copy first.
void traceTextRun(const char *format, const xmlChar *ch, int len) {
    char output[40];
    int i = 0;
    if (ch) {
        // The run need not end with a NUL, so the copy is bounded by len. Thirty bytes and the
        // terminator fit in output; a zero or negative len copies nothing and prints as empty
        // text.
        for (; i < len && i < 30; i++) output[i] = ch[i];
        output[i] = 0;
        // The format must take a string and then an int. The int is the full length, not the
        // copied one: a run of 50 bytes shows 30 of them and the number 50.
        printf(format, output, len);
    } else {
        printf(format, TRACE_NULL, len);
    }
}

void internalSubsetDebug(void *, const xmlChar *name, const xmlChar *ExternalID,
                         const xmlChar *SystemID) {
    // The line is built in three pieces. With both identifiers null and the name doc it reads
    // "SAX.internalSubset(doc, , )".
    printf("SAX.internalSubset(%s,", traceText(name));
    if (ExternalID == NULL)
        printf(" ,");
    else
        printf(" %s,", ExternalID);
    if (SystemID == NULL)
        printf(" )\n");
    else
        printf(" %s)\n", SystemID);
}

int isStandaloneDebug(void *) {
    printf("SAX.isStandalone()\n");
    return 0;
}

int hasInternalSubsetDebug(void *) {
    printf("SAX.hasInternalSubset()\n");
    return 0;
}

int hasExternalSubsetDebug(void *) {
    printf("SAX.hasExternalSubset()\n");
    return 0;
}

xmlParserInputPtr resolveEntityDebug(void *, const xmlChar *publicId, const xmlChar *systemId) {
    // A missing public identifier leaves a single space and a missing system identifier leaves
    // nothing, so two nulls print "SAX.resolveEntity( , )".
    printf("SAX.resolveEntity(");
    if (publicId != NULL)
        printf("%s", publicId);
    else
        printf(" ");
    if (systemId != NULL)
        printf(", %s)\n", systemId);
    else
        printf(", )\n");
    return NULL;
}

xmlEntityPtr getEntityDebug(void *, const xmlChar *name) {
    printf("SAX.getEntity(%s)\n", traceText(name));
    return NULL;
}

xmlEntityPtr getParameterEntityDebug(void *, const xmlChar *name) {
    printf("SAX.getParameterEntity(%s)\n", traceText(name));
    return NULL;
}

void entityDeclDebug(void *, const xmlChar *name, int type, const xmlChar *publicId,
                     const xmlChar *systemId, xmlChar *content) {
    printf("SAX.entityDecl(%s, %d, %s, %s, %s)\n", traceText(name), type, traceText(publicId),
           traceText(systemId), traceText(content));
}

void notationDeclDebug(void *, const xmlChar *name, const xmlChar *publicId,
                       const xmlChar *systemId) {
    printf("SAX.notationDecl(%s, %s, %s)\n", traceText(name), traceText(publicId),
           traceText(systemId));
}

void elementDeclDebug(void *, const xmlChar *name, int type, xmlElementContentPtr) {
    // The content model is not walked; the dots stand in its place.
    printf("SAX.elementDecl(%s, %d, ...)\n", traceText(name), type);
}

void unparsedEntityDeclDebug(void *, const xmlChar *name, const xmlChar *publicId,
                             const xmlChar *systemId, const xmlChar *notationName) {
    printf("SAX.unparsedEntityDecl(%s, %s, %s, %s)\n", traceText(name), traceText(publicId),
           traceText(systemId), traceText(notationName));
}

void setDocumentLocatorDebug(void *, xmlSAXLocatorPtr) { printf("SAX.setDocumentLocator()\n"); }

void startDocumentDebug(void *) { printf("SAX.startDocument()\n"); }

void endDocumentDebug(void *) { printf("SAX.endDocument()\n"); }

void endElementDebug(void *, const xmlChar *name) { printf("SAX.endElement(%s)\n", traceText(name)); }

void referenceDebug(void *, const xmlChar *name) { printf("SAX.reference(%s)\n", traceText(name)); }

void ignorableWhitespaceDebug(void *, const xmlChar *ch, int len) {
    traceTextRun("SAX.ignorableWhitespace(%s, %d)\n", ch, len);
}

void processingInstructionDebug(void *, const xmlChar *target, const xmlChar *data) {
    printf("SAX.processingInstruction(%s, %s)\n", traceText(target), traceText(data));
}

void commentDebug(void *, const xmlChar *value) { printf("SAX.comment(%s)\n", traceText(value)); }

void warningDebug(void *, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    printf("SAX.warning: ");
    // The message is itself the format for the remaining arguments, and no newline is added, so
    // the line ends only if the message brings one. The substitute for null has no conversions and
    // reads no arguments.
    vprintf(msg ? msg : TRACE_NULL, args);
    va_end(args);
}

// Works as warningDebug does; each variadic handler has to start and end its own argument list.
void errorDebug(void *, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    printf("SAX.error: ");
    vprintf(msg ? msg : TRACE_NULL, args);
    va_end(args);
}

void fatalErrorDebug(void *, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    printf("SAX.fatalError: ");
    vprintf(msg ? msg : TRACE_NULL, args);
    va_end(args);
}
