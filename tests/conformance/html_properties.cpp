// Properties of the HTML parser and serializer over every input of the
// html5lib tree-construction suite (documents, scripting off):
//   - push equals pull: the tree of a push parse in chunks of 1, 7 and 4096
//     bytes equals the tree of a parse of the whole input;
//   - the SAX events (parse errors with their locations included) of a push
//     parse equal those of a parse of the whole input;
//   - round trip: serializing the tree and parsing the result again gives
//     the same tree. Raw text that no markup writes back is left out of
//     the comparison, and only it: script text holding "</" or "<!--" (the
//     rest of the tree is compared with that text defused), and what
//     follows a plaintext element's start tag, which must come back as
//     that element's text, byte for byte.
// Usage: conformance_html_properties CONFORMANCE_DIR
#include <dirent.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <xmllib/html.h>
#include <xmllib/tree.h>

#include "core/memory.h"
#include "tests/conformance/suite.h"
#include "tests/unit/sax_recorder.h"

namespace {

// A canonical text of a tree: one line per node, indented by depth,
// attributes sorted; line numbers and other bookkeeping left out. With
// `last`, the text ends with that node's own line.
std::string canonical(xmlDocPtr doc, const xmlNode *last = nullptr) {
    if (!doc) return "(no document)\n";
    std::string out;
    const xmlNode *top = reinterpret_cast<const xmlNode *>(doc);
    const xmlNode *n = top->children;
    int depth = 0;
    while (n) {
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        switch (n->type) {
        case XML_ELEMENT_NODE: {
            out += "<";
            if (n->ns && n->ns->href) out += std::string("{") + n->ns->href + "}";
            out += n->name ? n->name : "";
            out += ">";
            std::set<std::string> attrs;
            for (const xmlAttr *a = n->properties; a; a = a->next)
                attrs.insert(std::string(a->ns && a->ns->prefix ? a->ns->prefix : "") + ":" +
                             (a->name ? a->name : "") + "=\"" + (a->content ? a->content : "") + "\"");
            for (const std::string &a : attrs) out += " " + a;
            break;
        }
        case XML_TEXT_NODE:
            out += '"';
            out += n->content ? reinterpret_cast<const char *>(n->content) : "";
            out += '"';
            break;
        case XML_COMMENT_NODE: out += "<!-- " + std::string(n->content ? n->content : "") + " -->"; break;
        case XML_DTD_NODE: {
            const xmlDtd *d = reinterpret_cast<const xmlDtd *>(n);
            out += "<!DOCTYPE " + std::string(d->name ? d->name : "") + ">";
            break;
        }
        case XML_DOCUMENT_FRAG_NODE: out += "content"; break;
        default: out += "node " + std::to_string(n->type); break;
        }
        out += "\n";
        if (n == last) break;
        if (n->children) {
            n = n->children;
            ++depth;
            continue;
        }
        while (n != top && !n->next) {
            n = n->parent;
            --depth;
        }
        n = n == top ? nullptr : n->next;
    }
    return out;
}

// Every event, errors included, one line each (tests/unit/sax_recorder.h).
xmlSAXHandler recorder = sax_recorder::table();

// The events of a push parse with the recording table, in chunks of `chunk`.
std::string trace(const std::string &input, std::size_t chunk) {
    sax_recorder::clear();
    std::string &events = sax_recorder::events();
    std::size_t first = std::min<std::size_t>(chunk, input.size());
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(&recorder, nullptr, input.data(), static_cast<int>(first),
                                                      "input", XML_CHAR_ENCODING_UTF8);
    for (std::size_t off = first; off < input.size(); off += chunk)
        htmlParseChunk(ctxt, input.data() + off, static_cast<int>(std::min(chunk, input.size() - off)), 0);
    htmlParseChunk(ctxt, nullptr, 0, 1);
    if (ctxt->myDoc) events += "a document was kept\n";
    htmlFreeParserCtxt(ctxt);
    return events;
}

// Feeds the input just as trace() does, but with the default table, so that a tree is built. The
// caller owns the document and frees it with xmlFreeDoc. chunk must not be 0, or the loop would
// never advance.
xmlDocPtr parse(const std::string &input, std::size_t chunk) {
    std::size_t first = std::min<std::size_t>(chunk, input.size());
    htmlParserCtxtPtr ctxt =
        htmlCreatePushParserCtxt(nullptr, nullptr, input.data(), static_cast<int>(first), "input", XML_CHAR_ENCODING_UTF8);
    if (!ctxt) return nullptr;
    for (std::size_t off = first; off < input.size(); off += chunk)
        htmlParseChunk(ctxt, input.data() + off, static_cast<int>(std::min(chunk, input.size() - off)), 0);
    htmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDocPtr doc = ctxt->myDoc;
    htmlFreeParserCtxt(ctxt);
    return doc;
}

std::string serialize(xmlDocPtr doc) {
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *f = open_memstream(&buffer, &size);
    htmlDocDump(f, doc);
    // The buffer and its size can be relied on only once the stream is closed. The block comes
    // from malloc and is freed here after the copy.
    std::fclose(f);
    std::string out(buffer, size);
    free(buffer);
    // A line feed after the last tag would be read back as text and change the tree, so one is
    // taken off the end.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Trees that no markup gives back: the round trip cannot hold for them.
const char *kMisnested =
    "misnested markup: the adoption agency or foster parenting built a tree that no markup "
    "produces directly";
const char *kNestedForm = "a form inside a form, which only misnested markup produces";
const std::map<std::string, const char *> kRoundTripDeviations = {
    {"template.dat #108", kMisnested}, {"tests1.dat #31", kMisnested},   {"tests1.dat #78", kMisnested},
    {"tests1.dat #91", kMisnested},    {"tests1.dat #102", kMisnested},  {"tests16.dat #197", kNestedForm},
};

// The next node after `n` in document order below `top`, or null.
const xmlNode *following(const xmlNode *n, const xmlNode *top) {
    if (n->children) return n->children;
    while (n != top && !n->next) n = n->parent;
    return n == top ? nullptr : n->next;
}

bool isHtml(const xmlNode *n, const char *name) {
    return n->type == XML_ELEMENT_NODE && !n->ns && n->name && std::strcmp(n->name, name) == 0;
}

// Script text that the serializer writes as it is and that can end the
// script elsewhere when read again.
bool unwritableScriptText(const xmlNode *text) {
    if (text->type != XML_TEXT_NODE || !text->content || !text->parent || !isHtml(text->parent, "script"))
        return false;
    std::string_view t = reinterpret_cast<const char *>(text->content);
    return t.find("</") != std::string_view::npos || t.find("<!--") != std::string_view::npos;
}

// The first plaintext element of the tree, in document order, or null.
const xmlNode *firstPlaintext(xmlDocPtr doc) {
    const xmlNode *top = reinterpret_cast<const xmlNode *>(doc);
    for (const xmlNode *n = top->children; n; n = following(n, top))
        if (isHtml(n, "plaintext")) return n;
    return nullptr;
}

bool holdsUnwritableRawText(xmlDocPtr doc) {
    const xmlNode *top = reinterpret_cast<const xmlNode *>(doc);
    for (const xmlNode *n = top->children; n; n = following(n, top))
        if (isHtml(n, "plaintext") || unwritableScriptText(n)) return true;
    return false;
}

// Replaces every "<" of the script texts that cannot be written back with
// a space, in place (the length stays).
void defuseScriptTexts(xmlDocPtr doc) {
    xmlNode *top = reinterpret_cast<xmlNode *>(doc);
    for (xmlNode *n = top->children; n; n = const_cast<xmlNode *>(following(n, top))) {
        if (!unwritableScriptText(n)) continue;
        for (xmlChar *c = n->content; *c; ++c)
            if (*c == '<') *c = ' ';
    }
}

// Whether every node after `n` in document order is an element with
// neither attributes nor children, as those that the end of the input
// implies (a body after a head that holds the plaintext element).
bool onlyImpliedElementsAfter(const xmlNode *n, xmlDocPtr doc) {
    const xmlNode *top = reinterpret_cast<const xmlNode *>(doc);
    for (n = following(n, top); n; n = following(n, top))
        if (n->type != XML_ELEMENT_NODE || n->properties || n->children) return false;
    return true;
}

// The round trip of a tree that holds raw text that cannot be written back,
// leaving out only that text. Script texts are defused in a copy, and the
// copy must come back whole. With a plaintext element, the tree up to and
// including its start tag must come back, and everything the serializer
// wrote after that start tag must come back as the element's one text,
// followed by nothing but the elements that the end of the input implies.
// Returns what differs, or "" when nothing does.
std::string compareAroundRawText(xmlDocPtr whole) {
    xmlDocPtr copy = xmlCopyDoc(whole, 1);
    defuseScriptTexts(copy);
    const std::string written = serialize(copy);
    xmlDocPtr again = parse(written, 4096);
    std::string problem;
    if (const xmlNode *plaintext = firstPlaintext(copy)) {
        const xmlNode *readBack = firstPlaintext(again);
        const xmlNode *text = readBack ? readBack->children : nullptr;
        std::string rest = text && text->content ? reinterpret_cast<const char *>(text->content) : "";
        std::string head = written.substr(0, written.size() - std::min(rest.size(), written.size()));
        if (!readBack || canonical(again, readBack) != canonical(copy, plaintext))
            problem = "the tree up to the plaintext element differs";
        else if (text && (text->type != XML_TEXT_NODE || text->next))
            problem = "the plaintext element holds more than one text";
        else if (!onlyImpliedElementsAfter(text ? text : readBack, again))
            problem = "nodes other than empty implied elements follow the plaintext element";
        else if (written.compare(head.size(), std::string::npos, rest) != 0 || head.rfind("<plaintext") == std::string::npos ||
                 head.back() != '>')
            problem = "the plaintext element's text is not what was written after its start tag";
    } else if (canonical(again) != canonical(copy)) {
        problem = "the tree differs with the script text defused";
    }
    xmlFreeDoc(again);
    xmlFreeDoc(copy);
    return problem;
}

// index starts at 1 in each file and also counts the cases that readDat leaves out.
struct Case {
    std::string file;
    int index;
    std::string data;
};

// The documents of one .dat file (fragments and scripting-on cases left out).
std::vector<Case> readDat(const std::string &path, const std::string &file) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::vector<Case> cases;
    std::size_t pos = 0;
    int index = 0;
    while ((pos = text.find("#data\n", pos)) != std::string::npos) {
        // 6 is the length of "#data\n". The line feed before "#errors" belongs to the format, not
        // to the input: in "#data\n<p>x\n#errors" start is 6 and end is 10, which gives the four
        // characters <p>x.
        std::size_t start = pos + 6;
        std::size_t end = text.find("\n#errors", start);
        if (end == std::string::npos) break;
        std::size_t next = text.find("\n\n#data\n", end);
        // The rest of the case runs up to the next one, or to the end of the text for the last. It
        // is searched only for the marks that exclude a case.
        std::string rest = text.substr(end, next == std::string::npos ? std::string::npos : next - end);
        // Counted before the exclusions below, so that an index gives the case's place in the
        // file. Counting later would shift the numbers that kRoundTripDeviations refers to.
        ++index;
        pos = end;
        if (rest.find("\n#document-fragment") != std::string::npos) continue;
        if (rest.find("\n#script-on") != std::string::npos) continue;
        cases.push_back({file, index, text.substr(start, end - start)});
    }
    return cases;
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir = argc > 1 ? argv[1] : "";
    std::string suite = dir + "/html5lib/tree-construction";
    DIR *d = dir.empty() ? nullptr : opendir(suite.c_str());
    if (!d) return conformance::skip("html properties", "html5lib/tree-construction", dir.c_str());
    std::vector<std::string> files;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".dat") files.push_back(name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());

    int cases = 0, saxFailures = 0, pushFailures = 0, tripFailures = 0, tripDeviations = 0, tripWithoutRawText = 0;
    for (const std::string &file : files) {
        for (const Case &c : readDat(suite + "/" + file, file)) {
            ++cases;
            xmlDocPtr whole = parse(c.data, c.data.size() + 1);
            std::string expected = canonical(whole);
            std::string wholeTrace = trace(c.data, c.data.size() + 1);
            for (std::size_t chunk : {1, 7}) {
                if (trace(c.data, chunk) != wholeTrace) {
                    ++saxFailures;
                    std::printf("FAIL SAX events of a push parse differ: %s #%d in chunks of %zu\n", file.c_str(),
                                c.index, chunk);
                }
            }
            for (std::size_t chunk : {1, 7, 4096}) {
                xmlDocPtr part = parse(c.data, chunk);
                if (canonical(part) != expected) {
                    ++pushFailures;
                    std::printf("push differs from pull: %s #%d in chunks of %zu\n", file.c_str(), c.index, chunk);
                }
                xmlFreeDoc(part);
            }
            xmlDocPtr again = parse(serialize(whole), 4096);
            std::string id = file + " #" + std::to_string(c.index);
            auto known = kRoundTripDeviations.find(id);
            bool same = canonical(again) == expected;
            std::string problem;
            if (!same && holdsUnwritableRawText(whole)) {
                problem = compareAroundRawText(whole);
                same = problem.empty();
                if (same) ++tripWithoutRawText;
            }
            if (same && known != kRoundTripDeviations.end()) {
                ++tripFailures;
                std::printf("FAIL listed as a deviation but passes: %s\n", id.c_str());
            } else if (!same && known != kRoundTripDeviations.end()) {
                ++tripDeviations;
                std::printf("known deviation, round trip: %s: %s\n", id.c_str(), known->second);
            } else if (!same) {
                ++tripFailures;
                std::printf("FAIL round trip differs: %s%s%s\n", id.c_str(), problem.empty() ? "" : ": ",
                            problem.c_str());
            }
            xmlFreeDoc(again);
            xmlFreeDoc(whole);
        }
    }
    std::printf("conformance: html push equals pull: %d passed, %d failed\n", cases * 3 - pushFailures, pushFailures);
    std::printf("conformance: html SAX events, push equals pull: %d passed, %d failed\n", cases * 2 - saxFailures,
                saxFailures);
    std::printf("conformance: html round trip: %d passed, %d failed, %d known deviations "
                "(%d compared without the raw text that cannot be written back)\n",
                cases - tripFailures - tripDeviations, tripFailures, tripDeviations, tripWithoutRawText);
    if (xmllib::mem::total().blocks != 0) {
        std::printf("memory left allocated\n");
        return 1;
    }
    return pushFailures == 0 && tripFailures == 0 && saxFailures == 0 ? 0 : 1;
}
