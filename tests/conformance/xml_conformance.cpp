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
//   - a validating build of the case (xmlParseFile with validation on,
//     which reads external markup from local files) rejects a not-wf case
//     and builds every other;
//   - nothing of the library stays allocated after the case.
// Cases set aside are counted with their reason, per mode. Known
// deviations are the one list below, with their reason per mode; any other
// failure makes the run fail.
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
#include <xmllib/tree.h>

#include "core/memory.h"
#include "tests/conformance/suite.h"
#include "tests/unit/sax_recorder.h"

namespace {

// ---------------------------------------------------------------------------
// Cases judged in one mode only, and known deviations.
//
// Each case runs in two modes: the SAX parses (pull, push, empty table),
// which do not validate and so read no external entity, and a validating
// build (xmlParseFile with validation on), which reads the external DTD
// subset and the external entities from local files. XML 1.0 §5.1 lets a
// processor that does not validate leave external markup unread, so a
// not-wf case whose fault lies only there is judged in the validating mode
// alone (where it must be rejected); in the SAX mode it is set aside, and
// must be accepted there (else the entry is stale).

struct Unread {
    const char *id;
    const char *where;  // the external markup that holds the fault
};

const char kExternalSubset[] = "the external DTD subset";
const char kExternalParameterEntity[] = "an external parameter entity";
const char kExternalGeneralEntity[] = "an external parsed entity";

const Unread kUnreadWithoutValidation[] = {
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
    // Erratum E38: the text declaration of the entity says version="1.1",
    // which an XML 1.0 document cannot include.
    {"rmt-e2e-38", kExternalGeneralEntity},
};

const char *unreadWithoutValidation(const std::string &id) {
    for (const Unread &u : kUnreadWithoutValidation)
        if (id == u.id) return u.where;
    return nullptr;
}

// Cases whose outcome differs from the suite's in a mode, with the true
// reason per mode (null: the mode gives the suite's outcome). None at
// present.
struct Deviation {
    const char *id;
    const char *sax;
    const char *validating;
};
const Deviation kDeviations[] = {
    {nullptr, nullptr, nullptr},  // the end of the list, which may be empty
};

const Deviation *deviationFor(const std::string &id) {
    for (const Deviation &d : kDeviations)
        if (d.id && id == d.id) return &d;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The catalogue

struct TestCase {
    std::string type, entities, id, uri, recommendation, version, edition, ns, sections;
    std::string path;  // the file, resolved against the enclosing xml:base values
};

// The user data of the catalogue parse. The start and end handlers keep `bases` as a stack beside
// the open elements, so a TEST is resolved against the innermost one.
struct Catalogue {
    std::string folder;              // the folder holding the catalogue file, with a final '/'
    std::vector<std::string> bases;  // xml:base of the open TESTCASES, resolved
    std::vector<TestCase> tests;
};

// The array alternates names and values and ends with a null name; the pointer itself may be null,
// which counts as having no attributes.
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
    // Refers into the stack, or to the catalogue folder while the stack is empty. The push below
    // may move the stored strings, so this reference must not be used after it.
    const std::string &base = cat->bases.empty() ? cat->folder : cat->bases.back();
    if (std::strcmp(name, "TESTCASES") == 0 || std::strcmp(name, "TESTSUITE") == 0) {
        const char *xmlBase = attribute(atts, "xml:base");
        // An element without xml:base pushes a copy of the enclosing base, because catalogueEnd
        // pops once for each of these elements. With the base "/c/xmlconf/", an xml:base of "a/"
        // gives "/c/xmlconf/a/", and the URI "b.xml" inside it gives "/c/xmlconf/a/b.xml".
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

// Only prints the message. The catalogue is given up in main, on the result of the parse.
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

// All slots are null, so the engine has to run without calling back, and the result code is the
// one thing left to compare.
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
    // Both traces are equal before i, so the line start found in one holds for the other. For
    // "startDocument\nendDocument\n" against "startDocument\ncomment 'x'\n", i is 14, the newline
    // is found at 13 and both lines are read from 14. A trace that ends there is shown as "(end of
    // trace)".
    std::size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
    start = start == std::string::npos ? 0 : start + 1;
    auto lineAt = [&](const std::string &s) {
        if (start >= s.size()) return std::string("(end of trace)");
        std::size_t end = s.find('\n', start);
        return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    return "pull: " + lineAt(a) + " | push: " + lineAt(b);
}

// What a validating build sent to the generic error channel (silenced).
int buildMessages = 0;
void captureBuild(void *, const char *, ...) { ++buildMessages; }

// The validating build of one case: a not-wf case must be rejected, the
// others built. Returns an empty string when that holds, else what failed.
std::string validatingBuild(const TestCase &t) {
    xmlGenericErrorFunc saved = xmlGenericError;
    xmlGenericError = captureBuild;
    xmlDoValidityCheckingDefaultValue = 1;
    xmlDocPtr doc = xmlParseFile(t.path.c_str());
    xmlDoValidityCheckingDefaultValue = 0;
    xmlGenericError = saved;
    const bool built = doc != nullptr;
    xmlFreeDoc(doc);
    xmllib::mem::Usage held = xmllib::mem::total();
    if (held.blocks != 0)
        return "validating: " + std::to_string(held.blocks) + " blocks (" + std::to_string(held.bytes) +
               " bytes) still allocated";
    if (t.type == "not-wf" && built) return "validating: not-wf document built";
    if ((t.type == "valid" || t.type == "invalid") && !built) return "validating: " + t.type + " document rejected";
    return {};
}

// Runs every check of one case in the SAX mode. Returns an empty string
// when all hold, else what failed.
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
    // An empty edition holds for all editions. Otherwise one digit from 1 to 4 is enough: "1 2 3
    // 4" is judged, while "5" is set aside.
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

    std::map<std::string, Counts> byType, validatingByType;
    std::map<std::string, int> setAsideByReason;
    std::map<std::string, bool> listedSeen;
    int failures = 0;
    auto fail = [&](const TestCase &t, const std::string &what) {
        failures++;
        std::printf("FAIL %s (%s, %s): %s\n", t.id.c_str(), t.type.c_str(), t.path.c_str(), what.c_str());
    };
    auto stale = [&](const char *id, const char *what) {
        failures++;
        std::printf("FAIL %s: %s\n", id, what);
    };
    for (const TestCase &t : cat.tests) {
        Counts &c = byType[t.type];
        Counts &v = validatingByType[t.type];
        if (const char *why = setAsideReason(t)) {
            c.setAside++;
            v.setAside++;
            setAsideByReason[why]++;
            continue;
        }
        const std::string sax = runCase(t);
        const std::string validating = validatingBuild(t);
        const Deviation *deviation = deviationFor(t.id);
        const char *unread = t.type == "not-wf" ? unreadWithoutValidation(t.id) : nullptr;
        if (deviation || unread) listedSeen[t.id] = true;
        // The SAX mode.
        if (unread) {
            // Judged by the validating build alone; the SAX parses must
            // accept it (and agree with each other).
            c.setAside++;
            setAsideByReason[std::string("not well-formed only in ") + unread +
                             ", which a parse that does not validate does not read: judged validating"]++;
            if (sax != "not-wf document accepted (result 0)")
                fail(t, "listed as judged validating only, but the SAX parse: " + (sax.empty() ? "rejects it" : sax));
        } else if (sax.empty()) {
            if (deviation && deviation->sax) fail(t, "listed as a known deviation without validation but passes");
            c.passed++;
        } else if (deviation && deviation->sax) {
            c.deviations++;
        } else {
            c.failed++;
            fail(t, sax);
        }
        // The validating mode.
        if (validating.empty()) {
            if (deviation && deviation->validating) fail(t, "listed as a known deviation when validating but passes");
            v.passed++;
        } else if (deviation && deviation->validating) {
            v.deviations++;
        } else {
            v.failed++;
            fail(t, validating);
        }
    }
    // A listed case that was not run is a stale entry.
    for (const Deviation &d : kDeviations)
        if (d.id && !listedSeen.count(d.id)) stale(d.id, "listed as a known deviation but not run");
    for (const Unread &u : kUnreadWithoutValidation)
        if (!listedSeen.count(u.id)) stale(u.id, "listed as judged validating only but not run");

    auto print = [](const char *mode, const std::map<std::string, Counts> &counts) {
        Counts all;
        for (const auto &[type, c] : counts) {
            std::printf("conformance: xmlconf%s %s: %d passed, %d failed, %d set aside, %d known deviations\n", mode,
                        type.c_str(), c.passed, c.failed, c.setAside, c.deviations);
            all.passed += c.passed;
            all.failed += c.failed;
            all.setAside += c.setAside;
            all.deviations += c.deviations;
        }
        std::printf("conformance: xmlconf%s all: %d passed, %d failed, %d set aside, %d known deviations\n", mode,
                    all.passed, all.failed, all.setAside, all.deviations);
    };
    print("", byType);
    print(" validating", validatingByType);
    for (const auto &[why, n] : setAsideByReason) std::printf("  set aside %d: %s\n", n, why.c_str());
    for (const Deviation &d : kDeviations)
        if (d.id)
            std::printf("  known deviation %s: without validation: %s; validating: %s\n", d.id,
                        d.sax ? d.sax : "as the suite says", d.validating ? d.validating : "as the suite says");

    xmlCleanupParser();
    xmlMemoryDump();
    return failures == 0 ? 0 : 1;
}
