// xmlXPathDebugDumpObject: a readable form of every kind of result
// (docs/xpath.md, "The result dump"). One line per item, indented two
// spaces per depth level; strings quoted and escaped as the tree dump does.
#include <cstdio>
#include <cstring>

#include <xmllib/xpath.h>
#include <xmllib/xpointer.h>

#include "core/boundary.h"
#include "core/memory.h"
#include "core/utf8.h"
#include "tree/dump.h"
#include "xpath/data_model.h"
#include "xpath/number_format.h"
#include "xpath/xpointer_result.h"

namespace xmllib::xpath {

namespace {

// Node contents are shown up to this many characters.
constexpr std::size_t kShort = 40;
constexpr int kMaxDepth = 64;

void indent(std::FILE *out, int depth) {
    for (int i = 0; i < depth; ++i) std::fputs("  ", out);
}

// Collects up to kShort characters of text into `buf`; `more` notes that
// text was left out.
struct Short {
    char buf[kShort * 4 + 1];
    std::size_t size = 0, chars = 0;
    bool more = false;
    // Adds `s`; false once full.
    bool add(const char *s) {
        if (!s) return true;
        for (; *s; ++s) {
            if (!utf8::isContinuation(*s)) {
                if (chars == kShort) {
                    more = true;
                    return false;
                }
                ++chars;
            }
            if (size == sizeof buf - 1) {  // bytes that are no UTF-8
                more = true;
                return false;
            }
            buf[size++] = *s;
        }
        return true;
    }
    void write(std::FILE *out) const {
        tree::writeQuoted(out, std::string_view(buf, size));
        if (more) std::fputs("...", out);
    }
};

// The first characters of the string-value of an element or root node.
void shortValue(std::FILE *out, const xmlNode *n) {
    Short s;
    const xmlNode *c = n->children;
    while (c) {
        if (isTextRecord(c) && !s.add(c->content)) break;
        if (c->type == XML_ELEMENT_NODE && c->children) {
            c = c->children;
            continue;
        }
        while (c && !c->next) {
            c = c->parent;
            if (c == n) c = nullptr;
        }
        if (c) c = c->next;
    }
    s.write(out);
}

void shortText(std::FILE *out, const char *text) {
    Short s;
    s.add(text);
    s.write(out);
}

void qualifiedName(std::FILE *out, const xmlNode *n) {
    const xmlNs *ns = n->ns;
    std::fputc('"', out);
    if (ns && ns->prefix && *ns->prefix) std::fprintf(out, "%s:", ns->prefix);
    std::fputs(n->name ? n->name : "", out);
    std::fputc('"', out);
    if (ns && ns->href && *ns->href) {
        std::fputs(" ns ", out);
        tree::writeQuoted(out, ns->href);
    }
}

void dumpNode(std::FILE *out, const xmlNode *n) {
    switch (n->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: {
        auto *d = reinterpret_cast<const xmlDoc *>(n);
        std::fputs(n->type == XML_HTML_DOCUMENT_NODE ? "HTML_DOCUMENT" : "DOCUMENT", out);
        if (d->URL) {
            std::fputs(" url ", out);
            tree::writeQuoted(out, d->URL);
        }
        break;
    }
    case XML_ELEMENT_NODE:
        std::fputs("ELEMENT ", out);
        qualifiedName(out, n);
        std::fputc(' ', out);
        shortValue(out, n);
        break;
    case XML_ATTRIBUTE_NODE:
        std::fputs("ATTRIBUTE ", out);
        qualifiedName(out, n);
        std::fputs(" = ", out);
        shortText(out, n->content);
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        // The text node's whole run (text and CDATA records).
        std::fputs("TEXT ", out);
        Short s;
        for (const xmlNode *t = n; t && isTextRecord(t) && s.add(t->content); t = t->next) {
        }
        s.write(out);
        break;
    }
    case XML_COMMENT_NODE:
        std::fputs("COMMENT ", out);
        shortText(out, n->content);
        break;
    case XML_PI_NODE:
        std::fputs("PI ", out);
        tree::writeQuoted(out, n->name);
        std::fputc(' ', out);
        shortText(out, n->content);
        break;
    case XML_NAMESPACE_DECL: {
        auto *ns = reinterpret_cast<const xmlXPathNamespace *>(n);
        std::fputs("NAMESPACE ", out);
        if (ns->name)
            tree::writeQuoted(out, ns->name);
        else
            std::fputs("default", out);
        std::fputs(" = ", out);
        tree::writeQuoted(out, ns->content);
        break;
    }
    default: std::fprintf(out, "NODE type %d", static_cast<int>(n->type)); break;
    }
    std::fputc('\n', out);
}

// XPointer: "INDEX in NODE", the index and the container of a point.
void dumpPoint(std::FILE *out, const void *container, int index) {
    std::fprintf(out, "%d in ", index);
    if (container)
        dumpNode(out, static_cast<const xmlNode *>(container));
    else
        std::fputs("null\n", out);
}

// The shown text of each range of a result, made before any of it is
// written: the text of a range may need memory (a run of text records is
// joined), and a dump is whole or, when memory runs out, not written at all
// (the throw reaches the boundary first).
using RangeTexts = mem::Vector<Short, mem::Kind::XPath>;

void addRangeText(RangeTexts &texts, const xmlXPathObject *loc) {
    if (!loc || loc->type != XPATH_RANGE) return;
    texts.emplace_back();
    texts.back().add(locationObjectString(loc).c_str());
}

RangeTexts rangeTexts(const xmlXPathObject *obj) {
    RangeTexts texts;
    if (obj->type == XPATH_RANGE) addRangeText(texts, obj);
    if (obj->type == XPATH_LOCATIONSET)
        if (const auto *set = static_cast<const xmlLocationSet *>(obj->user))
            for (int i = 0; i < set->locNr; ++i) addRangeText(texts, set->locTab[i]);
    return texts;
}

// The lines of a location after its first words: a node's line, a point's
// "POINT ...", a range's "RANGE" and its string-value (the next of
// `texts`), then its two points one level deeper.
void dumpLocation(std::FILE *out, const xmlXPathObject *loc, int depth, const Short *&texts) {
    if (!loc) {
        std::fputs("null\n", out);
        return;
    }
    switch (loc->type) {
    case XPATH_NODESET:
        if (loc->nodesetval && loc->nodesetval->nodeNr > 0 && loc->nodesetval->nodeTab[0])
            dumpNode(out, loc->nodesetval->nodeTab[0]);
        else
            std::fputs("null\n", out);
        return;
    case XPATH_POINT:
        std::fputs("POINT ", out);
        dumpPoint(out, loc->user, loc->index);
        return;
    case XPATH_RANGE: {
        std::fputs("RANGE ", out);
        (texts++)->write(out);
        std::fputc('\n', out);
        indent(out, depth + 1);
        std::fputs("start ", out);
        dumpPoint(out, loc->user, loc->index);
        indent(out, depth + 1);
        std::fputs("end ", out);
        dumpPoint(out, loc->user2, loc->index2);
        return;
    }
    default: std::fprintf(out, "OBJECT type %d\n", static_cast<int>(loc->type)); return;
    }
}

}  // namespace

void dumpObject(std::FILE *out, const xmlXPathObject *obj, int depth) {
    if (depth < 0) depth = 0;
    if (depth > kMaxDepth) depth = kMaxDepth;
    indent(out, depth);
    if (!obj) {
        std::fputs("OBJECT null\n", out);
        return;
    }
    switch (obj->type) {
    case XPATH_NODESET: {
        const xmlNodeSet *set = obj->nodesetval;
        const int n = set ? set->nodeNr : 0;
        std::fprintf(out, "NODESET %d\n", n);
        for (int i = 0; i < n; ++i) {
            indent(out, depth + 1);
            std::fprintf(out, "%d ", i + 1);
            if (set->nodeTab[i])
                dumpNode(out, set->nodeTab[i]);
            else
                std::fputs("null\n", out);
        }
        return;
    }
    case XPATH_BOOLEAN: std::fputs(obj->boolval ? "BOOLEAN true\n" : "BOOLEAN false\n", out); return;
    case XPATH_NUMBER: {
        char buffer[kNumberText];
        std::string_view s = formatNumber(obj->floatval, buffer);
        std::fprintf(out, "NUMBER %.*s\n", static_cast<int>(s.size()), s.data());
        return;
    }
    case XPATH_STRING:
        std::fputs("STRING ", out);
        tree::writeQuoted(out, obj->stringval ? obj->stringval : "");
        std::fputc('\n', out);
        return;
    case XPATH_POINT:
    case XPATH_RANGE: {
        const RangeTexts texts = rangeTexts(obj);
        const Short *next = texts.data();
        dumpLocation(out, obj, depth, next);
        return;
    }
    case XPATH_LOCATIONSET: {
        const RangeTexts texts = rangeTexts(obj);
        const Short *next = texts.data();
        const auto *set = static_cast<const xmlLocationSet *>(obj->user);
        const int n = set ? set->locNr : 0;
        std::fprintf(out, "LOCATIONSET %d\n", n);
        for (int i = 0; i < n; ++i) {
            indent(out, depth + 1);
            std::fprintf(out, "%d ", i + 1);
            dumpLocation(out, set->locTab[i], depth + 1, next);
        }
        return;
    }
    case XPATH_UNDEFINED: break;
    }
    std::fprintf(out, "OBJECT type %d\n", static_cast<int>(obj->type));
}

}  // namespace xmllib::xpath

extern "C" void xmlXPathDebugDumpObject(FILE *output, xmlXPathObjectPtr obj, int depth) {
    xmllib::core::boundaryVoid([&] { xmllib::xpath::dumpObject(output ? output : stdout, obj, depth); });
}
