// The markscan variant: attribute values, text and CDATA go through the
// HTML entity encoder before they are printed.
#include <cstdio>
#include <cstring>

#include <xmllib/html.h>

#define TRACE_MARKSCAN
#include "trace.h"

void attributeDeclDebug(void *, const xmlChar *elem, const xmlChar *name, int type, int def,
                        const xmlChar *defaultValue, xmlEnumerationPtr) {
    printf("SAX.attributeDecl(%s, %s, %d, %d, %s, ...)\n", traceText(elem), traceText(name), type,
           def, traceText(defaultValue));
}

// Prints `format` with at most 30 encoded bytes of the text and len.
static void encodedText(const char *format, const xmlChar *ch, int len) {
    unsigned char output[40];
    int outlen = 30;
    int inlen = len;
    htmlEncodeEntities(output, &outlen, reinterpret_cast<const unsigned char *>(ch), &inlen, 0);
    output[outlen] = 0;
    printf(format, output, len);
}

void charactersDebug(void *, const xmlChar *ch, int len) {
    encodedText("SAX.characters(%s, %d)\n", ch, len);
}

void cdataDebug(void *, const xmlChar *ch, int len) { encodedText("SAX.cdata(%s, %d)\n", ch, len); }

// Each value is printed whole, in pieces of at most 39 encoded bytes. The
// length of what remains is kept, not measured again for every piece, and
// the loop ends should the encoder consume nothing.
void startElementDebug(void *, const xmlChar *name, const xmlChar **atts) {
    unsigned char output[40];
    const unsigned char *att;
    int outlen, attlen;
    size_t rest;
    int i;

    printf("SAX.startElement(%s", traceText(name));
    if (atts != NULL && atts[0] != NULL) {
        for (i = 0; atts[i] != NULL;) {
            printf(", %s", atts[i++]);
            if (atts[i] != NULL) {
                printf("='");
                att = reinterpret_cast<const unsigned char *>(atts[i]);
                rest = strlen(atts[i]);
                while (rest > 0) {
                    attlen = rest > 0x7fffffff ? 0x7fffffff : static_cast<int>(rest);
                    outlen = 39;
                    htmlEncodeEntities(output, &outlen, att, &attlen, '\'');
                    printf("%.*s", outlen, output);
                    if (attlen <= 0) break;
                    att += attlen;
                    rest -= static_cast<size_t>(attlen);
                }
                printf("'");
            }
            i++;
        }
    }
    printf(")\n");
}

static xmlSAXHandler emptySAXHandlerStruct = {};

static xmlSAXHandler debugSAXHandlerStruct = {
    internalSubsetDebug,      isStandaloneDebug,     hasInternalSubsetDebug,
    hasExternalSubsetDebug,   resolveEntityDebug,    getEntityDebug,
    entityDeclDebug,          notationDeclDebug,     attributeDeclDebug,
    elementDeclDebug,         unparsedEntityDeclDebug, setDocumentLocatorDebug,
    startDocumentDebug,       endDocumentDebug,      startElementDebug,
    endElementDebug,          referenceDebug,        charactersDebug,
    ignorableWhitespaceDebug, processingInstructionDebug, commentDebug,
    warningDebug,             errorDebug,            fatalErrorDebug,
    getParameterEntityDebug,  cdataDebug,            NULL, /* externalSubset */
};

xmlSAXHandlerPtr emptySAXHandler = &emptySAXHandlerStruct;
xmlSAXHandlerPtr debugSAXHandler = &debugSAXHandlerStruct;
