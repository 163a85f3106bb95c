// Runs the XML conformance suite (xmlconf) as data through the SAX engine.
//
// The catalogue xmlconf/xmlconf-flattened.xml is read with our own SAX
// interface. For every XML 1.0 test that holds for editions 1 to 4 of XML
// 1.0 (the name rules the tokenizer follows):
//   - a not-wf case ends with a fatal error and a non-zero result;
//   - a valid or invalid case (the parse does not validate) ends without a
//     fatal error, with result 0;
//   - for every case, "error" cases included, the events of a pull parse
//     equal those of a push parse in 4-then-3-byte chunks (as evtrace
//     feeds) and in 1-byte chunks, and the empty table agrees with the
//     recording table on success or failure;
//   - nothing of the library stays allocated after the case.
// Cases set aside are counted with their reason. Known deviations are the
// one list below; any other failure makes the run fail.
//
// Usage: conformance_xml_conformance CONFORMANCE_DIR
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <xmllib/globals.h>
#include <xmllib/parser.h>

#include "core/memory.h"
#include "tests/conformance/suite.h"
#include "tests/unit/sax_recorder.h"

namespace {

// ---------------------------------------------------------------------------
// Known deviations: test id -> why the engine's outcome differs.

struct Deviation {
    const char *id;
    const char *reason;
};

// External entities and the external DTD subset are not read by a parse
// that does not validate (no network, and no file that the document names
// is opened behind the caller's back). A not-wf case whose fault lies
// only in such an entity is therefore accepted.
const char kExternalSubset[] =
    "the fault is in the external DTD subset, which a non-validating parse does not read";
const char kExternalParameterEntity[] =
    "the fault is in an external parameter entity, which a non-validating parse does not read";
const char kExternalGeneralEntity[] =
    "the fault is in an external parsed entity, which a non-validating parse does not read";

const Deviation kDeviations[] = {
    {"not-wf-not-sa-001", kExternalSubset},
    {"not-wf-not-sa-003", kExternalSubset},
    {"not-wf-not-sa-004", kExternalSubset},
    {"not-wf-not-sa-006", kExternalSubset},
    {"not-wf-not-sa-007", kExternalSubset},
    {"not-wf-not-sa-008", kExternalSubset},
    {"not-wf-not-sa-009", kExternalSubset},
    {"not-wf-ext-sa-001", kExternalGeneralEntity},
    {"not-wf-ext-sa-002", kExternalGeneralEntity},
    {"not-wf-ext-sa-003", kExternalGeneralEntity},
    {"cond01", kExternalSubset},
    {"cond02", kExternalSubset},
    {"decl01", kExternalParameterEntity},
    {"dtd07", kExternalSubset},
    {"encoding07", kExternalGeneralEntity},
    {"o-p09fail1", kExternalSubset},
    {"o-p09fail2", kExternalSubset},
    {"o-p30fail1", kExternalSubset},
    {"o-p31fail1", kExternalSubset},
    {"o-p61fail1", kExternalSubset},
    {"o-p62fail1", kExternalSubset},
    {"o-p62fail2", kExternalSubset},
    {"o-p63fail1", kExternalSubset},
    {"o-p63fail2", kExternalSubset},
    {"o-p64fail1", kExternalSubset},
    {"o-p64fail2", kExternalSubset},
    {"ibm-not-wf-p28a-ibm28an01.xml", kExternalSubset},
    {"ibm-not-wf-P30-ibm30n01.xml", kExternalSubset},
    {"ibm-not-wf-P31-ibm31n01.xml", kExternalSubset},
    {"ibm-not-wf-P61-ibm61n01.xml", kExternalSubset},
    {"ibm-not-wf-P62-ibm62n01.xml", kExternalSubset},
    {"ibm-not-wf-P62-ibm62n02.xml", kExternalSubset},
    {"ibm-not-wf-P62-ibm62n03.xml", kExternalSubset},
    {"ibm-not-wf-P62-ibm62n04.xml", kExternalSubset},
    {"ibm-not-wf-P62-ibm62n05.xml", kExternalSubset},
    {"ibm-not-wf-P62-ibm62n06.xml", kExternalSubset},
    {"ibm-not-wf-P62-ibm62n07.xml", kExternalSubset},
    {"ibm-not-wf-P62-ibm62n08.xml", kExternalSubset},
    {"ibm-not-wf-P63-ibm63n01.xml", kExternalSubset},
    {"ibm-not-wf-P63-ibm63n02.xml", kExternalSubset},
    {"ibm-not-wf-P63-ibm63n03.xml", kExternalSubset},
    {"ibm-not-wf-P63-ibm63n04.xml", kExternalSubset},
    {"ibm-not-wf-P63-ibm63n05.xml", kExternalSubset},
    {"ibm-not-wf-P63-ibm63n06.xml", kExternalSubset},
    {"ibm-not-wf-P63-ibm63n07.xml", kExternalSubset},
    {"ibm-not-wf-P64-ibm64n01.xml", kExternalSubset},
    {"ibm-not-wf-P64-ibm64n02.xml", kExternalSubset},
    {"ibm-not-wf-P64-ibm64n03.xml", kExternalSubset},
    {"ibm-not-wf-P65-ibm65n01.xml", kExternalSubset},
    {"ibm-not-wf-P65-ibm65n02.xml", kExternalSubset},
    {"ibm-not-wf-P77-ibm77n01.xml", kExternalGeneralEntity},
    {"ibm-not-wf-P77-ibm77n02.xml", kExternalGeneralEntity},
    {"ibm-not-wf-P77-ibm77n03.xml", kExternalParameterEntity},
    {"ibm-not-wf-P77-ibm77n04.xml", kExternalParameterEntity},
    {"ibm-not-wf-P78-ibm78n01.xml", kExternalGeneralEntity},
    {"ibm-not-wf-P78-ibm78n02.xml", kExternalGeneralEntity},
    {"ibm-not-wf-P79-ibm79n01.xml", kExternalParameterEntity},
    {"ibm-not-wf-P79-ibm79n02.xml", kExternalParameterEntity},
    {"rmt-e2e-38", kExternalGeneralEntity},
};

const char *deviationReason(const std::string &id) {
    for (const Deviation &d : kDeviations)
        if (id == d.id) return d.reason;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The catalogue

struct TestCase {
    std::string type, entities, id, uri, recommendation, version, edition, ns, sections;
    std::string path;  // the file, resolved against the enclosing xml:base values
};

struct Catalogue {
    std::string folder;              // the folder holding the catalogue file, with a final '/'
    std::vector<std::string> bases;  // xml:base of the open TESTCASES, resolved
    std::vector<TestCase> tests;
};

const char *attribute(const xmlChar **atts, const char *name) {
    if (!atts) return nullptr;
    for (int i = 0; atts[i]; i += 2)
        if (std::strcmp(atts[i], name) == 0) return atts[i + 1];
    return nullptr;
}

// Resolves the relative reference `ref` against `base` (a folder path
// ending in '/'). The catalogue uses only relative paths.
std::string resolve(const std::string &base, const std::string &ref) {
    if (!ref.empty() && ref[0] == '/') return ref;
    return base + ref;
}

void catalogueStart(void *ctx, const xmlChar *name, const xmlChar **atts) {
    auto *cat = static_cast<Catalogue *>(ctx);
    const std::string &base = cat->bases.empty() ? cat->folder : cat->bases.back();
    if (std::strcmp(name, "TESTCASES") == 0 || std::strcmp(name, "TESTSUITE") == 0) {
        const char *xmlBase = attribute(atts, "xml:base");
        cat->bases.push_back(xmlBase ? resolve(base, xmlBase) : base);
        return;
    }
    if (std::strcmp(name, "TEST") != 0) return;
    auto get = [&](const char *n, const char *dflt) {
        const char *v = attribute(atts, n);
        return std::string(v ? v : dflt);
    };
    // Defaults as testcases.dtd declares them (the DTD itself is not read).
    TestCase t;
    t.type = get("TYPE", "");
    t.entities = get("ENTITIES", "none");
    t.id = get("ID", "");
    t.uri = get("URI", "");
    t.recommendation = get("RECOMMENDATION", "XML1.0");
    t.version = get("VERSION", "");
    t.edition = get("EDITION", "");
    t.ns = get("NAMESPACE", "yes");
    t.sections = get("SECTIONS", "");
    t.path = resolve(base, t.uri);
    cat->tests.push_back(std::move(t));
}

void catalogueEnd(void *ctx, const xmlChar *name) {
    auto *cat = static_cast<Catalogue *>(ctx);
    if ((std::strcmp(name, "TESTCASES") == 0 || std::strcmp(name, "TESTSUITE") == 0) &&
        !cat->bases.empty())
        cat->bases.pop_back();
}

void catalogueFatal(void *, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    std::fputs("conformance: xmlconf catalogue: ", stderr);
    std::vfprintf(stderr, msg, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// The recording table: every slot appends one line with the whole of its
// arguments to the thread's recording (tests/unit/sax_recorder.h), so two
// parses can be compared exactly.
xmlSAXHandler recordingTable = sax_recorder::table();
using sax_recorder::Recording;

xmlSAXHandler emptyTable = {};

// ---------------------------------------------------------------------------
// One case

struct Outcome {
    int result = 0;
    Recording recording;
};

Outcome pullParse(const std::string &path, xmlSAXHandler *table) {
    Outcome o;
    sax_recorder::clear();
    o.result = xmlSAXUserParseFile(table, nullptr, path.c_str());
    o.recording = sax_recorder::recording();
    return o;
}

// Pushes `doc` with a first chunk of `first` bytes and then chunks of
// `rest` bytes, and a terminating call with no bytes.
Outcome pushParse(const std::string &doc, const std::string &path, xmlSAXHandler *table,
                  std::size_t first, std::size_t rest) {
    Outcome o;
    sax_recorder::clear();
    std::size_t n = doc.size() < first ? doc.size() : first;
    xmlParserCtxtPtr ctxt =
        xmlCreatePushParserCtxt(table, nullptr, doc.data(), static_cast<int>(n), path.c_str());
    if (!ctxt) {
        o.result = -1;
        return o;
    }
    for (std::size_t off = n; off < doc.size(); off += rest) {
        std::size_t len = doc.size() - off < rest ? doc.size() - off : rest;
        // A copy that is overwritten afterwards: the context must not keep
        // the caller's buffer.
        std::string chunk = doc.substr(off, len);
        xmlParseChunk(ctxt, chunk.data(), static_cast<int>(len), 0);
        chunk.assign(len, '\xff');
    }
    o.result = xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlFreeParserCtxt(ctxt);
    o.recording = sax_recorder::recording();
    return o;
}

// The first line where two traces differ, for the failure message.
std::string firstDifference(const std::string &a, const std::string &b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
    start = start == std::string::npos ? 0 : start + 1;
    auto lineAt = [&](const std::string &s) {
        if (start >= s.size()) return std::string("(end of trace)");
        std::size_t end = s.find('\n', start);
        return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    return "pull: " + lineAt(a) + " | push: " + lineAt(b);
}

// Runs every check of one case. Returns an empty string when all hold,
// else what failed.
std::string runCase(const TestCase &t) {
    std::ifstream in(t.path, std::ios::binary);
    if (!in) return "cannot read " + t.path;
    std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::string failure;
    auto note = [&](const std::string &what) {
        if (failure.empty()) failure = what;
    };
    {
        Outcome pull = pullParse(t.path, &recordingTable);
        const bool failed = pull.result != 0;
        if (t.type == "not-wf") {
            if (!failed) note("not-wf document accepted (result 0)");
            else if (pull.recording.fatalErrors == 0)
                note("result " + std::to_string(pull.result) + " without a fatal error");
        } else if (t.type == "valid" || t.type == "invalid") {
            if (failed || pull.recording.fatalErrors > 0) {
                const std::string &trace = pull.recording.events;
                std::size_t at = trace.find("fatal ");
                std::string msg = at == std::string::npos ? "" : trace.substr(at, trace.find('\n', at) - at);
                note(t.type + " document rejected (result " + std::to_string(pull.result) + "): " + msg);
            }
        }
        if (failed != (pull.recording.fatalErrors > 0))
            note("result " + std::to_string(pull.result) + " disagrees with " +
                 std::to_string(pull.recording.fatalErrors) + " fatal errors");
        if (pull.recording.fatalErrors > 1) note("more than one fatal error");

        struct Plan {
            std::size_t first, rest;
            const char *name;
        };
        const Plan plans[] = {{4, 3, "push 4/3"}, {1, 1, "push 1/1"}};
        for (const Plan &p : plans) {
            Outcome push = pushParse(doc, t.path, &recordingTable, p.first, p.rest);
            if (push.result != pull.result)
                note(std::string(p.name) + ": result " + std::to_string(push.result) + ", pull " +
                     std::to_string(pull.result));
            else if (push.recording.events != pull.recording.events)
                note(std::string(p.name) + ": trace differs from pull: " +
                     firstDifference(pull.recording.events, push.recording.events));
        }
        Outcome emptyPull = pullParse(t.path, &emptyTable);
        if ((emptyPull.result != 0) != failed)
            note("empty table: result " + std::to_string(emptyPull.result) + ", recording table " +
                 std::to_string(pull.result));
        Outcome emptyPush = pushParse(doc, t.path, &emptyTable, 4, 3);
        if ((emptyPush.result != 0) != failed)
            note("empty table, push: result " + std::to_string(emptyPush.result) +
                 ", recording table " + std::to_string(pull.result));
    }
    xmllib::mem::Usage held = xmllib::mem::total();
    if (held.blocks != 0)
        note(std::to_string(held.blocks) + " blocks (" + std::to_string(held.bytes) +
             " bytes) still allocated");
    return failure;
}

// Why a case is not judged, or null when it is. NAMESPACE="no" marks a
// case that uses colons against the Namespaces rules and holds only for a
// parser that does not process namespaces (testcases.dtd): ours does not,
// so those are judged like the rest. The Namespaces cases themselves
// (RECOMMENDATION NS1.0, NS1.1, NS1.0-errata1e) are set aside.
const char *setAsideReason(const TestCase &t) {
    if (t.recommendation == "XML1.1" || t.version == "1.1")
        return "XML 1.1: the tokenizer implements XML 1.0 only";
    if (t.recommendation.rfind("NS", 0) == 0)
        return "Namespaces in XML: the parser does not process namespaces";
    if (!t.edition.empty()) {
        bool early = false;
        for (char c : t.edition)
            if (c >= '1' && c <= '4') early = true;
        if (!early)
            return "fifth edition only: the tokenizer follows the name rules of editions 1 to 4";
    }
    return nullptr;
}

struct Counts {
    int passed = 0, failed = 0, setAside = 0, deviations = 0;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || !argv[1]) return conformance::skip("xmlconf", "xmlconf/xmlconf-flattened.xml", nullptr);
    const std::string folder = std::string(argv[1]) + "/xmlconf/";
    const std::string catalogueFile = folder + "xmlconf-flattened.xml";
    std::FILE *catalogueProbe = std::fopen(catalogueFile.c_str(), "rb");
    if (!catalogueProbe) return conformance::skip("xmlconf", "xmlconf/xmlconf-flattened.xml", argv[1]);
    std::fclose(catalogueProbe);

    Catalogue cat;
    cat.folder = folder;
    xmlSAXHandler catalogueTable = {};
    catalogueTable.startElement = catalogueStart;
    catalogueTable.endElement = catalogueEnd;
    catalogueTable.fatalError = catalogueFatal;
    int ret = xmlSAXUserParseFile(&catalogueTable, &cat, catalogueFile.c_str());
    if (ret != 0 || cat.tests.empty()) {
        std::printf("conformance: xmlconf: FAILED to read the catalogue %s (result %d)\n",
                    catalogueFile.c_str(), ret);
        return 1;
    }

    std::map<std::string, Counts> byType;
    std::map<std::string, int> setAsideByReason;
    std::map<std::string, bool> deviationSeen;
    int failures = 0;
    for (const TestCase &t : cat.tests) {
        Counts &c = byType[t.type];
        if (const char *why = setAsideReason(t)) {
            c.setAside++;
            setAsideByReason[why]++;
            continue;
        }
        std::string failure = runCase(t);
        const char *deviation = deviationReason(t.id);
        if (deviation) deviationSeen[t.id] = !failure.empty();
        if (failure.empty()) {
            c.passed++;
        } else if (deviation) {
            c.deviations++;
        } else {
            c.failed++;
            failures++;
            std::printf("FAIL %s (%s, %s): %s\n", t.id.c_str(), t.type.c_str(), t.path.c_str(),
                        failure.c_str());
        }
    }
    // A listed deviation that no longer occurs is a stale list entry.
    for (const Deviation &d : kDeviations) {
        auto it = deviationSeen.find(d.id);
        if (it == deviationSeen.end() || !it->second) {
            std::printf("FAIL %s: listed as a known deviation but %s\n", d.id,
                        it == deviationSeen.end() ? "not run" : "passes");
            failures++;
        }
    }

    Counts all;
    for (const auto &[type, c] : byType) {
        std::printf("conformance: xmlconf %s: %d passed, %d failed, %d set aside, %d known deviations\n",
                    type.c_str(), c.passed, c.failed, c.setAside, c.deviations);
        all.passed += c.passed;
        all.failed += c.failed;
        all.setAside += c.setAside;
        all.deviations += c.deviations;
    }
    std::printf("conformance: xmlconf all: %d passed, %d failed, %d set aside, %d known deviations\n",
                all.passed, all.failed, all.setAside, all.deviations);
    for (const auto &[why, n] : setAsideByReason) std::printf("  set aside %d: %s\n", n, why.c_str());
    for (const Deviation &d : kDeviations) std::printf("  known deviation %s: %s\n", d.id, d.reason);

    xmlCleanupParser();
    xmlMemoryDump();
    return failures == 0 ? 0 : 1;
}
