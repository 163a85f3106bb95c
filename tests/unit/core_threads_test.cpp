// Documents parsed in several threads at once, one document per thread,
// and two documents (one XML, one HTML) that every thread reads and
// queries with XPath at once: every piece of work gives, in each thread
// and whatever runs beside it, exactly what it gives alone. Built in the
// tsan preset, this is the test that ThreadSanitizer watches; in the other
// builds it checks the results and that nothing is left allocated.
//
// Each row of kWork is one piece of work whose whole outcome is text (a
// dump, a trace of events, the messages of the generic error channel,
// printed URIs, XPath result dumps). A new area joins with one row.
#include <barrier>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <xmllib/globals.h>
#include <xmllib/html.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>
#include <xmllib/uri.h>
#include <xmllib/xpath.h>

#include "capture.h"
#include "core/memory.h"
#include "sax_recorder.h"

namespace {

// ---------------------------------------------------------------------------
// What a piece of work leaves: its text, and the messages that reached the
// generic error channel in its thread.

thread_local std::string channel;

void captureChannel(void *, const char *format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    channel += buffer;
}

// Text written to a stream by `write`.
std::string dump(xmlDocPtr doc) {
    return streamed([&](FILE *f) { xmlDebugDumpDocument(f, doc); });
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------------------
// The inputs, written once to a scratch folder before any thread starts.

struct Inputs {
    std::string dir;
    std::string xml, large, latin2, valid, broken, html, koi8;
    // Parsed before the threads start and read by all of them at once.
    xmlDocPtr sharedXml = nullptr, sharedHtml = nullptr;
    // Compiled before the threads start and evaluated by all of them.
    xmlXPathCompExprPtr sharedQuery = nullptr;
};
Inputs inputs;

std::string write(const std::string &name, const std::string &text) {
    std::string path = inputs.dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void writeInputs() {
    char tmpl[] = "/tmp/xmllib_threads_XXXXXX";
    inputs.dir = mkdtemp(tmpl);
    inputs.xml = write("doc.xml",
                       "<?xml version='1.0' encoding='UTF-8'?>\n"
                       "<!DOCTYPE r [<!ENTITY e 'entity &amp; text'>]>\n"
                       "<r xmlns='urn:d' xmlns:p='urn:p' id='1'><!--c--><?pi data?>\n"
                       "  <p:a p:x='1' y='&e;'>one&#x263A;two<![CDATA[<raw>]]></p:a>\n"
                       "  <b xmlns:q='urn:q' q:z='2' undeclared:w='3'/>&e;</r>\n");
    // Large enough for chunks of 1 MiB and more: the chunk cache is shared
    // by every thread.
    std::string big = "<catalog xmlns:x='urn:x'>\n";
    for (int i = 0; big.size() < 1500000; ++i)
        big += "<item n='" + std::to_string(i) + "' x:kind='k" + std::to_string(i % 7) + "'><name>Item " +
               std::to_string(i) + "</name><text>Some <em>text</em> &amp; more</text></item>\n";
    inputs.large = write("large.xml", big + "</catalog>\n");
    // Decoded through iconv.
    inputs.latin2 = write("latin2.xml", "<?xml version='1.0' encoding='ISO-8859-2'?>\n<r a='\xB1'>\xE6\xF3\xB3</r>\n");
    write("valid.dtd",
          "<!ELEMENT r (a+)>\n<!ELEMENT a (#PCDATA)>\n"
          "<!ATTLIST a id ID #REQUIRED kind (x|y) 'x' ref IDREF #IMPLIED>\n");
    inputs.valid = write("valid.xml",
                         "<!DOCTYPE r SYSTEM 'valid.dtd'>\n"
                         "<r><a id='i1'>t</a><a id='i1' ref='nowhere' kind='z'>u</a><b/></r>\n");
    inputs.broken = write("broken.xml", "<r>\n  <a>text</r>\n");
    std::string page =
        "<!DOCTYPE html><html lang=en><head><title>T &amp; t</title><style>p > b {}</style></head>"
        "<body class=main><p>Hello <b>bold <i>both</b> italic</i> &copy; caf&eacute; &notanentity;"
        "<table><tr><td>cell<td>two</table>stray<svg viewBox='0 0 1 1'><foreignObject><p>in</p>"
        "</foreignObject><path d=M0/></svg><math><mi>x</mi></math><template><li>t</template>"
        "<select><option selected>o<b>1</b><option>2</select><html data-x=1><body data-y=2>"
        "<div";
    for (int i = 0; i < 300; ++i) page += " a" + std::to_string(i) + "=" + std::to_string(i);
    page += "><script>if (a < b && c) {}</script><!-- end --></div><p><b id=1>x<p>y</body></html>\n";
    inputs.html = write("page.html", page);
    inputs.koi8 = write("koi8.html", "<meta charset=koi8-r><p title='\xF0\xD2\xC9'>\xE1\xC2\xD7 \xC7\xC4\xC5</p>\n");
}

// ---------------------------------------------------------------------------
// The work. Each function returns everything its work showed.

std::string xmlTree() {
    xmlDocPtr doc = xmlParseFile(inputs.xml.c_str());
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    std::string out = dump(doc);
    xmlFreeDoc(doc);
    out += dump(copy);
    xmlFreeDoc(copy);
    return out;
}

std::string xmlLarge() {
    xmlDocPtr doc = xmlParseFile(inputs.large.c_str());
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    std::string a = dump(doc), b = dump(copy);
    xmlFreeDoc(copy);
    xmlFreeDoc(doc);
    // The dumps are megabytes: their size and whether they agree suffice,
    // with a stretch of each end.
    return std::to_string(a.size()) + (a == b ? " same\n" : " differ\n") + a.substr(0, 2000) +
           a.substr(a.size() - 2000);
}

std::string xmlEncoded() {
    xmlDocPtr doc = xmlParseFile(inputs.latin2.c_str());
    std::string out = dump(doc);
    xmlFreeDoc(doc);
    return out;
}

std::string xmlFromMemory() {
    xmlDocPtr good = xmlParseDoc("<r><a b='c'>text</a><!--x--></r>");
    std::string out = dump(good);
    xmlFreeDoc(good);
    out += xmlParseDoc("<r><a></r>") ? "document\n" : "null\n";
    return out;
}

// The SAX events are recorded per thread (tests/unit/sax_recorder.h).
std::string xmlSax() {
    xmlSAXHandler table = sax_recorder::table();
    sax_recorder::clear();
    std::string &events = sax_recorder::events();
    int rc = xmlSAXUserParseFile(&table, nullptr, inputs.xml.c_str());
    events += "returned " + std::to_string(rc) + "\n";
    rc = xmlSAXUserParseFile(&table, nullptr, inputs.broken.c_str());
    events += "returned " + std::to_string(rc) + "\n";
    return events;
}

std::string xmlPush() {
    const std::string text = readFile(inputs.xml);
    // With a table: the events; without: the document.
    xmlSAXHandler table = sax_recorder::table();
    sax_recorder::clear();
    xmlParserCtxtPtr sax = xmlCreatePushParserCtxt(&table, nullptr, text.data(), 3, "push.xml");
    xmlParserCtxtPtr tree = xmlCreatePushParserCtxt(nullptr, nullptr, text.data(), 3, "push.xml");
    for (std::size_t i = 3; i < text.size(); i += 7) {
        int n = static_cast<int>(std::min<std::size_t>(7, text.size() - i));
        xmlParseChunk(sax, text.data() + i, n, 0);
        xmlParseChunk(tree, text.data() + i, n, 0);
    }
    sax_recorder::events() += "last " + std::to_string(xmlParseChunk(sax, nullptr, 0, 1)) + "\n";
    xmlParseChunk(tree, nullptr, 0, 1);
    xmlDocPtr doc = tree->myDoc;
    xmlFreeParserCtxt(sax);
    xmlFreeParserCtxt(tree);
    std::string out = sax_recorder::events() + dump(doc);
    xmlFreeDoc(doc);
    return out;
}

// Under xmlDoValidityCheckingDefaultValue = 1: the external subset read,
// defaults applied, validity errors on the generic channel.
std::string xmlValidated() {
    xmlDocPtr doc = xmlParseFile(inputs.valid.c_str());
    std::string out = dump(doc);
    xmlFreeDoc(doc);
    return out;
}

std::string htmlTree() {
    xmlDocPtr doc = htmlParseFile(inputs.html.c_str(), nullptr);
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    std::string out = dump(doc) + streamed([&](FILE *f) { htmlDocDump(f, copy); });
    xmlFreeDoc(copy);
    xmlFreeDoc(doc);
    return out;
}

std::string htmlSax() {
    xmlSAXHandler table = sax_recorder::table();
    sax_recorder::clear();
    htmlSAXParseFile(inputs.html.c_str(), nullptr, &table, nullptr);
    return sax_recorder::events();
}

std::string htmlPush() {
    const std::string text = readFile(inputs.html);
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "push.html",
                                                      XML_CHAR_ENCODING_NONE);
    for (std::size_t i = 0; i < text.size(); i += 13)
        htmlParseChunk(ctxt, text.data() + i, static_cast<int>(std::min<std::size_t>(13, text.size() - i)), 0);
    htmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDocPtr doc = ctxt->myDoc;
    htmlFreeParserCtxt(ctxt);
    std::string out = dump(doc);
    xmlFreeDoc(doc);
    return out;
}

// Decoded and encoded through iconv: a KOI8-R page in, Shift_JIS and
// ISO-8859-5 out.
std::string htmlEncodings() {
    xmlDocPtr doc = htmlParseFile(inputs.koi8.c_str(), nullptr);
    std::string out = dump(doc);
    const std::string file =
        inputs.dir + "/out-" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    for (const char *encoding : {"sjis", "ISO-8859-5", "nonesuch"}) {
        out += std::to_string(htmlSaveFileEnc(file.c_str(), doc, encoding)) + " " + readFile(file);
        std::remove(file.c_str());
    }
    xmlFreeDoc(doc);
    return out;
}

std::string htmlEntities() {
    const char text[] = "a < b & c > d \"q\" caf\xC3\xA9 \xE2\x98\xBA \xC2\xA0 end";
    std::string out;
    for (int quote : {0, 34}) {  // none, then '"'
        unsigned char buffer[256];
        int room = sizeof buffer, length = static_cast<int>(std::strlen(text));
        htmlEncodeEntities(buffer, &room, reinterpret_cast<const unsigned char *>(text), &length, quote);
        out += std::string(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(room)) + " " +
               std::to_string(length) + "\n";
    }
    return out;
}

// One document read by every thread at once: dumped, serialized, copied.
std::string sharedDocuments() {
    std::string out = dump(inputs.sharedXml) + streamed([&](FILE *f) { htmlDocDump(f, inputs.sharedHtml); });
    for (xmlDocPtr doc : {inputs.sharedXml, inputs.sharedHtml}) {
        xmlDocPtr copy = xmlCopyDoc(doc, 1);
        out += dump(copy) == dump(doc) ? "copy same\n" : "copy differs\n";
        xmlFreeDoc(copy);
    }
    return out;
}

// References parsed and printed, and resolved against bases that change
// from one call to the next (the last base checked is remembered per
// thread).
std::string uriWork() {
    const char *references[] = {"g",     "../g",   "?y",         "#s",   "//h/p",         "http:g",
                                "a b",   "%zz",    "http://[::1]:80/x", "./a:b", "../../../g", ""};
    const char *bases[] = {"http://a/b/c/d;p?q", "dir/doc.xml", "file:///tmp/x/", nullptr};
    std::string out;
    xmlURIPtr uri = xmlCreateURI();
    for (const char *r : references) {
        int rc = xmlParseURIReference(uri, r);
        out += std::to_string(rc) + " " + streamed([&](FILE *f) { xmlPrintURI(f, uri); }) + "\n";
        for (const char *b : bases) {
            xmlChar *built = xmlBuildURI(r, b);
            out += built ? built : "::ERROR::";
            out += '\n';
            xmlFree(built);
        }
    }
    xmlFreeURI(uri);
    return out;
}

// XPath: the result dumps of expressions whose answers need document
// order (unions, reverse axes, positions), on `doc`, in a context of this
// call's own.
std::string evaluate(xmlDocPtr doc, const std::vector<const char *> &expressions) {
    std::string out;
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    xmlXPathRegisterNs(ctxt, "d", "urn:d");
    xmlXPathRegisterNs(ctxt, "p", "urn:p");
    for (const char *e : expressions) {
        xmlXPathObjectPtr result = xmlXPathEval(e, ctxt);
        out += std::string(e) + "\n" + streamed([&](FILE *f) { xmlXPathDebugDumpObject(f, result, 1); });
        xmlXPathFreeObject(result);
    }
    xmlXPathFreeContext(ctxt);
    return out;
}

const std::vector<const char *> kXmlQueries = {
    "count(//node())", "//p:a/@* | //d:b/@*", "//namespace::*", "string(/d:r)",
    "//comment() | //processing-instruction() | //d:b", "(//node())[last()]/preceding::node()",
    "//p:a/text()[1]/ancestor-or-self::node()", "sum(//@p:x) + count(//@*)", "//d:b/preceding-sibling::*[1]",
};
const std::vector<const char *> kHtmlQueries = {
    "//p/b | //i | //td", "//td[2]/preceding::*[1]", "count(//div/@*)", "//*[@class]/@* | //*[@lang]/@*",
    "//select/node()[2]/following::text()[1]", "(//p)[last()]/preceding-sibling::*", "//body/node()[3]", "string(//title)",
    "//option[2]/ancestor::*", "//*[local-name() = 'svg']//* | //*[local-name() = 'mi']",
};

// The documents that every thread queries at once, and a compiled
// expression that every thread evaluates.
std::string xpathShared() {
    std::string out = evaluate(inputs.sharedXml, kXmlQueries) + evaluate(inputs.sharedHtml, kHtmlQueries);
    for (xmlDocPtr doc : {inputs.sharedXml, inputs.sharedHtml}) {
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        xmlXPathObjectPtr result = xmlXPathCompiledEval(inputs.sharedQuery, ctxt);
        out += streamed([&](FILE *f) { xmlXPathDebugDumpObject(f, result, 0); });
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(ctxt);
    }
    return out;
}

// Documents of the thread's own, parsed, queried and freed.
std::string xpathOwn() {
    xmlDocPtr xml = xmlParseFile(inputs.xml.c_str());
    xmlDocPtr html = htmlParseFile(inputs.html.c_str(), nullptr);
    std::string out = evaluate(xml, kXmlQueries) + evaluate(html, kHtmlQueries);
    xmlFreeDoc(html);
    xmlFreeDoc(xml);
    return out;
}

enum class Validity { Off, On, Either };

struct Work {
    const char *name;
    // The xmlDoValidityCheckingDefaultValue it runs under; Either for work
    // that does not read it.
    Validity validity;
    std::string (*run)();
};

const Work kWork[] = {
    {"xml tree and copy", Validity::Off, xmlTree},
    {"xml large tree", Validity::Off, xmlLarge},
    {"xml encoded", Validity::Off, xmlEncoded},
    {"xml from memory", Validity::Off, xmlFromMemory},
    {"xml push", Validity::Off, xmlPush},
    {"xml validated", Validity::On, xmlValidated},
    {"xml large tree, validating", Validity::On, xmlLarge},
    {"xml sax", Validity::Either, xmlSax},
    {"html tree, copy, output", Validity::Either, htmlTree},
    {"html sax", Validity::Either, htmlSax},
    {"html push", Validity::Either, htmlPush},
    {"html encodings", Validity::Either, htmlEncodings},
    {"html entities", Validity::Either, htmlEntities},
    {"shared documents read", Validity::Either, sharedDocuments},
    {"uri", Validity::Either, uriWork},
    {"xpath on shared documents", Validity::Either, xpathShared},
    {"xpath on documents of its own", Validity::Either, xpathOwn},
};
constexpr std::size_t kWorkCount = sizeof kWork / sizeof kWork[0];

// The whole outcome of one piece of work in the calling thread.
std::string outcome(const Work &work) {
    channel.clear();
    std::string text = work.run();
    return text + "--- channel\n" + channel;
}

class Threads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { writeInputs(); }
    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + inputs.dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << inputs.dir;
    }
    void SetUp() override {
        saved_ = xmlGenericError;
        xmlGenericError = captureChannel;
        parseSharedDocuments();
        channel.clear();
    }
    void TearDown() override {
        freeSharedDocuments();
        xmlGenericError = saved_;
        xmlDoValidityCheckingDefaultValue = 0;
        xmlCleanupParser();
        xmllib::mem::Usage left = xmllib::mem::total();
        EXPECT_EQ(left.blocks, 0u) << "blocks still held: " << left.blocks << ", bytes " << left.bytes;
    }

    static void parseSharedDocuments() {
        inputs.sharedXml = xmlParseFile(inputs.xml.c_str());
        inputs.sharedHtml = htmlParseFile(inputs.html.c_str(), nullptr);
        inputs.sharedQuery = xmlXPathCompile("(//*[@*][last()] | //comment())/preceding::node()[2]");
    }
    static void freeSharedDocuments() {
        xmlFreeDoc(inputs.sharedXml);
        xmlFreeDoc(inputs.sharedHtml);
        xmlXPathFreeCompExpr(inputs.sharedQuery);
    }

    // Runs the work that fits `validity` alone, then in `threads` threads at
    // once, each doing all of it `rounds` times from its own starting row;
    // every outcome must be the one alone.
    void runTogether(Validity validity, int threads, int rounds) {
        xmlDoValidityCheckingDefaultValue = validity == Validity::On;
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < kWorkCount; ++i)
            if (kWork[i].validity == validity || kWork[i].validity == Validity::Either) rows.push_back(i);
        std::vector<std::string> alone(kWorkCount);
        for (std::size_t i : rows) alone[i] = outcome(kWork[i]);
        // The shared documents afresh: the threads are the first to read
        // and query them, as a program's threads would be.
        freeSharedDocuments();
        parseSharedDocuments();

        // mismatches[t]: the rows that thread t saw differ.
        std::vector<std::vector<std::size_t>> mismatches(static_cast<std::size_t>(threads));
        std::barrier start(threads);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int r = 0; r < rounds; ++r)
                    for (std::size_t k = 0; k < rows.size(); ++k) {
                        std::size_t i = rows[(k + static_cast<std::size_t>(t) + static_cast<std::size_t>(r)) % rows.size()];
                        if (outcome(kWork[i]) != alone[i]) mismatches[static_cast<std::size_t>(t)].push_back(i);
                    }
            });
        }
        for (std::thread &th : pool) th.join();
        for (int t = 0; t < threads; ++t)
            for (std::size_t i : mismatches[static_cast<std::size_t>(t)])
                ADD_FAILURE() << "thread " << t << ": \"" << kWork[i].name << "\" differs from the same work alone";
        // Alone again, after all of that: nothing shared was left changed.
        for (std::size_t i : rows) EXPECT_EQ(outcome(kWork[i]), alone[i]) << kWork[i].name;
    }

    xmlGenericErrorFunc saved_ = nullptr;
};

// The outcomes are what they should be at all: each piece of work shows
// what it exists to show.
TEST_F(Threads, WorkAloneShowsWhatItExercises) {
    auto alone = [](const char *name, Validity v) {
        xmlDoValidityCheckingDefaultValue = v == Validity::On;
        for (const Work &w : kWork)
            if (std::strcmp(w.name, name) == 0) return outcome(w);
        ADD_FAILURE() << "no work " << name;
        return std::string();
    };
    EXPECT_NE(alone("xml tree and copy", Validity::Off).find("namespace error"), std::string::npos);
    EXPECT_NE(alone("xml large tree", Validity::Off).find(" same\n"), std::string::npos);
    EXPECT_NE(alone("xml encoded", Validity::Off).find("\xC4\x87\xC3\xB3\xC5\x82"), std::string::npos);
    EXPECT_NE(alone("xml validated", Validity::On).find("validity error"), std::string::npos);
    EXPECT_NE(alone("xml validated", Validity::On).find("defaulted"), std::string::npos);
    EXPECT_NE(alone("xml sax", Validity::Either).find("\nfatal "), std::string::npos);
    EXPECT_NE(alone("html sax", Validity::Either).find("\nerror "), std::string::npos);
    const std::string encodings = alone("html encodings", Validity::Either);
    EXPECT_NE(encodings.find("\xD0\x90\xD0\xB1\xD0\xB2"), std::string::npos);  // "Абв" decoded from KOI8-R
    EXPECT_NE(encodings.find("unknown encoding nonesuch"), std::string::npos);
    EXPECT_NE(alone("uri", Validity::Either).find("http://a/b/c/g\n"), std::string::npos);
    const std::string shared = alone("shared documents read", Validity::Either);
    EXPECT_EQ(shared.find("copy differs"), std::string::npos);
    EXPECT_NE(shared.find("<!DOCTYPE html>"), std::string::npos);
    // The same answers from the shared documents and from fresh ones.
    auto results = [](const std::string &outcome) { return outcome.substr(0, outcome.find("--- channel\n")); };
    const std::string xpath = results(alone("xpath on shared documents", Validity::Either));
    const std::string own = results(alone("xpath on documents of its own", Validity::Either));
    EXPECT_EQ(xpath.substr(0, own.size()), own);  // then the compiled expression's results
    EXPECT_EQ(xpath.find("NODESET 0"), std::string::npos) << xpath;
    EXPECT_NE(xpath.find("NODESET"), std::string::npos);
    EXPECT_EQ(xpath.find("OBJECT null"), std::string::npos) << xpath;
    EXPECT_EQ(xpath.find("XPath error"), std::string::npos) << xpath;
}

// The first queries of a fresh HTML document (which its first query
// numbers in document order) come from every thread at the same moment.
TEST_F(Threads, FirstQueriesOfOneDocumentAtOnce) {
    xmlDocPtr fresh = htmlParseFile(inputs.html.c_str(), nullptr);
    const std::string alone = evaluate(fresh, kHtmlQueries);
    xmlFreeDoc(fresh);
    constexpr int kThreads = 8;
    for (int round = 0; round < 10; ++round) {
        xmlDocPtr doc = htmlParseFile(inputs.html.c_str(), nullptr);
        std::vector<std::string> got(kThreads);
        std::barrier start(kThreads);
        std::vector<std::thread> pool;
        for (int t = 0; t < kThreads; ++t)
            pool.emplace_back([&, t] {
                start.arrive_and_wait();
                got[static_cast<std::size_t>(t)] = evaluate(doc, kHtmlQueries);
            });
        for (std::thread &th : pool) th.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[static_cast<std::size_t>(t)], alone) << "thread " << t;
        xmlFreeDoc(doc);
    }
}

TEST_F(Threads, NonValidatingParsesAtOnce) { runTogether(Validity::Off, 8, 2); }

TEST_F(Threads, ValidatingParsesAtOnce) { runTogether(Validity::On, 8, 2); }

}  // namespace
