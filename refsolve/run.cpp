// refsolve: parses URI references and prints them back, or resolves them
// against a base; the references come from the arguments or, when there are
// none, from the lines of standard input.
#include "refsolve/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xmllib/globals.h>
#include <xmllib/uri.h>

#include "common/read_line.h"

// Turns each URI reference into one result: without a base it is parsed and printed back, with one
// it is resolved against that base. A leading base option is taken off first, and what is left in
// argv picks the source: the remaining arguments, or standard input when there are none. Both
// loops treat a reference the same way, and one that fails gets an error line while the run goes
// on.
int runRefsolve(char **argv) {
    int ret, arg = 1;
    const char *base = NULL;
    char str[1024];
    xmlURIPtr uri;

    // The order of the tests matters: when argv[0] is the terminating null, argv[1] lies past the
    // end and must not be read.
    if (argv[0] == NULL || argv[1] == NULL) {
        printf("Usage: %s [-base URI] URI ...\n", argv[0] != NULL ? argv[0] : "(null)");
        return 0;
    }
    if (!strcmp(argv[1], "-base") || !strcmp(argv[1], "--base")) {
        arg = 2;
        base = argv[2];
        // A lone -base leaves arg on the null entry and base null, so standard input is then
        // parsed without a base.
        if (argv[2] != NULL) arg = 3;
    }

    uri = xmlCreateURI();
    if (argv[arg] != NULL) {
        for (; argv[arg] != NULL; arg++) {
            if (base == NULL) {
                ret = xmlParseURIReference(uri, argv[arg]);
                if (ret != 0) {
                    printf("%s : error %d\n", argv[arg], ret);
                } else {
                    xmlPrintURI(stdout, uri);
                    printf("\n");
                }
            } else {
                xmlChar *composite = xmlBuildURI(argv[arg], base);
                if (composite != NULL) {
                    printf("%s\n", composite);
                    xmlFree(composite);
                } else {
                    printf("::ERROR::\n");
                }
            }
        }
    } else {
        char *line, *grown;

        while ((line = readLine(str, (int)sizeof str, stdin, &grown)) != NULL) {
            size_t i = strlen(line);

            // Testing i first keeps line[i - 1] inside the string. A blank line shrinks to "" and
            // is still processed.
            while (i > 0 && (line[i - 1] == '\n' || line[i - 1] == '\r' || line[i - 1] == ' ' ||
                             line[i - 1] == '\t'))
                line[--i] = '\0';
            if (base == NULL) {
                ret = xmlParseURIReference(uri, line);
                if (ret != 0) {
                    printf("%s : error %d\n", line, ret);
                } else {
                    xmlPrintURI(stdout, uri);
                    printf("\n");
                }
            } else {
                xmlChar *composite = xmlBuildURI(line, base);
                if (composite != NULL) {
                    printf("%s\n", composite);
                    xmlFree(composite);
                } else {
                    printf("::ERROR::\n");
                }
            }
            free(grown);
        }
    }

    xmlFreeURI(uri);
    xmlMemoryDump();
    return 0;
}
