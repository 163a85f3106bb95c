// Helpers of the XPath tests: results rendered as short strings, the
// generic error channel captured, and the check that nothing of the
// library is left allocated after a test.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <xmllib/globals.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>
#include <xmllib/xpath.h>

#include "capture.h"
#include "core/memory.h"

namespace xpathtest {

using errorcapture::captured;
using errorcapture::captureError;

// One node: an element or attribute by its name (attributes with "@"),
// text as t'...', comments c'...', processing instructions pi(target),
// the root node "/", namespace nodes ns(prefix) (ns() for the default).
inline std::string describe(xmlNodePtr n) {
    // Built by appending: GCC 12 warns falsely on "literal" + std::string.
    std::string s;
    auto qname = [&s](xmlNodePtr node) {
        if (node->ns && node->ns->prefix) s.append(node->ns->prefix).append(":");
        s.append(node->name ? node->name : "");
    };
    switch (n->type) {
    case XML_ELEMENT_NODE:
        qname(n);
        for (xmlAttrPtr a = n->properties; a; a = a->next)
            if (!a->ns && std::strcmp(a->name, "id") == 0) s.append("#").append(a->content);
        return s;
    case XML_ATTRIBUTE_NODE:
        s.append("@");
        qname(n);
        return s;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        xmlChar *text = xmlXPathCastNodeToString(n);
        s.append("t'").append(text).append("'");
        xmlFree(text);
        return s;
    }
    case XML_COMMENT_NODE: return s.append("c'").append(n->content).append("'");
    case XML_PI_NODE: return s.append("pi(").append(n->name).append(")");
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return "/";
    case XML_NAMESPACE_DECL: return s.append("ns(").append(n->name ? n->name : "").append(")");
    default: return "?";
    }
}

// A result as a string: node-sets as {a @b t'c'}, strings in double
// quotes, numbers as string() writes them, booleans as true or false, and
// a null result as "error: " and what the error channel got (its first
// line).
inline std::string render(xmlXPathObjectPtr obj) {
    if (!obj) {
        std::string e = captured();
        captured().clear();
        std::size_t nl = e.find('\n');
        std::string out = "error: ";
        return out.append(nl == std::string::npos ? e : e.substr(0, nl));
    }
    switch (obj->type) {
    case XPATH_NODESET: {
        std::string s = "{";
        for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
            if (i) s += " ";
            s += describe(obj->nodesetval->nodeTab[i]);
        }
        return s + "}";
    }
    case XPATH_BOOLEAN: return obj->boolval ? "true" : "false";
    case XPATH_NUMBER: {
        xmlChar *s = xmlXPathCastToString(obj);
        std::string out = s;
        xmlFree(s);
        return out;
    }
    case XPATH_STRING: return std::string("\"").append(obj->stringval).append("\"");
    default: return "?";
    }
}

// The library's dump of `obj` (xmlXPathDebugDumpObject) at `depth`.
inline std::string dumped(xmlXPathObjectPtr obj, int depth = 0) {
    return streamed([&](FILE *f) { xmlXPathDebugDumpObject(f, obj, depth); });
}

// Every test: the generic channel captured and nothing of the library
// left allocated at the end.
class XPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        captured().clear();
        saved_ = xmlGenericError;
        xmlGenericError = captureError;
    }
    void TearDown() override {
        for (xmlDocPtr d : docs_) xmlFreeDoc(d);
        xmlGenericError = saved_;
        xmlCleanupParser();
        xmllib::mem::Usage left = xmllib::mem::total();
        EXPECT_EQ(left.blocks, 0u) << "blocks still held: " << left.blocks << ", bytes " << left.bytes;
    }
    // A document parsed from `text`, freed after the test.
    xmlDocPtr doc(const char *text) {
        xmlDocPtr d = xmlParseDoc(text);
        EXPECT_NE(d, nullptr) << captured();
        if (d) docs_.push_back(d);
        return d;
    }
    // Evaluates `expr` with the root node (or the first node that
    // `contextExpr` selects) as context node, and renders the result.
    std::string eval(xmlDocPtr d, const char *expr, const char *contextExpr = nullptr) {
        xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
        setup(ctxt);
        if (contextExpr) {
            xmlXPathObjectPtr c = xmlXPathEval(contextExpr, ctxt);
            if (!c || c->type != XPATH_NODESET || c->nodesetval->nodeNr == 0) {
                xmlXPathFreeObject(c);
                xmlXPathFreeContext(ctxt);
                return std::string("no context node: ").append(render(nullptr));
            }
            ctxt->node = c->nodesetval->nodeTab[0];
            xmlXPathFreeObject(c);
        }
        xmlXPathObjectPtr r = xmlXPathEval(expr, ctxt);
        std::string out = render(r);
        xmlXPathFreeObject(r);
        xmlXPathFreeContext(ctxt);
        return out;
    }
    // Bindings a test adds to every context it makes.
    virtual void setup(xmlXPathContextPtr) {}
    const std::string &errors() const { return captured(); }

    std::vector<xmlDocPtr> docs_;
    xmlGenericErrorFunc saved_ = nullptr;
};

struct Case {
    const char *expr;
    const char *expected;
};

}  // namespace xpathtest
