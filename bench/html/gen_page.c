/* Writes a large generated HTML page to standard output: about SIZE_MB
 * megabytes (first argument, default 30) of nested sections, paragraphs
 * with inline formatting, links, lists, tables, entities, comments,
 * scripts and some misnested markup, as real pages have. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    long target = (argc > 1 ? atol(argv[1]) : 30) * 1000000L;
    long written = 0;
    written += printf("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Generated page</title>"
                      "<style>body { font: 14px sans-serif } .n > b { color: #333 }</style></head>\n<body>\n");
    for (long i = 0; written < target; i++) {
        written += printf("<div class=\"section s%ld\" id=\"sec-%ld\"><h2>Section %ld &amp; more</h2>\n", i % 13, i, i);
        written += printf("<p class=n>Some <b>bold</b>, <i>italic</i> and <code>code</code> text with caf&eacute; "
                          "and &copy; &#x263A; entities, <a href=\"/wiki/Page_%ld?x=1&amp;y=2\" title='t %ld'>a link</a>.\n",
                          i, i);
        written += printf("<ul><li>one<li>two <em>emphasis</em><li>three</ul>\n");
        written += printf("<table class=\"t\"><thead><tr><th>Name<th>Value</thead><tbody><tr><td>a%ld<td>%ld"
                          "<tr><td>b<td><span>x</span></tbody></table>\n", i, i * 7);
        if (i % 5 == 0) written += printf("<!-- comment %ld --><script>var a = %ld; if (a < 3 && a > 1) {}</script>\n", i, i);
        if (i % 11 == 0) written += printf("<p><b>misnested <i>formatting</b> here</i></p>\n");
        written += printf("</div>\n");
    }
    printf("</body></html>\n");
    return 0;
}
