// markscan: parses HTML files and prints them back, as a debug dump of the
// tree, or as the SAX trace of the HTML parser.
#include <cstdio>
#include <cstring>

#include <xmllib/globals.h>
#include <xmllib/html.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>

#include "trace.h"

// The options are counters that main raises before it touches a file, and the parse functions only
// read them. Only repeat is used for its count; the others act as on or off. In parseAndPrintFile
// debug takes precedence over encoding, and noout silences both.
static int debug = 0;
static int copy = 0;
static int sax = 0;
static int repeat = 0;
static int noout = 0;
static int push = 0;
static char *encoding = NULL;

// Feeds the open file `f` to an HTML push parser with `table`: a first
// chunk of at most 4 bytes, then chunks of up to 4096. Returns the
// document the context holds at the end, or null.
static xmlDocPtr pushFile(FILE *f, xmlSAXHandlerPtr table, const char *filename) {
    char chars[4096];
    int res;
    htmlParserCtxtPtr ctxt;
    xmlDocPtr doc;

    // The first bytes go to the call that creates the context. An empty or unreadable file returns
    // here, before there is a context to free.
    res = (int)fread(chars, 1, 4, f);
    if (res <= 0) return NULL;
    ctxt = htmlCreatePushParserCtxt(table, NULL, chars, res, filename, XML_CHAR_ENCODING_NONE);
    if (ctxt == NULL) return NULL;
    while ((res = (int)fread(chars, 1, sizeof(chars), f)) > 0) htmlParseChunk(ctxt, chars, res, 0);
    // A chunk of length 0 with the last argument set ends the parse, so the document must not be
    // fetched before this call.
    htmlParseChunk(ctxt, chars, 0, 1);
    // The document is taken from the context before the context goes. It outlives
    // htmlFreeParserCtxt, and the caller must release it with xmlFreeDoc.
    doc = ctxt->myDoc;
    htmlFreeParserCtxt(ctxt);
    return doc;
}

// Runs the file through the empty table and then, unless noout is set, through the trace table.
// Neither table is expected to leave a document behind, so one that comes back is reported and
// freed.
static void parseSAXFile(const char *filename) {
    xmlDocPtr doc;

    if (push) {
        FILE *f;

        f = fopen(filename, "r");
        if (f != NULL) {
            doc = pushFile(f, emptySAXHandler, filename);
            if (doc != NULL) {
                fprintf(stdout, "htmlSAXParseFile returned non-NULL\n");
                xmlFreeDoc(doc);
            }
            fclose(f);
        }
        if (noout) return;
        // The first pass has read its stream to the end, so the file is opened again to start from
        // the first byte.
        f = fopen(filename, "r");
        if (f != NULL) {
            doc = pushFile(f, debugSAXHandler, filename);
            if (doc != NULL) {
                fprintf(stdout, "htmlSAXParseFile returned non-NULL\n");
                xmlFreeDoc(doc);
            }
            fclose(f);
        }
    } else {
        doc = htmlSAXParseFile(filename, NULL, emptySAXHandler, NULL);
        if (doc != NULL) {
            fprintf(stdout, "htmlSAXParseFile returned non-NULL\n");
            xmlFreeDoc(doc);
        }
        if (noout) return;
        doc = htmlSAXParseFile(filename, NULL, debugSAXHandler, NULL);
        if (doc != NULL) {
            fprintf(stdout, "htmlSAXParseFile returned non-NULL\n");
            xmlFreeDoc(doc);
        }
    }
}

static void parseAndPrintFile(const char *filename) {
    xmlDocPtr doc = NULL, tmp;

    if (push) {
        FILE *f = fopen(filename, "r");
        if (f != NULL) {
            // A null table leaves the library's default handlers in place, and these build the
            // tree that is printed below.
            doc = pushFile(f, NULL, filename);
            fclose(f);
        }
    } else {
        doc = htmlParseFile(filename, NULL);
    }
    if (doc == NULL) xmlGenericError(xmlGenericErrorContext, "Could not parse %s\n", filename);

    if (copy) {
        // The original is freed before anything is printed, so the output comes from the copy
        // alone. The 1 asks for a recursive copy.
        tmp = doc;
        doc = xmlCopyDoc(tmp, 1);
        xmlFreeDoc(tmp);
    }

    if (!noout) {
        if (debug)
            xmlDebugDumpDocument(stdout, doc);
        else if (encoding != NULL)
            htmlSaveFileEnc("-", doc, encoding);
        else
            htmlDocDump(stdout, doc);
    }
    xmlFreeDoc(doc);
}

int main(int argc, char **argv) {
    int i, count;
    int files = 0;

    // All options are gathered before the first file is parsed, so one placed after a name still
    // counts: "a.html --debug" dumps the tree of a.html.
    for (i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-debug") || !strcmp(argv[i], "--debug"))
            debug++;
        else if (!strcmp(argv[i], "-copy") || !strcmp(argv[i], "--copy"))
            copy++;
        else if (!strcmp(argv[i], "-push") || !strcmp(argv[i], "--push"))
            push++;
        else if (!strcmp(argv[i], "-sax") || !strcmp(argv[i], "--sax"))
            sax++;
        else if (!strcmp(argv[i], "-noout") || !strcmp(argv[i], "--noout"))
            noout++;
        else if (!strcmp(argv[i], "-repeat") || !strcmp(argv[i], "--repeat"))
            repeat++;
        else if (!strcmp(argv[i], "-encode") || !strcmp(argv[i], "--encode")) {
            i++;
            encoding = i < argc ? argv[i] : NULL;
        }
    }
    for (i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-encode") || !strcmp(argv[i], "--encode")) {
            // The value of the option is skipped here as well; otherwise "--encode latin1 a.html"
            // would parse a file called latin1.
            i++;
            continue;
        }
        if (argv[i][0] == '-') continue;
        if (repeat) {
            // Each use of the option adds 100 rounds: given twice, every file is parsed 200 times.
            for (count = 0; count < 100 * repeat; count++) {
                if (sax)
                    parseSAXFile(argv[i]);
                else
                    parseAndPrintFile(argv[i]);
            }
        } else {
            if (sax)
                parseSAXFile(argv[i]);
            else
                parseAndPrintFile(argv[i]);
        }
        files++;
    }
    // files counts the names given, not the parses that worked, so a file that cannot be opened
    // does not bring up the usage text.
    if (files == 0) {
        printf("Usage : %s [--debug] [--copy] [--copy] HTMLfiles ...\n", argc > 0 && argv[0] ? argv[0] : TRACE_NULL);
        printf("\tParse the HTML files and output the result of the parsing\n");
        printf("\t--debug : dump a debug tree of the in-memory document\n");
        printf("\t--copy : used to test the internal copy implementation\n");
        printf("\t--sax : debug the sequence of SAX callbacks\n");
        printf("\t--repeat : parse the file 100 times, for timing\n");
        printf("\t--noout : do not print the result\n");
        printf("\t--push : use the push mode parser\n");
        printf("\t--encode encoding : output in the given encoding\n");
    }
    // The library's own global data is released first, so that it does not show up in the memory
    // dump that follows.
    xmlCleanupParser();
    xmlMemoryDump();
    return 0;
}
