/* The peer of `evtrace --speed FILE`: parses FILE 100 times with bare
 * expat and no handlers, reading it each time in blocks of 256 KiB into
 * expat's own buffer, as our pull parse does. Prints nothing unless a
 * parse fails; exits 1 then.
 * Usage: bench_xml_bare FILE */
#include <stdio.h>

#include <expat.h>

enum { kBlock = 256 * 1024, kParses = 100 };

static int parseOnce(const char *filename) {
    FILE *f = fopen(filename, "rb");
    if (!f) {
        fprintf(stderr, "bench_xml_bare: cannot open %s\n", filename);
        return 1;
    }
    XML_Parser parser = XML_ParserCreate(NULL);
    int status = 0;
    for (;;) {
        void *buffer = XML_GetBuffer(parser, kBlock);
        size_t n = buffer ? fread(buffer, 1, kBlock, f) : 0;
        int last = n < kBlock;
        if (!buffer || XML_ParseBuffer(parser, (int)n, last) == XML_STATUS_ERROR) {
            fprintf(stderr, "bench_xml_bare: %s:%lu: %s\n", filename,
                    (unsigned long)XML_GetCurrentLineNumber(parser),
                    XML_ErrorString(XML_GetErrorCode(parser)));
            status = 1;
            break;
        }
        if (last) break;
    }
    XML_ParserFree(parser);
    fclose(f);
    return status;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_xml_bare FILE\n");
        return 2;
    }
    for (int i = 0; i < kParses; i++)
        if (parseOnce(argv[1])) return 1;
    return 0;
}
