// Tree benchmark: xmlParseFile + xmlFreeDoc of a large generated document
// against bare expat parsing the same file with no handlers (the floor
// that the engine stands on) and against pugixml building its own tree.
// Prints the median times, both ratios, and the tree memory per input
// byte: first cold (the chunk cache emptied before each parse, as a
// single parse in a fresh process pays), then warm (the chunks of the
// document freed before reused).
//
// Then the shapes of one element with many attributes or namespace
// declarations, at two sizes, built through the tree interface and copied
// with xmlCopyDoc: linear work doubles from one size to the next, and the
// growth printed shows a return of quadratic work as about 4.
//
// Usage: bench_tree [megabytes (default 64)] [runs (default 7)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <expat.h>
#include <pugixml.hpp>

#include <xmllib/globals.h>
#include <xmllib/tree.h>

#include "core/memory.h"
#include "generate.h"
#include "tree/document.h"
#include "tree/storage.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Takes its argument by value, so the sort leaves the caller's vector alone. The result is the
// element at half the size: index 3 of 7 times, and for an even count the upper of the two middle
// ones. The vector must hold at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// expat with no handlers, reading the file in the engine's block size.
bool bareExpat(const char *path) {
    std::FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    XML_Parser p = XML_ParserCreate(nullptr);
    bool ok = true;
    for (;;) {
        const int block = 256 * 1024;
        // Reading straight into expat's own buffer spares the copy that XML_Parse would make from
        // a caller's block.
        void *buffer = XML_GetBuffer(p, block);
        std::size_t n = std::fread(buffer, 1, block, f);
        // A short read marks the end of the file. When the size is an exact multiple of the block,
        // the next read yields 0 bytes and the loop makes one more call with no data and the final
        // flag set, which expat needs to finish the document.
        bool last = n < static_cast<std::size_t>(block);
        if (XML_ParseBuffer(p, static_cast<int>(n), last) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        if (last) break;
    }
    XML_ParserFree(p);
    std::fclose(f);
    return ok;
}

// One element carrying `count` attributes (or namespace declarations),
// made through the tree interface one after another.
xmlDocPtr oneElement(std::size_t count, bool declarations) {
    namespace tree = xmllib::tree;
    xmlDocPtr doc = tree::newDocument(XML_DOCUMENT_NODE);
    xmlNodePtr e = tree::newElement(doc, "e");
    tree::appendInOrder(reinterpret_cast<xmlNodePtr>(doc), e);
    char name[32];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "a%zu", i);
        if (declarations)
            tree::addNamespaceDeclaration(e, name, "urn:x");
        else
            tree::addAttribute(e, name, "v", nullptr);
    }
    return doc;
}

// Median seconds of `runs` calls of `work`.
template <class Work>
double timed(int runs, Work work) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = Clock::now();
        work();
        t.push_back(seconds(a, Clock::now()));
    }
    return median(t);
}

void shapes(int runs) {
    const std::size_t sizes[2] = {50000, 100000};
    std::printf("one element, N = %zu and %zu (medians; growth about 2 is linear, about 4 quadratic):\n", sizes[0],
                sizes[1]);
    struct Shape {
        const char *what;
        bool declarations;
        bool copy;
    } rows[] = {
        {"addAttribute x N", false, false},
        {"xmlCopyDoc, N attributes", false, true},
        {"addNamespaceDeclaration x N", true, false},
        {"xmlCopyDoc, N namespace declarations", true, true},
    };
    for (const Shape &row : rows) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
            if (row.copy) {
                xmlDocPtr doc = oneElement(sizes[k], row.declarations);
                t[k] = timed(runs, [&] { xmlFreeDoc(xmlCopyDoc(doc, 1)); });
                xmlFreeDoc(doc);
            } else {
                t[k] = timed(runs, [&] { xmlFreeDoc(oneElement(sizes[k], row.declarations)); });
            }
        }
        std::printf("  %-38s %9.2f ms %9.2f ms  growth %.2f\n", row.what, t[0] * 1e3, t[1] * 1e3, t[1] / t[0]);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    if (megabytes == 0) megabytes = 64;
    if (runs < 1) runs = 1;

    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_tree_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    close(fd);
    if (!generateDocument(path, megabytes << 20)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::FILE *f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);

    std::vector<double> expatTimes, treeTimes, buildTimes, pugiTimes, coldTimes;
    std::size_t treeBytes = 0, treeBlocks = 0, cachedAfterFree = 0;
    unsigned long nodes = 0;
    bool ok = true;
    // Interleaved, so that the machine's state weighs on all alike.
    for (int i = 0; i < runs + 1 && ok; ++i) {
        auto t0 = Clock::now();
        ok = bareExpat(path.c_str());
        auto t1 = Clock::now();
        xmlDocPtr doc = xmlParseFile(path.c_str());
        auto t2 = Clock::now();
        if (!doc) ok = false;
        if (i == 0 && doc) {
            xmllib::mem::Usage u = xmllib::mem::usage(xmllib::mem::Kind::Tree);
            treeBytes = u.bytes;
            treeBlocks = u.blocks;
            for (xmlNodePtr n = xmlDocGetRootElement(doc); n;) {
                ++nodes;
                if (n->type == XML_ELEMENT_NODE)
                    for (xmlAttrPtr a = n->properties; a; a = a->next) ++nodes;
                if (n->children) { n = n->children; continue; }
                while (n && !n->next) n = n->parent == reinterpret_cast<xmlNodePtr>(doc) ? nullptr : n->parent;
                if (n) n = n->next;
            }
        }
        xmlFreeDoc(doc);
        auto t3 = Clock::now();
        if (i == 0) cachedAfterFree = xmllib::tree::cachedChunkBytes();
        {
            pugi::xml_document pdoc;
            if (!pdoc.load_file(path.c_str())) ok = false;
        }
        auto t4 = Clock::now();
        // The same with nothing kept from earlier documents: what a single
        // parse in a fresh process pays.
        xmlCleanupParser();
        auto t5 = Clock::now();
        xmlFreeDoc(xmlParseFile(path.c_str()));
        auto t6 = Clock::now();
        if (i == 0) continue;  // warm-up
        expatTimes.push_back(seconds(t0, t1));
        buildTimes.push_back(seconds(t1, t2));
        treeTimes.push_back(seconds(t1, t3));
        pugiTimes.push_back(seconds(t3, t4));
        coldTimes.push_back(seconds(t5, t6));
    }
    std::remove(path.c_str());
    if (!ok) {
        std::fprintf(stderr, "a parse failed\n");
        return 1;
    }
    const double e = median(expatTimes), t = median(treeTimes), b = median(buildTimes), p = median(pugiTimes),
                 c = median(coldTimes);
    const double mb = static_cast<double>(size) / (1 << 20);
    std::printf("input: %ld bytes (%.1f MiB), %lu nodes (elements, attributes, text...), %d runs, medians\n", size,
                mb, nodes, runs);
    std::printf("bare expat, no handlers:       %8.1f ms  %7.1f MiB/s\n", e * 1e3, mb / e);
    std::printf("xmlParseFile + xmlFreeDoc, cold (chunk cache empty, as in a fresh process):\n");
    std::printf("                               %8.1f ms  %7.1f MiB/s\n", c * 1e3, mb / c);
    std::printf("  warm (the previous document's chunks reused):\n");
    std::printf("                               %8.1f ms  %7.1f MiB/s  (build %.1f ms, free %.1f ms)\n", t * 1e3,
                mb / t, b * 1e3, (t - b) * 1e3);
    std::printf("pugixml load_file + free:      %8.1f ms  %7.1f MiB/s\n", p * 1e3, mb / p);
    std::printf("ratio xmllib / bare expat:     cold %.2f (target at most 1.30), warm %.2f\n", c / e, t / e);
    std::printf("ratio xmllib / pugixml:        cold %.2f, warm %.2f\n", c / p, t / p);
    std::printf("tree memory: %zu bytes in %zu blocks, %.2f bytes per input byte (target at most 3)\n", treeBytes,
                treeBlocks, static_cast<double>(treeBytes) / static_cast<double>(size));
    std::printf("chunk cache after xmlFreeDoc: %.1f MiB (the last document's large chunks, at most 64 MiB)\n",
                static_cast<double>(cachedAfterFree) / (1 << 20));
    shapes(runs);
    xmlCleanupParser();
    xmlMemoryDump();
    return 0;
}
