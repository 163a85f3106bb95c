/* The smallest program that does what `refsolve -base BASE` does with
 * uriparser alone: for each line of standard input, trimmed at its end,
 * resolve it against BASE (parsed once) and print the result, or
 * "::ERROR::". The yardstick of bench/uri/run.sh. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <uriparser/Uri.h>

int main(int argc, char **argv) {
    UriUriA base, ref, target;
    char line[1024];

    if (argc < 2 || uriParseSingleUriA(&base, argv[1], NULL) != URI_SUCCESS) {
        fprintf(stderr, "usage: %s ABSOLUTE-BASE < references\n", argv[0]);
        return 2;
    }
    while (fgets(line, sizeof line, stdin) != NULL) {
        size_t i = strlen(line);
        int ok = 0;
        while (i > 0 && strchr("\n\r \t", line[i - 1]) != NULL) line[--i] = '\0';
        if (uriParseSingleUriA(&ref, line, NULL) == URI_SUCCESS) {
            if (uriAddBaseUriExA(&target, &ref, &base, URI_RESOLVE_STRICTLY) == URI_SUCCESS) {
                int size = 0;
                if (uriToStringCharsRequiredA(&target, &size) == URI_SUCCESS) {
                    char *text = malloc((size_t)size + 1);
                    if (text != NULL && uriToStringA(text, &target, size + 1, NULL) == URI_SUCCESS) {
                        printf("%s\n", text);
                        ok = 1;
                    }
                    free(text);
                }
                uriFreeUriMembersA(&target);
            }
            uriFreeUriMembersA(&ref);
        }
        if (!ok) printf("::ERROR::\n");
    }
    uriFreeUriMembersA(&base);
    return 0;
}
