// refsolve: parses URI references and prints them back, or resolves them
// against a base; the references come from the arguments or, when there are
// none, from the lines of standard input.
#include "refsolve/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xmllib/globals.h>
#include <xmllib/uri.h>

// Reads one line of standard input, line feed included, into `str` (of
// `size` bytes) or, when it does not fit there, into a block from malloc
// stored in *grown (the caller frees it). Returns the line, or null at end
// of input or on a read error with nothing read. A byte after the last one
// read marks whether fgets filled the whole room: it is overwritten by the
// terminating NUL only then, whatever bytes the line holds.
static char *readLine(char *str, int size, char **grown) {
    *grown = NULL;
    str[size - 1] = 1;
    if (fgets(str, size, stdin) == NULL) return NULL;
    if (str[size - 1] != '\0' || str[size - 2] == '\n') return str;

    // The line is longer than the buffer: read the rest into a growing block.
    size_t used = (size_t)size - 1;
    size_t room = (size_t)size * 4;
    char *line = (char *)malloc(room);
    if (line == NULL) return str;
    memcpy(line, str, used);
    line[used] = '\0';
    for (;;) {
        size_t chunk = room - used;
        if (chunk > 0x40000000) chunk = 0x40000000;
        line[used + chunk - 1] = 1;
        if (fgets(line + used, (int)chunk, stdin) == NULL) {
            line[used] = '\0';
            break;
        }
        if (line[used + chunk - 1] != '\0' || line[used + chunk - 2] == '\n') break;
        used += chunk - 1;
        if (room - used < 2) {
            char *bigger = (char *)realloc(line, room * 2);
            if (bigger == NULL) break;
            line = bigger;
            room *= 2;
        }
    }
    *grown = line;
    return line;
}

int runRefsolve(char **argv) {
    int ret, arg = 1;
    const char *base = NULL;
    char str[1024];
    xmlURIPtr uri;

    if (argv[0] == NULL || argv[1] == NULL) {
        printf("Usage: %s [-base URI] URI ...\n", argv[0] != NULL ? argv[0] : "(null)");
        return 0;
    }
    if (!strcmp(argv[1], "-base") || !strcmp(argv[1], "--base")) {
        arg = 2;
        base = argv[2];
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

        while ((line = readLine(str, (int)sizeof str, &grown)) != NULL) {
            size_t i = strlen(line);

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
