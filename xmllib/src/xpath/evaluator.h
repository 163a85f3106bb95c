// The evaluator: one object per evaluation of a compiled expression in a
// context. It owns the evaluation's arenas, the resolution of the
// expression's names against the document, the namespace nodes it has
// made and the table of IDs; everything dies with it, so evaluations share
// no mutable state and may run in several threads at once.
//
// Evaluation is typed, as in pugixml: each kind of expression can be asked
// for a boolean, a number, a string or a node-set directly, which saves
// building general values on the hot paths. A language built on XPath
// (XPointer) compiles with its own function table in front of the core one
// and evaluates through this same class.
#pragma once

#include <string_view>
#include <unordered_map>

#include <xmllib/xpath.h>

#include "core/memory.h"
#include "xpath/arena.h"
#include "xpath/ast.h"
#include "xpath/compiled.h"
#include "xpath/data_model.h"
#include "xpath/functions.h"
#include "xpath/value.h"

namespace xmllib::xpath {

class LocationStore;

// A name test's name as the document spells it: the interned local name
// and namespace URI (null URI: no namespace). `absent`: the document has
// no such name, so nothing matches.
struct ResolvedName {
    const char *local = nullptr;
    const char *uri = nullptr;
    bool absent = false;
};

class Evaluator {
public:
    // `ctxt` may be null (no document, no bindings).
    Evaluator(const CompiledExpression &expression, const xmlXPathContext *ctxt);
    Evaluator(const Evaluator &) = delete;
    Evaluator &operator=(const Evaluator &) = delete;

    // Evaluates the whole expression at the context's focus; the value
    // lives as long as the evaluator. Throws Error, std::bad_alloc.
    Value run();

    // Typed evaluation of `e` at `focus`: values in stack.result.
    Value eval(const Expr &e, const Focus &focus, Stack stack);
    bool evalBoolean(const Expr &e, const Focus &focus, Stack stack);
    double evalNumber(const Expr &e, const Focus &focus, Stack stack);
    std::string_view evalString(const Expr &e, const Focus &focus, Stack stack);
    // A node-set, in any order (see NodeSet::order), without duplicates.
    NodeSet evalNodeSet(const Expr &e, const Focus &focus, Stack stack);

    // The string-value of a node (section 5); the text lives in the
    // document or in `arena`.
    std::string_view stringValue(Node n, Arena &arena);
    // The namespace nodes of `element`, made once per evaluation.
    const NamespaceNode *namespaceNodes(const xmlNode *element, std::size_t &count);
    // The element with the ID `id` in the document of `anyNode`, or null.
    const xmlNode *elementById(Node anyNode, std::string_view id);

    const xmlXPathContext *context() const { return ctxt_; }
    const CompiledExpression &expression() const { return expr_; }
    Stack stack() { return {&result_, &temp_}; }
    [[noreturn]] void failAt(const Expr &e, const char *message);

    // XPointer: the points and ranges of this evaluation, which node-sets
    // then hold beside nodes (xpointer_locations.h); null in XPath.
    LocationStore *locations = nullptr;

private:
    friend struct StepRunner;

    // Location paths (location_paths.cpp).
    NodeSet evalPath(const Expr &e, const Focus &focus, Stack stack);
    // Whether the path selects any node, stopping at the first (the last
    // step has no positional predicate).
    bool pathExists(const Expr &e, const Focus &focus, Stack stack);
    NodeSet applySteps(const Step *steps, std::uint32_t count, NodeSet contexts, Stack stack);
    NodeSet applyStep(const Step &step, NodeSet &contexts, Stack stack);
    template <class Test>
    NodeSet stepWith(const Step &step, NodeSet &contexts, Stack stack, Test test);
    void applyPredicates(const Step &step, NodeSet &set, std::uint32_t first, Stack stack);
    void filter(Expr *const *predicates, std::uint32_t count, NodeSet &set, Stack stack);
    bool predicateHolds(const Expr &p, const Focus &focus, Stack stack);
    NodeSet evalUnion(const Expr &e, const Focus &focus, Stack stack);
    // XPointer's step range-to(Expr) (xpointer_functions.cpp).
    NodeSet rangeToStep(const Step &step, NodeSet &contexts, Stack stack);
    Value variable(const Expr &e, Stack stack);
    const ResolvedName &resolved(const QName &q, const xmlDoc *doc);
    void resolveNames();

    const CompiledExpression &expr_;
    const xmlXPathContext *ctxt_;
    BlockCache *cache_;
    Arena result_;
    Arena temp_;
    Arena persistent_;  // namespace nodes, resolved names, the ID table
    // Resolution of the names for the context's document; other documents
    // (nodes bound to variables) get theirs on demand.
    ResolvedName *names_ = nullptr;
    const xmlDoc *namesDoc_ = nullptr;
    ResolvedName *otherNames_ = nullptr;
    const xmlDoc *otherDoc_ = nullptr;
    const char **uris_ = nullptr;  // per slot: the bound URI (not interned), or null

    struct NamespaceEntry {
        NamespaceNode *nodes;
        std::size_t count;
    };
    using NamespaceMap = std::unordered_map<const xmlNode *, NamespaceEntry, std::hash<const xmlNode *>,
                                            std::equal_to<const xmlNode *>,
                                            mem::Allocator<std::pair<const xmlNode *const, NamespaceEntry>, mem::Kind::XPath>>;
    NamespaceMap namespaceMap_;

    using IdMap = std::unordered_map<std::string_view, const xmlNode *, std::hash<std::string_view>,
                                     std::equal_to<std::string_view>,
                                     mem::Allocator<std::pair<const std::string_view, const xmlNode *>, mem::Kind::XPath>>;
    IdMap ids_;
    const xmlDoc *idsDoc_ = nullptr;
    bool idsBuilt_ = false;
};

// Section 4 and 3.4 conversions (operators.cpp).
bool toBoolean(const Value &v);
double toNumber(Evaluator &ev, const Value &v, Arena &temp);
std::string_view toString(Evaluator &ev, const Value &v, Arena &arena);
std::string_view numberToString(double d, Arena &arena);
// Section 3.4: "=", "!=", "<", "<=", ">", ">=" between any two values.
bool compareValues(Evaluator &ev, Op op, const Value &left, const Value &right, Arena &temp);

}  // namespace xmllib::xpath
