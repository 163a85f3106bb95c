// selquery: evaluates XPath (or XPointer) expressions, given as arguments
// or read line by line from query files, against one document (the
// built-in sample or a file) and prints the library's dump of each result.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xmllib/globals.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>
#include <xmllib/xpath.h>
#include <xmllib/xpointer.h>

#include "common/read_line.h"

// Runs XPath or XPointer queries against one parsed document and dumps each result to standard
// output. main reads the options into the file-wide flags, parses the document, and only then
// walks the arguments again to run the queries. An argument goes straight to selquery, or through
// selqueryFile, which feeds it the lines of a file. Both rely on the shared document and flags
// being set beforehand, and the document is freed once after the last query.
static int xptr = 0;
static int debug = 0;
static int valid = 0;
static int expr = 0;
static xmlDocPtr document = NULL;

// Parsed when no input file is named. The root EXAMPLE holds one head and five chapter elements,
// so count(/EXAMPLE/chapter) gives 5.
static const char *buffer =
    "<?xml version=\"1.0\"?>\n"
    "<EXAMPLE prop1=\"zelvo is great\" prop2=\"&amp; linux too\">\n"
    "  <head>\n"
    "   <title>Welcome to Zelvo</title>\n"
    "  </head>\n"
    "  <chapter>\n"
    "   <title>The Linux adventure</title>\n"
    "   <p>bla bla bla ...</p>\n"
    "   <image href=\"tovik.gif\"/>\n"
    "   <p>...</p>\n"
    "  </chapter>\n"
    "  <chapter>\n"
    "   <title>Chapter 2</title>\n"
    "   <p>this is chapter 2 ...</p>\n"
    "  </chapter>\n"
    "  <chapter>\n"
    "   <title>Chapter 3</title>\n"
    "   <p>this is chapter 3 ...</p>\n"
    "  </chapter>\n"
    "  <chapter>\n"
    "   <title>Chapter 4</title>\n"
    "   <p>this is chapter 4 ...</p>\n"
    "  </chapter>\n"
    "  <chapter>\n"
    "   <title>Chapter 5</title>\n"
    "   <p>this is chapter 5 ...</p>\n"
    "  </chapter>\n"
    "</EXAMPLE>\n";

// Evaluates `str` against the document and prints the dump of the result.
static void selquery(const char *str) {
    xmlXPathContextPtr ctxt;
    xmlXPathObjectPtr res;

    // xptr takes precedence: expr is consulted only in the XPath branch. Each call builds its own
    // context, so nothing set in it carries over to the next query.
    if (xptr) {
        ctxt = xmlXPtrNewContext(document, NULL, NULL);
        res = xmlXPtrEval(str, ctxt);
    } else {
        ctxt = xmlXPathNewContext(document);
        // Relative paths start at the root element: in the sample, head/title finds the title
        // without naming EXAMPLE.
        if (ctxt != NULL) ctxt->node = xmlDocGetRootElement(document);
        if (expr)
            res = xmlXPathEvalExpression(str, ctxt);
        else
            res = xmlXPathEval(str, ctxt);
    }
    xmlXPathDebugDumpObject(stdout, res, 0);
    xmlXPathFreeObject(res);
    xmlXPathFreeContext(ctxt);
}

// Evaluates every line of the query file `filename` that is not blank,
// each after a header naming it.
static void selqueryFile(const char *filename) {
    FILE *input;
    // Hides the file-wide flag expr inside this function; selquery still sees the flag.
    char expr[5000];
    char *line, *grown;
    int len;

    input = fopen(filename, "r");
    if (input == NULL) {
        xmlGenericError(xmlGenericErrorContext, "Cannot open %s for reading\n", filename);
        return;
    }
    while ((line = readLine(expr, 4500, input, &grown)) != NULL) {
        len = (int)strlen(line);
        // From here len is the index of the last character kept, not a length. For "a \n" it goes
        // from 2 to 0 and the terminator lands at line[1]; for a blank line it reaches -1, the
        // terminator lands at line[0] and no query runs.
        len--;
        while ((len >= 0) && ((line[len] == '\n') || (line[len] == '\t') || (line[len] == '\r') ||
                              (line[len] == ' ')))
            len--;
        line[len + 1] = 0;
        if (len >= 0) {
            printf("\n========================\nExpression: %s\n", line);
            selquery(line);
        }
        // Released on every pass, blank lines included, and only after the last use of line.
        free(grown);
    }
    fclose(input);
}

int main(int argc, char **argv) {
    int i;
    int strings = 0;
    int usefile = 0;
    char *filename = NULL;

    // First pass: options are gathered before anything is evaluated, so they may also follow the
    // queries they affect.
    for (i = 1; i < argc; i++) {
        if ((!strcmp(argv[i], "-xptr")) || (!strcmp(argv[i], "--xptr"))) xptr++;
        if ((!strcmp(argv[i], "-debug")) || (!strcmp(argv[i], "--debug"))) debug++;
        if ((!strcmp(argv[i], "-valid")) || (!strcmp(argv[i], "--valid"))) valid++;
        if ((!strcmp(argv[i], "-expr")) || (!strcmp(argv[i], "--expr"))) expr++;
        if ((!strcmp(argv[i], "-i")) || (!strcmp(argv[i], "--input"))) {
            i++;
            // A trailing -i with no name drops any file named earlier, which selects the built-in
            // sample.
            if (i >= argc) {
                filename = NULL;
                break;
            }
            filename = argv[i];
        }
        if ((!strcmp(argv[i], "-f")) || (!strcmp(argv[i], "--file"))) usefile++;
    }
    // Must come before the parse below, which is what this default affects.
    if (valid != 0) xmlDoValidityCheckingDefaultValue = 1;
    if (filename == NULL)
        document = xmlParseDoc(buffer);
    else
        document = xmlParseFile(filename);
    for (i = 1; i < argc; i++) {
        if ((!strcmp(argv[i], "-i")) || (!strcmp(argv[i], "--input"))) {
            // Steps over the file name so that it is not taken for a query.
            i++;
            continue;
        }
        // Skips anything starting with a dash, unknown options included, so an expression such as
        // -1 has to come from a query file.
        if (argv[i][0] == '-') continue;
        if (usefile)
            selqueryFile(argv[i]);
        else
            selquery(argv[i]);
        // Counts arguments, not queries: a query file that cannot be opened still counts and holds
        // back the usage text.
        strings++;
    }
    if (strings == 0) {
        printf("Usage : %s [--debug] [--copy] stringsorfiles ...\n", argc > 0 && argv[0] ? argv[0] : "(null)");
        printf("\tParse the XPath strings and output the result of the parsing\n");
        printf("\t--debug : dump a debug version of the result\n");
        printf("\t--valid : switch on DTD support in the parser\n");
        printf("\t--xptr : expressions are XPointer expressions\n");
        printf("\t--expr : debug XPath expressions only\n");
        printf("\t--input filename : or\n");
        printf("\t-i filename      : read the document from filename\n");
        printf("\t--file : or\n");
        printf("\t-f     : read queries from files, args\n");
    }
    // The document goes before the parser's global cleanup, and the memory dump comes last, once
    // both are done.
    if (document != NULL) xmlFreeDoc(document);
    xmlCleanupParser();
    xmlMemoryDump();

    return 0;
}
