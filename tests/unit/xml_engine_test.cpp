// Regression cases of the XML engine: each is the smallest input that
// showed a fault, found by the conformance runner or the fuzzer.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include <xmllib/parser.h>

#include "core/memory.h"
#include "tests/unit/sax_recorder.h"
#include "xml/engine.h"

namespace {

// Text, elements and the fatal error, one line each (tests/unit/sax_recorder.h).
std::string &trace = sax_recorder::events();

xmlSAXHandler table() {
    const xmlSAXHandler all = sax_recorder::table();
    xmlSAXHandler t = {};
    t.characters = all.characters;
    t.cdataBlock = all.cdataBlock;
    t.startElement = all.startElement;
    t.endElement = all.endElement;
    t.fatalError = all.fatalError;
    return t;
}

struct Result {
    int code;
    std::string trace;
    bool operator==(const Result &o) const { return code == o.code && trace == o.trace; }
};

std::ostream &operator<<(std::ostream &os, const Result &r) { return os << r.code << "\n" << r.trace; }

Result pull(const std::string &doc) {
    xmlSAXHandler t = table();
    trace.clear();
    int code = xmllib::xml::parseMemory(&t, nullptr, doc.data(), doc.size(), "d");
    return {code, trace};
}

// Pushes `doc` split once at `at`, then terminates.
Result pushSplit(const std::string &doc, std::size_t at) {
    xmlSAXHandler t = table();
    trace.clear();
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&t, nullptr, doc.data(), (int)at, "d");
    xmlParseChunk(ctxt, doc.data() + at, (int)(doc.size() - at), 0);
    int code = xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlFreeParserCtxt(ctxt);
    return {code, trace};
}

class XmlEngine : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(xmllib::mem::total().blocks, 0u) << "memory left allocated"; }
};

// A CR LF pair split between two chunks is one line end: the location of a
// later error does not depend on where the chunks fall.
TEST_F(XmlEngine, CrLfAcrossChunksIsOneLineEnd) {
    const std::string docs[] = {
        "<r/>\r\njunk",
        "<?xml version='1.0'?>\r\n<!-- c -->\r\n<r/>\r\n\r\n<x/>",
        std::string("<\0r\0/\0>\0\r\0\n\0j\0", 14).insert(0, "\xff\xfe"),  // UTF-16LE
        std::string("\0<\0r\0/\0>\0\r\0\n\0j", 14).insert(0, "\xfe\xff"),  // UTF-16BE
    };
    for (const std::string &doc : docs) {
        Result whole = pull(doc);
        ASSERT_NE(whole.code, 0);
        for (std::size_t at = 1; at < doc.size(); ++at)
            EXPECT_EQ(pushSplit(doc, at), whole) << "split at " << at << " of " << doc.size();
    }
}

// The same for the blocks in which a pull parse reads a file: a CR that
// ends the first block (256 KiB) and its LF in the second count once.
TEST_F(XmlEngine, CrLfAcrossFileBlocksIsOneLineEnd) {
    std::string doc = "<r/>";
    doc.append(256 * 1024 - 1 - doc.size(), ' ');
    doc += "\r\njunk";
    std::string path = testing::TempDir() + "xml_engine_crlf.xml";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(doc.data(), 1, doc.size(), f);
    std::fclose(f);
    xmlSAXHandler t = table();
    trace.clear();
    int code = xmlSAXUserParseFile(&t, nullptr, path.c_str());
    std::remove(path.c_str());
    EXPECT_NE(code, 0);
    EXPECT_NE(trace.find(":2:1: "), std::string::npos) << trace;
}

// The text run before a fatal error is the same in pull and push parses:
// a run that an invalid token interrupts and a CDATA section left open are
// dropped (the tokenizer reports none of a run holding "]]>" when it sees
// it whole, but the pieces before a chunk boundary otherwise); a run ended
// by markup is delivered.
TEST_F(XmlEngine, TextBeforeAFatalErrorIsTheSameInPullAndPush) {
    struct Case {
        std::string doc;
        const char *text;  // the last characters event, or null for none
    } cases[] = {
        {"<doc>abc]]]>def</doc>", nullptr},
        {"<doc>line\nab]]>c</doc>", nullptr},
        {"<doc>a]]>b</doc>", nullptr},
        {"<doc>ab\xff</doc>", nullptr},
        {"<doc><![CDATA[abc", nullptr},
        {"<doc><a>x</doc>", "characters [x]\n"},
        {"<doc>t &#0; u</doc>", "characters [t ]\n"},
        {"<doc>abc", "characters [abc]\n"},
    };
    for (const Case &c : cases) {
        Result whole = pull(c.doc);
        ASSERT_NE(whole.code, 0) << c.doc;
        std::size_t at = whole.trace.rfind("characters");
        if (c.text)
            EXPECT_EQ(whole.trace.substr(at, whole.trace.find('\n', at) + 1 - at), c.text) << c.doc;
        else
            EXPECT_EQ(at, std::string::npos) << c.doc << "\n" << whole.trace;
        EXPECT_EQ(whole.trace.find("cdata"), std::string::npos) << c.doc;
        for (std::size_t split = 1; split < c.doc.size(); ++split)
            EXPECT_EQ(pushSplit(c.doc, split), whole) << c.doc << " split at " << split;
    }
}

// A UTF-8 byte order mark and an encoding declaration naming another
// encoding contradict each other: a fatal error, not a silent switch to
// the declared encoding.
TEST_F(XmlEngine, EncodingDeclarationMustAgreeWithTheUtf8Mark) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string doc;
        int code;
    } cases[] = {
        {bom + "<?xml version='1.0' encoding='iso-8859-1'?><x/>", XML_ERR_INCORRECT_ENCODING},
        {bom + "<?xml version='1.0' encoding='US-ASCII'?><x/>", XML_ERR_INCORRECT_ENCODING},
        {bom + "<?xml version='1.0' encoding='utf-8'?><x>\xc3\xa9</x>", XML_ERR_OK},
        {bom + "<?xml version='1.0'?><x/>", XML_ERR_OK},
        {"<?xml version='1.0' encoding='iso-8859-1'?><x>\xe9</x>", XML_ERR_OK},
    };
    xmlSAXHandler empty = {};
    for (const Case &c : cases) {
        Result whole = pull(c.doc);
        EXPECT_EQ(whole.code, c.code) << c.doc;
        EXPECT_EQ(xmllib::xml::parseMemory(&empty, nullptr, c.doc.data(), c.doc.size(), "d"), c.code);
        for (std::size_t split = 1; split < c.doc.size(); ++split)
            EXPECT_EQ(pushSplit(c.doc, split), whole) << c.doc << " split at " << split;
    }
}

// The encoding is told from the first two bytes even when the first
// chunk holds one: a UTF-16LE document without a byte order mark that
// starts with white space was read as UTF-8 when pushed byte by byte.
TEST_F(XmlEngine, EncodingIsDetectedFromTwoBytesWhateverTheChunks) {
    const std::string docs[] = {
        std::string("\t\0<\0r\0/\0>\0", 10),
        std::string(" \0<\0r\0>\0x\0<\0/\0r\0>\0", 18),
        std::string("\t\0", 2),
        std::string("\t", 1),
    };
    for (const std::string &doc : docs) {
        Result whole = pull(doc);
        for (std::size_t at = 1; at < doc.size(); ++at)
            EXPECT_EQ(pushSplit(doc, at), whole) << "split at " << at << " of " << doc.size();
    }
    EXPECT_EQ(pull(docs[0]).code, 0);
    EXPECT_EQ(pull(docs[1]).trace, "startElement r\ncharacters [x]\nendElement r\n");
}

// After the document element a name cut by a chunk or block end was taken
// for junk at once (code 9), where the whole name showed an invalid
// character first (code 4): the same document failed differently in pull
// and push parses.
TEST_F(XmlEngine, JunkAfterTheDocumentFailsTheSameWhateverTheChunks) {
    const std::string docs[] = {
        "<doc></doc>\r\nIllegal\x04\n",
        "<d/>Wwcaw.w3.bc]>]>\r>\r\n",
        "<doc>f</doc>\r\nNf</doc>",
        "<d/>&#32;",
    };
    for (const std::string &doc : docs) {
        Result whole = pull(doc);
        ASSERT_NE(whole.code, 0) << doc;
        for (std::size_t at = 1; at < doc.size(); ++at)
            EXPECT_EQ(pushSplit(doc, at), whole) << doc << " split at " << at;
    }
    // The same across the first block of a file (256 KiB).
    std::string doc = "<r/>";
    doc.append(256 * 1024 - 3 - doc.size(), ' ');
    doc += "Illegal\x04";
    std::string path = testing::TempDir() + "xml_engine_junk.xml";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(doc.data(), 1, doc.size(), f);
    std::fclose(f);
    xmlSAXHandler t = table();
    trace.clear();
    int code = xmlSAXUserParseFile(&t, nullptr, path.c_str());
    std::remove(path.c_str());
    EXPECT_EQ((Result{code, trace}), pull(doc));
}

}  // namespace
