// The recording SAX table of the tests and the XML fuzz target: each of
// the 27 slots appends one line with the whole of its arguments to the
// calling thread's recording, so that a test compares a parse with the
// trace it expects, or two parses (pull and push, whole and in chunks)
// with each other. A test that wants fewer events copies the slots it
// wants into a table of its own. The callbacks ignore their context, so
// any user data (or none) may be given to the parse.
//
// Lines: "startElement NAME A=V...", "characters [TEXT]", "fatal MESSAGE"
// (a message that is not exactly one line ending in a line feed is marked
// " <not one line>"), and so on, each slot by its name; a null string is
// "<null>".
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include <xmllib/parser.h>

namespace sax_recorder {

struct Recording {
    std::string events;
    int fatalErrors = 0;  // calls of the fatalError slot
};

// The calling thread's recording.
inline Recording &recording() {
    thread_local Recording r;
    return r;
}
inline std::string &events() { return recording().events; }
inline void clear() { recording() = Recording{}; }

namespace detail {

// Appends the parts and a line feed to the recording.
template <typename... Parts>
void add(const Parts &...parts) {
    std::string &out = events();
    ((out += parts), ...);
    out += '\n';
}
inline std::string str(const xmlChar *s) { return s ? s : "<null>"; }
inline std::string text(const xmlChar *c, int len) {
    return c ? std::string(c, len > 0 ? static_cast<std::size_t>(len) : 0) : "<null>";
}

// The content model as DTD syntax: "(a,(b|c)*)+".
inline std::string model(const xmlElementContent *c) {
    if (!c) return "";
    static const char *const occur[] = {"", "", "?", "*", "+"};
    const char *o = c->ocur >= 0 && c->ocur <= 4 ? occur[c->ocur] : "<bad occurrence>";
    switch (c->type) {
    case XML_ELEMENT_CONTENT_PCDATA: return std::string("#PCDATA") += o;
    case XML_ELEMENT_CONTENT_ELEMENT: return str(c->name) += o;
    default: break;
    }
    const char *sep = c->type == XML_ELEMENT_CONTENT_SEQ ? "," : "|";
    std::string out = "(";
    out += model(c->c1);
    const xmlElementContent *rest = c->c2;
    while (rest && rest->type == c->type && rest->ocur == XML_ELEMENT_CONTENT_ONCE && rest->c2) {
        (out += sep) += model(rest->c1);
        rest = rest->c2;
    }
    if (rest) (out += sep) += model(rest);
    return (out += ")") += o;
}

inline void message(const char *kind, const char *msg, va_list args) {
    char buf[2048];
    std::vsnprintf(buf, sizeof buf, msg ? msg : "<null>", args);
    std::string line = buf;
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1)
        line += " <not one line>";
    else
        line.pop_back();
    add(kind, " ", line);
}

inline void internalSubset(void *, const xmlChar *n, const xmlChar *p, const xmlChar *s) {
    add("internalSubset ", str(n), " ", str(p), " ", str(s));
}
inline int isStandalone(void *) {
    add("isStandalone");
    return 0;
}
inline int hasInternalSubset(void *) {
    add("hasInternalSubset");
    return 0;
}
inline int hasExternalSubset(void *) {
    add("hasExternalSubset");
    return 0;
}
inline xmlParserInputPtr resolveEntity(void *, const xmlChar *p, const xmlChar *s) {
    add("resolveEntity ", str(p), " ", str(s));
    return nullptr;
}
inline xmlEntityPtr getEntity(void *, const xmlChar *n) {
    add("getEntity ", str(n));
    return nullptr;
}
inline void entityDecl(void *, const xmlChar *n, int t, const xmlChar *p, const xmlChar *s, xmlChar *c) {
    add("entityDecl ", str(n), " ", std::to_string(t), " ", str(p), " ", str(s), " ", str(c));
}
inline void notationDecl(void *, const xmlChar *n, const xmlChar *p, const xmlChar *s) {
    add("notationDecl ", str(n), " ", str(p), " ", str(s));
}
inline void attributeDecl(void *, const xmlChar *e, const xmlChar *n, int t, int d, const xmlChar *v,
                          xmlEnumerationPtr tree) {
    std::string names;
    for (; tree; tree = tree->next) (names += '|') += str(tree->name);
    add("attributeDecl ", str(e), " ", str(n), " ", std::to_string(t), " ", std::to_string(d), " ", str(v), " ",
        names);
}
inline void elementDecl(void *, const xmlChar *n, int t, xmlElementContentPtr c) {
    add("elementDecl ", str(n), " ", std::to_string(t), " ", model(c));
}
inline void unparsedEntityDecl(void *, const xmlChar *n, const xmlChar *p, const xmlChar *s, const xmlChar *no) {
    add("unparsedEntityDecl ", str(n), " ", str(p), " ", str(s), " ", str(no));
}
inline void setDocumentLocator(void *, xmlSAXLocatorPtr) { add("setDocumentLocator"); }
inline void startDocument(void *) { add("startDocument"); }
inline void endDocument(void *) { add("endDocument"); }
inline void startElement(void *, const xmlChar *n, const xmlChar **atts) {
    std::string line = str(n);
    for (int i = 0; atts && atts[i]; i += 2) (((line += ' ') += str(atts[i])) += '=') += str(atts[i + 1]);
    add("startElement ", line);
}
inline void endElement(void *, const xmlChar *n) { add("endElement ", str(n)); }
inline void reference(void *, const xmlChar *n) { add("reference ", str(n)); }
inline void characters(void *, const xmlChar *c, int len) { add("characters [", text(c, len), "]"); }
inline void ignorableWhitespace(void *, const xmlChar *c, int len) { add("ignorable [", text(c, len), "]"); }
inline void processingInstruction(void *, const xmlChar *t, const xmlChar *d) {
    add("pi ", str(t), " ", str(d));
}
inline void comment(void *, const xmlChar *v) { add("comment ", str(v)); }
inline void warning(void *, const char *msg, ...) {
    va_list a;
    va_start(a, msg);
    message("warning", msg, a);
    va_end(a);
}
inline void error(void *, const char *msg, ...) {
    va_list a;
    va_start(a, msg);
    message("error", msg, a);
    va_end(a);
}
inline void fatalError(void *, const char *msg, ...) {
    ++recording().fatalErrors;
    va_list a;
    va_start(a, msg);
    message("fatal", msg, a);
    va_end(a);
}
inline xmlEntityPtr getParameterEntity(void *, const xmlChar *n) {
    add("getParameterEntity ", str(n));
    return nullptr;
}
inline void cdataBlock(void *, const xmlChar *v, int len) { add("cdata [", text(v, len), "]"); }
inline void externalSubset(void *, const xmlChar *n, const xmlChar *p, const xmlChar *s) {
    add("externalSubset ", str(n), " ", str(p), " ", str(s));
}

}  // namespace detail

// Every slot filled, in the table's order.
inline xmlSAXHandler table() {
    using namespace detail;
    return {
        internalSubset,      isStandalone,     hasInternalSubset, hasExternalSubset,     resolveEntity,
        getEntity,           entityDecl,       notationDecl,      attributeDecl,         elementDecl,
        unparsedEntityDecl,  setDocumentLocator, startDocument,   endDocument,           startElement,
        endElement,          reference,        characters,        ignorableWhitespace,   processingInstruction,
        comment,             warning,          error,             fatalError,            getParameterEntity,
        cdataBlock,          externalSubset,
    };
}

}  // namespace sax_recorder
