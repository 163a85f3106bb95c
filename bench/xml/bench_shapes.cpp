// Shapes that a quadratic path would make slow, each at two sizes, so that
// a return of the square shows as a ratio near 4 where linear work gives 2
// (entities: 8000 against 4000, and 25000 against 8000, where linear work
// gives 3.1):
//   entities    N one-character internal entities, each referenced once,
//               in a SAX pull parse, a SAX push parse (4 then 3 bytes at a
//               time, as evtrace feeds) and a tree build;
//   xmlns       N xmlns:pI declarations on one element (tree);
//   prefixed    N attributes p:aI of one declared prefix on one element (tree);
//   defaulted   N attributes that an ATTLIST declares with a default, none
//               written (SAX pull, tree, tree with validation), next to
//               expat alone reading the same ATTLIST, whose own work on
//               it is quadratic.
// Each figure is the best of RUNS parses (default 3).
//
// Usage: bench_xml_shapes [RUNS]   (the pull parses read $TMPDIR/bench_xml_shape.xml)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <expat.h>

#include <xmllib/globals.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>

namespace {

using Clock = std::chrono::steady_clock;

int runs = 3;
long long textBytes = 0;

void onCharacters(void *, const xmlChar *, int len) { textBytes += len; }
void onStartElement(void *, const xmlChar *, const xmlChar **atts) {
    for (int i = 0; atts && atts[i]; i += 2) textBytes += 1;
}
void silent(void *, const char *, ...) {}

// A table that wants text and elements, so that the engine expands every
// entity itself and hands defaults over.
xmlSAXHandler table() {
    xmlSAXHandler t = {};
    t.characters = onCharacters;
    t.startElement = onStartElement;
    t.warning = silent;
    t.error = silent;
    t.fatalError = silent;
    return t;
}

std::string entities(int n) {
    std::string doc = "<!DOCTYPE d [\n";
    for (int i = 0; i < n; ++i) doc += "<!ENTITY e" + std::to_string(i) + " \"x\">\n";
    doc += "]>\n<d>";
    for (int i = 0; i < n; ++i) doc += "&e" + std::to_string(i) + ";";
    return doc + "</d>\n";
}

std::string xmlnsDeclarations(int n) {
    std::string doc = "<d";
    for (int i = 0; i < n; ++i) doc += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    return doc + "/>\n";
}

std::string prefixedAttributes(int n) {
    std::string doc = "<d xmlns:p=\"urn:p\"";
    for (int i = 0; i < n; ++i) doc += " p:a" + std::to_string(i) + "=\"v\"";
    return doc + "/>\n";
}

std::string defaultedAttributes(int n) {
    std::string doc = "<!DOCTYPE d [\n<!ELEMENT d EMPTY>\n<!ATTLIST d";
    for (int i = 0; i < n; ++i) doc += "\n  a" + std::to_string(i) + " CDATA \"v\"";
    return doc + ">\n]>\n<d/>\n";
}

double best(const std::function<bool()> &parse) {
    double min = 1e9;
    for (int r = 0; r < runs; ++r) {
        Clock::time_point t0 = Clock::now();
        if (!parse()) {
            std::fprintf(stderr, "bench xml shapes: a parse failed\n");
            std::exit(1);
        }
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (s < min) min = s;
    }
    return min;
}

// The shape's file, for the pull parse (written before the timing).
std::string shapeFile;

bool saxPull(const std::string &) {
    xmlSAXHandler t = table();
    return xmlSAXUserParseFile(&t, nullptr, shapeFile.c_str()) == 0;
}

void writeFile(const std::string &doc) {
    std::FILE *f = std::fopen(shapeFile.c_str(), "wb");
    if (!f || std::fwrite(doc.data(), 1, doc.size(), f) != doc.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "bench xml shapes: cannot write %s\n", shapeFile.c_str());
        std::exit(1);
    }
}

bool saxPush(const std::string &doc) {
    xmlSAXHandler t = table();
    std::size_t first = doc.size() < 4 ? doc.size() : 4;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&t, nullptr, doc.data(), static_cast<int>(first), "shape.xml");
    for (std::size_t off = first; off < doc.size(); off += 3)
        xmlParseChunk(ctxt, doc.data() + off, static_cast<int>(doc.size() - off < 3 ? doc.size() - off : 3), 0);
    int ret = xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlFreeParserCtxt(ctxt);
    return ret == 0;
}

bool tree(const std::string &doc, bool validate) {
    xmlDoValidityCheckingDefaultValue = validate ? 1 : 0;
    xmlDocPtr d = xmlParseDoc(doc.c_str());
    xmlDoValidityCheckingDefaultValue = 0;
    bool ok = d != nullptr;
    xmlFreeDoc(d);
    return ok;
}

// The tokenizer alone, with an attribute-list handler: the share of the
// work that is expat's own.
void onAttlist(void *, const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *, int) {}
bool bareExpat(const std::string &doc) {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetAttlistDeclHandler(p, onAttlist);
    bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

struct Mode {
    const char *name;
    std::function<bool(const std::string &)> parse;
};

void shape(const char *name, std::string (*make)(int), int small, int large, const Mode *modes, int count) {
    const std::string a = make(small), b = make(large);
    for (int m = 0; m < count; ++m) {
        writeFile(a);
        double ta = best([&] { return modes[m].parse(a); });
        writeFile(b);
        double tb = best([&] { return modes[m].parse(b); });
        std::printf("bench xml shapes: %-9s %-13s N=%-6d %8.4f s   N=%-6d %8.4f s   ratio %5.2f (linear %.2f)\n", name,
                    modes[m].name, small, ta, large, tb, tb / (ta > 0 ? ta : 1e-9),
                    static_cast<double>(large) / small);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) runs = std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3;
    const char *tmp = std::getenv("TMPDIR");
    shapeFile = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_xml_shape.xml";
    // Validity errors of the shapes (an undeclared attribute...) are not
    // what is measured.
    xmlGenericError = silent;
    const Mode entityModes[] = {
        {"SAX pull", saxPull},
        {"SAX push 4/3", saxPush},
        {"tree", [](const std::string &d) { return tree(d, false); }},
    };
    shape("entities", entities, 4000, 8000, entityModes, 3);
    shape("entities", entities, 8000, 25000, entityModes, 3);
    const Mode treeOnly[] = {{"tree", [](const std::string &d) { return tree(d, false); }}};
    shape("xmlns", xmlnsDeclarations, 10000, 20000, treeOnly, 1);
    shape("prefixed", prefixedAttributes, 10000, 20000, treeOnly, 1);
    // expat's own handling of one ATTLIST of N attributes is quadratic (it
    // looks for each attribute among those declared before it): the "bare
    // expat" line shows that share.
    const Mode defaultModes[] = {
        {"bare expat", bareExpat},
        {"SAX pull", saxPull},
        {"tree", [](const std::string &d) { return tree(d, false); }},
        {"tree valid", [](const std::string &d) { return tree(d, true); }},
    };
    shape("defaulted", defaultedAttributes, 10000, 20000, defaultModes, 4);
    if (textBytes < 0) std::printf("%lld\n", textBytes);
    std::remove(shapeFile.c_str());
    xmlCleanupParser();
    xmlMemoryDump();
    return 0;
}
