/* The peer: parses each file named on the command line with gumbo, `repeat`
 * times (first argument), as markscan --noout does with our parser (the
 * file read in, parsed into a tree, the tree freed). */
#include <gumbo.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gumbo_parse REPEAT FILE...\n");
        return 2;
    }
    int repeat = atoi(argv[1]);
    for (int i = 2; i < argc; i++) {
        for (int r = 0; r < repeat; r++) {
            FILE *f = fopen(argv[i], "rb");
            if (!f) continue;
            fseek(f, 0, SEEK_END);
            long n = ftell(f);
            rewind(f);
            char *buffer = malloc(n > 0 ? (size_t)n : 1);
            size_t got = fread(buffer, 1, (size_t)n, f);
            fclose(f);
            GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, buffer, got);
            gumbo_destroy_output(&kGumboDefaultOptions, out);
            free(buffer);
        }
    }
    return 0;
}
