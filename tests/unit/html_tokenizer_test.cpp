// The HTML tokenizer as tree construction drives it: chunk boundaries
// anywhere, content-model switches from inside processToken, CDATA in
// foreign content, token and error positions, duplicate attributes on
// large tags, and no memory left behind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "html/tokenizer.h"

namespace {

using xmllib::html::ParseError;
using xmllib::html::Token;
using xmllib::html::Tokenizer;
using xmllib::html::TokenizerState;
using xmllib::html::TokenType;

// Records tokens as short text; switches the content model the way tree
// construction does for a few elements; answers "foreign" while inside <svg>.
struct Recorder : xmllib::html::TokenSink {
    // Left null when a test sets the tokenizer's state in another way; start tags then cause no
    // switch here.
    Tokenizer *tokenizer = nullptr;
    // A single flag, not a depth: the first svg end tag clears it, even if svg elements were
    // nested.
    bool foreign = false;
    std::vector<std::string> tokens;
    std::vector<std::string> errors;
    bool withPositions = false;

    // Writes each token as a short string with a prefix for its kind: # for text, ! for a comment,
    // < for a start tag and / for an end tag. Attributes of end tags are not recorded.
    void processToken(Token &t) override {
        std::string s;
        switch (t.type) {
        case TokenType::Character: s = "#" + std::string(t.data); break;
        case TokenType::Comment: s = "!" + std::string(t.data); break;
        case TokenType::Doctype: s = "doctype " + std::string(t.name); break;
        case TokenType::EndTag:
            s = "/" + std::string(t.name);
            if (t.name == "svg") foreign = false;
            break;
        case TokenType::EndOfFile: s = "EOF"; break;
        case TokenType::StartTag:
            s = "<" + std::string(t.name);
            // An attribute without a value still gets its equals sign, so "d" is logged as "d=".
            for (const auto &a : t.attributes) s += " " + std::string(a.name) + "=" + std::string(a.value);
            if (t.selfClosing) s += " /";
            // The state is set while the start tag is being delivered, so it already applies to
            // the very next character after the tag.
            if (tokenizer) {
                if (t.name == "title" || t.name == "textarea")
                    tokenizer->setState(TokenizerState::RCDATA);
                else if (t.name == "style" || t.name == "xmp")
                    tokenizer->setState(TokenizerState::RAWTEXT);
                else if (t.name == "script")
                    tokenizer->setState(TokenizerState::ScriptData);
                else if (t.name == "plaintext")
                    tokenizer->setState(TokenizerState::PLAINTEXT);
            }
            // Set once the svg tag has been delivered, so it affects only what follows, such as
            // whether a CDATA section is text or a bogus comment.
            if (t.name == "svg") foreign = true;
            break;
        }
        if (withPositions) s += "@" + std::to_string(t.line) + ":" + std::to_string(t.column);
        tokens.push_back(s);
    }
    bool adjustedCurrentNodeIsForeign() const override { return foreign; }
};

// The context must be the Recorder itself, so errors land beside the tokens of the same run.
void recordError(void *context, const ParseError &e) {
    static_cast<Recorder *>(context)->errors.push_back(std::string(e.code) + "@" +
                                                        std::to_string(e.line) + ":" +
                                                        std::to_string(e.column));
}

Recorder tokenize(const std::vector<std::string> &chunks, bool positions = false) {
    Recorder r;
    r.withPositions = positions;
    Tokenizer t(r, recordError, &r);
    // Sink and tokenizer need each other: the tokenizer takes the sink in its constructor, so the
    // pointer back can be filled in only afterwards, and it must be there before the first feed.
    r.tokenizer = &t;
    for (const std::string &c : chunks) t.feed(c.data(), c.size());
    // Ends the input: anything still pending is delivered, followed by the EOF token that closes
    // each expected list.
    t.finish();
    return r;
}

struct Case {
    const char *what;
    std::string input;
    // Expected errors are not listed; the table test only checks that splitting the input doesn't
    // change them.
    std::vector<std::string> tokens;
};

class Tokenize : public ::testing::TestWithParam<Case> {};

// The same tokens whole and split in two at every byte.
TEST_P(Tokenize, WholeAndSplitAnywhere) {
    const Case &c = GetParam();
    auto before = xmllib::mem::total();
    Recorder whole = tokenize({c.input});
    EXPECT_EQ(whole.tokens, c.tokens);
    // Both halves are non-empty, so an input of n bytes gives n - 1 splits; the 15 bytes of
    // "&NotEqualTilde;" are cut in 14 places, each inside the reference.
    for (std::size_t i = 1; i < c.input.size(); ++i) {
        Recorder split = tokenize({c.input.substr(0, i), c.input.substr(i)});
        EXPECT_EQ(split.tokens, whole.tokens) << "split at " << i;
        EXPECT_EQ(split.errors, whole.errors) << "split at " << i;
    }
    EXPECT_EQ(xmllib::mem::total().blocks, before.blocks);
}

// References take the longest known name: "&notit;" in text is the not sign plus "it;". In an
// attribute, a name without semicolon stays literal before a letter or an equals sign, so "&ampx"
// and "&amp=" are kept. A script start tag inside "<!--" makes the next script end tag plain text,
// so only the second one closes the element. In "<x>]]]>" the last two brackets end the CDATA
// section and the first is data.
const Case kCases[] = {
    {"text coalesced into one run", "ab&amp;cd\xC3\xA9", {"#ab&cd\xC3\xA9", "EOF"}},
    {"tag with attributes", "<a HREF='x' b=\"y\" c=z d>t</a>",
     {"<a href=x b=y c=z d=", "#t", "/a", "EOF"}},
    {"character references in text and attributes",
     "&lt;&notin;&notit;&#x41;&#66;&#128;<p t='&amp;&ampx&amp=&notin'>",
     {"#<\xE2\x88\x89\xC2\xACit;AB\xE2\x82\xAC", "<p t=&&ampx&amp=&notin", "EOF"}},
    {"two-code-point reference", "&NotEqualTilde;", {"#\xE2\x89\x82\xCC\xB8", "EOF"}},
    {"longest match gives back the rest", "&amplifier; &Aacuteness",
     {"#&lifier; \xC3\x81ness", "EOF"}},
    {"title switches to RCDATA", "<title>a<b>&amp;</title>c",
     {"<title", "#a<b>&", "/title", "#c", "EOF"}},
    {"style switches to RAWTEXT", "<style>a&amp;</p></style>", {"<style", "#a&amp;</p>", "/style", "EOF"}},
    {"script data with escapes", "<script><!--<script></script>--></script>x",
     {"<script", "#<!--<script></script>-->", "/script", "#x", "EOF"}},
    {"plaintext to the end", "<plaintext></plaintext>&amp;", {"<plaintext", "#</plaintext>&amp;", "EOF"}},
    {"CDATA in foreign content", "<svg>a<![CDATA[<x>]]]></svg>",
     {"<svg", "#a", "#<x>]", "/svg", "EOF"}},
    {"CDATA in HTML is a bogus comment", "<p><![CDATA[x]]>", {"<p", "![CDATA[x]]", "EOF"}},
    {"comments", "<!--a--><!----><!--b--!><!x><?y>", {"!a", "!", "!b", "!x", "!?y", "EOF"}},
    {"doctype", "<!DOCTYPE html PUBLIC \"p\" 's'>", {"doctype html", "EOF"}},
    {"multi-byte characters in names and values", "<l\xC3\xA9 \xE2\x82\xAC='\xF0\x9F\x98\x80'>",
     {"<l\xC3\xA9 \xE2\x82\xAC=\xF0\x9F\x98\x80", "EOF"}},
    {"a tag name begins with an ASCII letter", "<\xC3\xA9>", {"#<\xC3\xA9>", "EOF"}},
    {"duplicate attribute dropped", "<a x=1 y=2 x=3>", {"<a x=1 y=2", "EOF"}},
};

INSTANTIATE_TEST_SUITE_P(Table, Tokenize, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string n;
                             // Names are made from the descriptions, which must therefore stay
                             // distinct once punctuation has become underscores.
                             for (const char *p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(Tokenizer, ContentModelSwitchSurvivesChunkAfterStartTag) {
    // The cut falls right after the tag that switches to script data. The new state has to last
    // into the next feed, or "<b>" would come out as a tag.
    Recorder r = tokenize({"<script>", "<b>", "</script>"});
    EXPECT_EQ(r.tokens, (std::vector<std::string>{"<script", "#<b>", "/script", "EOF"}));
}

TEST(Tokenizer, TextBeforeCdataReachesTheSinkFirst) {
    // The sink becomes foreign only after its <svg> token; text before the
    // section is delivered before the question is asked.
    Recorder r = tokenize({"<svg>x<![CDATA[y]]>"});
    // Text and section stay two tokens, not one "#xy", because x is handed over before the sink is
    // asked whether it is in foreign content.
    EXPECT_EQ(r.tokens, (std::vector<std::string>{"<svg", "#x", "#y", "EOF"}));
}

TEST(Tokenizer, PositionsOfTokensAndErrors) {
    Recorder r = tokenize({"a\n\xC3\xA9<b>\n", "  <c =x>&bogus;</d e>< x"}, true);
    // A token is placed at its first character, counted across chunks: the run of a line feed and
    // two spaces starts at 2:5 in the first chunk and ends in the second. The two bytes of e acute
    // count as one column, which puts "<b" at 2:2.
    EXPECT_EQ(r.tokens, (std::vector<std::string>{"#a\n\xC3\xA9@1:1", "<b@2:2", "#\n  @2:5",
                                                  "<c =x=@3:3", "#&bogus;@3:9", "/d@3:16",
                                                  "#< x@3:22", "EOF@3:25"}));
    // Errors are placed at the character that reveals them, not at the token's start: the
    // semicolon of "&bogus;" at 3:15, the closing bracket of "</d e>" at 3:21, the space after "<"
    // at 3:23.
    EXPECT_EQ(r.errors,
              (std::vector<std::string>{"unexpected-equals-sign-before-attribute-name@3:6",
                                        "unknown-named-character-reference@3:15",
                                        "end-tag-with-attributes@3:21",
                                        "invalid-first-character-of-tag-name@3:23"}));
}

TEST(Tokenizer, ManyAttributesWithDuplicates) {
    std::string tag = "<p";
    std::string expected = "<p";
    for (int i = 0; i < 500; ++i) {
        tag += " a" + std::to_string(i) + "=" + std::to_string(i);
        expected += " a" + std::to_string(i) + "=" + std::to_string(i);
    }
    // Repeats every seventh name, 0 to 497, which makes 72 duplicates. Each is reported once and
    // dropped, so the first value stays and "dup" is absent from the expected token.
    for (int i = 0; i < 500; i += 7) tag += " a" + std::to_string(i) + "=dup";
    tag += ">";
    Recorder r = tokenize({tag});
    // Just the start tag and EOF; stops here on failure because the next line indexes the list.
    ASSERT_EQ(r.tokens.size(), 2u);
    EXPECT_EQ(r.tokens[0], expected);
    EXPECT_EQ(r.errors.size(), 72u);
}

// A sink that answers takeRequestedState instead of calling setState.
struct Requester : Recorder {
    std::optional<TokenizerState> requested;
    // The base call only logs and tracks svg here, since its tokenizer pointer stays null in the
    // test below; the request is then the one way the state can change.
    void processToken(Token &t) override {
        Recorder::processToken(t);
        if (t.type == TokenType::StartTag && t.name == "textarea") requested = TokenizerState::RCDATA;
    }
    // Hands out a request once and clears it. If it stayed set, RCDATA could be applied again
    // after the textarea end tag, and the final "<p>" would turn into text.
    std::optional<TokenizerState> takeRequestedState() override {
        auto s = requested;
        requested.reset();
        return s;
    }
};

TEST(Tokenizer, RequestedStateTakenAfterTheToken) {
    Requester r;
    Tokenizer t(r);
    std::string in = "<textarea><p>&lt;</textarea><p>";
    // Each feed gets the address of the loop variable, which changes on the next turn, so the
    // tokenizer must copy what it still needs. The text is nevertheless delivered as one token.
    for (char c : in) t.feed(&c, 1);
    t.finish();
    EXPECT_EQ(r.tokens, (std::vector<std::string>{"<textarea", "#<p><", "/textarea", "<p", "EOF"}));
}

// Input stream errors wait for the tokenizer to reach their character; a
// chunk with very many of them, between many tokens, stays linear.
TEST(Tokenizer, ManyInputErrorsInOneChunk) {
    std::string in;
    for (int i = 0; i < 200000; ++i) in += "\x01<b>";
    Recorder r;
    Tokenizer t(r, recordError, &r);
    // Decoding errors go to the tokenizer, which passes them on to recordError in order with its
    // own.
    xmllib::html::InputStream stream(Tokenizer::inputStreamError, &t);
    stream.setEncoding("utf-8");
    xmllib::html::Text text;
    // The whole input is decoded before any of it is tokenized, so all 200000 errors are already
    // waiting when feed begins.
    stream.push(in.data(), in.size(), true, text);
    t.feed(text.data(), text.size());
    t.finish();
    ASSERT_EQ(r.errors.size(), 200000u);
    // Each group is four characters, a control character and "<b>", so the second error is at
    // column 5. Two tokens for each group plus EOF make 400001.
    EXPECT_EQ(r.errors[1], "control-character-in-input-stream@1:5");
    EXPECT_EQ(r.tokens.size(), 400001u);
    EXPECT_EQ(r.tokens[2], "#\x01");
}

TEST(Tokenizer, LastStartTagForFragments) {
    Recorder r;
    Tokenizer t(r);
    t.setState(TokenizerState::RCDATA);
    // No start tag has been seen, so the tokenizer must be told which end tag closes the RCDATA
    // text. "</b>" doesn't match and stays text, while "</textarea>" ends it and "c" is ordinary
    // text again. Both calls have to come before the first feed.
    t.setLastStartTag("textarea");
    std::string in = "a</b></textarea>c";
    t.feed(in.data(), in.size());
    t.finish();
    EXPECT_EQ(r.tokens, (std::vector<std::string>{"#a</b>", "/textarea", "#c", "EOF"}));
}

}  // namespace
