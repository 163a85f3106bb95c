// Fuzzes the HTML parser: a pull-equivalent parse of the whole input, a
// push parse split where the first byte says, the SAX trace, the
// serialization and its re-encoding, the copy and the debug dump. The push
// tree must equal the whole-input tree.
#include <cstdint>
#include <cstdio>
#include <string>

#include <xmllib/html.h>
#include <xmllib/tree.h>

#include "trace.h"

namespace {

std::FILE *sink;

std::string dump(xmlDocPtr doc) {
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *f = open_memstream(&buffer, &size);
    htmlDocDump(f, doc);
    std::fclose(f);
    std::string out(buffer, size);
    free(buffer);
    return out;
}

xmlDocPtr parse(const char *data, std::size_t size, std::size_t chunk, xmlSAXHandlerPtr table) {
    std::size_t first = chunk < size ? chunk : size;
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(table, nullptr, data, static_cast<int>(first), "fuzz",
                                                      XML_CHAR_ENCODING_NONE);
    if (!ctxt) return nullptr;
    for (std::size_t off = first; off < size; off += chunk)
        htmlParseChunk(ctxt, data + off, static_cast<int>(chunk < size - off ? chunk : size - off), 0);
    htmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDocPtr doc = ctxt->myDoc;
    htmlFreeParserCtxt(ctxt);
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    sink = std::fopen("/dev/null", "w");
    std::fflush(stdout);
    // The trace handlers print on standard output.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const char *data = reinterpret_cast<const char *>(bytes);
    std::size_t chunk = size > 0 ? 1 + bytes[0] % 17 : 1;

    xmlDocPtr whole = parse(data, size, size + 1, nullptr);
    xmlDocPtr pushed = parse(data, size, chunk, nullptr);
    if (dump(whole) != dump(pushed)) __builtin_trap();
    xmlFreeDoc(pushed);

    parse(data, size, chunk, debugSAXHandler);
    parse(data, size, size + 1, emptySAXHandler);

    xmlDocPtr copy = xmlCopyDoc(whole, 1);
    xmlFreeDoc(whole);
    xmlDebugDumpDocument(sink, copy);
    htmlSaveFileEnc("/dev/null", copy, size > 1 && bytes[1] & 1 ? "Shift_JIS" : "windows-1252");
    xmlFreeDoc(copy);
    return 0;
}
