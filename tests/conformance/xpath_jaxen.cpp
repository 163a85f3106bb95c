// Runs the XPath test file of the Jaxen engine (<conformance>/xpath/jaxen/
// xml/test/tests.xml) against our engine. Each <document url> names a
// document; each <context select> in it selects context nodes from the
// root; in a context, <test select count> expects a node-set of that size
// (its nested <valueOf> are evaluated with each node of the result as the
// context node), <valueOf select> the string-value of the result, and
// exception="true" an error. Attributes in the var: namespace bind string
// variables; the namespace declarations in scope of a test bind its
// prefixes. Every case inside XPath 1.0 must hold; the cases that use
// Jaxen's own extensions are set aside (kSetAside says why).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include <xmllib/globals.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>
#include <xmllib/xpath.h>

#include "core/memory.h"
#include "tests/conformance/suite.h"

namespace {

// Evaluates every expression the test file lists and compares the outcome with what the file
// records. main parses that file, then each document it names, and hands every context element to
// one Runner, whose context, test and valueOf methods nest like the elements and add to shared
// counters. Every evaluation gets a fresh XPath context from contextFor. Library messages reach
// errorsSeen through collect; test and valueOf empty it before evaluating, so a failure quotes
// only its own error.
const char kVarNamespace[] = "https://github.com/jaxen-xpath/jaxen/test-harness/var";

// Functions outside XPath 1.0 that some cases call.
const struct {
    // The opening parenthesis is part of the search text, so an element that is merely named
    // document in a path does not match.
    const char *call;
    const char *reason;
} kSetAside[] = {
    {"evaluate(", "evaluate() is a Jaxen extension function (it compiles a string as an expression)"},
    {"document(", "document() is XSLT's function, not one of XPath 1.0's core functions"},
    {"upper-case(", "upper-case() is a Jaxen extension function (XPath 2.0's, not XPath 1.0's)"},
    {"lower-case(", "lower-case() is a Jaxen extension function (XPath 2.0's, not XPath 1.0's)"},
    {"ends-with(", "ends-with() is a Jaxen extension function (XPath 2.0's, not XPath 1.0's)"},
};

std::string errorsSeen;
void collect(void *, const char *format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    errorsSeen += buffer;
}

// Attributes in a namespace are skipped, so a var: binding called select is not taken for the
// expression. The result points into the tree and must not be freed.
const char *attr(xmlNodePtr e, const char *name) {
    for (xmlAttrPtr a = e->properties; a; a = a->next)
        if (!a->ns && std::strcmp(a->name, name) == 0) return a->content;
    return nullptr;
}

// Joins the direct text and CDATA children only; text inside nested elements is left out, and an
// element without text gives "".
std::string text(xmlNodePtr e) {
    std::string s;
    for (xmlNodePtr c = e->children; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) s += c->content;
    return s;
}

bool isElement(xmlNodePtr n, const char *name) {
    return n->type == XML_ELEMENT_NODE && std::strcmp(n->name, name) == 0;
}

// The first matching row wins, so an expression that calls both evaluate() and document() counts
// under evaluate().
const char *setAsideReason(const char *select) {
    for (const auto &s : kSetAside)
        if (select && std::strstr(select, s.call)) return s.reason;
    return nullptr;
}

struct Runner {
    int passed = 0, failed = 0, setAside = 0;
    // Runs parallel to kSetAside: slot i counts the cases of row i, and the size follows the table
    // when a row is added.
    int setAsideBy[sizeof kSetAside / sizeof kSetAside[0]] = {};
    std::string url;

    void noteSetAside(const char *reason) {
        ++setAside;
        // Rows are found by comparing addresses, not text, so `reason` must be a pointer that
        // setAsideReason returned.
        for (std::size_t i = 0; i < sizeof kSetAside / sizeof kSetAside[0]; ++i)
            if (kSetAside[i].reason == reason) ++setAsideBy[i];
    }

    // A context for one case: the document, the namespace declarations in
    // scope of `at`, the variables of the enclosing <context>.
    xmlXPathContextPtr contextFor(xmlDocPtr doc, xmlNodePtr at, xmlNodePtr contextElement, xmlNodePtr node) {
        xmlXPathContextPtr c = xmlXPathNewContext(doc);
        // Climbs from `at` to the root element. Default namespace declarations have no prefix and
        // are passed over, since an unprefixed name in XPath 1.0 is in no namespace.
        for (xmlNodePtr e = at; e && e->type == XML_ELEMENT_NODE; e = e->parent)
            for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next)
                if (ns->prefix) {
                    // The nearest declaration of a prefix wins.
                    bool nearer = false;
                    // Searches the elements below `e` on the path for the same prefix. If a test
                    // declares xmlns:a and so does its context, the search started for the context
                    // finds the test's declaration and the outer one is not registered. When `e`
                    // is `at` itself, the loop does not run.
                    for (xmlNodePtr f = at; f != e && !nearer; f = f->parent)
                        for (xmlNsPtr m = f->nsDef; m; m = m->next)
                            if (m->prefix && std::strcmp(m->prefix, ns->prefix) == 0) nearer = true;
                    if (!nearer) xmlXPathRegisterNs(c, ns->prefix, ns->href);
                }
        // Variables come from the context element alone, whatever `at` is. Each value is a string,
        // so var:n="3" binds the string "3", not a number.
        for (xmlAttrPtr a = contextElement->properties; a; a = a->next)
            if (a->ns && std::strcmp(a->ns->href, kVarNamespace) == 0)
                xmlXPathRegisterVariable(c, a->name, xmlXPathNewString(a->content));
        c->node = node;
        return c;
    }

    void fail(const char *select, const char *context, const std::string &what) {
        ++failed;
        std::printf("FAIL: %s: \"%s\" at \"%s\": %s\n", url.c_str(), select, context, what.c_str());
    }

    // <valueOf select>: the string-value of the result.
    void valueOf(xmlDocPtr doc, xmlNodePtr v, xmlNodePtr contextElement, xmlNodePtr node, const char *where) {
        const char *select = attr(v, "select");
        // Checked before evaluating, because a call to a function the engine lacks would otherwise
        // be counted as a failure.
        if (const char *reason = setAsideReason(select)) {
            noteSetAside(reason);
            return;
        }
        xmlXPathContextPtr c = contextFor(doc, v, contextElement, node);
        errorsSeen.clear();
        xmlXPathObjectPtr r = xmlXPathEval(select, c);
        std::string expected = text(v);
        xmlChar *got = r ? xmlXPathCastToString(r) : nullptr;
        if (!r)
            fail(select, where, "an error: " + errorsSeen);
        else if (expected != got)
            fail(select, where, std::string("got \"") + got + "\", expected \"" + expected + "\"");
        else
            ++passed;
        xmlFree(got);
        xmlXPathFreeObject(r);
        xmlXPathFreeContext(c);
    }

    // <test select count exception>
    void test(xmlDocPtr doc, xmlNodePtr t, xmlNodePtr contextElement, xmlNodePtr node, const char *where) {
        const char *select = attr(t, "select");
        if (const char *reason = setAsideReason(select)) {
            noteSetAside(reason);
            // Without a result there are no nodes to repeat the nested checks for, so each valueOf
            // counts once here.
            for (xmlNodePtr v = t->children; v; v = v->next)
                if (isElement(v, "valueOf")) noteSetAside(reason);
            return;
        }
        const char *exception = attr(t, "exception");
        const char *count = attr(t, "count");
        xmlXPathContextPtr c = contextFor(doc, t, contextElement, node);
        errorsSeen.clear();
        xmlXPathObjectPtr r = xmlXPathEval(select, c);
        // Any error satisfies the case, whatever its message. Neither count nor nested valueOf
        // elements are looked at on this path.
        if (exception && std::strcmp(exception, "true") == 0) {
            if (r)
                fail(select, where, "no error, expected one");
            else
                ++passed;
        } else if (!r) {
            fail(select, where, "an error: " + errorsSeen);
        } else if (r->type != XPATH_NODESET) {
            fail(select, where, "not a node-set");
        } else {
            // Without a count attribute, any node-set passes.
            if (count && std::atoi(count) != r->nodesetval->nodeNr)
                fail(select, where,
                     "got " + std::to_string(r->nodesetval->nodeNr) + " nodes, expected " + count);
            else
                ++passed;
            // Runs even after a wrong count. A test that finds 2 nodes and holds one valueOf
            // therefore adds 3 results: its own and one per node. The test's expression is passed
            // as the place that failure lines name.
            for (xmlNodePtr v = t->children; v; v = v->next)
                if (isElement(v, "valueOf"))
                    for (int i = 0; i < r->nodesetval->nodeNr; ++i)
                        valueOf(doc, v, contextElement, r->nodesetval->nodeTab[i], select);
        }
        xmlXPathFreeObject(r);
        xmlXPathFreeContext(c);
    }

    void context(xmlDocPtr doc, xmlNodePtr ctx) {
        const char *select = attr(ctx, "select");
        xmlXPathContextPtr c = contextFor(doc, ctx, ctx, nullptr);
        xmlXPathObjectPtr nodes = xmlXPathEval(select, c);
        xmlXPathFreeContext(c);
        // Counts as a single failure; the tests inside the context are neither run nor counted.
        if (!nodes || nodes->type != XPATH_NODESET || nodes->nodesetval->nodeNr == 0) {
            fail(select, "/", "the context selects no node");
            xmlXPathFreeObject(nodes);
            return;
        }
        // All children run again for each selected node: 2 nodes and 3 plain tests give 6
        // evaluations.
        for (int i = 0; i < nodes->nodesetval->nodeNr; ++i) {
            xmlNodePtr node = nodes->nodesetval->nodeTab[i];
            for (xmlNodePtr t = ctx->children; t; t = t->next) {
                if (isElement(t, "test")) test(doc, t, ctx, node, select);
                else if (isElement(t, "valueOf")) valueOf(doc, t, ctx, node, select);
            }
        }
        xmlXPathFreeObject(nodes);
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CONFORMANCE_DIR\n", argv[0]);
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/xpath/jaxen/";
    const std::string testsPath = root + "xml/test/tests.xml";
    struct stat st;
    if (stat(testsPath.c_str(), &st) != 0) {
        return conformance::skip("xpath jaxen", "xml/test/tests.xml", root.c_str());
    }
    // Installed before the first parse, so that the message below can say why the test file was
    // refused.
    xmlGenericError = collect;
    xmlDocPtr tests = xmlParseFile(testsPath.c_str());
    if (!tests) {
        std::printf("conformance: xpath jaxen: cannot parse %s: %s\n", testsPath.c_str(), errorsSeen.c_str());
        return 1;
    }
    Runner run;
    for (xmlNodePtr d = xmlDocGetRootElement(tests)->children; d; d = d->next) {
        if (!isElement(d, "document")) continue;
        run.url = attr(d, "url");
        errorsSeen.clear();
        xmlDocPtr doc = xmlParseFile((root + run.url).c_str());
        // An unreadable document counts as one failure, which makes the exit status 1, and the run
        // goes on with the next.
        if (!doc) {
            run.fail("", "", "cannot parse the document: " + errorsSeen);
            continue;
        }
        for (xmlNodePtr c = d->children; c; c = c->next)
            if (isElement(c, "context")) run.context(doc, c);
        xmlFreeDoc(doc);
    }
    xmlFreeDoc(tests);
    std::printf("xpath jaxen, set aside:\n");
    // The table's strings end in an open parenthesis, which the format closes: "evaluate(" prints
    // as evaluate().
    for (std::size_t i = 0; i < sizeof kSetAside / sizeof kSetAside[0]; ++i)
        std::printf("  %d case(s) calling %s): %s\n", run.setAsideBy[i], kSetAside[i].call, kSetAside[i].reason);
    std::printf("conformance: xpath jaxen: %d passed, %d failed, %d set aside\n", run.passed, run.failed,
                run.setAside);
    // Both trees are freed by now, and this releases what the library keeps between calls, so any
    // block still counted is a leak. A leak gives status 1 even if every case passed.
    xmlCleanupParser();
    if (xmllib::mem::total().blocks != 0) {
        xmlMemoryDump();
        return 1;
    }
    // Requiring a pass keeps a test file in which no case was found from counting as success.
    return run.failed == 0 && run.passed > 0 ? 0 : 1;
}
