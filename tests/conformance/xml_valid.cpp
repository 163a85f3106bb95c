// The validating pass over the W3C XML conformance suite: every XML 1.0
// "invalid" case must report at least one validity error, every "valid"
// case none (and must build). The suite's index is itself read with
// xmlParseFile. Known deviations are listed below with their reasons; an
// unlisted failure fails the run.
//
// Usage: conformance_xml_valid <conformance folder> [-v]
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <xmllib/globals.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>

#include "tests/conformance/suite.h"

namespace {

// Cases whose outcome differs from the suite's, and why.
struct Deviation {
    const char *id;
    const char *reason;
};
const Deviation kDeviations[] = {
#include "xml_valid_deviations.inc"
    {nullptr, nullptr},  // the end of the list, which may be empty
};

const char *deviationFor(const std::string &id) {
    for (const Deviation &d : kDeviations)
        if (d.id && id == d.id) return d.reason;
    return nullptr;
}

// What the parse sent to the generic error channel.
int validityErrors = 0;
int otherMessages = 0;
std::string messages;

void capture(void *, const char *format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (std::strstr(buffer, ": validity error: ") || std::strstr(buffer, "cannot read external entity"))
        ++validityErrors;
    else
        ++otherMessages;
    messages += buffer;
}

std::string attribute(const xmlNode *node, const char *name) {
    for (const xmlAttr *a = node->properties; a; a = a->next)
        if (!a->ns && std::strcmp(a->name, name) == 0) return a->content;
    return {};
}

// The xml:base in force at `node`, from the outermost ancestor inwards.
std::string baseOf(const xmlNode *node) {
    std::vector<std::string> parts;
    for (const xmlNode *n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (const xmlAttr *a = n->properties; a; a = a->next)
            if (a->ns && a->ns->prefix && std::strcmp(a->ns->prefix, "xml") == 0 && std::strcmp(a->name, "base") == 0)
                parts.push_back(a->content);
    std::string base;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) base += *it;
    return base;
}

// Why a case is set aside, or null when it is run. XML 1.1 and
// namespace-only cases are another standard's. Cases of the fifth edition
// alone test its wider name characters: the tokenizer (expat 2.5) applies
// the name characters of editions 1 to 4 and rejects those documents as
// not well-formed before any validation.
const char *setAsideReason(const xmlNode *test) {
    std::string rec = attribute(test, "RECOMMENDATION");
    std::string version = attribute(test, "VERSION");
    if (rec == "XML1.1" || version == "1.1") return "XML 1.1";
    if (rec.rfind("NS", 0) == 0) return "namespaces";
    std::string edition = attribute(test, "EDITION");
    if (!edition.empty() && edition.find('4') == std::string::npos) return "fifth edition only";
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    const bool verbose = argc > 2 && std::strcmp(argv[2], "-v") == 0;
    std::string root = argc > 1 ? argv[1] : "";
    std::string folder = root + "/xmlconf/";
    std::string index = folder + "xmlconf-flattened.xml";
    struct stat st;
    if (root.empty() || ::stat(index.c_str(), &st) != 0)
        return conformance::skip("xml_valid", "xmlconf/xmlconf-flattened.xml", root.c_str());

    xmlDocPtr suite = xmlParseFile(index.c_str());
    if (!suite) {
        std::printf("conformance: xml_valid cannot read %s\n", index.c_str());
        return 1;
    }

    xmlGenericErrorFunc saved = xmlGenericError;
    xmlGenericError = capture;
    xmlDoValidityCheckingDefaultValue = 1;

    int valid = 0, validPassed = 0, invalid = 0, invalidPassed = 0, setAside = 0;
    int deviations = 0, unexpected = 0, fixedDeviations = 0;
    std::vector<std::string> report;

    auto *top = reinterpret_cast<xmlNodePtr>(suite);
    for (xmlNodePtr n = suite->children; n;) {
        if (n->type == XML_ELEMENT_NODE && std::strcmp(n->name, "TEST") == 0) {
            std::string type = attribute(n, "TYPE");
            if (type == "valid" || type == "invalid") {
                if (const char *why = setAsideReason(n)) {
                    ++setAside;
                    if (verbose) report.push_back("set aside " + attribute(n, "ID") + ": " + why);
                } else {
                    std::string id = attribute(n, "ID");
                    std::string path = folder + baseOf(n) + attribute(n, "URI");
                    validityErrors = otherMessages = 0;
                    messages.clear();
                    xmlDocPtr doc = xmlParseFile(path.c_str());
                    bool pass;
                    if (type == "valid") {
                        ++valid;
                        pass = doc && validityErrors == 0;
                        validPassed += pass;
                    } else {
                        ++invalid;
                        pass = validityErrors > 0;
                        invalidPassed += pass;
                    }
                    xmlFreeDoc(doc);
                    const char *reason = deviationFor(id);
                    if (!pass && reason) {
                        ++deviations;
                        if (verbose) report.push_back("deviation " + id + ": " + reason);
                    } else if (!pass) {
                        ++unexpected;
                        report.push_back("FAIL " + type + " " + id + " (" + path + ")\n" + messages);
                    } else if (reason) {
                        ++fixedDeviations;
                        report.push_back("listed deviation now passes: " + id);
                    }
                }
            }
        }
        // Next element in document order.
        if (n->children && n->type == XML_ELEMENT_NODE) {
            n = n->children;
            continue;
        }
        while (n != top && !n->next) n = n->parent;
        n = n == top ? nullptr : n->next;
    }
    xmlGenericError = saved;
    xmlDoValidityCheckingDefaultValue = 0;
    xmlFreeDoc(suite);

    for (const std::string &line : report) std::printf("%s\n", line.c_str());
    std::printf("conformance: xml_valid valid %d/%d, invalid %d/%d, listed deviations %d, unexpected failures %d, "
                "set aside (XML 1.1, namespaces, fifth edition only) %d\n",
                validPassed, valid, invalidPassed, invalid, deviations, unexpected, setAside);
    xmlCleanupParser();
    xmlMemoryDump();
    return unexpected == 0 ? 0 : 1;
}
