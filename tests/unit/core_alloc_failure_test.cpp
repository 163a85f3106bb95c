// Running out of memory, everywhere: each piece of work below is run again
// and again with the N-th allocation failing (N = 1, 2, ... until the work
// completes without reaching N), once with that one allocation failing and
// once with every allocation from the N-th on failing. Each run must
//   - return the documented error of the call that failed, or else give
//     exactly what the work gives with memory to spare (a failure that is
//     absorbed must not change the result),
//   - say so where the call's contract says it reports (the generic error
//     channel, a table's fatalError slot),
//   - leave nothing allocated once its results are freed,
//   - and not crash (the sanitize build runs this too).
//
// The work is small on purpose: every N of every piece runs in well under
// a second in all.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <xmllib/globals.h>
#include <xmllib/html.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>
#include <xmllib/uri.h>
#include <xmllib/xpath.h>
#include <xmllib/xpointer.h>

#include "core/failure_injection.h"
#include "capture.h"
#include "core/memory.h"
#include "sax_recorder.h"

namespace {

using namespace xmllib;

// ---------------------------------------------------------------------------
// What a run shows

std::string channel;  // the generic error channel during a run

void captureChannel(void *, const char *format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    channel += buffer;
}

// Where two texts part: the first line that differs, in each.
std::string firstDifference(const std::string &got, const std::string &want) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    std::size_t from = got.rfind('\n', at == 0 ? 0 : at - 1);
    from = from == std::string::npos ? 0 : from + 1;
    auto line = [&](const std::string &s) { return s.substr(from, s.find('\n', from) - from); };
    return "got  \"" + line(got) + "\"\nwant \"" + line(want) + "\"";
}

bool saysOutOfMemory(const std::string &text) { return text.find("out of memory") != std::string::npos; }

// What one run of a piece of work gave: `failed` when a call returned its
// documented error (the rest of the work is then skipped), else the text
// of everything the work produced.
struct Outcome {
    bool failed = false;
    std::string text;
};

std::string dump(xmlDocPtr doc) {
    return streamed([&](FILE *f) { xmlDebugDumpDocument(f, doc); });
}

// ---------------------------------------------------------------------------
// The corpus, written once to a scratch folder

struct Corpus {
    std::string dir, xml, valid, html, latin2, koi8;
};
Corpus corpus;

std::string write(const std::string &name, const std::string &text) {
    std::string path = corpus.dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

const char kXml[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!DOCTYPE doc [\n"
    "<!ELEMENT doc (item*)>\n"
    "<!ATTLIST item kind CDATA 'plain'>\n"
    "<!ENTITY who 'the &#38;#60;world&#38;#62;'>\n"
    "<!ENTITY % pe '<!ENTITY inner \"in\">'> %pe;\n"
    "]>\n"
    "<doc xmlns='urn:d' xmlns:x='urn:x'><item id='a' x:k='v'>Hello &who; &inner;<![CDATA[<raw>]]></item>"
    "<?pi data?><!-- note --><x:item id='b'>caf&#233;</x:item>\n  <item/></doc>\n";

void writeCorpus() {
    char tmpl[] = "/tmp/xmllib_alloc_XXXXXX";
    corpus.dir = mkdtemp(tmpl);
    corpus.xml = write("doc.xml", kXml);
    write("doc.dtd",
          "<!ELEMENT doc (item+)>\n<!ELEMENT item (#PCDATA|b)*>\n<!ELEMENT b EMPTY>\n"
          "<!ATTLIST item id ID #REQUIRED kind (x|y) 'x' ref IDREF #IMPLIED>\n"
          "<!ENTITY ext SYSTEM 'ext.xml'>\n");
    write("ext.xml", "external <b/> text");
    corpus.valid = write("valid.xml",
                         "<!DOCTYPE doc SYSTEM 'doc.dtd'>\n"
                         "<doc><item id='i1'>t &ext;</item><item id='i2' ref='i1'>u<b/></item>"
                         "<item id='i1' kind='z'/></doc>\n");
    // Decoded through iconv (XML) and the Encoding standard's decoders
    // (HTML).
    corpus.latin2 = write("latin2.xml", "<?xml version='1.0' encoding='ISO-8859-2'?>\n<r a='\xB1'>\xE6\xF3\xB3</r>\n");
    corpus.koi8 = write("koi8.html", "<meta charset=koi8-r><p title='\xF0\xD2\xC9'>\xE1\xC2\xD7 \xC7\xC4\xC5</p>\n");
    corpus.html = write("page.html",
                        "<!DOCTYPE html SYSTEM \"\"><html lang=en><head><meta charset=utf-8>"
                        "<title>T &amp; t</title><style>p > b {}</style></head>"
                        "<body class=main><p>Hello <b>bold <i>both</b> it</i> caf&eacute; &notanentity;"
                        "<table><tr><td>cell<td>two</table>stray<svg><circle xlink:href=x r=1 /></svg>"
                        "<template><li>t</template><select><option selected>o<option>2</select>"
                        "<body data-y=2><script>if (a < b) {}</script><!-- end --><p id=last>\xE2\x82\xAC\n");
}

// ---------------------------------------------------------------------------
// The sweep

// Frees what the library keeps between calls, then requires that no more
// is held than `baseline` blocks (what the test itself keeps: documents
// that the work reads).
void expectHeld(const char *name, std::size_t baseline, std::uint64_t n, bool persistent) {
    xmlCleanupParser();
    mem::Usage now = mem::total();
    if (now.blocks == baseline) return;
    std::string kinds;
    for (int k = 0; k < static_cast<int>(mem::Kind::Count); ++k)
        if (std::size_t b = mem::usage(static_cast<mem::Kind>(k)).blocks)
            kinds += std::string(" ") + mem::kindName(static_cast<mem::Kind>(k)) + ": " + std::to_string(b);
    ADD_FAILURE() << name << ": " << now.blocks << " blocks held, " << baseline << " expected (" << kinds
                  << ") after failing allocation " << n << (persistent ? " and every one after it" : "");
}

// Runs `work` with memory to spare, then failing allocation N = 1, 2, ...
// (once, then from N on) until a run reaches its end without meeting the
// failure.
void sweep(const char *name, const std::function<Outcome()> &work, std::size_t baseline = 0) {
    const auto start = std::chrono::steady_clock::now();
    channel.clear();
    const Outcome reference = work();
    ASSERT_FALSE(reference.failed) << name << ": fails with memory to spare: " << channel;
    expectHeld(name, baseline, 0, false);
    int runs = 0, failures = 0;
    std::uint64_t allocations = 0;
    for (bool persistent : {false, true}) {
        for (std::uint64_t n = 1;; ++n) {
            channel.clear();
            mem::testing::failAllocation(n, persistent);
            Outcome o = work();
            const bool fired = mem::testing::disarm();
            ++runs;
            if (o.failed) {
                ++failures;
                EXPECT_TRUE(fired) << name << ": an error without a failed allocation, N=" << n;
            } else {
                EXPECT_TRUE(o.text == reference.text)
                    << name << ": a different result after failing allocation " << n
                    << (persistent ? " and every one after it" : "") << "\n" << firstDifference(o.text, reference.text);
            }
            expectHeld(name, baseline, n, persistent);
            if (::testing::Test::HasFailure()) return;
            if (!fired) {
                allocations = n - 1;
                break;
            }
        }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("sweep %-16s %5llu allocations, %5d runs, %5d returned the memory error, %lld ms\n", name,
                static_cast<unsigned long long>(allocations), runs, failures, static_cast<long long>(ms.count()));
}

class AllocationFailure : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        writeCorpus();
        xmlGenericError = captureChannel;
    }
    static void TearDownTestSuite() {
        xmlGenericError = nullptr;
        std::string cmd = "rm -rf '" + corpus.dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", corpus.dir.c_str());
    }
    void SetUp() override { xmlDoValidityCheckingDefaultValue = 0; }
    void TearDown() override { xmlDoValidityCheckingDefaultValue = 0; }
};

// A SAX parse that fails must say so to fatalError and end with endDocument.
void expectSaxFailure(const char *name, const std::string &events) {
    EXPECT_TRUE(saysOutOfMemory(events)) << name << ": no fatal error says so:\n" << events;
    if (events.find("startDocument\n") != std::string::npos) {
        EXPECT_TRUE(events.size() >= 12 && events.compare(events.size() - 12, 12, "endDocument\n") == 0)
            << name << ": the events do not end with endDocument:\n" << events;
    }
}

// ---------------------------------------------------------------------------
// XML

TEST_F(AllocationFailure, XmlPullSax) {
    sweep("xml pull sax", [] {
        xmlSAXHandler table = sax_recorder::table();
        sax_recorder::clear();
        int rc = xmlSAXUserParseFile(&table, nullptr, corpus.xml.c_str());
        Outcome o{rc == XML_ERR_NO_MEMORY, sax_recorder::events()};
        if (o.failed)
            expectSaxFailure("xml pull sax", o.text);
        else
            EXPECT_EQ(rc, XML_ERR_OK);
        return o;
    });
}

// In chunks of 7 bytes: tokens split anywhere, entity expansion inside a
// chunk's callback.
TEST_F(AllocationFailure, XmlPushSax) {
    sweep("xml push sax", [] {
        xmlSAXHandler table = sax_recorder::table();
        sax_recorder::clear();
        Outcome o;
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&table, nullptr, kXml, 4, "doc.xml");
        if (!ctxt) return Outcome{true, ""};
        int rc = XML_ERR_OK;
        const std::size_t size = sizeof kXml - 1;
        for (std::size_t at = 4; at < size && rc == XML_ERR_OK; at += 7)
            rc = xmlParseChunk(ctxt, kXml + at, static_cast<int>(std::min<std::size_t>(7, size - at)), 0);
        int last = xmlParseChunk(ctxt, nullptr, 0, 1);
        EXPECT_TRUE(rc == XML_ERR_OK || rc == last) << "the error is sticky";
        xmlFreeParserCtxt(ctxt);
        o.failed = last == XML_ERR_NO_MEMORY;
        o.text = sax_recorder::events();
        if (o.failed)
            expectSaxFailure("xml push sax", o.text);
        else
            EXPECT_EQ(last, XML_ERR_OK);
        return o;
    });
}

// A document or null; null comes with a message on the generic error
// channel.
Outcome treeOutcome(xmlDocPtr doc) {
    if (!doc) {
        EXPECT_TRUE(saysOutOfMemory(channel)) << channel;
        return {true, ""};
    }
    Outcome o{false, dump(doc)};
    xmlFreeDoc(doc);
    return o;
}

TEST_F(AllocationFailure, XmlTree) {
    sweep("xml tree", [] { return treeOutcome(xmlParseFile(corpus.xml.c_str())); });
    sweep("xml tree memory", [] { return treeOutcome(xmlParseDoc(kXml)); });
    sweep("xml iconv", [] { return treeOutcome(xmlParseFile(corpus.latin2.c_str())); });
}

TEST_F(AllocationFailure, XmlPushTree) {
    sweep("xml push tree", [] {
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "doc.xml");
        if (!ctxt) return Outcome{true, ""};
        int rc = xmlParseChunk(ctxt, kXml, 100, 0);
        int last = xmlParseChunk(ctxt, kXml + 100, static_cast<int>(sizeof kXml - 1 - 100), 1);
        xmlDocPtr doc = ctxt->myDoc;
        xmlFreeParserCtxt(ctxt);
        if (last != XML_ERR_OK) {
            EXPECT_EQ(last, XML_ERR_NO_MEMORY);
            EXPECT_TRUE(rc == XML_ERR_OK || rc == last);
            EXPECT_EQ(doc, nullptr);
            xmlFreeDoc(doc);
            return Outcome{true, ""};
        }
        return treeOutcome(doc);
    });
}

// Validation reads the external subset and an external entity from files.
TEST_F(AllocationFailure, XmlValidating) {
    sweep("xml valid", [] {
        xmlDoValidityCheckingDefaultValue = 1;
        Outcome o = treeOutcome(xmlParseFile(corpus.valid.c_str()));
        xmlDoValidityCheckingDefaultValue = 0;
        // The validity errors are part of what the parse shows.
        if (!o.failed) o.text += channel;
        return o;
    });
}

// ---------------------------------------------------------------------------
// HTML

Outcome htmlOutcome(xmlDocPtr doc) {
    if (!doc) return Outcome{true, ""};
    Outcome o{false, dump(doc)};
    xmlFreeDoc(doc);
    return o;
}

TEST_F(AllocationFailure, HtmlPull) {
    sweep("html pull", [] { return htmlOutcome(htmlParseFile(corpus.html.c_str(), nullptr)); });
    sweep("html koi8-r", [] { return htmlOutcome(htmlParseFile(corpus.koi8.c_str(), nullptr)); });
}

TEST_F(AllocationFailure, HtmlPush) {
    sweep("html push", [] {
        static const std::string page = [] {
            std::ifstream in(corpus.html, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, page.data(), 10, "page.html",
                                                          XML_CHAR_ENCODING_NONE);
        if (!ctxt) return Outcome{true, ""};
        int rc = XML_ERR_OK;
        for (std::size_t at = 10; at < page.size() && rc == XML_ERR_OK; at += 50)
            rc = htmlParseChunk(ctxt, page.data() + at, static_cast<int>(std::min<std::size_t>(50, page.size() - at)), 0);
        int last = htmlParseChunk(ctxt, nullptr, 0, 1);
        xmlDocPtr doc = ctxt->myDoc;
        htmlFreeParserCtxt(ctxt);
        if (last != XML_ERR_OK) {
            EXPECT_EQ(last, XML_ERR_NO_MEMORY);
            EXPECT_TRUE(rc == XML_ERR_OK || rc == last) << "the error is sticky";
            EXPECT_EQ(doc, nullptr);
            xmlFreeDoc(doc);
            return Outcome{true, ""};
        }
        return htmlOutcome(doc);
    });
}

TEST_F(AllocationFailure, HtmlSax) {
    sweep("html sax", [] {
        xmlSAXHandler table = sax_recorder::table();
        sax_recorder::clear();
        EXPECT_EQ(htmlSAXParseFile(corpus.html.c_str(), nullptr, &table, nullptr), nullptr);
        Outcome o{sax_recorder::recording().fatalErrors > 0, sax_recorder::events()};
        // A parse that could not start hears nothing.
        if (o.text.empty()) o.failed = true;
        if (o.failed && !o.text.empty()) expectSaxFailure("html sax", o.text);
        return o;
    });
}

// Output of a document parsed beforehand: the UTF-8 dump, the Encoding
// standard's encoder, iconv, and a copy.
TEST_F(AllocationFailure, HtmlSerializeAndCopy) {
    xmlDocPtr doc = htmlParseFile(corpus.html.c_str(), nullptr);
    ASSERT_NE(doc, nullptr);
    const std::string out = corpus.dir + "/out.html";
    auto saved = [&](const char *encoding) {
        int n = htmlSaveFileEnc(out.c_str(), doc, encoding);
        if (n < 0) {
            EXPECT_TRUE(saysOutOfMemory(channel)) << channel;
            return std::string("<refused>");
        }
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto outcome = [](const std::string &text) {
        return Outcome{text == "<refused>", text};
    };
    // The document stays: only what the work adds must come back.
    const std::size_t held = mem::total().blocks;
    auto sweepHeld = [&](const char *name, const std::function<Outcome()> &work) { sweep(name, work, held); };
    sweepHeld("html dump", [&] {
        std::string text;
        int n = 0;
        text = streamed([&](FILE *f) { n = htmlDocDump(f, doc); });
        if (n < 0) {
            EXPECT_TRUE(text.empty());
            EXPECT_TRUE(saysOutOfMemory(channel)) << channel;
            return Outcome{true, ""};
        }
        return Outcome{false, text};
    });
    sweepHeld("html save", [&] { return outcome(saved("windows-1252")); });
    sweepHeld("html save iconv", [&] { return outcome(saved("IBM850")); });
    sweepHeld("html copy", [&] {
        xmlDocPtr copy = xmlCopyDoc(doc, 1);
        if (!copy) return Outcome{true, ""};
        Outcome o{false, dump(copy)};
        xmlFreeDoc(copy);
        return o;
    });
    xmlFreeDoc(doc);
    expectHeld("html output", 0, 0, false);
}

// ---------------------------------------------------------------------------
// URI

TEST_F(AllocationFailure, Uri) {
    sweep("uri", [] {
        xmlURIPtr uri = xmlCreateURI();
        if (!uri) return Outcome{true, ""};
        Outcome o;
        for (const char *text : {"http://user@[::1]:8080/p/a%20t?q#f", "caf\xC3\xA9 b/../c?x y"}) {
            int rc = xmlParseURIReference(uri, text);
            if (rc == XML_URI_ERR_MEMORY) {
                o.failed = true;
                break;
            }
            EXPECT_EQ(rc, XML_URI_OK);
            o.text += streamed([&](FILE *f) { xmlPrintURI(f, uri); });
            o.text += '\n';
        }
        xmlFreeURI(uri);
        if (o.failed) return o;
        for (auto [ref, base] : {std::pair{"../g?y#s", "http://a/b/c/d;p?q"}, {"other.dtd", "dir/doc.xml"},
                                 {"g", nullptr}}) {
            xmlChar *s = xmlBuildURI(ref, base);
            if (!s) return Outcome{true, ""};
            (o.text += s) += '\n';
            xmlFree(s);
        }
        return o;
    });
}

// A failed parse leaves the record as it was.
TEST_F(AllocationFailure, UriRecordSurvivesAFailedParse) {
    xmlURIPtr uri = xmlCreateURI();
    ASSERT_EQ(xmlParseURIReference(uri, "http://a/b"), XML_URI_OK);
    int failed = 0;
    for (std::uint64_t n = 1;; ++n) {
        mem::testing::failAllocation(n);
        int rc = xmlParseURIReference(uri, "ftp://h/other?q");
        bool fired = mem::testing::disarm();
        if (rc == XML_URI_ERR_MEMORY) {
            ++failed;
            EXPECT_STREQ(uri->scheme, "http");
            EXPECT_STREQ(uri->path, "/b");
            EXPECT_EQ(uri->query, nullptr);
        }
        if (!fired) break;
        ASSERT_EQ(xmlParseURIReference(uri, "http://a/b"), XML_URI_OK);
    }
    EXPECT_GT(failed, 0);
    xmlFreeURI(uri);
}

// ---------------------------------------------------------------------------
// XPath: compiled once and evaluated, evaluated from text, with bindings;
// node-sets of elements, attributes, text and namespace nodes, on an XML
// and an HTML document.

std::string evaluateAll(xmlDocPtr doc, const std::vector<const char *> &expressions, bool &failed) {
    std::string out;
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    if (!ctxt) {
        failed = true;
        return out;
    }
    // A failed registration of the variable frees its value; a null value
    // would remove the binding instead.
    xmlXPathObjectPtr value = xmlXPathNewString("b");
    bool bound = value && xmlXPathRegisterNs(ctxt, "x", "urn:x") == 0 && xmlXPathRegisterNs(ctxt, "d", "urn:d") == 0;
    if (!bound) xmlXPathFreeObject(value);
    if (!bound || xmlXPathRegisterVariable(ctxt, "v", value) != 0) {
        failed = true;
        xmlXPathFreeContext(ctxt);
        return out;
    }
    for (const char *e : expressions) {
        xmlXPathCompExprPtr comp = xmlXPathCompile(e);
        xmlXPathObjectPtr result = comp ? xmlXPathCompiledEval(comp, ctxt) : nullptr;
        xmlXPathFreeCompExpr(comp);
        if (!result) {
            EXPECT_TRUE(saysOutOfMemory(channel)) << e << ": " << channel;
            failed = true;
            break;
        }
        out += streamed([&](FILE *f) { xmlXPathDebugDumpObject(f, result, 0); });
        xmlChar *s = xmlXPathCastToString(result);
        if (!s) {
            failed = true;
            xmlXPathFreeObject(result);
            break;
        }
        ((out += "string: ") += s) += '\n';
        xmlFree(s);
        xmlXPathFreeObject(result);
    }
    if (!failed) {
        xmlXPathObjectPtr r = xmlXPathEval("count(//*) + string-length(string(/))", ctxt);
        if (r) {
            out += "number: " + std::to_string(xmlXPathCastToNumber(r)) + "\n";
            xmlXPathFreeObject(r);
        } else {
            failed = true;
        }
    }
    xmlXPathFreeContext(ctxt);
    return out;
}

TEST_F(AllocationFailure, XPath) {
    // The XML document is made in document order and read as it is; the
    // HTML one is parsed by each run, as its first query numbers it.
    xmlDocPtr xml = xmlParseFile(corpus.xml.c_str());
    ASSERT_NE(xml, nullptr);
    const std::size_t held = mem::total().blocks;
    sweep(
        "xpath xml",
        [&] {
            bool failed = false;
            std::string text =
                evaluateAll(xml, {"//d:item[@id = $v] | //x:item", "//@*", "//namespace::*", "count(//d:item)",
                                  "string(/d:doc/d:item[1])", "//text()[contains(., 'caf')]",
                                  "concat(name(/*), '-', local-name(//x:item))", "//processing-instruction()",
                                  "id('a')", "sum(//@kind) = 0", "//*[last()]/following::node()"},
                            failed);
            return Outcome{failed, text};
        },
        held);
    sweep(
        "xpath html",
        [] {
            xmlDocPtr html = htmlParseFile(corpus.html.c_str(), nullptr);
            if (!html) return Outcome{true, ""};
            bool failed = false;
            std::string text = evaluateAll(html,
                                           {"//p/b | //i", "//td[2]", "//*[@class]/@*", "normalize-space(//title)",
                                            "//template/*", "//body//text()", "count(//option)",
                                            "(//p)[last()]/preceding::*[2]"},
                                           failed);
            xmlFreeDoc(html);
            return Outcome{failed, text};
        },
        held);
    // XPointer: the schemes, a string range across markup, points and
    // ranges dumped and converted.
    sweep(
        "xpointer",
        [&] {
            Outcome o;
            xmlXPathContextPtr ctxt = xmlXPtrNewContext(xml, nullptr, nullptr);
            if (!ctxt) return Outcome{true, ""};
            for (const char *p : {"a", "element(/1/1)", "xmlns(d=urn:d) xpointer(//d:item[2]/following::*)",
                                  "xpointer(string-range(//*, 'the'))", "xpointer(range-to(//x:item))",
                                  "nothing(x) xpointer(start-point(/*))"}) {
                xmlXPathObjectPtr r = xmlXPtrEval(p, ctxt);
                if (!r) {
                    EXPECT_TRUE(saysOutOfMemory(channel)) << p << ": " << channel;
                    o.failed = true;
                    break;
                }
                // A dump that could not make its ranges' text writes nothing.
                const std::string dumped = streamed([&](FILE *f) { xmlXPathDebugDumpObject(f, r, 0); });
                o.text += dumped;
                xmlChar *s = xmlXPathCastToString(r);
                xmlXPathFreeObject(r);
                if (!s || dumped.empty()) {
                    xmlFree(s);
                    o.failed = true;
                    break;
                }
                (o.text += s) += '\n';
                xmlFree(s);
            }
            xmlXPathFreeContext(ctxt);
            return o;
        },
        held);
    xmlFreeDoc(xml);
    expectHeld("xpath", 0, 0, false);
}

// A table's callback that throws (C++ code behind the C interface) stops
// the parse like a failure of the library: the error code, then
// fatalError and endDocument; nothing unwinds through expat, nothing leaks.
void throwAtItem(void *, const xmlChar *name, const xmlChar **) {
    sax_recorder::events() += std::string("startElement ") + name + "\n";
    if (std::strstr(name, "item") || std::strcmp(name, "li") == 0) throw std::runtime_error("the caller's own failure");
}
void throwOutOfMemoryAtItem(void *, const xmlChar *name, const xmlChar **) {
    if (std::strstr(name, "item")) throw std::bad_alloc();
}

TEST_F(AllocationFailure, ACallbackThatThrowsStopsTheParse) {
    xmlSAXHandler table = sax_recorder::table();
    table.startElement = throwAtItem;
    sax_recorder::clear();
    EXPECT_EQ(xmlSAXUserParseFile(&table, nullptr, corpus.xml.c_str()), XML_ERR_INTERNAL);
    const std::string &xml = sax_recorder::events();
    EXPECT_NE(xml.find("startElement item\nfatal " + corpus.xml + ":8:"), std::string::npos) << xml;
    EXPECT_NE(xml.find(": internal error of the parser\nendDocument\n"), std::string::npos) << xml;
    EXPECT_EQ(xml.substr(xml.size() - 12), "endDocument\n");

    table.startElement = throwOutOfMemoryAtItem;
    sax_recorder::clear();
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&table, nullptr, kXml, static_cast<int>(sizeof kXml - 1), "doc.xml");
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlParseChunk(ctxt, nullptr, 0, 1), XML_ERR_NO_MEMORY);
    xmlFreeParserCtxt(ctxt);
    EXPECT_NE(sax_recorder::events().find("out of memory\nendDocument\n"), std::string::npos);

    table.startElement = throwAtItem;
    sax_recorder::clear();
    EXPECT_EQ(htmlSAXParseFile(corpus.html.c_str(), nullptr, &table, nullptr), nullptr);
    // The list item of the template is the first element named so.
    const std::string &html = sax_recorder::events();
    EXPECT_NE(html.find("startElement li\nfatal " + corpus.html + ": internal error of the parser\nendDocument\n"),
              std::string::npos)
        << html;
    expectHeld("throwing callbacks", 0, 0, false);
}

// The injector itself: the N-th allocation fails once, or from then on.
TEST(FailureInjector, FailsTheNthAllocation) {
    mem::testing::failAllocation(2);
    void *a = mem::allocate(8, mem::Kind::Other);
    void *b = mem::allocate(8, mem::Kind::Other);
    void *c = mem::reallocate(a, 16, mem::Kind::Other);
    EXPECT_TRUE(mem::testing::disarm());
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    mem::release(c);
    mem::testing::failAllocation(1, true);
    void *d = mem::allocate(8, mem::Kind::Other);
    void *e = mem::allocateZeroed(1, 8, mem::Kind::Other);
    EXPECT_EQ(mem::testing::allocationsSinceArmed(), 2u);
    EXPECT_TRUE(mem::testing::disarm());
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(e, nullptr);
    mem::testing::failAllocation(100);
    void *f = mem::allocate(8, mem::Kind::Other);
    EXPECT_FALSE(mem::testing::disarm());
    EXPECT_NE(f, nullptr);
    mem::release(f);
    EXPECT_EQ(mem::total().blocks, 0u);
}

}  // namespace
