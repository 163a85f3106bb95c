// Conformance: the html5lib tokenizer tests (tokenizer/*.test) against our
// tokenizer. Every test runs in each of its initial states, once with the
// whole input and once fed a byte at a time; output tokens must match
// exactly, and the parse errors too: codes, order and positions. Known deviations are listed
// below with their reasons; any other failure fails the run.
//
//   conformance_html_tokenizer <conformance folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "html/input_stream.h"
#include "html/tokenizer.h"
#include "html/tools/json_reader.h"
#include "tests/conformance/suite.h"

namespace {

using jsonreader::Value;
using xmllib::html::Token;
using xmllib::html::Tokenizer;
using xmllib::html::TokenType;

// Tests that do not pass, with the reason; keyed "file: description".
const std::string kInfoset =
    "expects the tweaks of \"coercing an HTML DOM into an infoset\", which belong to building "
    "an XML infoset, not to the tokenizer";
// main looks a failing run up here by exact key: file name, ": ", description, and " [state]"
// after it when the test lists more than one initial state. An entry for a single state of such a
// test needs that suffix, or it is never found.
const std::map<std::string, std::string> kDeviations = {
    {"xmlViolation.test: Non-XML character", kInfoset},
    {"xmlViolation.test: Non-XML space", kInfoset},
    {"xmlViolation.test: Double hyphen in comment", kInfoset},
};

// Canonical text of a token list: one JSON-like line per token, attributes
// sorted by name.
std::string quote(const std::string &s) {
    std::string out = "\"";
    // The bytes are taken as unsigned so that those of a UTF-8 sequence, 0x80 and up, stay above
    // 0x20 and are copied as they are. As signed values they would be negative and end up in the
    // control character branch.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// html5lib counts columns in UTF-16 code units; ours count characters.
// The column `column` (in characters) of line `line` of `text`, in UTF-16
// code units.
unsigned utf16Column(const std::string &text, unsigned line, unsigned column) {
    // Both line and column count from 1, so column 1 gives 1 whatever the text holds.
    std::size_t at = 0;
    for (unsigned l = 1; l < line && at < text.size(); ++l) {
        std::size_t nl = text.find('\n', at);
        // A line past the end of the text cannot be measured, so the character column is handed
        // back unchanged.
        if (nl == std::string::npos) return column;
        at = nl + 1;
    }
    unsigned units = 1;
    // A column past the end of the text stops there, which gives the position just after the last
    // character.
    for (unsigned c = 1; c < column && at < text.size(); ++c) {
        unsigned char b = static_cast<unsigned char>(text[at]);
        // The length follows from the lead byte. A lone surrogate kept in three-byte form falls in
        // the third case and counts as one unit, just as it does in UTF-16.
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // Only four-byte characters take two units. In "a😀b" the b is character 3: the a brings
        // units to 2, the emoji to 4, and 4 is returned.
        units += len == 4 ? 2 : 1;
        at += len;
    }
    return units;
}

// Turns the tokenizer's calls into the same canonical lines that expectedToken writes, so that
// results compare as plain strings. Text is held in pendingText until another token arrives,
// because the number of Character tokens for one stretch of text may depend on how the input was
// cut. The text pointer must be set before any input is fed, since collectError dereferences it.
struct Collector : xmllib::html::TokenSink {
    std::vector<std::string> tokens;
    std::string pendingText;
    std::vector<std::string> errors;
    const std::string *text = nullptr;  // the preprocessed input, for positions

    // Ends the current stretch of text as one Character line. With nothing pending it adds
    // nothing, so an extra call does no harm.
    void flush() {
        if (!pendingText.empty()) tokens.push_back("[\"Character\"," + quote(pendingText) + "]");
        pendingText.clear();
    }
    void processToken(Token &t) override {
        if (t.type == TokenType::Character) {
            pendingText.append(t.data.data(), t.data.size());
            return;
        }
        // Pending text goes out first, otherwise it would land after the tag or comment that
        // followed it.
        flush();
        std::string s;
        switch (t.type) {
        case TokenType::Doctype:
            // A missing name or identifier is written as null and an empty one as "", a difference
            // the tests check. The last field is inverted because the tests store correctness, the
            // opposite of the force-quirks flag.
            s = "[\"DOCTYPE\"," + (t.nameMissing ? std::string("null") : quote(std::string(t.name))) +
                "," + (t.publicIdMissing ? std::string("null") : quote(std::string(t.publicId))) +
                "," + (t.systemIdMissing ? std::string("null") : quote(std::string(t.systemId))) +
                "," + (t.forceQuirks ? "false" : "true") + "]";
            break;
        case TokenType::StartTag: {
            std::vector<std::pair<std::string, std::string>> attrs;
            for (const auto &a : t.attributes)
                attrs.emplace_back(std::string(a.name), std::string(a.value));
            // The expected side is sorted the same way, so attribute order never decides a
            // comparison.
            std::sort(attrs.begin(), attrs.end());
            s = "[\"StartTag\"," + quote(std::string(t.name)) + ",{";
            for (std::size_t i = 0; i < attrs.size(); ++i)
                s += (i ? "," : "") + quote(attrs[i].first) + ":" + quote(attrs[i].second);
            s += "}";
            // The flag is written only when set; expectedToken leaves it out in the same case.
            if (t.selfClosing) s += ",true";
            s += "]";
            break;
        }
        case TokenType::EndTag: s = "[\"EndTag\"," + quote(std::string(t.name)) + "]"; break;
        case TokenType::Comment: s = "[\"Comment\"," + quote(std::string(t.data)) + "]"; break;
        // The tests have no token for the end of input, so no line is added; the flush above has
        // already written out the last text.
        case TokenType::EndOfFile: return;
        case TokenType::Character: break;
        }
        tokens.push_back(s);
    }
    // No tree is built here, so there is never a foreign element. By the HTML standard a CDATA
    // section opened in the Data state is then read as a bogus comment; tests for CDATA content
    // start in that state instead.
    bool adjustedCurrentNodeIsForeign() const override { return false; }
};

// The context is the Collector that tokenize passes to the Tokenizer together with this function.
// Each error becomes "code@line:column", the form main builds from the test file, so one vector
// comparison covers code, order and position.
void collectError(void *context, const xmllib::html::ParseError &e) {
    auto *c = static_cast<Collector *>(context);
    c->errors.push_back(std::string(e.code) + "@" + std::to_string(e.line) + ":" +
                        std::to_string(utf16Column(*c->text, e.line, e.column)));
}

// "\uHHHH" sequences of a doubleEscaped test, decoded (pairs joined; a lone
// surrogate kept in its three-byte form).
std::string unescape(const std::string &s) {
    std::string out;
    // Reads one escape of exactly six characters at the given position. The length is tested
    // before any character is read, so a cut-off escape at the end of the string just returns
    // false. After a failure v may hold a partial value and must not be used.
    auto hex = [&](std::size_t at, unsigned &v) {
        if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return false;
        v = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            char c = s[i];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else return false;
        }
        return true;
    };
    // The step is left out of the loop header because one round consumes one, six or twelve
    // characters.
    for (std::size_t i = 0; i < s.size();) {
        unsigned v, low;
        if (hex(i, v)) {
            i += 6;
            // A high surrogate joins only with an escaped low surrogate directly after it. In
            // other cases i stays on the next escape, which the following round decodes by itself.
            if (v >= 0xD800 && v < 0xDC00 && hex(i, low) && low >= 0xDC00 && low < 0xE000) {
                v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            xmllib::utf8::append(out, v);
        } else {
            // Whatever is not a complete escape is copied byte by byte, a lone backslash included.
            out += s[i++];
        }
    }
    return out;
}

// Writes a token from the test file in the format of Collector::processToken. The two must change
// together, since a difference in a comma or in the order of fields would fail every token of that
// type.
std::string expectedToken(const Value &v, bool doubleEscaped) {
    // JSON null stands for a missing DOCTYPE field and must stay apart from the empty string.
    // Unescaping comes before quoting, because quote doubles the backslashes.
    auto str = [&](const Value &x) {
        if (x.kind == Value::Null) return std::string("null");
        return quote(doubleEscaped ? unescape(x.string) : x.string);
    };
    const std::string &type = v.array[0].string;
    if (type == "DOCTYPE")
        return "[\"DOCTYPE\"," + str(v.array[1]) + "," + str(v.array[2]) + "," + str(v.array[3]) +
               "," + (v.array[4].boolean ? "true" : "false") + "]";
    if (type == "StartTag") {
        std::vector<std::pair<std::string, std::string>> attrs;
        // Attribute names can hold escapes as well as values, and both are decoded before the sort
        // so that the order matches the tokenizer's side.
        for (const auto &[k, val] : v.array[2].object)
            attrs.emplace_back(doubleEscaped ? unescape(k) : k,
                               doubleEscaped ? unescape(val.string) : val.string);
        std::sort(attrs.begin(), attrs.end());
        std::string s = "[\"StartTag\"," + str(v.array[1]) + ",{";
        for (std::size_t i = 0; i < attrs.size(); ++i)
            s += (i ? "," : "") + quote(attrs[i].first) + ":" + quote(attrs[i].second);
        s += "}";
        // The self-closing flag is an optional fourth item, so the size is checked before it is
        // read.
        if (v.array.size() > 3 && v.array[3].boolean) s += ",true";
        return s + "]";
    }
    if (type == "EndTag") return "[\"EndTag\"," + str(v.array[1]) + "]";
    if (type == "Comment") return "[\"Comment\"," + str(v.array[1]) + "]";
    return "[\"Character\"," + str(v.array[1]) + "]";
}

// An unknown name sets ok to false and returns Data only to have a value. main still runs the test
// but counts its tokens as wrong, so a new state name in the suite shows up as a failure.
Tokenizer::State stateNamed(const std::string &name, bool &ok) {
    ok = true;
    if (name == "Data state") return Tokenizer::State::Data;
    if (name == "PLAINTEXT state") return Tokenizer::State::PLAINTEXT;
    if (name == "RCDATA state") return Tokenizer::State::RCDATA;
    if (name == "RAWTEXT state") return Tokenizer::State::RAWTEXT;
    if (name == "Script data state") return Tokenizer::State::ScriptData;
    if (name == "CDATA section state") return Tokenizer::State::CDATASection;
    ok = false;
    return Tokenizer::State::Data;
}

// The outcome of one pass; main compares the whole-input run with the byte-by-byte run field by
// field.
struct Run {
    std::vector<std::string> tokens;
    std::vector<std::string> errors;
};

// Preprocesses and tokenizes `input`, whole or a byte at a time.
Run tokenize(const std::string &input, Tokenizer::State state, const std::string &lastStartTag,
             bool byteByByte) {
    Collector sink;
    // The preprocessed text, for the columns of errors.
    std::string normalized;
    {
        // A separate pass without an error callback, so that errors in the input stream are not
        // reported twice. It allows surrogates like the real pass below, or the columns would be
        // measured on a different text.
        xmllib::html::Preprocessor p(nullptr, nullptr);
        p.allowSurrogates(true);
        xmllib::html::Text t;
        p.push(input.data(), input.size(), true, t);
        normalized.assign(t.data(), t.size());
    }
    sink.text = &normalized;
    Tokenizer tokenizer(sink, collectError, &sink);
    // Input stream errors are reported with the tokenizer as context, so the tokenizer has to be
    // constructed first.
    xmllib::html::Preprocessor pre(Tokenizer::inputStreamError, &tokenizer);
    pre.allowSurrogates(true);
    tokenizer.setInternalState(state);
    // In RCDATA, RAWTEXT and script data an end tag counts only if it matches the last start tag.
    // A test that begins inside such a state has had no start tag, so the name is supplied, before
    // any input is fed.
    tokenizer.setLastStartTag(lastStartTag);
    xmllib::html::Text text;
    if (!byteByByte) {
        pre.push(input.data(), input.size(), true, text);
        tokenizer.feed(text.data(), text.size());
    } else {
        // Both stages are cut: the preprocessor gets single input bytes, and the tokenizer single
        // bytes of whatever comes out, which may be nothing or several for one input byte.
        for (char c : input) {
            text.clear();
            pre.push(&c, 1, false, text);
            for (char d : text) tokenizer.feed(&d, 1);
        }
        text.clear();
        // An empty last push marks the end of input, so that anything the preprocessor still holds
        // back is released and fed before finish.
        pre.push(nullptr, 0, true, text);
        tokenizer.feed(text.data(), text.size());
    }
    tokenizer.finish();
    // Must come after finish, which can still deliver text.
    sink.flush();
    return {sink.tokens, sink.errors};
}

// Indents a list for the failure report; an empty list gives an empty string under its heading.
std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const auto &x : v) s += "    " + x + "\n";
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    if (argc < 2 || !fs::is_directory(fs::path(argv[1]) / "html5lib" / "tokenizer"))
        return conformance::skip("html5lib tokenizer", "html5lib/tokenizer", argc < 2 ? nullptr : argv[1]);
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(fs::path(argv[1]) / "html5lib" / "tokenizer"))
        if (e.path().extension() == ".test") files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());

    int passed = 0, failed = 0, deviations = 0, errorsMatched = 0, errorsDiffer = 0;
    int chunkMismatch = 0;
    std::set<std::string> seenDeviations;
    // Taken before the first document is tokenized, so the comparison at the end covers only
    // blocks that the runs leave behind.
    auto baseline = xmllib::mem::total();
    for (const fs::path &file : files) {
        Value doc;
        std::string err;
        if (!jsonreader::readFile(file.string(), doc, err)) {
            std::printf("%s: %s\n", file.filename().c_str(), err.c_str());
            // An unreadable test file counts as a failure, so it cannot silently shrink the suite,
            // and the other files still run.
            ++failed;
            continue;
        }
        const Value *tests = doc.get("tests");
        // Some tests sit under a different key; a file with neither key adds nothing to the
        // counts.
        if (!tests) tests = doc.get("xmlViolationTests");
        if (!tests) continue;
        for (const Value &t : tests->array) {
            const Value *desc = t.get("description");
            const Value *input = t.get("input");
            const Value *output = t.get("output");
            if (!desc || !input || !output) continue;
            bool doubleEscaped = t.get("doubleEscaped") && t.get("doubleEscaped")->boolean;
            std::string in = doubleEscaped ? unescape(input->string) : input->string;
            // A test that names no initial states runs once, in the Data state.
            std::vector<std::string> states = {"Data state"};
            if (const Value *s = t.get("initialStates")) {
                states.clear();
                for (const Value &x : s->array) states.push_back(x.string);
            }
            std::string last;
            if (const Value *l = t.get("lastStartTag")) last = l->string;
            std::vector<std::string> expected;
            {
                Collector merge;  // coalesce adjacent expected character tokens
                std::vector<std::string> raw;
                std::string text;
                // Collector joins neighbouring text, so the expected side must do so too:
                // Character "a" followed by Character "b" becomes the single line for "ab".
                for (const Value &tok : output->array) {
                    if (tok.array[0].string == "Character") {
                        text += doubleEscaped ? unescape(tok.array[1].string) : tok.array[1].string;
                        continue;
                    }
                    if (!text.empty()) expected.push_back("[\"Character\"," + quote(text) + "]");
                    text.clear();
                    expected.push_back(expectedToken(tok, doubleEscaped));
                }
                // Text at the end of the list has no later token to push it out.
                if (!text.empty()) expected.push_back("[\"Character\"," + quote(text) + "]");
            }
            // Without an "errors" entry the list stays empty, and the test then passes only if the
            // tokenizer reports no error at all.
            std::vector<std::string> expectedErrors;
            if (const Value *e = t.get("errors"))
                for (const Value &x : e->array)
                    if (const Value *code = x.get("code"))
                        expectedErrors.push_back(code->string + "@" +
                                                 std::to_string(static_cast<int>(x.get("line")->number)) +
                                                 ":" + std::to_string(static_cast<int>(x.get("col")->number)));

            for (const std::string &stateName : states) {
                std::string key = file.filename().string() + ": " + desc->string +
                                  (states.size() > 1 ? " [" + stateName + "]" : "");
                bool ok;
                Tokenizer::State state = stateNamed(stateName, ok);
                Run whole = tokenize(in, state, last, false);
                Run bytes = tokenize(in, state, last, true);
                bool tokensOk = ok && whole.tokens == expected;
                // The byte-by-byte run is compared with the whole run, not with the expected
                // output, so a fault in handling split input shows apart from a plainly wrong
                // result.
                bool chunksOk = bytes.tokens == whole.tokens && bytes.errors == whole.errors;
                bool errorsOk = whole.errors == expectedErrors;
                if (!chunksOk) ++chunkMismatch;
                // These counters cover every run, listed deviations included, so they need not
                // agree with the passed and failed totals.
                if (errorsOk) ++errorsMatched;
                else ++errorsDiffer;
                bool good = tokensOk && chunksOk && errorsOk;
                auto dev = kDeviations.find(key);
                if (good) {
                    ++passed;
                    if (dev != kDeviations.end())
                        std::printf("listed deviation now passes: %s\n", key.c_str());
                    continue;
                }
                // A listed key excuses the run whichever of the three checks failed.
                if (dev != kDeviations.end()) {
                    ++deviations;
                    seenDeviations.insert(key);
                    continue;
                }
                ++failed;
                std::printf("FAIL %s\n  input: %s\n", key.c_str(), quote(in).c_str());
                if (!tokensOk)
                    std::printf("  expected:\n%s  got:\n%s", joined(expected).c_str(),
                                joined(whole.tokens).c_str());
                if (!chunksOk)
                    std::printf("  byte by byte:\n%s", joined(bytes.tokens).c_str());
                if (!errorsOk)
                    std::printf("  expected errors:\n%s  got errors:\n%s",
                                joined(expectedErrors).c_str(), joined(whole.errors).c_str());
            }
        }
    }
    if (!kDeviations.empty()) {
        std::printf("known deviations:\n");
        // An entry is marked "not seen" when no run with its key failed, either because it passes
        // now or because no test has that key.
        for (const auto &[key, reason] : kDeviations)
            std::printf("  %s%s: %s\n", key.c_str(), seenDeviations.count(key) ? "" : " (not seen)",
                        reason.c_str());
    }
    // The documents and runs of the loop are destroyed by now, so blocks beyond the baseline were
    // not released.
    auto after = xmllib::mem::total();
    bool leak = after.blocks != baseline.blocks;
    if (leak) std::printf("memory still held after the runs: %zu blocks\n", after.blocks - baseline.blocks);
    std::printf("conformance: html5lib tokenizer: %d passed, %d failed, %d known deviations "
                "(errors by code, order and position: %d match, %d differ; byte-by-byte differs in %d)\n",
                passed, failed, deviations, errorsMatched, errorsDiffer, chunkMismatch);
    // Known deviations do not affect the exit status; a single unlisted failure or a leak does.
    return failed == 0 && !leak ? 0 : 1;
}
