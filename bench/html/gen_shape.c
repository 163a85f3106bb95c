/* Writes one of the shapes that once made the HTML parser quadratic on a
 * single element, with N (second argument) attributes or tags:
 *   attributes  one tag with N distinct attributes
 *   merge       N repeated <html aI=1> start tags, each merged onto the root
 *   ark         four <b> tags with the same N attributes in different
 *               orders (the Noah's Ark comparison of the list of active
 *               formatting elements)
 * Usage: gen_shape SHAPE N */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_shape attributes|merge|ark N\n");
        return 2;
    }
    const char *shape = argv[1];
    long n = atol(argv[2]);
    if (strcmp(shape, "attributes") == 0) {
        printf("<!DOCTYPE html><div");
        for (long i = 0; i < n; i++) printf(" a%ld=%ld", i, i % 10);
        printf(">x</div>\n");
    } else if (strcmp(shape, "merge") == 0) {
        printf("<!DOCTYPE html>");
        for (long i = 0; i < n; i++) printf("<html a%ld=1>", i);
        printf("\n");
    } else if (strcmp(shape, "ark") == 0) {
        printf("<!DOCTYPE html><p>");
        for (int t = 0; t < 4; t++) {
            printf("<b");
            for (long k = 0; k < n; k++) {
                long i = (k + t * (n / 4)) % n;
                printf(" a%ld=%ld", i, i % 10);
            }
            printf(">x");
        }
        printf("<p>y\n");
    } else {
        fprintf(stderr, "gen_shape: unknown shape %s\n", shape);
        return 2;
    }
    return 0;
}
