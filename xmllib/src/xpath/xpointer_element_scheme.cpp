// The XPointer element() Scheme (W3C Recommendation, 25 March 2003):
//   ElementSchemeData ::= (NCName ChildSequence?) | ChildSequence
//   ChildSequence     ::= ('/' [1-9] [0-9]*)+
// The NCName identifies an element as a shorthand pointer does; each
// number of the child sequence then selects that element child (counting
// elements only), from the root node when there is no NCName ("/1" is the
// document element). Shorthand pointers find their element here too.
#include <limits>

#include "xpath/compiled.h"
#include "xpath/errors.h"
#include "xpath/evaluator.h"
#include "xpath/lexer.h"
#include "xpath/xpointer_framework.h"

namespace xmllib::xpath {

const xmlNode *elementWithId(const xmlXPathContext *ctxt, std::string_view id) {
    if (!ctxt || !ctxt->doc) return nullptr;
    // The engine's id(): attributes declared ID in the DTD, and xml:id.
    CompiledExpression none;
    Evaluator ev(none, ctxt);
    return ev.elementById(reinterpret_cast<Node>(ctxt->doc), id);
}

ElementPointer parseElementScheme(const PointerPart &part, Arena &arena) {
    const std::string_view data = part.data;
    ElementPointer out;
    std::size_t pos = scanNCName(data);
    out.id = data.substr(0, pos);
    if (pos == 0 && (data.empty() || data[0] != '/'))
        fail(part.at(0), "element() takes an NCName, a child sequence such as \"/1/2\", or both");
    std::uint32_t capacity = 0;
    std::uint32_t *steps = nullptr;
    while (pos < data.size()) {
        if (data[pos] != '/') fail(part.at(pos), "expected \"/\" and a child number in element()");
        ++pos;
        if (pos >= data.size() || data[pos] < '1' || data[pos] > '9')
            fail(part.at(pos), "expected a child number (1 or more) after \"/\" in element()");
        // A number beyond any count selects nothing: saturate.
        std::uint32_t n = 0;
        while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
            const std::uint32_t digit = static_cast<std::uint32_t>(data[pos] - '0');
            n = n > (std::numeric_limits<std::uint32_t>::max() - digit) / 10 ? std::numeric_limits<std::uint32_t>::max()
                                                                               : n * 10 + digit;
            ++pos;
        }
        if (out.count == capacity) {
            std::uint32_t want = capacity ? capacity * 2 : 8;
            steps = static_cast<std::uint32_t *>(
                arena.grow(steps, capacity * sizeof(std::uint32_t), want * sizeof(std::uint32_t)));
            capacity = want;
        }
        steps[out.count++] = n;
    }
    out.steps = steps;
    return out;
}

const xmlNode *evaluateElementScheme(const ElementPointer &p, const xmlXPathContext *ctxt) {
    if (!ctxt || !ctxt->doc) return nullptr;
    const xmlNode *at = p.id.empty() ? reinterpret_cast<const xmlNode *>(ctxt->doc) : elementWithId(ctxt, p.id);
    for (std::uint32_t i = 0; at && i < p.count; ++i) {
        std::uint32_t left = p.steps[i];
        const xmlNode *child = firstChild(at);
        for (; child; child = nextSibling(child))
            if (child->type == XML_ELEMENT_NODE && --left == 0) break;
        at = child;
    }
    return at;
}

}  // namespace xmllib::xpath
