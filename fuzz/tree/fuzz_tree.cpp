// Fuzz target: builds a tree from the input (in one piece, or pushed in
// chunks whose size the first byte picks), copies it, frees the original,
// and checks that the copy dumps exactly as the original did. Run with the
// generic error channel silenced.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xmllib/globals.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>

namespace {

void silent(void *, const char *, ...) {}

std::string dumpOf(xmlDocPtr doc) {
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    xmlDebugDumpDocument(f, doc);
    std::fclose(f);
    std::string out(data, size);
    std::free(data);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    xmlGenericError = silent;
    const unsigned mode = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;
    // Validation reads only what the document's DTD names; keep it to
    // documents that name nothing outside.
    xmlDoValidityCheckingDefaultValue = (mode & 0x80) && !std::memchr(text, '%', length) &&
                                        !memmem(text, length, "SYSTEM", 6) &&
                                        !memmem(text, length, "PUBLIC", 6);

    xmlDocPtr doc;
    if (mode & 0x40) {
        std::size_t chunk = 1 + (mode & 0x3f);
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "fuzz.xml");
        for (std::size_t i = 0; i < length; i += chunk)
            xmlParseChunk(ctxt, text + i, static_cast<int>(length - i < chunk ? length - i : chunk), 0);
        xmlParseChunk(ctxt, nullptr, 0, 1);
        doc = ctxt->myDoc;
        xmlFreeParserCtxt(ctxt);
    } else {
        std::string copy(text, length);  // NUL-terminated; stops at an inner NUL
        doc = xmlParseDoc(copy.c_str());
    }
    if (doc) {
        std::string before = dumpOf(doc);
        xmlDocPtr copy = xmlCopyDoc(doc, 1);
        xmlFreeDoc(doc);
        if (copy && dumpOf(copy) != before) std::abort();
        xmlFreeDoc(copy);
    }
    xmlDoValidityCheckingDefaultValue = 0;
    xmlCleanupParser();
    return 0;
}
