// Tree construction: the behaviours the html5lib suite does not pin down
// (selectedcontent, the tokenizer state hand-over, error reports, quirks
// modes, the fragment entry point) and robustness on deep or hostile input.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "html/tree_construction.h"

#include "tests/unit/html_tree_dom.h"

namespace {

using namespace xmllib::html;

class HtmlTree : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(xmllib::mem::total().blocks, 0u) << "library blocks left allocated"; }
};

// A sink that keeps only the parent of each node: enough for tree
// construction, light enough for a million elements.
class ParentSink : public TreeSink {
public:
    std::vector<std::uint32_t> parents{0, 0};  // node 1 is the document; 0 is "none"
    std::vector<std::uint32_t> contents{0, 0};
    std::vector<std::vector<std::uint32_t>> children{{}, {}};
    std::size_t texts = 0;

    Handle document() override { return handle(1); }
    Handle createElement(std::string_view name, Namespace ns, std::span<const SinkAttribute>) override {
        Handle h = make();
        if (ns == Namespace::HTML && name == "template") {
            contents[index(h)] = index(make());
            attach(contents[index(h)], index(h));  // counts toward depth
        }
        return h;
    }
    Handle createComment(std::string_view) override { return make(); }
    Handle templateContents(Handle t) override { return handle(contents[index(t)]); }
    void appendChild(Handle parent, Handle child) override { attach(index(child), index(parent)); }
    void appendText(Handle, std::string_view) override { ++texts; }
    void insertBefore(Handle reference, Handle child) override { attach(index(child), parents[index(reference)]); }
    void insertTextBefore(Handle, std::string_view) override { ++texts; }
    void reparentChildren(Handle from, Handle to) override {
        for (std::uint32_t c : children[index(from)]) {
            parents[c] = index(to);
            children[index(to)].push_back(c);
        }
        children[index(from)].clear();
    }
    void addAttributesIfMissing(Handle, std::span<const SinkAttribute>) override {}
    void removeFromParent(Handle child) override { attach(index(child), 0); }
    Handle parent(Handle child) override { return handle(parents[index(child)]); }
    void setQuirksMode(QuirksMode) override {}
    void appendDoctype(std::string_view, std::optional<std::string_view>, std::optional<std::string_view>) override {}
    void cloneChildrenInto(Handle, Handle) override {}

    // Depth of the deepest node below the document, walked without recursion.
    std::size_t depth() const {
        std::size_t deepest = 0;
        std::vector<std::pair<std::uint32_t, std::size_t>> work{{1, 0}};
        while (!work.empty()) {
            auto [n, d] = work.back();
            work.pop_back();
            deepest = std::max(deepest, d);
            for (std::uint32_t c : children[n]) work.emplace_back(c, d + 1);
        }
        return deepest;
    }

private:
    static Handle handle(std::uint32_t i) { return i ? reinterpret_cast<Handle>(static_cast<std::uintptr_t>(i)) : nullptr; }
    static std::uint32_t index(Handle h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }
    void attach(std::uint32_t child, std::uint32_t parent) {
        if (std::uint32_t old = parents[child]) {
            auto &siblings = children[old];
            siblings.erase(std::find(siblings.begin(), siblings.end(), child));
        }
        parents[child] = parent;
        if (parent) children[parent].push_back(child);
    }
    Handle make() {
        parents.push_back(0);
        contents.push_back(0);
        children.emplace_back();
        return handle(static_cast<std::uint32_t>(parents.size() - 1));
    }
};

Token tag(TokenType type, std::string_view name, std::vector<std::pair<std::string, std::string>> attributes = {}) {
    Token t;
    t.type = type;
    t.name = name;
    for (auto &[n, v] : attributes) t.attributes.push_back({Text(n), Text(v)});
    return t;
}

Token characters(std::string_view text) {
    Token t;
    t.type = TokenType::Character;
    t.data = text;
    return t;
}

Token endOfFile() { return Token{}; }

// Tree construction asks the tokenizer for the content models of title,
// textarea, style, xmp, iframe, noembed, noframes, script and plaintext, and
// for nothing else; a pending request is handed out once.
// Tag names map to their atoms and nothing else does: names that share a
// prefix, a length or a word of bytes with an atom, and names too long
// for any atom.
TEST_F(HtmlTree, AtomLookup) {
    for (std::uint32_t i = 0; i < kAtomCount; ++i) {
        Atom atom = static_cast<Atom>(i);
        EXPECT_EQ(lookupAtom(atomName(atom)), atom) << atomName(atom);
    }
    const char *others[] = {"",          "abbr",          "tablex",          "tabl",
                            "h7",        "selectedconten", "selectedcontents", "annotation_xml",
                            "Div",       "foreignObject",  "mathml",           "templates"};
    for (const char *name : others) EXPECT_EQ(lookupAtom(name), Atom::Count) << name;
    EXPECT_EQ(lookupAtom(std::string_view("b\0", 2)), Atom::Count);
    EXPECT_EQ(lookupAtom(std::string_view("tbodyxyz", 5)), Atom::tbody);
}

TEST_F(HtmlTree, RequestsTokenizerStates) {
    struct Row {
        const char *name;
        std::optional<TokenizerState> state;
    } rows[] = {
        {"title", TokenizerState::RCDATA},     {"textarea", TokenizerState::RCDATA},
        {"style", TokenizerState::RAWTEXT},    {"xmp", TokenizerState::RAWTEXT},
        {"iframe", TokenizerState::RAWTEXT},   {"noembed", TokenizerState::RAWTEXT},
        {"noframes", TokenizerState::RAWTEXT}, {"script", TokenizerState::ScriptData},
        {"plaintext", TokenizerState::PLAINTEXT}, {"noscript", std::nullopt},
        {"div", std::nullopt},
    };
    for (const Row &row : rows) {
        ParentSink sink;
        TreeConstruction tree(sink);
        Token body = tag(TokenType::StartTag, "body");
        tree.processToken(body);
        Token start = tag(TokenType::StartTag, row.name);
        tree.processToken(start);
        EXPECT_EQ(tree.takeRequestedState(), row.state) << row.name;
        EXPECT_EQ(tree.takeRequestedState(), std::nullopt) << row.name;
    }
}

// SVG content stays in the data state: <svg><title> is not RCDATA.
TEST_F(HtmlTree, ForeignTitleKeepsDataState) {
    ParentSink sink;
    TreeConstruction tree(sink);
    Token svg = tag(TokenType::StartTag, "svg"), title = tag(TokenType::StartTag, "title");
    tree.processToken(svg);
    EXPECT_TRUE(tree.adjustedCurrentNodeIsForeign());
    tree.processToken(title);
    EXPECT_EQ(tree.takeRequestedState(), std::nullopt);
}

TEST_F(HtmlTree, FragmentContextSetsTokenizerState) {
    struct Row {
        const char *context;
        Namespace ns;
        TokenizerState state;
        bool foreign;
    } rows[] = {
        {"title", Namespace::HTML, TokenizerState::RCDATA, false},
        {"textarea", Namespace::HTML, TokenizerState::RCDATA, false},
        {"style", Namespace::HTML, TokenizerState::RAWTEXT, false},
        {"script", Namespace::HTML, TokenizerState::ScriptData, false},
        {"noscript", Namespace::HTML, TokenizerState::Data, false},
        {"plaintext", Namespace::HTML, TokenizerState::PLAINTEXT, false},
        {"div", Namespace::HTML, TokenizerState::Data, false},
        {"title", Namespace::SVG, TokenizerState::Data, true},
        {"mi", Namespace::MathML, TokenizerState::Data, true},
    };
    for (const Row &row : rows) {
        ParentSink sink;
        TreeConstruction tree(sink);
        EXPECT_EQ(tree.startFragment(row.context, row.ns), row.state) << row.context;
        EXPECT_EQ(tree.adjustedCurrentNodeIsForeign(), row.foreign) << row.context;
        EXPECT_NE(tree.fragmentRoot(), nullptr);
    }
}

// The sink hears where each token began before the nodes it makes.
TEST_F(HtmlTree, TellsTheSinkTokenPositions) {
    struct PositionSink : ParentSink {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;
        void setSourcePosition(std::uint32_t line, std::uint32_t column) override {
            positions.emplace_back(line, column);
        }
    } sink;
    TreeConstruction tree(sink);
    Token div = tag(TokenType::StartTag, "div");
    div.line = 4;
    div.column = 9;
    tree.processToken(div);
    ASSERT_EQ(sink.positions.size(), 1u);
    EXPECT_EQ(sink.positions[0], std::make_pair(4u, 9u));
}

TEST_F(HtmlTree, ReportsParseErrorsWithPosition) {
    struct Seen {
        std::vector<std::string> codes;
        std::uint32_t line = 0, column = 0;
    } seen;
    ParentSink sink;
    TreeConstruction tree(sink);
    tree.setErrorHandler(
        [](void *context, const ParseError &e) {
            auto *s = static_cast<Seen *>(context);
            s->codes.emplace_back(e.code);
            s->line = e.line;
            s->column = e.column;
        },
        &seen);
    Token stray = tag(TokenType::EndTag, "x");
    stray.line = 3;
    stray.column = 7;
    tree.processToken(stray);  // no DOCTYPE, then a stray end tag
    ASSERT_EQ(seen.codes.size(), 2u);
    EXPECT_EQ(seen.codes[0], "expected-doctype-but-got-other");
    EXPECT_EQ(seen.codes[1], "unexpected-end-tag-before-html");
    EXPECT_EQ(seen.line, 3u);
    EXPECT_EQ(seen.column, 7u);
}

// ---------------------------------------------------------------------------
// Robustness: no recursion on depth, no walk of the stack of open elements
// or of the list of active formatting elements per token, no quadratic
// growth of the document on unclosed formatting elements. Each case feeds
// runs of tokens, then the end of the file, and pins the depth of the
// deepest node and the number of elements exactly. Linear work takes well
// under a second (a few seconds in the debug and sanitizer builds); a walk
// of a stack this deep per token is some 10^11 to 10^12 steps, minutes, so
// each case fails once it runs past kDeepCaseLimit.

// Optimized builds get 15 s; unoptimized and sanitizer builds, where the
// same linear work takes some ten times longer, four times that.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds kDeepCaseLimit{15};
#else
constexpr std::chrono::seconds kDeepCaseLimit{60};
#endif

// Ends the test program with a message when the scope it guards outlives
// `limit`: the case would otherwise run on for minutes.
class Deadline {
public:
    Deadline(std::string what, std::chrono::seconds limit)
        : what_(std::move(what)), watcher_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s: still running after %lld s, so not linear in its input\n",
                               what_.c_str(), static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watcher_.join();
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watcher_;  // last: starts once the members it reads exist
};

// `tokens` fed `times` times over; with `numbered`, every start tag of the
// i-th round carries id=i, so that no two are equal (the Noah's Ark clause
// of the list of active formatting elements then never applies).
struct TokenRun {
    std::vector<Token> tokens;
    std::size_t times;
    bool numbered = false;
};

struct DeepCase {
    const char *name;
    std::vector<TokenRun> runs;
    std::size_t depth;     // of the deepest node below the document, html being 1
    std::size_t elements;  // elements (and template contents) made, html, head and body included
};

std::ostream &operator<<(std::ostream &os, const DeepCase &c) { return os << c.name; }

Token start(std::string_view name) { return tag(TokenType::StartTag, name); }
Token end(std::string_view name) { return tag(TokenType::EndTag, name); }

constexpr std::size_t kDeep = 1000000;
constexpr std::size_t kParagraphs = 300000;

const DeepCase kDeepCases[] = {
    // html, body and a million divs.
    {"NestedBlocks", {{{start("div")}, kDeep}}, kDeep + 2, kDeep + 3},
    // Equal <b>s nest; each is still open, so nothing is reconstructed.
    {"NestedEqualFormatting", {{{start("b"), characters("x")}, kDeep}}, kDeep + 2, kDeep + 3},
    // Distinct <b>s stay open below a run of paragraphs; each <p> closes the
    // one before, and <i> reopens the <i>s closed with it: three equal
    // entries at most are kept, so each paragraph holds four nested <i>s.
    {"ParagraphsUnderDistinctFormatting",
     {{{start("b")}, kDeep, true}, {{start("p"), start("i"), characters("x")}, kParagraphs}},
     kDeep + 7, 3 + kDeep + kParagraphs + (1 + 2 + 3) + 4 * (kParagraphs - 3)},
    // Distinct unclosed <b>s are reconstructed in every paragraph; the list
    // keeps the latest 64 after its last marker, so the document grows
    // linearly, not with the square of the input: paragraph k holds
    // min(k - 1, 64) reopened <b>s and its own.
    {"ReconstructionIsBounded",
     {{{start("p"), start("b"), characters("x")}, 20000, true}},
     2 + 1 + 65, 3 + 20000 + 20000 + (64 * 65 / 2) + 64 * (20000 - 65)},
    // Each <a> closes the one before through the adoption agency.
    {"RepeatedAnchorsStaySiblings", {{{start("a"), characters("x")}, kDeep}}, 3, kDeep + 3},
    // table, tbody, tr and td for every round.
    {"DeepTables", {{{start("table"), start("td")}, kDeep / 4}}, 2 + kDeep, 3 + kDeep},
    // Each template and its contents, in the head; the body comes at the end.
    {"DeepTemplates", {{{start("template")}, kDeep}}, 2 + 2 * kDeep, 3 + 2 * kDeep},
    {"DeepSvg", {{{start("svg"), start("g")}, kDeep / 2}}, 2 + kDeep, 3 + kDeep},
    // End tags of a formatting element above a deep run of blocks: each </b>
    // runs the adoption agency's outer loop eight times, each time moving
    // the bold element one block down as a new element, until it sits in
    // the deepest block; the </b>s after that close it and then nothing.
    {"AdoptionUnderDeepBlocks",
     {{{start("b")}, 1}, {{start("div")}, kDeep}, {{end("b")}, kDeep}},
     kDeep + 3, 3 + 1 + kDeep + kDeep},
    // Block start tags under a deep stack, with a <p> out of scope beneath an
    // <object>: "has a p element in button scope" is answered without a walk.
    {"ScopeQueriesUnderDeepStack",
     {{{start("p"), start("object")}, 1}, {{start("div"), start("section")}, kDeep / 2}},
     kDeep + 4, 3 + 2 + kDeep},
    // Each </table> resets the insertion mode under a deep stack.
    {"TablesUnderDeepStack",
     {{{start("div")}, kDeep}, {{start("table"), end("table")}, kDeep}},
     kDeep + 3, 3 + 2 * kDeep},
    // Unknown end tags, and </li> with no li in scope, under a deep run of spans.
    {"StrayEndTagsInDeepInlineContent",
     {{{start("span")}, kDeep}, {{end("x"), end("li")}, kDeep}},
     kDeep + 2, 3 + kDeep},
};

class HtmlTreeDeep : public ::testing::TestWithParam<DeepCase> {
protected:
    void TearDown() override { EXPECT_EQ(xmllib::mem::total().blocks, 0u) << "library blocks left allocated"; }
};

TEST_P(HtmlTreeDeep, ExactShapeInLinearTime) {
    const DeepCase &c = GetParam();
    Deadline deadline(std::string("HtmlTreeDeep.") + c.name, kDeepCaseLimit);
    ParentSink sink;
    {
        TreeConstruction tree(sink);
        for (const TokenRun &run : c.runs)
            for (std::size_t i = 0; i < run.times; ++i)
                for (const Token &t : run.tokens) {
                    Token copy = t;
                    if (run.numbered && copy.type == TokenType::StartTag)
                        copy.attributes.push_back({Text("id"), Text(std::to_string(i))});
                    tree.processToken(copy);
                }
        Token eof = endOfFile();
        tree.processToken(eof);
        EXPECT_TRUE(tree.stopped());
    }
    EXPECT_EQ(sink.depth(), c.depth);
    EXPECT_EQ(sink.parents.size() - 2, c.elements);  // less "none" and the document
}

INSTANTIATE_TEST_SUITE_P(Table, HtmlTreeDeep, ::testing::ValuesIn(kDeepCases),
                         [](const ::testing::TestParamInfo<DeepCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Whole documents through the tokenizer.

using namespace std::string_view_literals;

struct DocumentCase {
    const char *name;
    std::string_view input;
    const char *context;  // fragment context, or "" for a document
    const char *expected;
};

class HtmlTreeDocument : public ::testing::TestWithParam<DocumentCase> {
protected:
    void TearDown() override { EXPECT_EQ(xmllib::mem::total().blocks, 0u); }
};

TEST_P(HtmlTreeDocument, Builds) {
    const DocumentCase &c = GetParam();
    EXPECT_EQ(html_test::parse(c.input, c.context), c.expected) << c.name;
}

const DocumentCase kDocuments[] = {
    // The selected option is copied into the select's selectedcontent: the
    // last one carrying "selected", else the first.
    {"selectedcontent_takes_selected_option",
     "<select><button><selectedcontent></selectedcontent></button>"
     "<option>A</option><option selected>B<b>c</b></option><option>D</option></select>",
     "",
     "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <button>\n|         <selectedcontent>\n"
     "|           \"B\"\n|           <b>\n|             \"c\"\n|       <option>\n|         \"A\"\n"
     "|       <option>\n|         selected=\"\"\n|         \"B\"\n|         <b>\n|           \"c\"\n"
     "|       <option>\n|         \"D\"\n"},
    {"selectedcontent_takes_first_option",
     "<select><button><selectedcontent></selectedcontent></button><option>A<option>B</select>", "",
     "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <button>\n|         <selectedcontent>\n"
     "|           \"A\"\n|       <option>\n|         \"A\"\n|       <option>\n|         \"B\"\n"},
    {"selectedcontent_not_for_multiple",
     "<select multiple><button><selectedcontent></selectedcontent></button><option>A</select>", "",
     "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       multiple=\"\"\n|       <button>\n"
     "|         <selectedcontent>\n|       <option>\n|         \"A\"\n"},
    // A selectedcontent inside the option itself is not filled: the copy
    // would contain its own target.
    {"selectedcontent_inside_option_left_alone",
     "<select><option>a<selectedcontent></selectedcontent>b</option></select>", "",
     "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <option>\n|         \"a\"\n"
     "|         <selectedcontent>\n|         \"b\"\n"},
    // </select> closes the select through the elements it contains.
    {"select_end_tag_closes_contents", "<select><div><span>x</select>y", "",
     "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <div>\n|         <span>\n"
     "|           \"x\"\n|     \"y\"\n"},
    // <hr> in a select ends the open option.
    {"hr_in_select_ends_option", "<select><option>a<hr><option>b</select>", "",
     "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <option>\n|         \"a\"\n"
     "|       <hr>\n|       <option>\n|         \"b\"\n"},
    // Text is split where the insertion modes differ: whitespace before
    // <html> is dropped, kept in and after head; NUL in body dropped.
    {"character_runs_split", "  <html> <head> </head> x\0y"sv, "",
     "| <html>\n|   <head>\n|     \" \"\n|   \" \"\n|   <body>\n|     \"xy\"\n"},
    // In foreign content NUL becomes U+FFFD.
    {"nul_in_svg", "<svg>a\0b</svg>"sv, "",
     "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       \"a\xEF\xBF\xBD" "b\"\n"},
    {"template_fragment", "<td>a</td><tr>", "template",
     "| <td>\n|   \"a\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HtmlTreeDocument, ::testing::ValuesIn(kDocuments),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HtmlTree, QuirksModeFromDoctype) {
    struct Row {
        const char *input;
        QuirksMode mode;
    } rows[] = {
        {"<!DOCTYPE html>", QuirksMode::NoQuirks},
        {"", QuirksMode::Quirks},
        {"<!DOCTYPE html5>", QuirksMode::Quirks},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", QuirksMode::Quirks},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"x\">", QuirksMode::LimitedQuirks},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\">", QuirksMode::NoQuirks},
        {"<!DOCTYPE html PUBLIC \"-//w3c//dtd xhtml 1.0 transitional//en\">", QuirksMode::LimitedQuirks},
        {"<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">", QuirksMode::Quirks},
        {"<!DOCTYPE html PUBLIC \"HTML\">", QuirksMode::Quirks},
        {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", QuirksMode::NoQuirks},
    };
    for (const Row &row : rows) {
        html_test::Dom dom;
        html_test::parse(row.input, {}, &dom);
        EXPECT_EQ(dom.quirks, row.mode) << row.input;
    }
}

}  // namespace
