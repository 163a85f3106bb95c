// The evaluator's core: dispatch by kind of expression and result type,
// variables, name resolution, and the data model's string-values,
// namespace nodes and IDs. Location paths are in location_paths.cpp,
// operators and conversions in operators.cpp, functions in functions.cpp.
#include "xpath/evaluator.h"

#include <cmath>
#include <cstring>

#include "core/ascii.h"
#include "tree/document.h"
#include "xpath/context.h"
#include "xpath/errors.h"
#include "xpath/node_set.h"
#include "xpath/xpointer_functions.h"
#include "xpath/xpointer_locations.h"

namespace xmllib::xpath {

namespace {
// Evaluates a compiled expression tree by recursion, asking each sub-expression directly for the
// type its parent needs and converting only where the types differ. run() comes first: it binds
// the prefixes, builds the initial focus and starts the descent at the root. Values go to
// stack.result and scratch to stack.temp; a part that is itself scratch is evaluated with the two
// swapped, and Arena::Scope releases it afterwards. Name tables and namespace nodes go to a third
// arena, since they must outlast those scopes. Failures leave by exception through fail().
BlockCache *cacheOf(const xmlXPathContext *ctxt) {
    return ctxt && ctxt->internal ? &static_cast<ContextState *>(ctxt->internal)->blocks : nullptr;
}
}  // namespace

// The expression is held by reference and the context by pointer, so both must outlive the
// evaluator. The initializers rely on the order of the members in the class: cache_ stands before
// the three arenas that are built from it.
Evaluator::Evaluator(const CompiledExpression &expression, const xmlXPathContext *ctxt)
    : expr_(expression), ctxt_(ctxt), cache_(cacheOf(ctxt)), result_(cache_), temp_(cache_), persistent_(cache_) {}

// The message goes through "%s", so a percent sign in it is printed and not read as a format.
void Evaluator::failAt(const Expr &e, const char *message) { fail(e.offset, "%s", message); }

// Binds each prefix of the name table to its URI once, before anything is evaluated, so an unbound
// prefix fails even when its step would never be reached. Slot i of uris_ belongs to names[i]. A
// name without a prefix gets a null URI, meaning no namespace; the context is not asked for a
// default one.
void Evaluator::resolveNames() {
    const std::uint32_t n = expr_.nameCount;
    if (n == 0) return;
    uris_ = persistent_.make<const char *>(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const QName &q = *expr_.names[i];
        uris_[i] = nullptr;
        if (q.prefix.empty()) continue;
        const char *uri = lookupNamespace(ctxt_, q.prefix);
        if (!uri)
            fail(q.offset, "undefined namespace prefix \"%.*s\"", static_cast<int>(q.prefix.size()), q.prefix.data());
        uris_[i] = uri;
    }
}

// Gives the name in q's slot as `doc` spells it, filling a whole table on the first request for a
// document. The first document asked for keeps names_; any other uses the second table, which is
// replaced when yet another turns up. With documents A, B, C and B again, A's table is built once
// and B's twice. Needs uris_, so resolveNames() must have run.
const ResolvedName &Evaluator::resolved(const QName &q, const xmlDoc *doc) {
    ResolvedName *table;
    if (doc == namesDoc_ && names_) {
        return names_[q.slot];
    }
    const bool primary = !names_;
    if (!primary && doc == otherDoc_ && otherNames_) return otherNames_[q.slot];
    table = persistent_.make<ResolvedName>(expr_.nameCount);
    for (std::uint32_t i = 0; i < expr_.nameCount; ++i) {
        const QName &name = *expr_.names[i];
        ResolvedName r;
        // An empty local name leaves `local` null without setting `absent`, which keeps "no
        // particular local name" apart from "a name this document does not have".
        if (!name.local.empty()) {
            r.local = tree::findName(doc, name.local);
            if (!r.local) r.absent = true;
        }
        if (uris_[i]) {
            r.uri = tree::findName(doc, uris_[i]);
            if (!r.uri) r.absent = true;
        }
        table[i] = r;
    }
    if (primary) {
        names_ = table;
        namesDoc_ = doc;
    } else {
        otherNames_ = table;
        otherDoc_ = doc;
    }
    return table[q.slot];
}

// Names are resolved before eval() because resolved() reads uris_. Without a context the focus
// node is null: an expression such as 1 + 2 still evaluates, while "/" reports the lack of a
// context node.
Value Evaluator::run() {
    resolveNames();
    Focus focus{nullptr, 1, 1};
    if (ctxt_) {
        // With no current node the document itself becomes the focus. If that is null too, the
        // node stays null and is dealt with where a node is needed.
        focus.node = ctxt_->node ? ctxt_->node : reinterpret_cast<const xmlNode *>(ctxt_->doc);
        focus.position = ctxt_->proximityPosition > 0 ? static_cast<std::size_t>(ctxt_->proximityPosition) : 1;
        focus.size = ctxt_->contextSize > 0 ? static_cast<std::size_t>(ctxt_->contextSize) : 1;
        // Keeps the size from falling below the position. A context with position 5 and size 0
        // first gets size 1 from the line above, then 5 here.
        if (focus.position > focus.size) focus.size = focus.position;
    }
    Value v = eval(*expr_.root, focus, stack());
    // evalNodeSet() may return its nodes in any order, so the final result is put in document
    // order here, once.
    if (v.type == Type::NodeSet) toDocumentOrder(v.nodes, temp_);
    return v;
}

// ---------------------------------------------------------------------------
// Dispatch

Value Evaluator::eval(const Expr &e, const Focus &focus, Stack stack) {
    // `type` is what the compiler could settle in advance. Expressions with one of these four
    // types go to the typed evaluators; what is left are variables and calls whose type shows only
    // in the value they return.
    switch (e.type) {
    case Type::Boolean: return Value::ofBoolean(evalBoolean(e, focus, stack));
    case Type::Number: return Value::ofNumber(evalNumber(e, focus, stack));
    case Type::String: return Value::ofString(evalString(e, focus, stack));
    case Type::NodeSet: return Value::ofNodes(evalNodeSet(e, focus, stack));
    default: break;
    }
    if (e.kind == ExprKind::Variable) return variable(e, stack);
    if (e.kind == ExprKind::Call) return e.function->call(*this, e, focus, stack);
    failAt(e, "expression of unknown type");
}

bool Evaluator::evalBoolean(const Expr &e, const Focus &focus, Stack stack) {
    switch (e.kind) {
    case ExprKind::Or:
        // Stops at the first true operand, so an error that a later operand would raise, such as
        // an undefined variable, does not occur.
        for (std::uint32_t i = 0; i < e.count; ++i)
            if (evalBoolean(*e.operands[i], focus, stack)) return true;
        return false;
    case ExprKind::And:
        for (std::uint32_t i = 0; i < e.count; ++i)
            if (!evalBoolean(*e.operands[i], focus, stack)) return false;
        return true;
    case ExprKind::Equality:
    case ExprKind::Relational: {
        // Only a bool leaves this block, so everything the operands put into the result arena can
        // be released on the way out.
        Arena::Scope scope(*stack.result);
        Value left = eval(*e.operands[0], focus, stack);
        // Chains group to the left, with ops[i - 1] standing between operands i - 1 and i. For 3 >
        // 2 > 1, 3 > 2 gives true, and true > 1 then compares 1 with 1, so the whole is false.
        for (std::uint32_t i = 1; i < e.count; ++i) {
            Value right = eval(*e.operands[i], focus, stack);
            left = Value::ofBoolean(compareValues(*this, e.ops[i - 1], left, right, *stack.temp));
        }
        return left.boolean;
    }
    case ExprKind::Call:
        if (e.type == Type::Boolean) {
            Arena::Scope scope(*stack.result);
            return e.function->call(*this, e, focus, stack).boolean;
        }
        break;
    case ExprKind::Path:
        // One selected node settles the answer, so pathExists() may stop early. When the last step
        // has a positional predicate, the full set is built below instead.
        if (e.stepCount && !e.steps[e.stepCount - 1].positional) {
            Arena::Scope scope(*stack.result);
            return pathExists(e, focus, stack);
        }
        [[fallthrough]];
    case ExprKind::Filter:
    case ExprKind::Union:
    case ExprKind::Root: {
        Arena::Scope scope(*stack.result);
        return !evalNodeSet(e, focus, stack).empty();
    }
    // Zero and NaN are false; the second comparison catches NaN, which is unequal to itself.
    case ExprKind::Number: return e.number != 0 && e.number == e.number;
    // Only the length counts, so the literal 'false' is true.
    case ExprKind::Literal: return !e.text.empty();
    default: break;
    }
    // The general route: evaluate by the expression's own type, then convert. An expression of
    // type Boolean must be handled by a case above, because eval() would send it straight back
    // here and the two would call each other without end. The tails of evalNumber() and
    // evalString() rest on the same rule for their types.
    Arena::Scope scope(*stack.result);
    return toBoolean(eval(e, focus, stack));
}

double Evaluator::evalNumber(const Expr &e, const Focus &focus, Stack stack) {
    switch (e.kind) {
    case ExprKind::Number: return e.number;
    case ExprKind::Additive: {
        double acc = evalNumber(*e.operands[0], focus, stack);
        // Folds from the left: 10 - 3 - 2 goes through 7 to 5.
        for (std::uint32_t i = 1; i < e.count; ++i) {
            double r = evalNumber(*e.operands[i], focus, stack);
            acc = e.ops[i - 1] == Op::Add ? acc + r : acc - r;
        }
        return acc;
    }
    case ExprKind::Multiplicative: {
        double acc = evalNumber(*e.operands[0], focus, stack);
        for (std::uint32_t i = 1; i < e.count; ++i) {
            double r = evalNumber(*e.operands[i], focus, stack);
            switch (e.ops[i - 1]) {
            case Op::Multiply: acc *= r; break;
            // IEEE division: dividing by zero yields an infinity or NaN and raises no error.
            case Op::Div: acc /= r; break;
            // fmod takes the sign of the left operand and accepts fractions: -5 mod 2 is -1, 5 mod
            // -2 is 1 and 5.5 mod 2 is 1.5.
            default: acc = std::fmod(acc, r); break;
            }
        }
        return acc;
    }
    case ExprKind::Negate: {
        double v = evalNumber(*e.operands[0], focus, stack);
        // Here `count` is the number of minus signs, not of operands: --5 has 2 and stays 5, ---5
        // has 3 and gives -5.
        return e.count % 2 ? -v : v;
    }
    case ExprKind::Call:
        if (e.type == Type::Number) {
            Arena::Scope scope(*stack.result);
            return e.function->call(*this, e, focus, stack).number;
        }
        break;
    default: break;
    }
    Arena::Scope scope(*stack.result);
    Value v = eval(e, focus, stack);
    return toNumber(*this, v, *stack.temp);
}

// The returned view does not always lie in stack.result: a literal's text belongs to the compiled
// expression. Callers must not write to it or assume that they own it.
std::string_view Evaluator::evalString(const Expr &e, const Focus &focus, Stack stack) {
    switch (e.kind) {
    case ExprKind::Literal: return e.text;
    case ExprKind::Call:
        if (e.type == Type::String) return e.function->call(*this, e, focus, stack).string;
        break;
    default: break;
    }
    // The value is evaluated as a temporary; only its text is kept.
    Arena::Scope scope(*stack.temp);
    // With the stack swapped, the value is built in the temporary arena and goes with the scope,
    // while toString() gets the result arena for the text it has to create.
    Value v = eval(e, focus, stack.swapped());
    return toString(*this, v, *stack.result);
}

NodeSet Evaluator::evalNodeSet(const Expr &e, const Focus &focus, Stack stack) {
    switch (e.kind) {
    case ExprKind::Path: return evalPath(e, focus, stack);
    case ExprKind::Root: {
        // The focus node is null when there is no context, or when the context has neither a node
        // nor a document.
        if (!focus.node) failAt(e, "there is no context node (the context has no document)");
        NodeSet s;
        s.push(*stack.result, rootOf(focus.node));
        return s;
    }
    case ExprKind::Union: return evalUnion(e, focus, stack);
    case ExprKind::Filter: {
        NodeSet s = evalNodeSet(*e.operands[0], focus, stack);
        // Predicates of a filter expression count in document order, so sorting has to come before
        // filtering. (ancestor::*)[1] is therefore the outermost ancestor, whereas ancestor::*[1],
        // a predicate inside a step, picks the nearest.
        toDocumentOrder(s, *stack.temp);
        filter(e.predicates, e.predicateCount, s, stack);
        return s;
    }
    case ExprKind::Variable:
    case ExprKind::Call: {
        Value v = e.kind == ExprKind::Variable ? variable(e, stack) : e.function->call(*this, e, focus, stack);
        // The type of a variable or call may be known only now, so this check stands in for the
        // one the compiler could not make.
        if (v.type != Type::NodeSet) failAt(e, "a node-set was expected");
        return v.nodes;
    }
    default: failAt(e, "a node-set was expected");
    }
}

// Sorts each part, appends it to the union and merges only when the parts overlap. Parts at
// document positions 1,3 and 5,9 are simply joined; 2,5 and 5,9 need the merge, which also has to
// drop the second 5.
NodeSet Evaluator::evalUnion(const Expr &e, const Focus &focus, Stack stack) {
    NodeSet out;
    bool ordered = true;
    // Where each part begins, for merging the first few parts.
    std::size_t starts[8];
    std::size_t runs = 0;
    for (std::uint32_t i = 0; i < e.count; ++i) {
        // Each part is a temporary; only the union is kept.
        Arena::Scope scope(*stack.temp);
        NodeSet part = evalNodeSet(*e.operands[i], focus, stack.swapped());
        // The part lies in the temporary arena at this point, so the scratch space comes from the
        // other one.
        toDocumentOrder(part, *stack.result);
        if (part.empty()) continue;
        // Both sides are sorted, so comparing the last node kept with the first new one is enough.
        // Equality counts as out of order, because a plain append would keep the duplicate.
        if (out.size && compareOrder(out.nodes[out.size - 1], part.nodes[0]) >= 0) ordered = false;
        // `runs` goes on counting after the array is full: ten non-empty parts pass 10 to
        // mergeRuns() with only eight starts recorded, so the count must not be used as the
        // array's length.
        if (runs < 8) starts[runs] = out.size;
        ++runs;
        out.append(*stack.result, part.nodes, part.size);
    }
    out.order = Order::Document;
    if (!ordered) mergeRuns(out, starts, runs, *stack.temp);
    return out;
}

// ---------------------------------------------------------------------------
// Variables

Value Evaluator::variable(const Expr &e, Stack stack) {
    const QName &q = e.name;
    std::string_view uri;
    // A variable without a prefix is looked up with an empty URI. The prefix is resolved through
    // the context at each evaluation and does not use uris_.
    if (!q.prefix.empty()) {
        const char *u = lookupNamespace(ctxt_, q.prefix);
        if (!u)
            fail(q.offset, "undefined namespace prefix \"%.*s\"", static_cast<int>(q.prefix.size()), q.prefix.data());
        uri = u;
    }
    xmlXPathObjectPtr obj = lookupVariable(ctxt_, uri, q.local);
    if (!obj)
        fail(e.offset, "undefined variable $%.*s%s%.*s", static_cast<int>(q.prefix.size()), q.prefix.data(),
             q.prefix.empty() ? "" : ":", static_cast<int>(q.local.size()), q.local.data());
    switch (obj->type) {
    case XPATH_BOOLEAN: return Value::ofBoolean(obj->boolval != 0);
    case XPATH_NUMBER: return Value::ofNumber(obj->floatval);
    case XPATH_STRING: return Value::ofString(obj->stringval ? obj->stringval : "");
    case XPATH_NODESET: {
        NodeSet s;
        const xmlNodeSet *set = obj->nodesetval;
        if (!set || set->nodeNr <= 0) return Value::ofNodes(s);
        // Room for all entries is reserved up front, which is why the loop can store without a
        // capacity check; skipped entries only leave some of it unused.
        s.reserve(*stack.result, static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i) {
            Node n = set->nodeTab[i];
            if (!n) continue;
            if (n->type == XML_NAMESPACE_DECL && n->parent) {
                // Namespace nodes of another result: this evaluation's own
                // node of that element and prefix, so that identity holds.
                std::size_t count;
                const NamespaceNode *nodes = namespaceNodes(n->parent, count);
                Node mine = nullptr;
                for (std::size_t k = 0; k < count; ++k) {
                    // Two null prefixes both mean the default namespace and match; a null and a
                    // non-null one do not.
                    const char *a = nodes[k].record.name, *b = n->name;
                    if ((!a && !b) || (a && b && std::strcmp(a, b) == 0)) mine = reinterpret_cast<Node>(&nodes[k]);
                }
                // The element no longer has a namespace node with this prefix, so the entry is
                // dropped.
                if (!mine) continue;
                n = mine;
            }
            s.nodes[s.size++] = n;
        }
        // The caller's table may hold nodes in any order and more than once, while node-sets
        // inside the evaluator must be free of duplicates.
        s.order = Order::Unordered;
        sortUnique(s, *stack.temp);
        return Value::ofNodes(s);
    }
    case XPATH_LOCATIONSET:
        if (locations) return locationSetValue(*this, obj, stack);
        failAt(e, "the variable holds a location set, which only XPointer can use");
    default: failAt(e, "the variable holds a value that XPath cannot use");
    }
}

// ---------------------------------------------------------------------------
// Section 5, the data model

std::string_view characterData(Node n, Arena &arena) {
    switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        // A text node made of a single record is returned as a view of the document's own text,
        // with no copy.
        if (!n->next || !isTextRecord(n->next)) return n->content ? n->content : "";
        // A run of text and CDATA records is one text node.
        char *buffer = nullptr;
        std::size_t size = 0;
        for (const xmlNode *t = n; t && isTextRecord(t); t = t->next) {
            std::size_t len = t->content ? std::strlen(t->content) : 0;
            // Each request leaves one byte for the terminator, so even a run of empty records gets
            // a buffer. "ab" followed by "cde" asks for 3 bytes, then 6, and the zero lands at
            // index 5.
            buffer = static_cast<char *>(arena.grow(buffer, size, size + len + 1));
            if (len) std::memcpy(buffer + size, t->content, len);
            size += len;
        }
        buffer[size] = '\0';
        return {buffer, size};
    }
    case XML_ATTRIBUTE_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return n->content ? n->content : "";
    case XML_NAMESPACE_DECL: return asNamespace(n)->record.content ? asNamespace(n)->record.content : "";
    default: return "";
    }
}

std::string_view Evaluator::stringValue(Node n, Arena &arena) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: break;
    default: return isLocationRecord(n) ? locationString(n, arena) : characterData(n, arena);
    }
    // The concatenation of the text descendants in document order. One
    // text record is returned as it is; more are copied together.
    const char *single = nullptr;
    std::size_t singleSize = 0;
    char *buffer = nullptr;
    std::size_t size = 0, room = 0;
    // Moves from nothing, to one borrowed record, to a buffer. The second non-empty record
    // triggers the copy: "ab" then "cde" allocates (2 + 3) * 2 + 16 = 26 bytes, copies "ab" and
    // appends "cde". Doubling the room keeps the total copying in proportion to the text.
    auto add = [&](const char *text) {
        if (!text || !*text) return;
        std::size_t len = std::strlen(text);
        if (!single && !buffer) {
            single = text;
            singleSize = len;
            return;
        }
        if (!buffer) {
            room = (singleSize + len) * 2 + 16;
            buffer = static_cast<char *>(arena.allocate(room));
            std::memcpy(buffer, single, singleSize);
            size = singleSize;
        }
        // The extra byte in the sum is reserved for the terminator written after the walk.
        if (size + len + 1 > room) {
            std::size_t want = (size + len + 1) * 2;
            buffer = static_cast<char *>(arena.grow(buffer, room, want));
            room = want;
        }
        std::memcpy(buffer + size, text, len);
        size += len;
    };
    const xmlNode *top = n;
    const xmlNode *c = n->children;
    // Walks the subtree through its links instead of recursing, so deep nesting costs no stack.
    // Only elements are entered, and comments and processing instructions add nothing.
    while (c) {
        if (isTextRecord(c)) add(c->content);
        if (c->type == XML_ELEMENT_NODE && c->children) {
            c = c->children;
            continue;
        }
        // Climbs until some ancestor has a next sibling. Reaching the starting node means its
        // subtree is finished, and its own siblings must not be visited.
        while (!c->next) {
            c = c->parent;
            if (!c || c == top) {
                c = nullptr;
                break;
            }
        }
        if (c) c = c->next;
    }
    if (buffer) {
        buffer[size] = '\0';
        return {buffer, size};
    }
    if (single) return {single, singleSize};
    return "";
}

// Builds the nodes of an element on first request and returns the same array afterwards, so
// comparing pointers is enough to tell whether two namespace nodes are the same. The array lies in
// the persistent arena because node-sets go on pointing into it after the scratch scopes close.
const NamespaceNode *Evaluator::namespaceNodes(const xmlNode *element, std::size_t &count) {
    auto found = namespaceMap_.find(element);
    if (found != namespaceMap_.end()) {
        count = found->second.count;
        return found->second.nodes;
    }
    // The declarations in scope, nearest first; a prefix declared nearer
    // hides the same prefix further out, and xmlns="" removes the default.
    Arena::Scope scope(temp_);
    const xmlNs **inScope = nullptr;
    std::size_t n = 0, room = 0;
    bool sawXml = false;
    // Has to go from the element outwards: the first declaration met for a prefix is the one in
    // force.
    for (const xmlNode *e = element; e && e->type == XML_ELEMENT_NODE; e = e->parent) {
        for (const xmlNs *ns = e->nsDef; ns; ns = ns->next) {
            bool hidden = false;
            for (std::size_t i = 0; i < n && !hidden; ++i) {
                const char *a = inScope[i]->prefix, *b = ns->prefix;
                hidden = (!a && !b) || (a && b && std::strcmp(a, b) == 0);
            }
            if (hidden) continue;
            if (n == room) {
                std::size_t want = room ? room * 2 : 8;
                inScope = static_cast<const xmlNs **>(temp_.grow(inScope, room * sizeof(void *), want * sizeof(void *)));
                room = want;
            }
            // Declarations with an empty URI are recorded too, so that they hide outer ones, and
            // are left out later. For b in <a xmlns="u"><b xmlns=""/></a>, the empty one is
            // listed, "u" is hidden, and only the xml node remains.
            inScope[n++] = ns;
            if (ns->prefix && std::strcmp(ns->prefix, "xml") == 0) sawXml = true;
        }
    }
    // This count sizes the array, so its conditions must stay the same as those of the loop and
    // the test that call make() below; otherwise make() would write past the end.
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (inScope[i]->href && inScope[i]->href[0]) ++total;
    // The xml prefix is in scope everywhere without being declared, so it gets a node unless a
    // declaration has already supplied it.
    if (!sawXml) ++total;
    auto *nodes = persistent_.make<NamespaceNode>(total);
    std::size_t k = 0;
    auto make = [&](const char *prefix, const char *uri, const xmlNs *ns) {
        NamespaceNode &node = nodes[k];
        std::memset(&node, 0, sizeof node);
        node.record.type = XML_NAMESPACE_DECL;
        node.record.name = prefix;
        // The parent is the element the node was made for; elementById() and variable() go through
        // it to find the document and the element.
        node.record.parent = const_cast<xmlNode *>(element);
        node.record.doc = element->doc;
        node.record.content = uri;
        node.record.ns = const_cast<xmlNs *>(ns);
        node.index = static_cast<std::uint32_t>(k);
        ++k;
    };
    for (std::size_t i = 0; i < n; ++i)
        if (inScope[i]->href && inScope[i]->href[0]) make(inScope[i]->prefix, inScope[i]->href, inScope[i]);
    if (!sawXml) {
        // Uses the document's own record of the xml namespace if it has one; otherwise the
        // constants serve and the node has no declaration behind it.
        const xmlNs *xml = element->doc ? element->doc->oldNs : nullptr;
        make(xml ? xml->prefix : "xml", xml ? xml->href : kXmlNamespaceUri, xml);
    }
    namespaceMap_.emplace(element, NamespaceEntry{nodes, total});
    count = total;
    return nodes;
}

namespace {

// Whether the qualified name `qname` is prefix:local (or local without a
// prefix).
bool sameQName(const char *qname, const char *prefix, const char *local) {
    // Compares the name as written, not by namespace URI. "x:id" with prefix "x" and local name
    // "id" matches: one character agrees, a colon follows, and "id" equals the rest. With a null
    // prefix the whole of "x:id" is compared with "id" and fails.
    if (!qname || !local) return false;
    if (prefix) {
        std::size_t p = std::strlen(prefix);
        if (std::strncmp(qname, prefix, p) != 0 || qname[p] != ':') return false;
        qname += p + 1;
    }
    return std::strcmp(qname, local) == 0;
}

}  // namespace

// Finds the element through a table built on the first lookup. The table covers one document at a
// time, so a lookup in another document clears and rebuilds it.
const xmlNode *Evaluator::elementById(Node anyNode, std::string_view id) {
    const xmlDoc *doc = anyNode->type == XML_NAMESPACE_DECL ? anyNode->parent->doc : anyNode->doc;
    if (!doc) return nullptr;
    if (!idsBuilt_ || idsDoc_ != doc) {
        ids_.clear();
        idsBuilt_ = true;
        idsDoc_ = doc;
        // The attributes that the DTD declares of type ID, as written.
        struct Declared {
            const char *element;
            const char *attribute;
        };
        mem::Vector<Declared, mem::Kind::XPath> declared;
        for (const xmlDtd *dtd : {doc->intSubset, doc->extSubset}) {
            if (!dtd) continue;
            for (const xmlNode *d = dtd->children; d; d = d->next) {
                if (d->type != XML_ATTRIBUTE_DECL) continue;
                auto *a = reinterpret_cast<const xmlAttribute *>(d);
                if (a->atype == XML_ATTRIBUTE_ID && a->elem && a->name) declared.push_back({a->elem, a->name});
            }
        }
        const xmlNode *top = reinterpret_cast<const xmlNode *>(doc);
        for (const xmlNode *e = top; e; e = nextInSubtree(e, top)) {
            if (e->type != XML_ELEMENT_NODE) continue;
            for (const xmlAttr *a = e->properties; a; a = a->next) {
                // An attribute is an ID in any of three cases: it is already marked so, it is
                // xml:id, or a DTD declares it for this element's name. The declarations are
                // searched last, and only if the cheaper tests fail.
                bool isId = a->atype == XML_ATTRIBUTE_ID;
                if (!isId && a->ns && a->ns->href && std::strcmp(a->ns->href, kXmlNamespaceUri) == 0 && a->name &&
                    std::strcmp(a->name, "id") == 0)
                    isId = true;
                for (std::size_t i = 0; !isId && i < declared.size(); ++i)
                    isId = sameQName(declared[i].element, e->ns ? e->ns->prefix : nullptr, e->name) &&
                           sameQName(declared[i].attribute, a->ns ? a->ns->prefix : nullptr, a->name);
                if (!isId || !a->content) continue;
                // An ID's value as a tokenized type normalizes it: no
                // leading or trailing spaces (a valid ID has none inside).
                std::string_view v = a->content;
                while (!v.empty() && ascii::isXmlWhitespace(v.front())) v.remove_prefix(1);
                while (!v.empty() && ascii::isXmlWhitespace(v.back())) v.remove_suffix(1);
                // emplace() keeps an existing entry, so when an ID occurs twice the first element
                // met in the walk wins. The key is a view into the attribute's text, which must
                // stay unchanged while the evaluator lives.
                ids_.emplace(v, e);
            }
        }
    }
    // The match is exact: only the stored values were trimmed, so the caller must pass an ID
    // without surrounding white space.
    auto found = ids_.find(id);
    return found == ids_.end() ? nullptr : found->second;
}

}  // namespace xmllib::xpath
