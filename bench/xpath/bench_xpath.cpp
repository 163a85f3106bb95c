// XPath benchmark: each query of a fixed set is compiled once and
// evaluated repeatedly on the same large document, by our engine and by
// pugixml, in the same run. The two engines must agree on each result
// (the size of a node-set, or the number) for the race to count. Prints
// per query the median time of one evaluation for each engine and their
// ratio, then the total (the sums of the medians) and its ratio.
//
// Usage: bench_xpath FILE [rounds (default 7)]
//        bench_xpath --scaling [rounds]
// The second form checks that the shapes of query that could turn
// quadratic in the size of a node-set (positional steps from many context
// nodes, unions of large sets, //a//b, predicates over large sets, the
// preceding axis on a wide tree) grow in proportion to the document: each
// runs on a generated document and on one twice its size, and the ratio of
// the times is printed (about 2 when linear, 4 when quadratic).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include <xmllib/globals.h>
#include <xmllib/tree.h>
#include <xmllib/xpath.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Query {
    const char *what;
    const char *expr;
};

// Descendant searches, attribute predicates, positional filters, count(),
// string functions, unions and the preceding axis. None depends on the
// internal entities of the document (one of them holds an element), which
// pugixml does not expand.
const Query kQueries[] = {
    {"descendant search", "//line"},
    {"descendant, two steps", "//record//tag"},
    {"child path", "/catalogue/record/lines/line"},
    {"attribute predicate", "//record[@status = 'final']"},
    {"attribute number predicate", "//line[@qty > 40]"},
    {"positional filter", "//lines/line[2]"},
    {"last() filter", "//lines/line[last()]"},
    {"position() in a predicate", "/catalogue/record[position() mod 50 = 1]"},
    {"count()", "count(//line)"},
    {"count() in a predicate", "//record[count(lines/line) > 3]"},
    {"sum() of attributes", "sum(//line/@price)"},
    {"contains()", "//title[contains(., 'north')]"},
    {"starts-with() on attributes", "//record[starts-with(@id, 'r1')]"},
    {"string equality", "//tag[. = 'urgent']"},
    {"string-length()", "//line[string-length(@sku) = 10]"},
    {"union", "//ref | //notes | //tags"},
    {"preceding:: from one node", "count(/catalogue/record[last()]/preceding::line)"},
    {"preceding::[1] from many", "//ref/preceding::title[1]"},
    {"following-sibling::", "//notes/following-sibling::lines"},
    {"ancestor::", "//tag/ancestor::record"},
    {"parent::", "//line/.."},
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Evaluations per timing: enough for about 20 ms.
int repetitions(double oneRun) {
    int n = static_cast<int>(0.02 / std::max(oneRun, 1e-7));
    return std::clamp(n, 1, 100000);
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One result as a number to compare: a node-set's size, or the number.
double oursOnce(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt) {
    xmlXPathObjectPtr r = xmlXPathCompiledEval(comp, ctxt);
    double v = -1;
    if (r && r->type == XPATH_NODESET) v = r->nodesetval->nodeNr;
    else if (r && r->type == XPATH_NUMBER) v = r->floatval;
    xmlXPathFreeObject(r);
    return v;
}

double theirsOnce(const pugi::xpath_query &q, const pugi::xml_document &doc) {
    if (q.return_type() == pugi::xpath_type_node_set) return static_cast<double>(q.evaluate_node_set(doc).size());
    return q.evaluate_number(doc);
}

// A wide document: `groups` children of the document element, each a
// small subtree with an attribute, elements and text.
std::string wideDocument(int groups) {
    std::string out = "<r>\n";
    for (int i = 0; i < groups; ++i) {
        out += "<s n=\"" + std::to_string(i) + "\"><a><b/><c>" + std::to_string(i % 100) + "</c></a><x/>text<y k=\"" +
               std::to_string(i % 7) + "\"/></s>\n";
    }
    return out + "</r>\n";
}

// The median time of one evaluation of `comp` on `doc`; the result's size
// (or number) in `value`.
double timeQuery(xmlXPathCompExprPtr comp, xmlDocPtr doc, int rounds, double &value) {
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    auto t0 = Clock::now();
    value = oursOnce(comp, ctxt);
    const int n = repetitions(seconds(t0, Clock::now()));
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        auto s0 = Clock::now();
        for (int i = 0; i < n; ++i) oursOnce(comp, ctxt);
        times.push_back(seconds(s0, Clock::now()) / n);
    }
    xmlXPathFreeContext(ctxt);
    return median(times);
}

int scaling(int rounds) {
    const struct {
        const char *what;
        const char *expr;
    } kShapes[] = {
        {"following::[position() < 3]", "//x/following::*[position() < 3]"},
        {"following::[1] from many", "//a/following::x[1]"},
        {"preceding::[position() <= 2]", "//x/preceding::*[position() <= 2]"},
        {"preceding-sibling::[1] wide", "//s/preceding-sibling::s[1]"},
        {"following-sibling::[pos < 3]", "//s/following-sibling::*[position() < 3]"},
        {"ancestor::[position() < 3]", "//b/ancestor::*[position() < 3]"},
        {"following::[last()] from many", "//x/following::*[last()]"},
        {"preceding::[last()] from many", "//x/preceding::b[last()]"},
        {"following-sibling::[last()]", "//s/following-sibling::*[last()]"},
        {"descendant::[last()]", "//s/descendant::*[last()]"},
        {"preceding:: from the last", "count(/r/s[last()]/preceding::*)"},
        {"preceding:: from many", "count(//x/preceding::b)"},
        {"union of large sets", "count(//c | //a | //b | //x)"},
        {"//a//b", "count(//s//b)"},
        {"predicate over a large set", "count(//s[@n mod 7 = 0])"},
        {"positional filter of a set", "count((//c)[position() mod 2 = 0])"},
        {"large sets compared, =", "//c[. > 90] = //y/@k"},
        {"large sets compared, <", "//c < //y/@k"},
    };
    const int small = std::getenv("BENCH_XPATH_GROUPS") ? std::atoi(std::getenv("BENCH_XPATH_GROUPS")) : 5000;
    const int large = 2 * small;
    xmlDocPtr docs[2] = {xmlParseDoc(wideDocument(small).c_str()), xmlParseDoc(wideDocument(large).c_str())};
    if (!docs[0] || !docs[1]) {
        std::fprintf(stderr, "bench xpath: cannot parse the generated documents\n");
        return 1;
    }
    std::printf("bench xpath scaling: %d and %d groups of 6 elements, median of %d rounds\n", small, large, rounds);
    std::printf("  %-32s %12s %12s %8s\n", "shape", "small", "large", "ratio");
    double worst = 0;
    for (const auto &shape : kShapes) {
        xmlXPathCompExprPtr comp = xmlXPathCompile(shape.expr);
        if (!comp) return 1;
        double v0, v1;
        const double t0 = timeQuery(comp, docs[0], rounds, v0), t1 = timeQuery(comp, docs[1], rounds, v1);
        worst = std::max(worst, t1 / t0);
        std::printf("  %-32s %9.3f ms %9.3f ms %8.2f  %s\n", shape.what, t0 * 1e3, t1 * 1e3, t1 / t0, shape.expr);
        xmlXPathFreeCompExpr(comp);
    }
    std::printf("bench xpath scaling: worst ratio %.2f for twice the document (about 2 is linear, 4 quadratic)\n",
                worst);
    xmlFreeDoc(docs[0]);
    xmlFreeDoc(docs[1]);
    xmlCleanupParser();
    xmlMemoryDump();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_xpath FILE [rounds]\n       bench_xpath --scaling [rounds]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--scaling") == 0) return scaling(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);
    const char *path = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    xmlDocPtr doc = xmlParseFile(path);
    pugi::xml_document pdoc;
    pugi::xml_parse_result parsed = pdoc.load_file(path);
    if (!doc || !parsed) {
        std::fprintf(stderr, "bench xpath: cannot parse %s\n", path);
        return 1;
    }
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);

    std::printf("bench xpath: %s, median of %d rounds per query, one evaluation each\n", path, rounds);
    std::printf("  %-30s %12s %12s %8s  %s\n", "query", "xmllib", "pugixml", "ratio", "result");
    double oursTotal = 0, theirsTotal = 0, worst = 0;
    bool agree = true;
    // BENCH_XPATH_ONLY=text: only the queries whose description holds it.
    const char *only = std::getenv("BENCH_XPATH_ONLY");
    for (const Query &q : kQueries) {
        if (only && !std::strstr(q.what, only)) continue;
        xmlXPathCompExprPtr comp = xmlXPathCompile(q.expr);
        pugi::xpath_query pq(q.expr);
        if (!comp || !pq) {
            std::fprintf(stderr, "bench xpath: cannot compile %s\n", q.expr);
            return 1;
        }
        const double ours = oursOnce(comp, ctxt), theirs = theirsOnce(pq, pdoc);
        if (ours != theirs) {
            std::printf("  %-30s results differ: xmllib %.17g, pugixml %.17g (%s)\n", q.what, ours, theirs, q.expr);
            agree = false;
            xmlXPathFreeCompExpr(comp);
            continue;
        }
        // Calibrate on one evaluation of each, then alternate timed batches.
        auto t0 = Clock::now();
        oursOnce(comp, ctxt);
        auto t1 = Clock::now();
        theirsOnce(pq, pdoc);
        auto t2 = Clock::now();
        const int nOurs = repetitions(seconds(t0, t1)), nTheirs = repetitions(seconds(t1, t2));
        std::vector<double> a, b;
        double sink = 0;
        for (int r = 0; r < rounds; ++r) {
            auto s0 = Clock::now();
            for (int i = 0; i < nOurs; ++i) sink += oursOnce(comp, ctxt);
            auto s1 = Clock::now();
            for (int i = 0; i < nTheirs; ++i) sink += theirsOnce(pq, pdoc);
            auto s2 = Clock::now();
            a.push_back(seconds(s0, s1) / nOurs);
            b.push_back(seconds(s1, s2) / nTheirs);
        }
        if (sink == -12345) std::puts("");
        const double ma = median(a), mb = median(b);
        oursTotal += ma;
        theirsTotal += mb;
        worst = std::max(worst, ma / mb);
        std::printf("  %-30s %9.3f ms %9.3f ms %8.3f  %.15g\n", q.what, ma * 1e3, mb * 1e3, ma / mb, ours);
        xmlXPathFreeCompExpr(comp);
    }
    std::printf("  %-30s %9.3f ms %9.3f ms %8.3f\n", "total", oursTotal * 1e3, theirsTotal * 1e3,
                oursTotal / theirsTotal);
    std::printf("bench xpath: total ratio %.3f (target <= 1.0), worst query %.3f (target <= 2.0)%s\n",
                oursTotal / theirsTotal, worst, agree ? "" : "; SOME RESULTS DIFFER");
    xmlXPathFreeContext(ctxt);
    xmlFreeDoc(doc);
    xmlCleanupParser();
    xmlMemoryDump();
    return agree ? 0 : 1;
}
