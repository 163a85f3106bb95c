// evtrace: parses XML files and prints one trace line per SAX callback.
#include <cstdio>
#include <cstring>

#include <xmllib/globals.h>
#include <xmllib/parser.h>

#include "trace.h"

static int debug = 0;
static int copy = 0;
static int recovery = 0;
static int push = 0;
static int speed = 0;

// Feeds the open file `f` to a push parser with `table`: a first chunk of
// at most 4 bytes, then chunks of at most 3. Returns the result of the
// terminating call; *fed is 0 when the file yielded no byte (no context).
static int pushFile(FILE *f, xmlSAXHandlerPtr table, const char *filename, int *fed) {
    char chars[10];
    int res, ret = 0;
    xmlParserCtxtPtr ctxt;

    *fed = 0;
    res = (int)fread(chars, 1, 4, f);
    if (res <= 0) return 0;
    *fed = 1;
    ctxt = xmlCreatePushParserCtxt(table, NULL, chars, res, filename);
    if (ctxt == NULL) return 0;
    while ((res = (int)fread(chars, 1, 3, f)) > 0) xmlParseChunk(ctxt, chars, res, 0);
    ret = xmlParseChunk(ctxt, chars, 0, 1);
    xmlFreeParserCtxt(ctxt);
    return ret;
}

static void parseAndPrintFile(const char *filename) {
    int res;

    if (push) {
        FILE *f;
        int fed;

        // The silent pass, with the empty table.
        f = fopen(filename, "r");
        if (f == NULL) {
            xmlGenericError(xmlGenericErrorContext, "Cannot read file %s\n", filename);
        } else {
            pushFile(f, emptySAXHandler, filename, &fed);
            // A file that opens but cannot be read (a directory) is reported too.
            if (!fed && ferror(f))
                xmlGenericError(xmlGenericErrorContext, "Cannot read file %s\n", filename);
            fclose(f);
        }

        // The trace pass.
        f = fopen(filename, "r");
        if (f == NULL) return;
        res = pushFile(f, debugSAXHandler, filename, &fed);
        if (res != 0) fprintf(stdout, "xmlSAXUserParseFile returned error %d\n", res);
        fclose(f);
    } else if (speed) {
        int i;
        res = 0;
        for (i = 0; i < 100; i++) res = xmlSAXUserParseFile(emptySAXHandler, NULL, filename);
        if (res != 0) fprintf(stdout, "xmlSAXUserParseFile returned error %d\n", res);
    } else {
        res = xmlSAXUserParseFile(emptySAXHandler, NULL, filename);
        if (res != 0) fprintf(stdout, "xmlSAXUserParseFile returned error %d\n", res);
        res = xmlSAXUserParseFile(debugSAXHandler, NULL, filename);
        if (res != 0) fprintf(stdout, "xmlSAXUserParseFile returned error %d\n", res);
    }
}

int main(int argc, char **argv) {
    int i;

    for (i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-debug") || !strcmp(argv[i], "--debug"))
            debug++;
        else if (!strcmp(argv[i], "-copy") || !strcmp(argv[i], "--copy"))
            copy++;
        else if (!strcmp(argv[i], "-recover") || !strcmp(argv[i], "--recover"))
            recovery++;
        else if (!strcmp(argv[i], "-push") || !strcmp(argv[i], "--push"))
            push++;
        else if (!strcmp(argv[i], "-speed") || !strcmp(argv[i], "--speed"))
            speed++;
    }
    for (i = 1; i < argc; i++) {
        if (argv[i][0] != '-') parseAndPrintFile(argv[i]);
    }
    xmlCleanupParser();
    xmlMemoryDump();
    return 0;
}
