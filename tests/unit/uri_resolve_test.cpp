// Resolving references against a base with xmlBuildURI.
#include <string>

#include <gtest/gtest.h>

#include <xmllib/globals.h>
#include <xmllib/uri.h>

#include "core/memory.h"

namespace {

struct ResolveCase {
    const char *reference, *base;
    const char *target;  // null: xmlBuildURI returns null
};

const ResolveCase kResolveCases[] = {
    // RFC 3986 section 5.4, a few of each kind
    {"g", "http://a/b/c/d;p?q", "http://a/b/c/g"},
    {"", "http://a/b/c/d;p?q", "http://a/b/c/d;p?q"},
    {"?y", "http://a/b/c/d;p?q", "http://a/b/c/d;p?y"},
    {"..", "http://a/b/c/d;p?q", "http://a/b/"},
    {"../../../g", "http://a/b/c/d;p?q", "http://a/g"},
    {"g?y/../x", "http://a/b/c/d;p?q", "http://a/b/c/g?y/../x"},
    {"http:g", "http://a/b/c/d;p?q", "http:g"},
    // an authority with an empty path merges under "/"
    {"g", "http://a", "http://a/g"},
    // a base without a scheme: merge and dot-segment removal all the same
    {"other.dtd", "dir/doc.xml", "dir/other.dtd"},
    {"../x.dtd", "dir/doc.xml", "x.dtd"},
    {"sub/", "dir/", "dir/sub/"},
    {".", "dir/doc.xml", "dir/"},
    {"#f", "doc.xml", "doc.xml#f"},
    {"", "doc.xml#x", "doc.xml"},
    {"/abs", "dir/doc.xml", "/abs"},
    {"g", "", "g"},
    {"g", "//h", "//h/g"},
    {"../g", "/a/b", "/g"},
    // ... where ".." above the start of a relative path is kept
    {"../x.dtd", "doc.xml", "../x.dtd"},
    {"../../x", "dir/doc.xml", "../x"},
    {"a/../../b", "", "../b"},
    {"..", "dir/doc.xml", "./"},
    {"../", "dir/doc.xml", "./"},
    {"../?q", "dir/doc.xml", "./?q"},
    {"./", "doc.xml", "./"},
    {"x/../", "", "./"},
    {"a/..//b", "", ".//b"},
    {"a//../b/", "", "a/b/"},
    {"../..", "doc.xml", "../../"},
    // a result that would read otherwise is written so that it reads back
    {"./a:b", "doc.xml", "./a:b"},
    {".//x", "g:/a", "g:/.//x"},
    {"g:/.//x", "http://a/", "g:/.//x"},
    // bytes outside RFC 3986 in either text
    {"\xC3\xBC x", "http://a/b c/", "http://a/b%20c/%C3%BC%20x"},
    // a null base gives the reference itself; any unparsable text gives null
    {"a b", nullptr, "a%20b"},
    {"%zz", "http://a/", nullptr},
    {"g", "http://[", nullptr},
    {nullptr, "http://a/", nullptr},
};

TEST(uriResolve, Table) {
    for (const ResolveCase &c : kResolveCases) {
        SCOPED_TRACE(std::string(c.reference ? c.reference : "(null)") + " against " + (c.base ? c.base : "(null)"));
        xmlChar *got = xmlBuildURI(c.reference, c.base);
        if (c.target) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.target);
        } else {
            EXPECT_EQ(got, nullptr);
        }
        xmlFree(got);
    }
    EXPECT_EQ(xmllib::mem::total().blocks, 0u);
}

}  // namespace

namespace {

std::string resolved(const char *reference, const std::string &base) {
    xmlChar *got = xmlBuildURI(reference, base.c_str());
    std::string out = got ? got : "(null)";
    xmlFree(got);
    return out;
}

// Resolving against the base of the previous call reuses its checked
// syntax; a base of the same length that differs, or one too long to be
// remembered, is checked afresh.
TEST(uriResolve, RepeatedBases) {
    EXPECT_EQ(resolved("g", "http://a/x/c"), "http://a/x/g");
    EXPECT_EQ(resolved("g", "http://a/x/c"), "http://a/x/g");
    EXPECT_EQ(resolved("g", "http://a/y/c"), "http://a/y/g");
    EXPECT_EQ(resolved("g", "http://a/[/c"), "(null)");
    std::string longBase = "http://a/" + std::string(3000, 'p') + "/c";
    EXPECT_EQ(resolved("g", longBase), "http://a/" + std::string(3000, 'p') + "/g");
    EXPECT_EQ(resolved("g", longBase + "[]"), "(null)");
    EXPECT_EQ(resolved("g", "a b/c"), "a%20b/g");
    EXPECT_EQ(resolved("g", "a b/c"), "a%20b/g");
    EXPECT_EQ(xmllib::mem::total().blocks, 0u);
}

}  // namespace
