// Parsing URI references into the record and printing them back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <xmllib/globals.h>
#include <xmllib/uri.h>

#include "capture.h"
#include "core/memory.h"

namespace {

// Parses URI references through the public record and checks its fields, the error code and
// offset, and the text xmlPrintURI writes. Two tables drive the component and error tests; the
// rest cover null arguments, failure, reuse of a record and ownership of its strings. Each test
// creates its own record and frees it last, because TearDown then expects the library to hold no
// blocks. A failed ASSERT leaves the test before that free, so a block count reported after it is
// a consequence and not a second problem.
class uriParse : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(xmllib::mem::total().blocks, 0u) << "blocks left allocated"; }
};

// Runs xmlPrintURI on the stream that streamed passes to the lambda and hands back what was
// written, so output meant for a FILE can be compared as a string.
std::string printed(xmlURIPtr uri) {
    return streamed([&](FILE *f) { xmlPrintURI(f, uri); });
}

// A field, with null shown as "(absent)" so that absent and empty differ.
std::string show(const char *field) {
    // The placeholder has no quotes and a real field gets them, so null shows as (absent), an
    // empty field as a bare pair of quotes, and a field holding the word (absent) would still
    // differ from null.
    std::string out = "(absent)";
    // The assign call replaces the placeholder with one quote; push_back returns nothing, so it
    // has to close the chain.
    if (field) out.assign(1, '"').append(field).push_back('"');
    return out;
}

struct ParseCase {
    const char *input;
    const char *scheme, *userinfo, *host, *port, *path, *query, *fragment;
    const char *printed;  // null: printed as the input
};

// The last column is filled just where the input holds bytes that get mapped to %HH, such as
// \xC3\xBC printing as %C3%BC. Escapes already in the input keep their spelling, as %7e does.
const ParseCase kParseCases[] = {
    // every component
    {"http://user:pw@example.com:8080/a/b?q=1#frag", "http", "user:pw", "example.com", "8080", "/a/b", "q=1", "frag", nullptr},
    // IP literals keep their brackets; IPv4 is a plain host
    {"http://[::1]:80/", "http", nullptr, "[::1]", "80", "/", nullptr, nullptr, nullptr},
    {"http://[2001:db8::7]/c", "http", nullptr, "[2001:db8::7]", nullptr, "/c", nullptr, nullptr, nullptr},
    {"http://[v7.abc:d]/", "http", nullptr, "[v7.abc:d]", nullptr, "/", nullptr, nullptr, nullptr},
    {"ldap://192.168.0.1/o=x", "ldap", nullptr, "192.168.0.1", nullptr, "/o=x", nullptr, nullptr, nullptr},
    // empty components kept apart from absent ones
    {"//@h:/p", nullptr, "", "h", "", "/p", nullptr, nullptr, nullptr},
    {"file:///etc/hosts", "file", nullptr, "", nullptr, "/etc/hosts", nullptr, nullptr, nullptr},
    {"http://a?", "http", nullptr, "a", nullptr, "", "", nullptr, nullptr},
    {"http://a#", "http", nullptr, "a", nullptr, "", nullptr, "", nullptr},
    {"", nullptr, nullptr, nullptr, nullptr, "", nullptr, nullptr, nullptr},
    {"?#", nullptr, nullptr, nullptr, nullptr, "", "", "", nullptr},
    {"//", nullptr, nullptr, "", nullptr, "", nullptr, nullptr, nullptr},
    // paths without authority; dot segments and percent-encoding as written
    {"mailto:john@example.com", "mailto", nullptr, nullptr, nullptr, "john@example.com", nullptr, nullptr, nullptr},
    {"urn:isbn:0451450523", "urn", nullptr, nullptr, nullptr, "isbn:0451450523", nullptr, nullptr, nullptr},
    {"a/./b/../c", nullptr, nullptr, nullptr, nullptr, "a/./b/../c", nullptr, nullptr, nullptr},
    {"/a//b/", nullptr, nullptr, nullptr, nullptr, "/a//b/", nullptr, nullptr, nullptr},
    {"%7euser/%41?%2f#%3A", nullptr, nullptr, nullptr, nullptr, "%7euser/%41", "%2f", "%3A", nullptr},
    {"g;x=1/../y", nullptr, nullptr, nullptr, nullptr, "g;x=1/../y", nullptr, nullptr, nullptr},
    {"a?b/c?d#e/f?g", nullptr, nullptr, nullptr, nullptr, "a", "b/c?d", "e/f?g", nullptr},
    // bytes outside RFC 3986 become %HH in whatever component holds them
    {"a b", nullptr, nullptr, nullptr, nullptr, "a%20b", nullptr, nullptr, "a%20b"},
    {"x{y}|z\\^`<>\"", nullptr, nullptr, nullptr, nullptr, "x%7By%7D%7Cz%5C%5E%60%3C%3E%22", nullptr, nullptr,
     "x%7By%7D%7Cz%5C%5E%60%3C%3E%22"},
    {"http://h\xC3\xBC/\xC3\xA4?\xC3\xB6#\x7F", "http", nullptr, "h%C3%BC", nullptr, "/%C3%A4", "%C3%B6", "%7F",
     "http://h%C3%BC/%C3%A4?%C3%B6#%7F"},
    {"a\tb\r\n", nullptr, nullptr, nullptr, nullptr, "a%09b%0D%0A", nullptr, nullptr, "a%09b%0D%0A"},
};

TEST_F(uriParse, ComponentsAndPrint) {
    // One record serves the whole table, so a row also checks that nothing of the row before
    // survives: the second row has no userinfo although the first set "user:pw".
    xmlURIPtr uri = xmlCreateURI();
    ASSERT_NE(uri, nullptr);
    for (const ParseCase &c : kParseCases) {
        SCOPED_TRACE(c.input);
        // Stops the test on failure, since a failed parse leaves the previous row's fields in the
        // record and the comparisons below would mislead.
        ASSERT_EQ(xmlParseURIReference(uri, c.input), XML_URI_OK);
        EXPECT_EQ(show(uri->scheme), show(c.scheme));
        EXPECT_EQ(show(uri->userinfo), show(c.userinfo));
        EXPECT_EQ(show(uri->host), show(c.host));
        EXPECT_EQ(show(uri->port), show(c.port));
        EXPECT_EQ(show(uri->path), show(c.path));
        EXPECT_EQ(show(uri->query), show(c.query));
        EXPECT_EQ(show(uri->fragment), show(c.fragment));
        EXPECT_EQ(printed(uri), c.printed ? c.printed : c.input);
    }
    xmlFreeURI(uri);
}

struct ErrorCase {
    const char *input;
    int code;
    size_t offset;
};

// In the last row the second # is byte 5 of the input; after mapping to %C3%A9%20#a# it would be
// byte 11, so the row tells the two ways of counting apart.
const ErrorCase kErrorCases[] = {
    {"1a:b", XML_URI_ERR_SCHEME, 0},
    {"ab c:d", XML_URI_ERR_SCHEME, 2},
    {":x", XML_URI_ERR_SCHEME, 0},
    {"http://u[@h/", XML_URI_ERR_USERINFO, 8},
    {"http://[::1/", XML_URI_ERR_HOST, 11},
    {"http://[::g]/", XML_URI_ERR_HOST, 10},
    {"http://h:8x/", XML_URI_ERR_PORT, 10},
    {"//u%4@h", XML_URI_ERR_USERINFO, 5},
    {"//h:1:2", XML_URI_ERR_PORT, 5},
    {"//a[b/", XML_URI_ERR_HOST, 3},
    {"a%zz", XML_URI_ERR_PATH, 2},
    {"a[b", XML_URI_ERR_PATH, 1},
    {"a?%z", XML_URI_ERR_QUERY, 3},
    {"a?b#c#d", XML_URI_ERR_FRAGMENT, 5},
    // the offset is in the caller's text, before its mapping to %HH
    {"\xC3\xA9 #a#", XML_URI_ERR_FRAGMENT, 5},
};

TEST_F(uriParse, ErrorsNameTheComponentAndOffset) {
    xmlURIPtr uri = xmlCreateURI();
    for (const ErrorCase &c : kErrorCases) {
        SCOPED_TRACE(c.input);
        // A start value that no row expects, so a call that returns the code but leaves the offset
        // unwritten is noticed.
        size_t offset = 12345;
        EXPECT_EQ(xmlParseURIReferenceAt(uri, c.input, &offset), c.code);
        EXPECT_EQ(offset, c.offset);
    }
    xmlFreeURI(uri);
}

TEST_F(uriParse, NullArguments) {
    xmlURIPtr uri = xmlCreateURI();
    EXPECT_EQ(xmlParseURIReference(nullptr, "a"), XML_URI_ERR_ARGUMENT);
    EXPECT_EQ(xmlParseURIReference(uri, nullptr), XML_URI_ERR_ARGUMENT);
    // These two prints and the free below have no result to compare; they pass by returning
    // without a crash.
    xmlPrintURI(stdout, nullptr);
    xmlPrintURI(nullptr, uri);
    xmlFreeURI(nullptr);
    // A new record is empty and prints as the empty reference.
    EXPECT_EQ(uri->path, nullptr);
    EXPECT_EQ(printed(uri), "");
    xmlFreeURI(uri);
}

TEST_F(uriParse, FailureLeavesTheRecordAsItWas) {
    xmlURIPtr uri = xmlCreateURI();
    ASSERT_EQ(xmlParseURIReference(uri, "http://u@h:1/p?q#f"), XML_URI_OK);
    // Copies the pointers, not the strings, so the memcmp below demands the very same pointers and
    // not just equal text.
    xmlURI before = *uri;
    // The scheme "x" is already readable when the unclosed bracket makes the host fail, so a parse
    // that stored components as it went would be caught.
    EXPECT_NE(xmlParseURIReference(uri, "x://[/%"), XML_URI_OK);
    EXPECT_EQ(std::memcmp(&before, uri, sizeof before), 0);
    // Reads through the kept pointers, to show that the strings behind them still hold their text.
    EXPECT_EQ(printed(uri), "http://u@h:1/p?q#f");
    xmlFreeURI(uri);
}

TEST_F(uriParse, SuccessReplacesEveryComponent) {
    xmlURIPtr uri = xmlCreateURI();
    ASSERT_EQ(xmlParseURIReference(uri, "http://u@h:1/p?q#f"), XML_URI_OK);
    // This reference has a path alone, so the six other fields must go back to null rather than
    // keep the old value or turn into "".
    ASSERT_EQ(xmlParseURIReference(uri, "x"), XML_URI_OK);
    EXPECT_EQ(uri->scheme, nullptr);
    EXPECT_EQ(uri->userinfo, nullptr);
    EXPECT_EQ(uri->host, nullptr);
    EXPECT_EQ(uri->port, nullptr);
    EXPECT_STREQ(uri->path, "x");
    EXPECT_EQ(uri->query, nullptr);
    EXPECT_EQ(uri->fragment, nullptr);
    EXPECT_EQ(printed(uri), "x");
    xmlFreeURI(uri);
}

// The record keeps its own copies: changing the parsed text afterwards
// changes nothing in it.
TEST_F(uriParse, RecordOwnsItsStrings) {
    xmlURIPtr uri = xmlCreateURI();
    char text[] = "http://h/p";
    ASSERT_EQ(xmlParseURIReference(uri, text), XML_URI_OK);
    // Overwrites the ten characters but not the terminating null; a record that pointed into this
    // array would now print ten z's.
    std::memset(text, 'z', sizeof text - 1);
    EXPECT_EQ(printed(uri), "http://h/p");
    xmlFreeURI(uri);
}

}  // namespace
