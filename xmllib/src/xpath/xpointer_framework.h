// The XPointer Framework (W3C Recommendation, 25 March 2003): the syntax of
// pointers, and what the schemes give the framework. Errors are the
// engine's (errors.h), with offsets in the whole pointer.
#pragma once

#include <cstdint>
#include <string_view>

#include <xmllib/xpath.h>

#include "xpath/arena.h"
#include "xpath/compiled.h"

namespace xmllib::xpath {

// One pointer part, scheme(data), with its scheme data unescaped
// ("^(", "^)" and "^^" read as "(", ")" and "^").
struct PointerPart {
    std::string_view scheme;  // the SchemeName as written (a QName)
    std::uint32_t offset;     // where the scheme name stands
    std::string_view data;    // unescaped, in the pointer's arena
    // offsets[i]: where byte i of `data` stands in the pointer (an escaped
    // character: its "^"); offsets[data.size()]: the closing ")".
    const std::uint32_t *offsets;

    std::uint32_t at(std::size_t i) const {
        return offsets[i < data.size() ? i : data.size()];
    }
};

// 3.1 Syntax: Pointer ::= Shorthand | SchemeBased.
struct Pointer {
    bool shorthand = false;
    std::string_view name;  // Shorthand: the NCName
    PointerPart *parts = nullptr;
    std::uint32_t count = 0;
};

// Reads `text` as a pointer, into `arena`. Throws Error on a syntax error.
void parsePointer(std::string_view text, Arena &arena, Pointer &out);

// Evaluates the pointer `text` in `ctxt` (not null) and returns its result
// (a location set, empty when it identifies nothing). Throws Error for a
// syntax error, std::bad_alloc; reports the errors of parts that fail.
xmlXPathObjectPtr evaluatePointer(std::string_view text, xmlXPathContext *ctxt);

// --- the schemes ------------------------------------------------------------

// The element with the ID `id` in the context's document, or null: the
// element that a shorthand pointer identifies.
const xmlNode *elementWithId(const xmlXPathContext *ctxt, std::string_view id);

// element(): ElementSchemeData ::= (NCName ChildSequence?) | ChildSequence.
struct ElementPointer {
    std::string_view id;          // empty: the sequence starts at the root node
    const std::uint32_t *steps = nullptr;  // the child sequence (each 1 or more)
    std::uint32_t count = 0;
};
ElementPointer parseElementScheme(const PointerPart &part, Arena &arena);
// The element it identifies, or null.
const xmlNode *evaluateElementScheme(const ElementPointer &p, const xmlXPathContext *ctxt);

// xmlns(): XmlnsSchemeData ::= NCName S? '=' S? EscapedNamespaceName.
struct XmlnsBinding {
    std::string_view prefix;
    std::string_view uri;
    // The binding counts: not for the prefixes xml and xmlns, nor for their
    // namespace names, nor for an empty name.
    bool effective = false;
};
XmlnsBinding parseXmlnsScheme(const PointerPart &part);

// xpointer(): the scheme data compiled as an expression of XPath with
// XPointer's locations. Throws Error (offsets in the pointer).
void compileXPointerScheme(const PointerPart &part, CompiledExpression &out);
// Its location set, or null when it selects nothing. Throws Error
// (offsets in the pointer) when the evaluation fails, std::bad_alloc.
xmlXPathObjectPtr evaluateXPointerScheme(const PointerPart &part, const CompiledExpression &comp,
                                         const xmlXPathContext *ctxt);

}  // namespace xmllib::xpath
