// Section 3, "Expressions", and the grammar of section 2, "Location
// Paths" (with 2.5, "Abbreviated Syntax"): a recursive-descent parser from
// the tokens of the lexer to the expression tree. One function per
// production, named after it. Chains of one precedence level are read in a
// loop into one node; nesting is counted and bounded (kMaxNesting).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/ascii.h"
#include "xpath/compiled.h"
#include "xpath/errors.h"
#include "xpath/lexer.h"
#include "xpath/number_format.h"

namespace xmllib::xpath {

namespace {

// Gives the wording for a token in error messages. It serves both sides of a message: expect()
// passes the result as what was wanted, and unexpected() uses it for what was found. Punctuation
// therefore carries its own quote marks, while token classes read as a noun phrase with an
// article.
const char *describe(Token t) {
    switch (t) {
    case Token::End: return "the end of the expression";
    case Token::LeftParen: return "\"(\"";
    case Token::RightParen: return "\")\"";
    case Token::LeftBracket: return "\"[\"";
    case Token::RightBracket: return "\"]\"";
    case Token::Dot: return "\".\"";
    case Token::DotDot: return "\"..\"";
    case Token::At: return "\"@\"";
    case Token::Comma: return "\",\"";
    case Token::ColonColon: return "\"::\"";
    case Token::Slash: return "\"/\"";
    case Token::DoubleSlash: return "\"//\"";
    case Token::Pipe: return "\"|\"";
    case Token::Plus: return "\"+\"";
    case Token::Minus: return "\"-\"";
    case Token::Equal: return "\"=\"";
    case Token::NotEqual: return "\"!=\"";
    case Token::Less: return "\"<\"";
    case Token::LessEqual: return "\"<=\"";
    case Token::Greater: return "\">\"";
    case Token::GreaterEqual: return "\">=\"";
    case Token::Multiply: return "\"*\"";
    case Token::And: return "\"and\"";
    case Token::Or: return "\"or\"";
    case Token::Mod: return "\"mod\"";
    case Token::Div: return "\"div\"";
    case Token::Literal: return "a string literal";
    case Token::Number: return "a number";
    case Token::Variable: return "a variable reference";
    case Token::NameTest: return "a name";
    case Token::NodeType: return "a node type test";
    case Token::FunctionName: return "a function call";
    case Token::AxisName: return "an axis name";
    case Token::Error: return "an error";
    }
    return "a token";
}

// Looks the name up by exact, case-sensitive comparison. `axis` is written on a match and left as
// it was when the result is false.
bool axisNamed(std::string_view name, Axis &axis) {
    static const struct {
        std::string_view name;
        Axis axis;
    } kAxes[] = {
        {"ancestor", Axis::Ancestor},
        {"ancestor-or-self", Axis::AncestorOrSelf},
        {"attribute", Axis::Attribute},
        {"child", Axis::Child},
        {"descendant", Axis::Descendant},
        {"descendant-or-self", Axis::DescendantOrSelf},
        {"following", Axis::Following},
        {"following-sibling", Axis::FollowingSibling},
        {"namespace", Axis::Namespace},
        {"parent", Axis::Parent},
        {"preceding", Axis::Preceding},
        {"preceding-sibling", Axis::PrecedingSibling},
        {"self", Axis::Self},
    };
    for (const auto &a : kAxes)
        if (a.name == name) {
            axis = a.axis;
            return true;
        }
    return false;
}

// A growing list of pointers kept in the temp arena while a production is
// read, then copied to the expression's arena.
template <class T>
struct List {
    // The list owns nothing: the memory belongs to the arena passed to push(), so there is no
    // destructor and a list can simply be dropped. One list must be given the same arena on each
    // push.
    T *items = nullptr;
    std::uint32_t size = 0, capacity = 0;
    void push(Arena &arena, T item) {
        if (size == capacity) {
            // Capacity runs 4, 8, 16 and so on, so the fifth push grows the block from 4 to 8
            // items. An address taken inside `items` should not be kept across a push, since
            // growing may move the block.
            std::uint32_t want = capacity ? capacity * 2 : 4;
            items = static_cast<T *>(arena.grow(items, capacity * sizeof(T), want * sizeof(T)));
            capacity = want;
        }
        items[size++] = item;
    }
};

class Parser {
public:
    Parser(std::string_view text, const FunctionTable &functions, CompiledExpression &out)
        : lexer_(text), functions_(functions), out_(out), arena_(out.arena), locations_(hasLocationSteps(functions)) {}

    // Reads one expression and insists that the text ends there, so "1 2" is rejected at the "2".
    // The name table is copied last, because its entries are settled only when finishSteps() has
    // run for the paths.
    Expr *parse() {
        Expr *e = expr();
        if (lexer_.token() != Token::End) unexpected("an operator or the end of the expression");
        out_.names = names_.size ? copyList(names_) : nullptr;
        out_.nameCount = names_.size;
        return e;
    }

private:
    // --- tokens ---------------------------------------------------------

    [[noreturn]] void unexpected(const char *expected) {
        // For an Error token the lexer's text is the message itself, so it is reported as it
        // stands, without "expected ... found".
        if (lexer_.token() == Token::Error)
            fail(lexer_.offset(), "%.*s", static_cast<int>(lexer_.text().size()), lexer_.text().data());
        // The end has no text to quote, so it gets its own message instead of one that finishes in
        // an empty pair of quotes.
        if (lexer_.token() == Token::End) fail(lexer_.offset(), "expected %s, found the end of the expression", expected);
        // The quoted token is cut to 40 bytes, which keeps a long literal or name from swamping
        // the message.
        fail(lexer_.offset(), "expected %s, found %s \"%.*s\"", expected, describe(lexer_.token()),
             static_cast<int>(lexer_.text().size() > 40 ? 40 : lexer_.text().size()), lexer_.text().data());
    }
    void expect(Token t) {
        if (lexer_.token() != t) unexpected(describe(t));
        lexer_.next();
    }

    // Nesting: each "(", "[" and function call enters a level.
    struct Level {
        explicit Level(Parser &p) : p_(p) {
            if (++p_.depth_ > kMaxNesting)
                fail(p_.lexer_.offset(), "the expression nests more than %d levels deep", kMaxNesting);
        }
        ~Level() { --p_.depth_; }
        Parser &p_;
    };

    // --- building -------------------------------------------------------

    Expr *node(ExprKind kind, Type type, std::uint32_t offset) {
        // The node is value-initialised in the arena before its fields are set. Callers fill in
        // just the fields their kind needs and rely on the defaults of the others.
        Expr *e = new (arena_.make<Expr>()) Expr();
        e->kind = kind;
        e->type = type;
        e->offset = offset;
        return e;
    }
    template <class T>
    T *copyList(const List<T> &list) {
        T *items = arena_.make<T>(list.size);
        for (std::uint32_t i = 0; i < list.size; ++i) items[i] = list.items[i];
        return items;
    }
    std::string_view keep(std::string_view s) { return {arena_.copy(s.data(), s.size()), s.size()}; }
    QName qname(std::string_view text, std::uint32_t offset) {
        QName q;
        // Splits at the first colon: "a:b" gives prefix "a" and local "b", while "b" alone leaves
        // the prefix at its default.
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            q.local = keep(text);
        } else {
            q.prefix = keep(text.substr(0, colon));
            q.local = keep(text.substr(colon + 1));
        }
        q.offset = offset;
        return q;
    }

    // --- [14] Expr ::= OrExpr --------------------------------------------

    Expr *expr() { return orExpr(); }

    // [21] OrExpr, [22] AndExpr: n-ary, short-circuit.
    Expr *orExpr() {
        // The offset is taken before the first operand is read, so that an error about the whole
        // chain points at its start and not at an operator. The other levels do the same.
        std::uint32_t at = lexer_.offset();
        Expr *first = andExpr();
        // Without an operator the operand is returned unwrapped, so a plain "a" passes up through
        // the precedence levels without gaining a node at each. "a or b or c" becomes one Or node
        // with three operands.
        if (lexer_.token() != Token::Or) return first;
        List<Expr *> operands;
        Arena &a = scratch_;
        operands.push(a, first);
        while (lexer_.token() == Token::Or) {
            lexer_.next();
            operands.push(a, andExpr());
        }
        Expr *e = node(ExprKind::Or, Type::Boolean, at);
        e->operands = copyList(operands);
        e->count = operands.size;
        return e;
    }

    // Binds tighter than "or" because orExpr() takes its operands from here: "a and b or c" is an
    // Or node whose first operand is the And node of a and b.
    Expr *andExpr() {
        std::uint32_t at = lexer_.offset();
        Expr *first = equalityExpr();
        if (lexer_.token() != Token::And) return first;
        List<Expr *> operands;
        operands.push(scratch_, first);
        while (lexer_.token() == Token::And) {
            lexer_.next();
            operands.push(scratch_, equalityExpr());
        }
        Expr *e = node(ExprKind::And, Type::Boolean, at);
        e->operands = copyList(operands);
        e->count = operands.size;
        return e;
    }

    // A chain of one precedence level: operand (op operand)*.
    template <class Next, class OpOf>
    Expr *chain(ExprKind kind, Type type, Next next, OpOf opOf) {
        std::uint32_t at = lexer_.offset();
        Expr *first = (this->*next)();
        Op op;
        if (!opOf(lexer_.token(), op)) return first;
        List<Expr *> operands;
        List<Op> ops;
        operands.push(scratch_, first);
        // The condition also stores the operator in `op`; this has to happen before next()
        // replaces the current token.
        while (opOf(lexer_.token(), op)) {
            lexer_.next();
            ops.push(scratch_, op);
            operands.push(scratch_, (this->*next)());
        }
        Expr *e = node(kind, type, at);
        e->operands = copyList(operands);
        e->ops = copyList(ops);
        e->count = operands.size;
        return e;
    }

    // [23] EqualityExpr
    Expr *equalityExpr() {
        return chain(ExprKind::Equality, Type::Boolean, &Parser::relationalExpr, [](Token t, Op &op) {
            if (t == Token::Equal) op = Op::Equal;
            else if (t == Token::NotEqual) op = Op::NotEqual;
            else return false;
            return true;
        });
    }

    // [24] RelationalExpr
    Expr *relationalExpr() {
        return chain(ExprKind::Relational, Type::Boolean, &Parser::additiveExpr, [](Token t, Op &op) {
            switch (t) {
            case Token::Less: op = Op::Less; return true;
            case Token::LessEqual: op = Op::LessEqual; return true;
            case Token::Greater: op = Op::Greater; return true;
            case Token::GreaterEqual: op = Op::GreaterEqual; return true;
            default: return false;
            }
        });
    }

    // [25] AdditiveExpr
    Expr *additiveExpr() {
        return chain(ExprKind::Additive, Type::Number, &Parser::multiplicativeExpr, [](Token t, Op &op) {
            if (t == Token::Plus) op = Op::Add;
            else if (t == Token::Minus) op = Op::Subtract;
            else return false;
            return true;
        });
    }

    // [26] MultiplicativeExpr
    Expr *multiplicativeExpr() {
        // The operands are unary expressions, so a sign may follow an operator: "2 * -3" is a
        // Multiplicative node whose second operand is a Negate node.
        return chain(ExprKind::Multiplicative, Type::Number, &Parser::unaryExpr, [](Token t, Op &op) {
            if (t == Token::Multiply) op = Op::Multiply;
            else if (t == Token::Div) op = Op::Div;
            else if (t == Token::Mod) op = Op::Mod;
            else return false;
            return true;
        });
    }

    // [27] UnaryExpr ::= UnionExpr | '-' UnaryExpr: the signs are counted.
    Expr *unaryExpr() {
        std::uint32_t at = lexer_.offset();
        std::uint32_t signs = 0;
        while (lexer_.token() == Token::Minus) {
            ++signs;
            lexer_.next();
        }
        // The sign applies to a whole union, so "-a|b" negates the union of a and b.
        Expr *operand = unionExpr();
        if (signs == 0) return operand;
        // The node is kept for an even number of signs too, because it also makes the result a
        // number: "--a" has type Number, where "a" is a node-set. `count` holds the signs here,
        // not the operands, of which there is one. Code that loops over operands by `count` must
        // treat Negate apart.
        Expr *e = node(ExprKind::Negate, Type::Number, at);
        e->operands = arena_.make<Expr *>(1);
        e->operands[0] = operand;
        e->count = signs;
        return e;
    }

    // [18] UnionExpr
    Expr *unionExpr() {
        std::uint32_t at = lexer_.offset();
        Expr *first = pathExpr();
        if (lexer_.token() != Token::Pipe) return first;
        List<Expr *> operands;
        // The first operand is checked only once a "|" has been seen; until then it may have
        // another type, as in "1 + 2".
        operands.push(scratch_, requireNodeSet(first, "the operands of \"|\" must be node-sets"));
        while (lexer_.token() == Token::Pipe) {
            lexer_.next();
            operands.push(scratch_, requireNodeSet(pathExpr(), "the operands of \"|\" must be node-sets"));
        }
        Expr *e = node(ExprKind::Union, Type::NodeSet, at);
        e->operands = copyList(operands);
        e->count = operands.size;
        return e;
    }

    Expr *requireNodeSet(Expr *e, const char *message) {
        // Type::Any is let through because the type is not known while parsing, as with a
        // variable; the check is then left to evaluation.
        if (e->type != Type::NodeSet && e->type != Type::Any) fail(e->offset, "%s", message);
        return e;
    }

    // [19] PathExpr ::= LocationPath | FilterExpr | FilterExpr ('/' | '//')
    // RelativeLocationPath
    Expr *pathExpr() {
        // The current token decides between a primary expression and a location path. Tokens that
        // can start neither also go to locationPath(), which reports them.
        switch (lexer_.token()) {
        case Token::Variable:
        case Token::LeftParen:
        case Token::Literal:
        case Token::Number: break;
        case Token::FunctionName:
            // Must be asked before primaryExpr() is tried, which would look up point(), range() or
            // range-to() as an ordinary function.
            if (locationStepHere()) return locationPath();
            break;
        default: return locationPath();
        }
        std::uint32_t at = lexer_.offset();
        Expr *primary = primaryExpr();
        // [20] FilterExpr ::= FilterExpr Predicate
        if (lexer_.token() == Token::LeftBracket) {
            // Checked before the predicates are read, so "1[2]" is reported as a type error at the
            // "1".
            requireNodeSet(primary, "predicates apply to node-sets only");
            List<Expr *> predicates;
            while (lexer_.token() == Token::LeftBracket) predicates.push(scratch_, predicate());
            // The predicates here filter the primary's whole result. "(//a)[1]" therefore picks
            // one node from the full set, whereas in "//a[1]" the predicate belongs to the step
            // and counts per parent.
            Expr *f = node(ExprKind::Filter, Type::NodeSet, at);
            f->operands = arena_.make<Expr *>(1);
            f->operands[0] = primary;
            f->count = 1;
            f->predicates = copyList(predicates);
            f->predicateCount = predicates.size;
            primary = f;
        }
        if (lexer_.token() != Token::Slash && lexer_.token() != Token::DoubleSlash) return primary;
        requireNodeSet(primary, "a location path can only follow a node-set");
        // A path that starts from an expression has count 1 and that expression in operands[0]. A
        // path built by locationPath() has no operand, and the tree walks below tell the two apart
        // by `count`.
        Expr *p = node(ExprKind::Path, Type::NodeSet, at);
        p->operands = arena_.make<Expr *>(1);
        p->operands[0] = primary;
        p->count = 1;
        List<Step> steps;
        relativeLocationPath(steps, true);
        finishSteps(p, steps);
        return p;
    }

    // [1] LocationPath, [2] AbsoluteLocationPath, [10] its abbreviation.
    Expr *locationPath() {
        std::uint32_t at = lexer_.offset();
        List<Step> steps;
        bool absolute = false;
        if (lexer_.token() == Token::Slash) {
            absolute = true;
            lexer_.next();
            // A "/" need not be followed by a step. In "/ | a" the token after it is "|", so the
            // path ends here as the root node and unionExpr() goes on from there. "//" has no such
            // form: it goes on to step(), which fails if none follows.
            if (!startsStepHere()) {
                // "/" alone: the root node.
                Expr *e = node(ExprKind::Root, Type::NodeSet, at);
                return e;
            }
            step(steps);
            moreSteps(steps);
        } else if (lexer_.token() == Token::DoubleSlash) {
            absolute = true;
            relativeLocationPath(steps, true);
        } else if (startsStepHere()) {
            step(steps);
            moreSteps(steps);
        } else {
            // Where a missing operand ends up: after "1 +" the levels descend to this point with
            // the End token current, and the message is "expected an expression, found the end of
            // the expression".
            unexpected("an expression");
        }
        Expr *p = node(ExprKind::Path, Type::NodeSet, at);
        p->absolute = absolute;
        finishSteps(p, steps);
        return p;
    }

    static bool startsStep(Token t) {
        return t == Token::Dot || t == Token::DotDot || t == Token::At || t == Token::AxisName ||
               t == Token::NameTest || t == Token::NodeType;
    }
    bool startsStepHere() const { return startsStep(lexer_.token()) || locationStepHere(); }

    // XPointer's steps, which the lexer reads as function calls: the node
    // tests point() and range() (a call of the function range() has an
    // argument) and the step range-to(Expr).
    bool locationNodeTypeHere() const {
        // Without location steps in the function table these names stay ordinary function calls.
        if (!locations_ || lexer_.token() != Token::FunctionName) return false;
        if (lexer_.text() == "point") return true;
        if (lexer_.text() != "range") return false;
        // Telling range() from range(x) needs two tokens of lookahead, so the raw text after the
        // name is scanned without moving the lexer. "range ( )" is a node test; "range(a)" is left
        // to functionCall().
        std::string_view rest = lexer_.rest();
        std::size_t i = 0;
        auto space = [&] {
            while (i < rest.size() && ascii::isXmlWhitespace(rest[i])) ++i;
        };
        space();
        if (i == rest.size() || rest[i] != '(') return false;
        ++i;
        space();
        return i < rest.size() && rest[i] == ')';
    }
    bool rangeToHere() const {
        return locations_ && lexer_.token() == Token::FunctionName && lexer_.text() == "range-to";
    }
    bool locationStepHere() const { return locationNodeTypeHere() || rangeToHere(); }

    // After "/" or "//" (the current token): the steps of a
    // RelativeLocationPath.
    void relativeLocationPath(List<Step> &steps, bool) {
        separator(steps);
        step(steps);
        moreSteps(steps);
    }
    void moreSteps(List<Step> &steps) {
        while (lexer_.token() == Token::Slash || lexer_.token() == Token::DoubleSlash) {
            separator(steps);
            step(steps);
        }
    }
    // "/" or "//", which stands for "/descendant-or-self::node()/".
    void separator(List<Step> &steps) {
        if (lexer_.token() == Token::DoubleSlash) {
            Step s;
            s.axis = Axis::DescendantOrSelf;
            s.test = NodeTest::AnyNode;
            s.offset = lexer_.offset();
            steps.push(scratch_, s);
        }
        lexer_.next();
    }

    // [4] Step, [5] AxisSpecifier, [12] AbbreviatedStep, [13]
    // AbbreviatedAxisSpecifier.
    void step(List<Step> &steps) {
        Step s;
        s.offset = lexer_.offset();
        if (lexer_.token() == Token::Dot || lexer_.token() == Token::DotDot) {
            s.axis = lexer_.token() == Token::Dot ? Axis::Self : Axis::Parent;
            s.test = NodeTest::AnyNode;
            lexer_.next();
            steps.push(scratch_, s);
            // No predicates are read after "." or "..". In ".[1]" the "[" is left as the current
            // token, and parse() rejects it.
            return;
        }
        if (rangeToHere()) {
            // range-to(Expr), evaluated per context location; the axis is
            // not walked.
            Level level(*this);
            s.axis = Axis::Self;
            s.test = NodeTest::AnyNode;
            lexer_.next();
            expect(Token::LeftParen);
            s.rangeTo = expr();
            expect(Token::RightParen);
        } else {
            if (lexer_.token() == Token::AxisName) {
                if (!axisNamed(lexer_.text(), s.axis))
                    fail(lexer_.offset(), "unknown axis \"%.*s\"", static_cast<int>(lexer_.text().size()),
                         lexer_.text().data());
                lexer_.next();
                expect(Token::ColonColon);
            } else if (lexer_.token() == Token::At) {
                s.axis = Axis::Attribute;
                lexer_.next();
            }
            nodeTest(s);
        }
        List<Expr *> predicates;
        while (lexer_.token() == Token::LeftBracket) predicates.push(scratch_, predicate());
        s.predicates = predicates.size ? copyList(predicates) : nullptr;
        s.predicateCount = predicates.size;
        // plainPrefix counts the predicates ahead of the first positional one, and `positional`
        // stays set once found. For "a[@x][2][@y]" the first gives plainPrefix 1, the second sets
        // `positional`, and the third changes nothing.
        for (std::uint32_t i = 0; i < s.predicateCount; ++i) {
            if (isPositional(s.predicates[i])) s.positional = true;
            if (!s.positional) s.plainPrefix = i + 1;
        }
        // The plain-prefix shortcut is turned off for range-to, and no position limit is worked
        // out for it.
        if (s.rangeTo) {
            s.positional = true;
            s.plainPrefix = 0;
        } else if (s.positional) {
            // The index is in range, since `positional` was set by the predicate at plainPrefix.
            // Only that predicate is used for the limit: positions in a later one are counted
            // among the nodes this one lets through, so they say nothing about how far to walk.
            s.positionLimit = positionBound(s.predicates[s.plainPrefix]);
        }
        steps.push(scratch_, s);
    }

    // [7] NodeTest, [37] NameTest, [38] NodeType.
    void nodeTest(Step &s) {
        // Text and offset are taken before next(), which replaces them; both are still needed
        // afterwards.
        const std::string_view text = lexer_.text();
        const std::uint32_t at = lexer_.offset();
        if (lexer_.token() == Token::NameTest) {
            lexer_.next();
            // "*" carries no name, so it gets no slot in the name table.
            if (text == "*") {
                s.test = NodeTest::AnyName;
                return;
            }
            // "p:*" keeps just the prefix "p". The local part stays at its default, and the test
            // kind says that it is not to be compared.
            if (text.size() > 2 && text.substr(text.size() - 2) == ":*") {
                s.test = NodeTest::NamespaceName;
                s.name.prefix = keep(text.substr(0, text.size() - 2));
            } else {
                s.test = NodeTest::Name;
                s.name = qname(text, at);
            }
            s.name.offset = at;
            addName(s.name);
            return;
        }
        if (locationNodeTypeHere()) {
            s.test = text == "point" ? NodeTest::Point : NodeTest::Range;
            lexer_.next();
            expect(Token::LeftParen);
            expect(Token::RightParen);
            return;
        }
        if (lexer_.token() != Token::NodeType) unexpected("a node test");
        lexer_.next();
        expect(Token::LeftParen);
        if (text == "node") s.test = NodeTest::AnyNode;
        else if (text == "text") s.test = NodeTest::Text;
        else if (text == "comment") s.test = NodeTest::Comment;
        else {
            s.test = NodeTest::PI;
            if (lexer_.token() == Token::Literal) {
                s.test = NodeTest::PITarget;
                // The target is stored in the name field but not passed to addName(), so it has no
                // slot. finishSteps() leaves PITarget out for the same reason.
                s.name.local = keep(lexer_.text());
                s.name.offset = lexer_.offset();
                lexer_.next();
            }
        }
        expect(Token::RightParen);
    }

    // Gives the name the next slot in reading order: in "a[b]/c" a gets 0, b gets 1 and c gets 2.
    // The stored pointer leads to a local of step() and is not to be followed yet; the slot
    // number, which travels with copies of the step, lets finishSteps() replace it.
    void addName(QName &q) {
        q.slot = names_.size;
        names_.push(scratch_, &q);
    }

    // [8] Predicate ::= '[' PredicateExpr ']'
    Expr *predicate() {
        Level level(*this);
        lexer_.next();
        Expr *e = expr();
        expect(Token::RightBracket);
        return e;
    }

    // [15] PrimaryExpr
    Expr *primaryExpr() {
        const std::uint32_t at = lexer_.offset();
        switch (lexer_.token()) {
        case Token::Variable: {
            // A variable's type is unknown here, and Type::Any makes the type checks let it pass.
            Expr *e = node(ExprKind::Variable, Type::Any, at);
            e->name = qname(lexer_.text(), at);
            lexer_.next();
            return e;
        }
        case Token::LeftParen: {
            Level level(*this);
            lexer_.next();
            // Parentheses leave no node of their own; the inner expression is returned as it is.
            // The grouping shows in the shape of the tree: "(1 + 2) * 3" has the Additive node as
            // first operand of the Multiplicative one.
            Expr *e = expr();
            expect(Token::RightParen);
            return e;
        }
        case Token::Literal: {
            Expr *e = node(ExprKind::Literal, Type::String, at);
            e->text = keep(lexer_.text());
            lexer_.next();
            return e;
        }
        case Token::Number: {
            Expr *e = node(ExprKind::Number, Type::Number, at);
            e->number = parseNumberToken(lexer_.text());
            lexer_.next();
            return e;
        }
        case Token::FunctionName: return functionCall();
        default: unexpected("an expression");
        }
    }

    // [16] FunctionCall
    Expr *functionCall() {
        const std::uint32_t at = lexer_.offset();
        const std::string_view name = lexer_.text();
        // Functions are resolved while parsing, so an unknown name fails here even if the call
        // would not be evaluated. The node keeps this pointer, so what it points to must outlive
        // the compiled expression.
        const Function *f = findFunction(functions_, name);
        if (!f) fail(at, "unknown function %.*s()", static_cast<int>(name.size()), name.data());
        Level level(*this);
        lexer_.next();
        expect(Token::LeftParen);
        List<Expr *> args;
        if (lexer_.token() != Token::RightParen) {
            args.push(scratch_, expr());
            while (lexer_.token() == Token::Comma) {
                lexer_.next();
                args.push(scratch_, expr());
            }
        }
        expect(Token::RightParen);
        // Checked after the closing parenthesis, when the number of arguments is known for the
        // message. kAnyCount as the maximum means no upper limit.
        if (args.size < f->minArgs || (f->maxArgs != kAnyCount && args.size > f->maxArgs)) {
            if (f->minArgs == f->maxArgs)
                fail(at, "%.*s() takes %u argument%s, not %u", static_cast<int>(name.size()), name.data(),
                     f->minArgs, f->minArgs == 1 ? "" : "s", args.size);
            if (f->maxArgs == kAnyCount)
                fail(at, "%.*s() takes at least %u arguments, not %u", static_cast<int>(name.size()), name.data(),
                     f->minArgs, args.size);
            fail(at, "%.*s() takes %u to %u arguments, not %u", static_cast<int>(name.size()), name.data(),
                 f->minArgs, f->maxArgs, args.size);
        }
        // Bit i of nodeSetArgs says that argument i, counted from 0, must be a node-set; a mask of
        // 1 restricts the first argument only. The mask is consulted for the first eight
        // arguments, and later ones are not checked. The message counts from 1.
        for (std::uint32_t i = 0; i < args.size && i < 8; ++i)
            if ((f->nodeSetArgs >> i & 1) && args.items[i]->type != Type::NodeSet && args.items[i]->type != Type::Any)
                fail(args.items[i]->offset, "argument %u of %.*s() must be a node-set", i + 1,
                     static_cast<int>(name.size()), name.data());
        Expr *e = node(ExprKind::Call, f->result, at);
        e->function = f;
        e->operands = args.size ? copyList(args) : nullptr;
        e->count = args.size;
        return e;
    }

    // Whether a predicate depends on the proximity position or context
    // size: a number (or possibly a number) is compared with the position;
    // otherwise a call to position() or last() evaluated in the predicate's
    // own context (not inside a step or filter predicate of its own).
    static bool isPositional(const Expr *e) {
        // Any counts as positional because the value may turn out to be a number: "a[$n]" selects
        // by position if $n is 2. Treating it as plain would allow the merge in finishSteps(),
        // which changes what positions mean.
        if (e->type == Type::Number || e->type == Type::Any) return true;
        return usesPosition(e);
    }
    static bool usesPosition(const Expr *e) {
        switch (e->kind) {
        case ExprKind::Call:
            if (e->function->usesPosition) return true;
            break;
        case ExprKind::Filter:
        // Only the starting expression is evaluated in this predicate's context, so steps and
        // inner predicates are not searched: "[a[last()]]" is not positional. A location path has
        // no operand and gives false.
        case ExprKind::Path: return e->count && usesPosition(e->operands[0]);
        // One operand; its count is the number of signs.
        case ExprKind::Negate: return usesPosition(e->operands[0]);
        default: break;
        }
        // The arguments of a call are searched as well, so "[string(position()) = '2']" is found
        // through the Equality node and then the call.
        for (std::uint32_t i = 0; i < e->count && e->operands; ++i)
            if (usesPosition(e->operands[i])) return true;
        return false;
    }

    // Whether `e` reads the context size: last(), or any function that
    // depends on the focus other than position() (in the predicate's own
    // context, as usesPosition).
    static bool usesContextSize(const Expr *e) {
        switch (e->kind) {
        case ExprKind::Call:
            // Functions that use the focus are taken to need the size unless they are position().
            // The cost of being wrong here is a longer walk, not a wrong result.
            if (e->function->usesPosition && e->function->name != "position") return true;
            break;
        case ExprKind::Filter:
        case ExprKind::Path: return e->count && usesContextSize(e->operands[0]);
        case ExprKind::Negate: return usesContextSize(e->operands[0]);
        default: break;
        }
        for (std::uint32_t i = 0; i < e->count && e->operands; ++i)
            if (usesContextSize(e->operands[i])) return true;
        return false;
    }
    static bool isPositionCall(const Expr *e) {
        return e->kind == ExprKind::Call && e->count == 0 && e->function->usesPosition &&
               e->function->name == "position";
    }
    // The value of a number that does not depend on the focus: a literal,
    // or arithmetic on literals.
    static bool constantNumber(const Expr *e, double &out) {
        switch (e->kind) {
        case ExprKind::Number: out = e->number; return true;
        case ExprKind::Negate:
            if (!constantNumber(e->operands[0], out)) return false;
            // An even number of signs cancels out, so the value changes sign only for an odd
            // count.
            if (e->count % 2) out = -out;
            return true;
        case ExprKind::Additive:
        case ExprKind::Multiplicative: {
            double acc;
            if (!constantNumber(e->operands[0], acc)) return false;
            // Applied from the left, as the chain was read: for "10 - 4 - 3", acc goes 10, 6, 3.
            for (std::uint32_t i = 1; i < e->count; ++i) {
                double r;
                if (!constantNumber(e->operands[i], r)) return false;
                switch (e->ops[i - 1]) {
                case Op::Add: acc += r; break;
                case Op::Subtract: acc -= r; break;
                case Op::Multiply: acc *= r; break;
                case Op::Div: acc /= r; break;
                // Mod is the operator left over in these two kinds. fmod gives the result the sign
                // of the dividend, so "-5 mod 2" is -1.
                default: acc = std::fmod(acc, r); break;
                }
            }
            out = acc;
            return true;
        }
        default: return false;
        }
    }
    // The positions p with p < c (strict) or p <= c, of which the greatest
    // is the bound (0: none; NaN compares false).
    static std::uint32_t below(double c, bool strict) {
        // Written as a negated comparison so that NaN is caught too. Positions start at 1, so a
        // smaller bound leaves none.
        if (!(c >= 1)) return 0;
        // For c = 3, strict gives 2 and non-strict gives 3; for c = 2.5 both give 2.
        double k = strict ? std::ceil(c) - 1 : std::floor(c);
        // The comparison is made in double before the cast, because converting a value too large
        // for the integer type is undefined. Infinity, from a division by zero, comes out as no
        // limit this way.
        return k >= static_cast<double>(kNoPositionLimit) ? kNoPositionLimit : static_cast<std::uint32_t>(k);
    }
    // The greatest proximity position at which the predicate `e` can hold
    // (section 2.4), or kNoPositionLimit. A number predicate holds where
    // it equals the position; "position() < 3", "3 >= position()",
    // "position() = 2" and conjunctions with them are bounded; nothing
    // that reads last() is (the walk must reach the end to know it).
    static std::uint32_t positionBound(const Expr *e) {
        // Must come first: for "position() < 3 and last() > 5" booleanBound() would give 2, and a
        // walk stopped there could not tell what last() is.
        if (usesContextSize(e)) return kNoPositionLimit;
        if (e->type == Type::Number) {
            double c;
            if (!constantNumber(e, c)) return kNoPositionLimit;
            // A fraction equals no position, so "[2.5]" gives 0, as do "[0]" and "[-1]"; "[2]"
            // gives 2.
            return c == std::floor(c) ? below(c, false) : 0;
        }
        return booleanBound(e);
    }
    // The same for a predicate or operand taken as a boolean.
    static std::uint32_t booleanBound(const Expr *e) {
        double c;
        switch (e->kind) {
        case ExprKind::And: {
            std::uint32_t bound = kNoPositionLimit;
            // Both sides must hold, so the smallest bound wins: "position() < 5 and position() <=
            // 3" gives min(4, 3) = 3. An operand without a bound does not loosen the result, which
            // relies on kNoPositionLimit comparing above the real bounds.
            for (std::uint32_t i = 0; i < e->count; ++i) bound = std::min(bound, booleanBound(e->operands[i]));
            return bound;
        }
        case ExprKind::Or: {
            std::uint32_t bound = 0;
            // One side is enough, so the largest bound wins: "position() = 1 or position() = 4"
            // gives 4. A single operand without a bound removes the limit.
            for (std::uint32_t i = 0; i < e->count; ++i) bound = std::max(bound, booleanBound(e->operands[i]));
            return bound;
        }
        case ExprKind::Equality:
        case ExprKind::Relational: {
            // In a longer chain such as "position() < 3 < 2" the second comparison takes the
            // boolean result of the first, so no bound on the position can be read off.
            if (e->count != 2) return kNoPositionLimit;
            Op op = e->ops[0];
            const Expr *other;
            if (isPositionCall(e->operands[0])) {
                other = e->operands[1];
            } else if (isPositionCall(e->operands[1])) {
                // c > position() is position() < c, and so on.
                other = e->operands[0];
                // "3 >= position()" turns into position() <= 3 and gives 3. Equal and NotEqual
                // read the same both ways and are left alone.
                if (op == Op::Greater) op = Op::Less;
                else if (op == Op::GreaterEqual) op = Op::LessEqual;
                else if (op == Op::Less) op = Op::Greater;
                else if (op == Op::LessEqual) op = Op::GreaterEqual;
            } else {
                return kNoPositionLimit;
            }
            if (!constantNumber(other, c)) return kNoPositionLimit;
            switch (op) {
            case Op::Less: return below(c, true);
            case Op::LessEqual: return below(c, false);
            case Op::Equal: return c == std::floor(c) ? below(c, false) : 0;
            // Greater, GreaterEqual and NotEqual can hold at positions however far along, so they
            // set no limit.
            default: return kNoPositionLimit;
            }
        }
        // A number lands here too, since as an operand it is a truth value and not a position: "[2
        // and position() < 5]" is bounded by 4, not by 2.
        default: return kNoPositionLimit;
        }
    }

    // Copies the steps, with one rewrite: "//name[p]" (descendant-or-self
    // ::node()/child::name[p]) is "descendant::name[p]" when no predicate
    // is positional, which visits each node once instead of once per
    // parent.
    void finishSteps(Expr *p, const List<Step> &steps) {
        List<Step> out;
        for (std::uint32_t i = 0; i < steps.size; ++i) {
            const Step &s = steps.items[i];
            // The positional test matters because "//a[1]" is the first a of each parent, while
            // descendant::a[1] would be the first in the whole subtree. The next step must be on
            // the child axis, so "//@x" keeps both steps. The long spelling of "//" matches as
            // well, since the step's contents are compared and not how it was written.
            if (s.axis == Axis::DescendantOrSelf && s.test == NodeTest::AnyNode && s.predicateCount == 0 &&
                i + 1 < steps.size && steps.items[i + 1].axis == Axis::Child && !steps.items[i + 1].positional) {
                Step merged = steps.items[i + 1];
                merged.axis = Axis::Descendant;
                out.push(scratch_, merged);
                // Skips the step that was merged; the loop's own increment passes the "//" step.
                ++i;
                continue;
            }
            out.push(scratch_, s);
        }
        // After this the steps stay at their addresses in the expression's arena, so pointers to
        // their names can be stored.
        p->steps = copyList(out);
        p->stepCount = out.size;
        // The slots point at the steps' names: point them at the copies.
        for (std::uint32_t i = 0; i < p->stepCount; ++i) {
            Step &s = p->steps[i];
            if (s.test == NodeTest::Name || s.test == NodeTest::NamespaceName) names_.items[s.name.slot] = &s.name;
        }
    }

    Lexer lexer_;
    const FunctionTable &functions_;
    CompiledExpression &out_;
    // The arena of the result: what the tree refers to is placed here and lives as long as the
    // CompiledExpression.
    Arena &arena_;
    // Holds the lists while they grow and goes away with the parser. Nothing reachable from the
    // finished tree may point into it.
    Arena scratch_;
    List<QName *> names_;
    int depth_ = 0;
    const bool locations_;
};

}  // namespace

// The text is copied first and the parser reads the copy, so the views that the lexer hands out do
// not depend on the caller's buffer. An error leaves through fail(), which does not return, so
// `root` is assigned only after a complete parse, while `text` and `locations` are already set by
// then.
void compile(std::string_view text, const FunctionTable &functions, CompiledExpression &out) {
    out.text = {out.arena.copy(text.data(), text.size()), text.size()};
    out.locations = hasLocationSteps(functions);
    Parser parser(out.text, functions, out);
    out.root = parser.parse();
}

}  // namespace xmllib::xpath
