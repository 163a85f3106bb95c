// The evtrace variant: raw bytes, NULL for a missing attribute default.
#include <cstdio>

#include "trace.h"

// Supplies the handlers that print attribute values and text unescaped, and the two handler
// tables. debugSAXHandler joins these handlers with the common ones, and emptySAXHandler leads to
// a table that calls nothing back.
void attributeDeclDebug(void *, const xmlChar *elem, const xmlChar *name, int type, int def,
                        const xmlChar *defaultValue, xmlEnumerationPtr) {
    // Keeps a missing default apart from an empty one, which prints as nothing between its commas.
    if (defaultValue == NULL)
        printf("SAX.attributeDecl(%s, %s, %d, %d, NULL, ...)\n", traceText(elem), traceText(name),
               type, def);
    else
        printf("SAX.attributeDecl(%s, %s, %d, %d, %s, ...)\n", traceText(elem), traceText(name),
               type, def, defaultValue);
}

void startElementDebug(void *, const xmlChar *name, const xmlChar **atts) {
    int i;
    printf("SAX.startElement(%s", traceText(name));
    if (atts != NULL && atts[0] != NULL) {
        // Names and values alternate, so i advances twice per turn. For a, 1, null the loop prints
        // ", a='1'" and stops at index 2.
        for (i = 0; atts[i] != NULL;) {
            printf(", %s='", atts[i++]);
            if (atts[i] != NULL) printf("%s'", atts[i]);
            i++;
        }
    }
    printf(")\n");
}

void charactersDebug(void *, const xmlChar *ch, int len) {
    traceTextRun("SAX.characters(%s, %d)\n", ch, len);
}

// The block need not end with a NUL: at most len bytes are read, and at
// most 20 printed, stopping at a NUL.
void cdataBlockDebug(void *, const xmlChar *value, int len) {
    if (value == NULL) {
        printf("SAX.pcdata(%s, %d)\n", TRACE_NULL, len);
        return;
    }
    // printf treats a negative precision as if none were given and would read on to a NUL, so a
    // negative len becomes 0. A len of 50 gives 20.
    int shown = len < 0 ? 0 : (len < 20 ? len : 20);
    printf("SAX.pcdata(%.*s, %d)\n", shown, value, len);
}

static xmlSAXHandler emptySAXHandlerStruct = {};

// The entries are positional and must follow the slot order of _xmlSAXHandler. Handlers with the
// same signature, such as warningDebug and errorDebug, could be swapped without a compile error.
static xmlSAXHandler debugSAXHandlerStruct = {
    internalSubsetDebug,      isStandaloneDebug,     hasInternalSubsetDebug,
    hasExternalSubsetDebug,   resolveEntityDebug,    getEntityDebug,
    entityDeclDebug,          notationDeclDebug,     attributeDeclDebug,
    elementDeclDebug,         unparsedEntityDeclDebug, setDocumentLocatorDebug,
    startDocumentDebug,       endDocumentDebug,      startElementDebug,
    endElementDebug,          referenceDebug,        charactersDebug,
    ignorableWhitespaceDebug, processingInstructionDebug, commentDebug,
    warningDebug,             errorDebug,            fatalErrorDebug,
    getParameterEntityDebug,  cdataBlockDebug,       NULL, /* externalSubset */
};

xmlSAXHandlerPtr emptySAXHandler = &emptySAXHandlerStruct;
xmlSAXHandlerPtr debugSAXHandler = &debugSAXHandlerStruct;
