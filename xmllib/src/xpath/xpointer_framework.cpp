// The XPointer Framework (W3C Recommendation, 25 March 2003): section 3.1
// Syntax (shorthand and scheme-based pointers, 3.1.1 the circumflex
// escapes), 3.2 Shorthand Pointer and 3.3 Scheme-Based Pointer: the parts
// are evaluated from left to right, parts of unknown schemes are skipped,
// and the first part that identifies something gives the result.
#include "xpath/xpointer_framework.h"

#include <new>

#include "core/ascii.h"
#include "core/memory.h"
#include "core/utf8.h"
#include "xpath/context.h"
#include "xpath/errors.h"
#include "xpath/lexer.h"
#include "xpath/xpointer_result.h"

namespace xmllib::xpath {

namespace {

// "expected ..., found ..." at `pos` of the pointer.
[[noreturn]] void expected(std::string_view text, std::size_t pos, const char *what) {
    // Past the last character there is nothing to quote, so the end of the pointer gets its own
    // wording.
    if (pos >= text.size()) fail(static_cast<std::uint32_t>(pos), "expected %s, found the end of the pointer", what);
    // Counts the bytes of one whole UTF-8 character, so that the message does not cut it: for a
    // two-byte letter n becomes 2.
    std::size_t n = 1;
    while (pos + n < text.size() && utf8::isContinuation(text[pos + n])) ++n;
    fail(static_cast<std::uint32_t>(pos), "expected %s, found \"%.*s\"", what, static_cast<int>(n), text.data() + pos);
}

// A growing byte string with the offset of each byte.
struct Unescaped {
    // Parallel arrays in the arena: offsets[i] is the place in the pointer that bytes[i] came
    // from.
    char *bytes = nullptr;
    std::uint32_t *offsets = nullptr;
    std::size_t size = 0, capacity = 0;
    void push(Arena &arena, char c, std::size_t offset) {
        // Grows one byte early: the push at size 31 already moves from 32 to 64.
        if (size + 1 >= capacity) {
            std::size_t want = capacity ? capacity * 2 : 32;
            bytes = static_cast<char *>(arena.grow(bytes, capacity, want));
            offsets = static_cast<std::uint32_t *>(
                arena.grow(offsets, capacity * sizeof(std::uint32_t), want * sizeof(std::uint32_t)));
            // Set after both arrays have grown, as each call needs the old capacity for its old
            // byte count.
            capacity = want;
        }
        bytes[size] = c;
        offsets[size] = static_cast<std::uint32_t>(offset);
        ++size;
    }
};

enum class Scheme : std::uint8_t { Unknown, Element, Xmlns, XPointer };

// Compares the whole name, prefix included and case-sensitively, so "x:element" and "Element" are
// both Unknown.
Scheme schemeOf(std::string_view name) {
    if (name == "element") return Scheme::Element;
    if (name == "xmlns") return Scheme::Xmlns;
    if (name == "xpointer") return Scheme::XPointer;
    // Other schemes, and every prefixed scheme name: none that this
    // processor knows.
    return Scheme::Unknown;
}

// The namespace bindings of the context while a pointer is evaluated: the
// xmlns() parts add theirs for the parts after them; the context's own
// come back afterwards.
class PointerBindings {
public:
    // Without a context or its internal state, state_ stays null and bind() does nothing.
    explicit PointerBindings(xmlXPathContext *ctxt)
        : state_(ctxt && ctxt->internal ? static_cast<ContextState *>(ctxt->internal) : nullptr) {}
    PointerBindings(const PointerBindings &) = delete;
    PointerBindings &operator=(const PointerBindings &) = delete;
    // Runs on a plain return and on an exception alike. saved_ is set only where state_ is not
    // null, so the swap needs no check of its own.
    ~PointerBindings() {
        if (saved_) state_->namespaces.swap(original_);
    }
    void bind(std::string_view prefix, std::string_view uri) {
        if (!state_) return;
        // The first binding takes the copy, so a pointer without xmlns() parts copies nothing.
        // saved_ is set after the copy: if copying throws, the destructor does not swap an
        // unfilled list into the context.
        if (!saved_) {
            original_ = state_->namespaces;
            saved_ = true;
        }
        auto &list = state_->namespaces;
        // A prefix that is already bound gets the new URI in place, so of two xmlns() parts for
        // one prefix the later wins.
        for (auto &b : list)
            if (b.prefix == prefix) {
                b.uri = uri;
                return;
            }
        NamespaceBinding b;
        b.prefix = prefix;
        b.uri = uri;
        list.push_back(std::move(b));
    }

private:
    ContextState *state_;
    mem::Vector<NamespaceBinding, mem::Kind::XPath> original_;
    bool saved_ = false;
};

// The compiled xpointer() parts of one pointer.
class CompiledParts {
public:
    explicit CompiledParts(std::size_t count) {
        items_ = static_cast<CompiledExpression *>(mem::allocate(count * sizeof(CompiledExpression), mem::Kind::XPath));
        if (!items_) throw std::bad_alloc();
        // count_ rises after each construction and so counts the live objects, which the
        // destructor must end by hand before it releases the raw memory.
        for (; count_ < count; ++count_) new (&items_[count_]) CompiledExpression();
    }
    CompiledParts(const CompiledParts &) = delete;
    CompiledParts &operator=(const CompiledParts &) = delete;
    ~CompiledParts() {
        for (std::size_t i = 0; i < count_; ++i) items_[i].~CompiledExpression();
        mem::release(items_);
    }
    CompiledExpression &operator[](std::size_t i) { return items_[i]; }

private:
    CompiledExpression *items_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace

// The name and the scheme names are views into `text`, while the parts, their data and offsets lie
// in `arena`; both must outlive `out`.
void parsePointer(std::string_view text, Arena &arena, Pointer &out) {
    // Without this check an empty text would pass as a shorthand below, since a scan of 0 bytes
    // equals its length.
    if (text.empty()) fail(0, "expected a shorthand pointer or a pointer part, found the end of the pointer");
    // [2] Shorthand ::= NCName
    std::size_t n = scanNCName(text);
    // A shorthand must be an NCName to its last byte: in "element(/1)" the scan stops at 7 of 11
    // bytes, so the text is read as parts.
    if (n == text.size()) {
        out.shorthand = true;
        out.name = text;
        return;
    }
    // [3] SchemeBased ::= PointerPart (S? PointerPart)*
    struct PartList {
        PointerPart *items = nullptr;
        std::uint32_t size = 0, capacity = 0;
    } parts;
    std::size_t pos = 0;
    for (;;) {
        // [4] PointerPart ::= SchemeName '(' SchemeData ')', [5] SchemeName ::= QName
        const std::size_t start = pos;
        n = scanNCName(text.substr(pos));
        if (n == 0) {
            expected(text, pos, parts.size ? "a pointer part (a scheme name and \"(\")"
                                           : "a shorthand pointer (an NCName) or a pointer part");
        }
        pos += n;
        // n keeps the length of the prefix alone: for "a:b(" n is 1 and pos ends at 3. The test
        // for the shorthand hint below relies on this.
        if (pos < text.size() && text[pos] == ':') {
            std::size_t m = scanNCName(text.substr(pos + 1));
            if (m == 0) expected(text, pos + 1, "the local part of the scheme name");
            pos += 1 + m;
        }
        const std::string_view scheme = text.substr(start, pos - start);
        if (pos >= text.size() || text[pos] != '(') {
            // The hint suits a first name without a prefix that is followed by something else, as
            // in "a b", which fails at offset 1.
            if (parts.size == 0 && pos == start + n && pos < text.size())
                expected(text, pos, "\"(\" after the scheme name (a shorthand pointer is an NCName alone)");
            expected(text, pos, "\"(\" after the scheme name");
        }
        ++pos;
        // [6] SchemeData ::= EscapedData*, [7] EscapedData ::= NormalChar |
        // '^(' | '^)' | '^^' | '(' SchemeData ')'
        Unescaped data;
        // Starts at 1 for the scheme's own "(". In "xpointer(id(a))" it goes to 2, back to 1, and
        // reaches 0 at the last ")", which ends the data.
        int depth = 1;
        for (;;) {
            if (pos >= text.size())
                fail(static_cast<std::uint32_t>(pos), "expected \")\" to close the pointer part %.*s(, found the end of the pointer",
                     static_cast<int>(scheme.size() > 40 ? 40 : scheme.size()), scheme.data());
            const char c = text[pos];
            if (c == '^') {
                if (pos + 1 < text.size() && (text[pos + 1] == '(' || text[pos + 1] == ')' || text[pos + 1] == '^')) {
                    // The escaped character is stored with the offset of its "^" and skips the
                    // depth count. "x(a^)b)" gives the data "a)b" with offsets 2, 3 and 5.
                    data.push(arena, text[pos + 1], pos);
                    pos += 2;
                    continue;
                }
                fail(static_cast<std::uint32_t>(pos), "\"^\" escapes only \"(\", \")\" and \"^\" (write \"^^\" for \"^\")");
            }
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) break;
            data.push(arena, c, pos);
            ++pos;
        }
        // Ends the bytes with a zero and gives the position just past the data an offset too; even
        // empty data has arrays then. The length set below leaves this byte out.
        data.push(arena, '\0', pos);  // the closing ")"
        PointerPart part;
        part.scheme = scheme;
        part.offset = static_cast<std::uint32_t>(start);
        part.data = {data.bytes, data.size - 1};
        part.offsets = data.offsets;
        if (parts.size == parts.capacity) {
            std::uint32_t want = parts.capacity ? parts.capacity * 2 : 4;
            parts.items = static_cast<PointerPart *>(
                arena.grow(parts.items, parts.capacity * sizeof(PointerPart), want * sizeof(PointerPart)));
            parts.capacity = want;
        }
        parts.items[parts.size++] = part;
        ++pos;
        // The text may end right after a part, but not after white space: "element(/1) " fails at
        // offset 12.
        if (pos == text.size()) break;
        while (pos < text.size() && ascii::isXmlWhitespace(text[pos])) ++pos;
        if (pos == text.size()) expected(text, pos, "a pointer part after the white space");
    }
    out.parts = parts.items;
    out.count = parts.size;
}

xmlXPathObjectPtr evaluatePointer(std::string_view text, xmlXPathContext *ctxt) {
    // Declared first and so destroyed last, after everything below that refers to its memory.
    Arena arena;
    Pointer pointer;
    parsePointer(text, arena, pointer);
    // 3.2: the element whose ID is the NCName.
    if (pointer.shorthand) return newLocationSet(elementWithId(ctxt, pointer.name));

    // The data of every part of a known scheme is read first: a syntax
    // error anywhere makes the whole pointer an error.
    struct Prepared {
        Scheme scheme;
        ElementPointer element;
        XmlnsBinding binding;
    };
    auto *prepared = arena.make<Prepared>(pointer.count);
    // One slot for each part, whatever its scheme, so that one index serves parts, prepared and
    // compiled. The count is at least 1, since parsePointer fails rather than return no parts.
    CompiledParts compiled(pointer.count);
    for (std::uint32_t i = 0; i < pointer.count; ++i) {
        const PointerPart &part = pointer.parts[i];
        Prepared &p = *new (&prepared[i]) Prepared{schemeOf(part.scheme), {}, {}};
        switch (p.scheme) {
        case Scheme::Element: p.element = parseElementScheme(part, arena); break;
        case Scheme::Xmlns: p.binding = parseXmlnsScheme(part); break;
        case Scheme::XPointer: compileXPointerScheme(part, compiled[i]); break;
        // The data of an unknown scheme is not looked at, though parsePointer has already checked
        // its parentheses and circumflexes.
        case Scheme::Unknown: break;
        }
    }

    // 3.3: from left to right, until a part identifies something.
    PointerBindings bindings(ctxt);
    for (std::uint32_t i = 0; i < pointer.count; ++i) {
        const PointerPart &part = pointer.parts[i];
        const Prepared &p = prepared[i];
        switch (p.scheme) {
        case Scheme::Xmlns:
            // Gives no result itself, so the loop goes on. An xmlns() part behind the part that
            // succeeds is not reached.
            if (p.binding.effective) bindings.bind(p.binding.prefix, p.binding.uri);
            break;
        case Scheme::Element:
            // Null means that nothing was found: in "element(x)element(/1)" the second part
            // decides when no element has the ID x.
            if (const xmlNode *e = evaluateElementScheme(p.element, ctxt)) return newLocationSet(e);
            break;
        case Scheme::XPointer:
            // Covers evaluation alone; an error while compiling was thrown in the loop above and
            // ends the whole pointer. A null result also moves on to the next part.
            try {
                if (xmlXPathObjectPtr result = evaluateXPointerScheme(part, compiled[i], ctxt)) return result;
            } catch (const Error &e) {
                // The part fails; the next one is tried.
                report(text, e, "XPointer");
            }
            break;
        case Scheme::Unknown: break;
        }
    }
    // No part identified anything: the caller still gets a result object, made from no node, as
    // for a shorthand whose ID is not found.
    return newLocationSet(nullptr);
}

}  // namespace xmllib::xpath
