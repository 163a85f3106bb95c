// Runs the reference resolution examples of RFC 3986 section 5.4 (normal
// and abnormal) from <conformance>/uri/rfc3986-resolution.tsv through
// xmlBuildURI; every row must resolve exactly as written.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <xmllib/globals.h>
#include <xmllib/uri.h>

#include "core/memory.h"
#include "tests/conformance/suite.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CONFORMANCE_DIR\n", argv[0]);
        return 2;
    }
    std::string path = std::string(argv[1]) + "/uri/rfc3986-resolution.tsv";
    std::ifstream table(path);
    if (!table) return conformance::skip("uri rfc3986 resolution", "uri/rfc3986-resolution.tsv", argv[1]);

    // Rows are "reference<TAB>target"; the base is given by a comment
    // "# base<TAB>URI"; "" stands for the empty reference.
    std::string base, line;
    int passed = 0, failed = 0;
    while (std::getline(table, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (line.rfind("# base\t", 0) == 0) base = line.substr(7);
            continue;
        }
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos || base.empty()) continue;
        std::string reference = line.substr(0, tab), expected = line.substr(tab + 1);
        if (reference == "\"\"") reference.clear();

        xmlChar *got = xmlBuildURI(reference.c_str(), base.c_str());
        if (got && expected == got) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL: \"%s\" against %s: got %s, expected %s\n", reference.c_str(), base.c_str(),
                        got ? got : "(null)", expected.c_str());
        }
        xmlFree(got);
    }
    std::printf("conformance: uri rfc3986 resolution: %d/%d passed\n", passed, passed + failed);
    if (xmllib::mem::total().blocks != 0) {
        xmlMemoryDump();
        return 1;
    }
    return failed == 0 && passed > 0 ? 0 : 1;
}
