// Fuzz target for URI parse, print and resolve. The input is a reference,
// a line feed, and a base (each cut at a NUL). Checked on every input:
//  - a parse that succeeds prints a text that parses again and prints the
//    same, holding no byte outside RFC 3986;
//  - a parse that fails leaves the record as it was;
//  - a reference and base that both parse always resolve, to a text that
//    parses; against a base with a scheme and no dot segment in its path
//    (RFC 3986 takes the base's path as it is when the reference has none),
//    resolving the result again gives it back unchanged; a null base gives
//    the printed reference; a target with neither scheme nor authority (from
//    a relative base) has an empty path only when the reference's is empty,
//    and a relative path only when the base's is relative;
//  - nothing stays allocated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xmllib/globals.h>
#include <xmllib/uri.h>

#include "core/memory.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_uri: %s\n", what);
        std::abort();
    }
}

std::string printed(xmlURIPtr uri) {
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    xmlPrintURI(stream, uri);
    std::fclose(stream);
    std::string out(text, size);
    std::free(text);
    return out;
}

std::string build(const char *reference, const char *base, bool *ok) {
    xmlChar *got = xmlBuildURI(reference, base);
    *ok = got != nullptr;
    std::string out = got ? got : "";
    xmlFree(got);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    std::size_t newline = input.find('\n');
    std::string reference = input.substr(0, newline);
    std::string base = newline == std::string::npos ? "" : input.substr(newline + 1);
    reference = reference.c_str();  // cut at a NUL
    base = base.c_str();

    xmlURIPtr uri = xmlCreateURI();
    check(uri != nullptr, "xmlCreateURI failed");
    check(xmlParseURIReference(uri, "s://u@h:1/p?q#f") == 0, "a fixed reference does not parse");

    bool refParses = false, refPathEmpty = false, refPathAbsolute = false;
    std::string refText;
    int rc = xmlParseURIReference(uri, reference.c_str());
    if (rc == 0) {
        refParses = true;
        refText = printed(uri);
        refPathEmpty = uri->path[0] == '\0';
        refPathAbsolute = uri->path[0] == '/';
        for (unsigned char c : refText) check(c > 0x20 && c < 0x7F && !std::strchr("<>\"{}|\\^`", c), "a byte outside RFC 3986 printed");
        check(xmlParseURIReference(uri, refText.c_str()) == 0, "a printed reference does not parse");
        check(printed(uri) == refText, "a printed reference prints otherwise");
    } else {
        check(rc >= XML_URI_ERR_SCHEME && rc <= XML_URI_ERR_FRAGMENT, "an unexpected error code");
        check(printed(uri) == "s://u@h:1/p?q#f", "a failed parse changed the record");
    }
    bool baseParses = xmlParseURIReference(uri, base.c_str()) == 0;
    bool baseHasScheme = baseParses && uri->scheme != nullptr;
    std::string baseText = baseParses ? printed(uri) : "";
    bool baseAbsolutePath = baseParses && uri->path[0] == '/';
    xmlFreeURI(uri);
    if (baseHasScheme) {
        bool okBase;
        baseHasScheme = build(base.c_str(), base.c_str(), &okBase) == baseText;  // no dot segments
    }

    bool ok;
    std::string target = build(reference.c_str(), base.c_str(), &ok);
    check(ok == (refParses && baseParses), "resolution failed although both parse, or succeeded although one does not");
    if (ok) {
        xmlURIPtr again = xmlCreateURI();
        check(xmlParseURIReference(again, target.c_str()) == 0, "a resolved reference does not parse");
        check(printed(again) == target, "a resolved reference prints otherwise");
        if (!again->scheme && !again->host) {
            check(refPathEmpty || again->path[0] != '\0', "a relative target lost its path");
            check(refPathAbsolute || baseAbsolutePath || again->path[0] != '/',
                  "a relative target became absolute");
        }
        xmlFreeURI(again);
        if (baseHasScheme) {
            bool okAgain;
            check(build(target.c_str(), base.c_str(), &okAgain) == target && okAgain, "resolution is not idempotent");
        }
    }
    std::string alone = build(reference.c_str(), nullptr, &ok);
    check(ok == refParses && (!ok || alone == refText), "a null base does not give the reference");

    check(xmllib::mem::total().blocks == 0, "blocks left allocated");
    return 0;
}
