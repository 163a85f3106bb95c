// Fuzz target of the XML parser. The first two bytes of the input choose
// how the rest is pushed; the rest is the document. For each input:
//   - a pull parse from memory and push parses (split once at a chosen
//     position, and in small chunks of a chosen size), with the trace
//     table (its output goes to /dev/null) and with the empty table;
//   - every push parse gives the same result as the pull parse, and the
//     same events (recorded by the tests' recording table), fatal error included.
//     With FUZZ_XML_ANY_ERROR=1 in the environment two failures agree
//     whatever their codes, and only the events before the fatal error are
//     compared: for hunting other faults while a difference in which error
//     ends a broken document is being mended (one is known: junk after
//     the document element that holds a name longer than the engine's
//     1 KiB hold, cut by a chunk end, fails as junk rather than as an
//     invalid token);
//   - the empty table succeeds or fails with the trace table;
//   - nothing of the library stays allocated.
// Each chunk is handed over in a buffer of its exact size that is freed
// at once, so the sanitizer catches a context that keeps or overreads it.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xmllib/globals.h>
#include <xmllib/parser.h>

#include "core/memory.h"
#include "tests/unit/sax_recorder.h"
#include "trace.h"
#include "xml/engine.h"

namespace {

// The recording table: one line per event with its whole arguments
// (tests/unit/sax_recorder.h).
xmlSAXHandler recorder = sax_recorder::table();
std::string &events = sax_recorder::events();

// Pushes `doc` with chunk boundaries at `first` and then every `step`
// bytes (0: no further boundary), then terminates.
int push(xmlSAXHandler *table, const char *doc, std::size_t size, std::size_t first, std::size_t step) {
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(table, nullptr, nullptr, 0, "fuzz.xml");
    if (!ctxt) return -1;
    std::size_t off = 0;
    while (off < size) {
        std::size_t len = off == 0 ? first : (step ? step : size - off);
        if (len > size - off) len = size - off;
        if (len == 0) len = size - off;
        char *chunk = static_cast<char *>(std::malloc(len));
        std::memcpy(chunk, doc + off, len);
        xmlParseChunk(ctxt, chunk, static_cast<int>(len), 0);
        std::memset(chunk, 0x5a, len);
        std::free(chunk);
        off += len;
    }
    int ret = xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlFreeParserCtxt(ctxt);
    return ret;
}

bool sameError = true;

// Whether two results agree: the same code, or with sameError off, both a
// failure.
bool agree(int a, int b) { return a == b || (!sameError && a != 0 && b != 0); }

// The events before the fatal error (all of them when there is none).
std::string beforeFatal(const std::string &e) {
    if (sameError) return e;
    std::size_t at = e.compare(0, 6, "fatal ") == 0 ? 0 : e.find("\nfatal ");
    return at == std::string::npos ? e : e.substr(0, at);
}

[[noreturn]] void fault(const char *what, int a, int b) {
    std::fprintf(stderr, "fuzz_xml: %s (%d, %d)\n", what, a, b);
    std::abort();
}

void checkNothingHeld() {
    xmllib::mem::Usage held = xmllib::mem::total();
    if (held.blocks != 0) fault("memory left allocated (blocks, bytes)", (int)held.blocks, (int)held.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The trace table prints on standard output; only its work matters.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    const char *any = std::getenv("FUZZ_XML_ANY_ERROR");
    sameError = !(any && std::strcmp(any, "1") == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned choice = data[0] | (data[1] << 8);
    const char *doc = reinterpret_cast<const char *>(data + 2);
    size -= 2;
    const std::size_t split = (choice & 0xfff) % (size + 1);
    const std::size_t step = 1 + (choice >> 12);  // 1 to 16 bytes

    // The trace table, pull and push.
    int pullTrace = xmllib::xml::parseMemory(debugSAXHandler, nullptr, doc, size, "fuzz.xml");
    int pushTrace = push(debugSAXHandler, doc, size, split, 0);
    if (!agree(pushTrace, pullTrace)) fault("trace table: push and pull results differ", pushTrace, pullTrace);
    std::fflush(stdout);

    // The empty table.
    int pullEmpty = xmllib::xml::parseMemory(emptySAXHandler, nullptr, doc, size, "fuzz.xml");
    int pushEmpty = push(emptySAXHandler, doc, size, split, step);
    if (!agree(pushEmpty, pullEmpty)) fault("empty table: push and pull results differ", pushEmpty, pullEmpty);
    if ((pullEmpty != 0) != (pullTrace != 0))
        fault("empty and trace tables disagree on success", pullEmpty, pullTrace);

    // The same events whatever the chunks.
    events.clear();
    int pullRecorded = xmllib::xml::parseMemory(&recorder, nullptr, doc, size, "fuzz.xml");
    std::string whole;
    whole.swap(events);
    if (pullRecorded != pullTrace) fault("recording and trace tables disagree", pullRecorded, pullTrace);
    for (std::size_t s : {std::size_t(0), step}) {
        events.clear();
        int r = push(&recorder, doc, size, split, s);
        if (!agree(r, pullRecorded)) fault("recording table: push and pull results differ", r, pullRecorded);
        if (beforeFatal(events) != beforeFatal(whole)) {
            std::fprintf(stderr, "fuzz_xml: events differ (split %zu, step %zu)\n--- pull\n%s--- push\n%s",
                         split, s, whole.c_str(), events.c_str());
            std::abort();
        }
    }
    events.clear();
    events.shrink_to_fit();
    whole.clear();
    checkNothingHeld();
    return 0;
}
