// The components of a parsed reference come from uriparser's parse: they
// must be exactly those of RFC 3986 appendix B's split, for empty and absent
// components, IP-literals and every mix of delimiters.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <xmllib/uri.h>

#include "core/memory.h"
#include "uri/reference.h"

namespace uri = xmllib::uri;

namespace {

void put(std::string &out, const uri::Component &c) {
    if (!c.defined) {
        out += "- ";
        return;
    }
    out += '[';
    out += c.text;
    out += "] ";
}

// scheme userinfo host port [path] query fragment, "-" for absent.
std::string show(const uri::Reference &r) {
    std::string out;
    for (const uri::Component *c : {&r.scheme, &r.userinfo, &r.host, &r.port}) put(out, *c);
    put(out, {r.path, true});
    put(out, r.query);
    put(out, r.fragment);
    out.pop_back();
    return out;
}

// The parse's components, or "error N".
std::string parsed(const std::string &text) {
    uri::Buffer storage;
    uri::Reference ref;
    int rc = uri::parse(text, storage, ref, nullptr);
    if (rc != XML_URI_OK) return "error " + std::to_string(rc);
    return show(ref);
}

}  // namespace

TEST(UriComponents, TakenFromTheParse) {
    struct Row {
        const char *text;
        const char *components;
    } rows[] = {
        {"", "- - - - [] - -"},
        {"http://u@h:80/p?q#f", "[http] [u] [h] [80] [/p] [q] [f]"},
        {"//", "- - [] - [] - -"},
        {"file:///p", "[file] - [] - [/p] - -"},
        {"//@h:", "- [] [h] [] [] - -"},
        {"a?#", "- - - - [a] [] []"},
        {"http://[::1]:8080/x", "[http] - [[::1]] [8080] [/x] - -"},
        {"//[v7.x]", "- - [[v7.x]] - [] - -"},
        {"//1.2.3.4/", "- - [1.2.3.4] - [/] - -"},
        {"g:/.//x", "[g] - - - [/.//x] - -"},
        {"a b", "- - - - [a%20b] - -"},
        {"?q/x#f?g", "- - - - [] [q/x] [f?g]"},
        {"%zz", "error 5"},
    };
    for (const Row &row : rows) EXPECT_EQ(parsed(row.text), row.components) << row.text;
    EXPECT_EQ(xmllib::mem::total().blocks, 0u);
}

// Random references built from delimiters and component pieces: every one
// that parses has the components of the split.
TEST(UriComponents, SameAsTheSplitOfAppendixB) {
    const char *pieces[] = {"http:", "//", "/",  "?",    "#",    "[",      "]",     "@",    ":",    "::1",
                            "v7.x",  "%41", ".", "..",   "a",    "1",      "h",     "[::1]", "[v1.a]", "//@",
                            "//:",   "file:///", "a:", "1.2.3.4", "%", "=", "!"};
    std::mt19937 random(3986);
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        for (int k = static_cast<int>(random() % 8); k > 0; --k) text += pieces[random() % std::size(pieces)];
        uri::Buffer storage;
        uri::Reference ref;
        if (uri::parse(text, storage, ref, nullptr) != XML_URI_OK) continue;
        ++checked;
        ASSERT_EQ(show(ref), show(uri::split(text))) << text;
    }
    EXPECT_GT(checked, 10000);
    EXPECT_EQ(xmllib::mem::total().blocks, 0u);
}
