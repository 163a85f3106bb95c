// Fuzz target of the expression languages: parsing and evaluation of an
// expression on a small document, the parse of the document included.
//
// Input: two bytes, then the document, a NUL byte, then the expression
// (up to the next NUL). Without a NUL the whole rest is the expression,
// evaluated on a built-in document.
//   byte 0: the language, data[0] % the number of entries of kLanguages
//           (0: XPath, 1: XPointer). A language built on XPath adds its
//           entry there.
//   byte 1: bits 0-1 the document: 0 an XML pull parse, 1 the same with
//           DTD validation on (ID attributes), 2 an HTML parse, 3 none (a
//           context without a document); bits 2-7 the context node: 0 the
//           root node, k the k-th node of the document (elements, their
//           attributes, then other nodes; counted round).
//
// Checked for every input, in each language:
//   - compiling fails exactly when a one-call evaluation fails to compile,
//     and a compiled expression evaluated twice in the same context (whose
//     memory the second evaluation reuses) gives the same result, dumped,
//     as the one-call evaluation;
//   - a node-set result holds no node twice, and bound to a variable it
//     reads back as the same set;
//   - the result converts to a string, a number and a boolean, each node
//     to its string-value;
//   - a pointer, evaluated twice, gives the same result, dumped; its
//     locations are nodes, points and ranges whose nodes belong to the
//     document and whose indexes are not negative;
//   - nothing of the library stays allocated.
// Documents of more than kMaxNodes nodes are parsed and freed only.
// Every report of the generic error channel is formatted and dropped.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xmllib/globals.h>
#include <xmllib/html.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>
#include <xmllib/xpath.h>
#include <xmllib/xpointer.h>

#include "core/memory.h"

namespace {

const char kDefaultDocument[] =
    "<?xml version='1.0'?><!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]>"
    "<r xmlns:p='urn:p' a='1' xml:lang='en'><!--c--><e id='e1'>one<![CDATA[ two]]></e>"
    "<p:e p:b='2'>3<?pi data?></p:e><e id='e2' xmlns='urn:d'><f/>4.5</e>text</r>";

// The largest document that is queried (see LLVMFuzzerTestOneInput).
constexpr std::size_t kMaxNodes = 512;

void formatAndDrop(void *, const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
}

[[noreturn]] void fault(const char *what, const std::string &expression) {
    std::fprintf(stderr, "fuzz_xpath: %s\n  expression: %s\n", what, expression.c_str());
    std::abort();
}

std::string dumpOf(xmlXPathObjectPtr obj) {
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    xmlXPathDebugDumpObject(stream, obj, 1);
    std::fclose(stream);
    std::string out(text, size);
    std::free(text);
    return out;
}

// The conversions of a result and the string-values of its nodes.
void convert(xmlXPathObjectPtr obj) {
    xmlFree(xmlXPathCastToString(obj));
    (void)xmlXPathCastToNumber(obj);
    (void)xmlXPathCastToBoolean(obj);
    if (obj && obj->type == XPATH_NODESET)
        for (int i = 0; i < obj->nodesetval->nodeNr && i < 64; ++i)
            xmlFree(xmlXPathCastNodeToString(obj->nodesetval->nodeTab[i]));
}

// The nodes of the document in a fixed order (each element, then its
// attributes), for choosing the context node.
std::vector<xmlNodePtr> nodesOf(xmlDocPtr doc) {
    std::vector<xmlNodePtr> nodes;
    for (xmlNodePtr n = doc ? doc->children : nullptr; n;) {
        if (n->type != XML_DTD_NODE) nodes.push_back(n);
        if (n->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = n->properties; a; a = a->next) nodes.push_back(reinterpret_cast<xmlNodePtr>(a));
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n && !n->next) n = n->parent == reinterpret_cast<xmlNodePtr>(doc) ? nullptr : n->parent;
        if (n) n = n->next;
    }
    return nodes;
}

// The bindings every context gets: a prefix, and a variable of each type.
void bind(xmlXPathContextPtr ctxt, xmlDocPtr doc) {
    xmlXPathRegisterNs(ctxt, "p", "urn:p");
    xmlXPathRegisterNs(ctxt, "d", "urn:d");
    xmlXPathRegisterVariable(ctxt, "n", xmlXPathNewFloat(2));
    xmlXPathRegisterVariable(ctxt, "s", xmlXPathNewString("a"));
    xmlXPathRegisterVariable(ctxt, "b", xmlXPathNewBoolean(1));
    xmlXPathRegisterVariable(ctxt, "e", xmlXPathNewNodeSet(nullptr));
    xmlXPathRegisterVariable(ctxt, "r", xmlXPathNewNodeSet(xmlDocGetRootElement(doc)));
}

// --- XPath ------------------------------------------------------------------

void evaluateXPath(xmlDocPtr doc, xmlNodePtr node, const std::string &expression) {
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    if (!ctxt) return;
    bind(ctxt, doc);
    ctxt->node = node;

    xmlXPathObjectPtr once = xmlXPathEval(expression.c_str(), ctxt);
    const std::string dump = dumpOf(once);
    convert(once);

    xmlXPathCompExprPtr comp = xmlXPathCompile(expression.c_str());
    if (!comp && once) fault("xmlXPathCompile fails where xmlXPathEval succeeds", expression);
    if (comp) {
        for (int round = 0; round < 2; ++round) {
            xmlXPathObjectPtr again = xmlXPathCompiledEval(comp, ctxt);
            if (dumpOf(again) != dump) fault("a compiled evaluation differs from xmlXPathEval", expression);
            xmlXPathFreeObject(again);
        }
        xmlXPathFreeCompExpr(comp);
    }

    if (once && once->type == XPATH_NODESET) {
        std::vector<xmlNodePtr> nodes(once->nodesetval->nodeTab, once->nodesetval->nodeTab + once->nodesetval->nodeNr);
        std::sort(nodes.begin(), nodes.end());
        if (std::adjacent_find(nodes.begin(), nodes.end()) != nodes.end())
            fault("a node-set holds a node twice", expression);
        // The context takes the result over.
        xmlXPathRegisterVariable(ctxt, "v", once);
        once = nullptr;
        xmlXPathObjectPtr read = xmlXPathEval("$v", ctxt);
        if (dumpOf(read) != dump) fault("a node-set bound to a variable reads back otherwise", expression);
        xmlXPathFreeObject(read);
    }
    xmlXPathFreeObject(once);
    xmlXPathFreeContext(ctxt);
}

// --- XPointer ---------------------------------------------------------------

bool ofDocument(const void *node, xmlDocPtr doc) {
    const auto *n = static_cast<const xmlNode *>(node);
    return n && (n == reinterpret_cast<const xmlNode *>(doc) || n->doc == doc);
}

void checkLocations(xmlXPathObjectPtr result, xmlDocPtr doc, const std::string &pointer) {
    if (!result) return;
    if (result->type != XPATH_LOCATIONSET) fault("a pointer's result is not a location set", pointer);
    const auto *set = static_cast<const xmlLocationSet *>(result->user);
    if (!set) return;
    for (int i = 0; i < set->locNr; ++i) {
        xmlXPathObjectPtr loc = set->locTab[i];
        switch (loc->type) {
        case XPATH_NODESET:
            if (loc->nodesetval->nodeNr != 1 || !ofDocument(loc->nodesetval->nodeTab[0], doc))
                fault("a node location is not one node of the document", pointer);
            break;
        case XPATH_POINT:
            if (!ofDocument(loc->user, doc) || loc->index < 0) fault("a point is outside the document", pointer);
            break;
        case XPATH_RANGE:
            if (!ofDocument(loc->user, doc) || loc->index < 0 || !ofDocument(loc->user2, doc) || loc->index2 < 0)
                fault("a range ends outside the document", pointer);
            break;
        default: fault("a location is neither a node, a point nor a range", pointer);
        }
    }
}

// The node chosen is the here and the origin node, so that here() and
// origin() are evaluated too (and without a node, their errors).
void evaluateXPointer(xmlDocPtr doc, xmlNodePtr node, const std::string &pointer) {
    xmlXPathContextPtr ctxt = xmlXPtrNewContext(doc, node, node);
    if (!ctxt) return;
    xmlXPathRegisterNs(ctxt, "p", "urn:p");
    const auto *text = reinterpret_cast<const xmlChar *>(pointer.c_str());

    xmlXPathObjectPtr once = xmlXPtrEval(text, ctxt);
    checkLocations(once, doc, pointer);
    const std::string dump = dumpOf(once);
    convert(once);
    xmlXPathObjectPtr again = xmlXPtrEval(text, ctxt);
    if (dumpOf(again) != dump) fault("a pointer evaluated twice gives two results", pointer);
    xmlXPathFreeObject(again);
    xmlXPathFreeObject(once);
    xmlXPathFreeContext(ctxt);
}

// The languages, chosen by the first byte.
struct Language {
    const char *name;
    void (*evaluate)(xmlDocPtr doc, xmlNodePtr node, const std::string &expression);
};
const Language kLanguages[] = {
    {"XPath", evaluateXPath},
    {"XPointer", evaluateXPointer},
};
constexpr std::size_t kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];

xmlDocPtr parseHtml(const std::string &text) {
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "fuzz.html", XML_CHAR_ENCODING_NONE);
    if (!ctxt) return nullptr;
    htmlParseChunk(ctxt, text.data(), static_cast<int>(text.size()), 1);
    xmlDocPtr doc = ctxt->myDoc;
    htmlFreeParserCtxt(ctxt);
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    xmlGenericError = formatAndDrop;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    const Language &language = kLanguages[data[0] % kLanguageCount];
    const unsigned options = data[1];
    const char *rest = reinterpret_cast<const char *>(data + 2);
    const std::size_t length = size - 2;
    const char *nul = static_cast<const char *>(std::memchr(rest, '\0', length));
    std::string text = nul ? std::string(rest, nul) : std::string(kDefaultDocument);
    std::string expression = nul ? std::string(nul + 1, rest + length) : std::string(rest, length);
    expression = expression.c_str();  // up to the next NUL

    xmlDocPtr doc = nullptr;
    switch (options & 3) {
    case 0: doc = xmlParseDoc(text.c_str()); break;
    case 1:
        // Validation reads only what the document names: nothing outside.
        if (text.find("SYSTEM") == std::string::npos && text.find("PUBLIC") == std::string::npos &&
            text.find('%') == std::string::npos) {
            xmlDoValidityCheckingDefaultValue = 1;
            doc = xmlParseDoc(text.c_str());
            xmlDoValidityCheckingDefaultValue = 0;
        }
        break;
    case 2: doc = parseHtml(text); break;
    default: break;
    }
    // An expression's cost is a polynomial of the document's size by
    // design (a positional step from every node walks an axis from each:
    // //preceding::*[position()] visits n * n nodes), and a few kilobytes
    // of HTML can build thousands of elements: larger trees are parsed and
    // freed but not queried, so that the time limit catches only faults.
    const std::vector<xmlNodePtr> nodes = nodesOf(doc);
    if (nodes.size() <= kMaxNodes) {
        xmlNodePtr node = nullptr;
        if (const unsigned k = options >> 2; k && !nodes.empty()) node = nodes[(k - 1) % nodes.size()];
        language.evaluate(doc, node, expression);
    }

    xmlFreeDoc(doc);
    xmlCleanupParser();
    xmllib::mem::Usage held = xmllib::mem::total();
    if (held.blocks != 0) {
        std::fprintf(stderr, "fuzz_xpath: %zu blocks (%zu bytes) left allocated\n", static_cast<std::size_t>(held.blocks),
                     static_cast<std::size_t>(held.bytes));
        std::abort();
    }
    return 0;
}
