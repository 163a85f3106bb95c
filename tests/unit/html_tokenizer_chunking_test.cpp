// Push input in any chunks gives the same tokens and the same errors, in
// the same order, as the whole input at once: the input stream and the
// tokenizer together, over generated inputs built from the pieces that
// keep state across a boundary (tags, attributes, references, comments,
// doctypes, script escapes, CDATA, multi-byte and invalid bytes, CR LF).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/memory.h"
#include "html/input_stream.h"
#include "html/tokenizer.h"

namespace {

using namespace xmllib::html;

struct Log : TokenSink {
    std::string text;
    Tokenizer *tokenizer = nullptr;
    bool foreign = false;
    void processToken(Token &t) override {
        text += static_cast<char>('0' + static_cast<int>(t.type));
        text.append(t.name).append("|").append(t.data);
        for (const auto &a : t.attributes) text.append(" ").append(a.name).append("=").append(a.value);
        text.append("@").append(std::to_string(t.line)).append(":");
        text.append(std::to_string(t.column)).append("\n");
        if (t.type == TokenType::StartTag) {
            if (t.name == "script") tokenizer->setState(TokenizerState::ScriptData);
            if (t.name == "title") tokenizer->setState(TokenizerState::RCDATA);
            if (t.name == "svg") foreign = true;
        }
    }
    bool adjustedCurrentNodeIsForeign() const override { return foreign; }
};

void logError(void *context, const ParseError &e) {
    std::string &text = static_cast<Log *>(context)->text;
    text.append("E ").append(e.code).append("@").append(std::to_string(e.line));
    text.append(":").append(std::to_string(e.column)).append("\n");
}

// Decodes (as UTF-8) and tokenizes `input`; chunks of 1 to 5 bytes drawn
// from `rng`, or all at once when `rng` is null.
std::string run(const std::string &input, std::mt19937 *rng) {
    Log log;
    Tokenizer tokenizer(log, logError, &log);
    log.tokenizer = &tokenizer;
    InputStream stream(Tokenizer::inputStreamError, &tokenizer);
    stream.setEncoding("utf-8");
    Text text;
    std::size_t i = 0;
    while (i < input.size()) {
        std::size_t n = rng ? std::min<std::size_t>(1 + (*rng)() % 5, input.size() - i) : input.size();
        text.clear();
        stream.push(input.data() + i, n, false, text);
        tokenizer.feed(text.data(), text.size());
        i += n;
    }
    text.clear();
    stream.push(nullptr, 0, true, text);
    tokenizer.feed(text.data(), text.size());
    tokenizer.finish();
    return log.text;
}

TEST(Chunking, SameTokensAndErrorsInAnyChunks) {
    const std::string pieces[] = {
        "<", "</", ">", "/", "!", "--", "-", "&", "#", "x", "1", "9", ";", "amp", "not", "in",
        "=", "\"", "'", " ", "\n", "\r", "a", "B", "[CDATA[", "]]", "script", "title", "svg",
        "DOCTYPE", "PUBLIC", "SYSTEM", "\xC3\xA9", "\xE2\x82", "\xAC", "\xFF", std::string(1, '\0'),
        "?", "`", "&lt", "&#x1F600;", "<!--", "-->", "<script>", "</script>", "\x01", "\xEF\xBF\xBF"};
    std::mt19937 rng(20261222);
    auto before = xmllib::mem::total();
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        for (int k = static_cast<int>(rng() % 30); k > 0; --k)
            input += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        std::string whole = run(input, nullptr);
        std::string chunked = run(input, &rng);
        ASSERT_EQ(chunked, whole) << "input: " << ::testing::PrintToString(input);
    }
    EXPECT_EQ(xmllib::mem::total().blocks, before.blocks);
}

}  // namespace
