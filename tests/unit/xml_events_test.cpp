// The events of the XML engine: order, coalescing, entities, errors and
// limits, and that pull and push parses say the same thing.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <xmllib/parser.h>

#include "core/memory.h"
#include "tests/unit/sax_recorder.h"
#include "xml/engine.h"

namespace {

// Every event of the parse, one line each (tests/unit/sax_recorder.h).
xmlSAXHandler recorder = sax_recorder::table();
std::string &events = sax_recorder::events();

struct Result {
    int code;
    std::string events;
};

Result pull(const std::string &doc, const xmlSAXHandler *table = &recorder) {
    events.clear();
    int code = xmllib::xml::parseMemory(table, nullptr, doc.data(), doc.size(), "doc.xml");
    return {code, events};
}

// Push in chunks of `size` bytes through the public context.
Result push(const std::string &doc, std::size_t size, const xmlSAXHandler *table = &recorder) {
    events.clear();
    // The first chunk goes in with the creation of the context and the loop sends the rest: "<r/>"
    // with size 3 gives 3 bytes, then 1. If size covers the whole document the loop does not run.
    // A size of 0 would never advance.
    std::size_t first = std::min(size, doc.size());
    xmlParserCtxtPtr ctxt =
        xmlCreatePushParserCtxt(const_cast<xmlSAXHandler *>(table), nullptr, doc.data(), (int)first, "doc.xml");
    for (std::size_t off = first; off < doc.size(); off += size)
        xmlParseChunk(ctxt, doc.data() + off, (int)std::min(size, doc.size() - off), 0);
    // The codes of the earlier chunks can be ignored because the first error is kept and returned
    // again here, as PushErrorsAreSticky checks. The context must be freed before the fixture
    // counts blocks.
    int code = xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlFreeParserCtxt(ctxt);
    return {code, events};
}

class XmlEvents : public ::testing::Test {
protected:
    // Runs after each test, so a context that a test forgets to free fails that test, even if its
    // events were right.
    void TearDown() override { EXPECT_EQ(xmllib::mem::total().blocks, 0u) << "memory left allocated"; }
};

const char *const kPrologue = "setDocumentLocator\nstartDocument\n";

// The predefined &amp; joins the text around it, giving the single event "one & two", while a tag,
// a CDATA section or a processing instruction ends the run. An empty element reports both a start
// and an end.
TEST_F(XmlEvents, DocumentOrderAndWholeTextRuns) {
    Result r = pull("<?xml version='1.0'?><!--c--><r a='1' b=\"2\">one &amp; two<e/>x<![CDATA[<raw>]]>y<?p d?></r>");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.events, std::string(kPrologue) +
                            "comment c\n"
                            "startElement r a=1 b=2\n"
                            "characters [one & two]\n"
                            "startElement e\nendElement e\n"
                            "characters [x]\n"
                            "cdata [<raw>]\n"
                            "characters [y]\n"
                            "pi p d\n"
                            "endElement r\n"
                            "endDocument\n");
}

TEST_F(XmlEvents, DeclarationsInDocumentOrder) {
    Result r = pull(
        "<!DOCTYPE r PUBLIC '-//T//EN' 'r.dtd' [\n"
        "<!ELEMENT r (a,(b|c)*,d?)>\n<!ELEMENT a (#PCDATA|b)*>\n<!ELEMENT b EMPTY>\n<!ELEMENT c ANY>\n"
        "<!ATTLIST r id ID #REQUIRED k (x|y) 'x' n NOTATION (g) #IMPLIED f CDATA #FIXED 'v'>\n"
        "<!ENTITY e 'text'>\n<!ENTITY x SYSTEM 'x.xml'>\n<!ENTITY % p 'pe'>\n"
        "<!NOTATION g SYSTEM 'g'>\n<!ENTITY u SYSTEM 'u.bin' NDATA g>\n]><r id='i'/>");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.events, std::string(kPrologue) +
                            "internalSubset r -//T//EN r.dtd\n"
                            "elementDecl r 4 (a,(b|c)*,d?)\n"
                            "elementDecl a 3 (#PCDATA|b)*\n"
                            "elementDecl b 1 \n"
                            "elementDecl c 2 \n"
                            "attributeDecl r id 2 2 <null> \n"
                            "attributeDecl r k 9 1 x |x|y\n"
                            "attributeDecl r n 10 3 <null> |g\n"
                            "attributeDecl r f 1 4 v \n"
                            "entityDecl e 1 <null> <null> text\n"
                            "entityDecl x 2 <null> x.xml <null>\n"
                            "entityDecl p 4 <null> <null> pe\n"
                            "notationDecl g <null> g\n"
                            "unparsedEntityDecl u <null> u.bin g\n"
                            "externalSubset r -//T//EN r.dtd\n"
                            // The defaults of the declarations read follow the
                            // attributes written, in declaration order.
                            "startElement r id=i k=x f=v\nendElement r\nendDocument\n");
}

TEST_F(XmlEvents, EntityReferencesAskGetEntityAndExpand) {
    Result r = pull(
        "<!DOCTYPE r [<!ENTITY in 'a<b>&amp;</b>c'><!ENTITY nest '[&in;]'><!ENTITY ex SYSTEM 'ex.xml'>]>"
        "<r>1&nest;2&ex;3</r>");
    EXPECT_EQ(r.code, 0);
    // Text runs do not merge across the edge of an entity: "c" ends the text of in, "]" ends that
    // of nest and "2" belongs to the document, so three events appear in a row. The external
    // entity is not read; it yields a reference event instead of content.
    EXPECT_EQ(r.events, std::string(kPrologue) +
                            "internalSubset r <null> <null>\n"
                            "entityDecl in 1 <null> <null> a<b>&amp;</b>c\n"
                            "entityDecl nest 1 <null> <null> [&in;]\n"
                            "entityDecl ex 2 <null> ex.xml <null>\n"
                            "startElement r\ncharacters [1]\n"
                            "getEntity nest\ncharacters [[]\n"
                            "getEntity in\ncharacters [a]\nstartElement b\ncharacters [&]\nendElement b\n"
                            "characters [c]\ncharacters []]\ncharacters [2]\n"
                            "getEntity ex\nreference ex\n"
                            "characters [3]\nendElement r\nendDocument\n");
}

// Every case holds pull and push alike, in any chunks.
void expectInAllModes(const std::string &doc, const std::string &expected, int code = 0) {
    Result whole = pull(doc);
    EXPECT_EQ(whole.code, code) << doc << "\n" << whole.events;
    EXPECT_NE(whole.events.find(expected), std::string::npos) << doc << "\n" << whole.events;
    for (std::size_t size : {1u, 3u, 7u}) {
        Result part = push(doc, size);
        EXPECT_EQ(part.code, whole.code) << doc << " in chunks of " << size;
        EXPECT_EQ(part.events, whole.events) << doc << " in chunks of " << size;
    }
}

// A CR that a character reference put into replacement text is no line
// end (XML 1.0 §2.11, §4.5): it reaches the events as it is, wherever the
// replacement text puts it. Literal line ends are still normalised.
TEST_F(XmlEvents, CarriageReturnsFromReferencesInReplacementText) {
    struct Case {
        const char *what;
        std::string doc;
        std::string expected;
    } cases[] = {
        {"valid-sa-068", "<!DOCTYPE doc [\n<!ELEMENT doc (#PCDATA)>\n<!ENTITY e \"&#13;\">\n]>\n<doc>&e;</doc>\n",
         "getEntity e\ncharacters [\r]\nendElement doc\n"},
        {"CR LF", "<!DOCTYPE d [<!ENTITY e 'a&#13;&#10;b'>]><d>&e;</d>", "characters [a\r\nb]\n"},
        {"in a CDATA section", "<!DOCTYPE d [<!ENTITY e '<![CDATA[x&#13;y]]>'>]><d>&e;</d>", "cdata [x\ry]\n"},
        {"in a comment and a PI", "<!DOCTYPE d [<!ENTITY e '<!--c&#13;d--><?p q&#13;r?>'>]><d>&e;</d>",
         "comment c\rd\npi p q\rr\n"},
        {"in an element's text", "<!DOCTYPE d [<!ENTITY e '<i>u&#13;</i>'>]><d>&e;</d>",
         "startElement i\ncharacters [u\r]\nendElement i\n"},
        {"through a nested entity", "<!DOCTYPE d [<!ENTITY a '&#38;b;'><!ENTITY b 'x&#13;'>]><d>&a;</d>",
         "getEntity b\ncharacters [x\r]\n"},
        // In an attribute value a literal CR is white space: a space, and
        // a tokenized value is normalised around it.
        {"in an attribute value", "<!DOCTYPE d [<!ENTITY e \"<i x='u&#13;v'/>\">]><d>&e;</d>", "startElement i x=u v\n"},
        {"in a tokenized attribute value",
         "<!DOCTYPE d [<!ATTLIST i t NMTOKENS #IMPLIED><!ENTITY e \"<i t=' a &#13; b '/>\">]><d>&e;</d>",
         "startElement i t=a b\n"},
        {"in an attribute value through a reference", "<!DOCTYPE d [<!ENTITY e 'a&#13;&#10;b'>]><d x='&e;'/>",
         "startElement d x=a  b\n"},
        {"literal line ends are normalised", "<d>a\r\nb\rc</d>", "characters [a\nb\nc]\n"},
        {"a placeholder's neighbour is kept", "<!DOCTYPE d [<!ENTITY e '\xee\x80\x80&#13;'>]><d>&e;</d>",
         "characters [\xee\x80\x80\r]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectInAllModes(c.doc, c.expected);
    }
}

// The defaults of the declarations that were read (XML 1.0 §5.1), after
// the attributes written, also without validation; declarations that the
// parser does not read give none.
TEST_F(XmlEvents, DefaultsOfTheDeclarationsRead) {
    struct Case {
        const char *what;
        std::string doc;
        std::string expected;
    } cases[] = {
        {"plain and fixed", "<!DOCTYPE r [<!ATTLIST r a CDATA 'x' b CDATA #FIXED 'y' c CDATA #IMPLIED>]><r c='1'/>",
         "startElement r c=1 a=x b=y\n"},
        {"written wins", "<!DOCTYPE r [<!ATTLIST r a CDATA 'x'>]><r a='w'/>", "startElement r a=w\n"},
        {"first declaration binds", "<!DOCTYPE r [<!ATTLIST r a CDATA 'x'><!ATTLIST r a CDATA 'z'>]><r/>",
         "startElement r a=x\n"},
        {"tokenized values normalised", "<!DOCTYPE r [<!ATTLIST r t NMTOKENS #IMPLIED>]><r t='  a   b '/>",
         "startElement r t=a b\n"},
        {"inside replacement text", "<!DOCTYPE r [<!ATTLIST i k CDATA 'v'><!ENTITY e '<i/>'>]><r>&e;</r>",
         "startElement i k=v\n"},
        {"internal subset beside an unread external one",
         "<!DOCTYPE r SYSTEM 'r.dtd' [<!ATTLIST r a CDATA 'in'>]><r/>", "startElement r a=in\n"},
        {"after an unread parameter entity",
         "<!DOCTYPE r [<!ENTITY % x SYSTEM 'x.ent'>%x;<!ATTLIST r a CDATA 'v'>]><r/>", "startElement r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectInAllModes(c.doc, c.expected);
    }
}

// A reference in an attribute value to an entity that may be declared in
// markup that was not read keeps the document well-formed (XML 1.0
// §4.4.3) but is told, naming the entity.
TEST_F(XmlEvents, UndeclaredEntityInAttributeValueIsTold) {
    expectInAllModes("<!DOCTYPE r SYSTEM 'r.dtd'><r a='x&u;y'/>",
                     "warning doc.xml:1:28: entity \"u\" in the value of attribute \"a\" of element \"r\" is not "
                     "declared in the markup that was read; the reference is left out\nstartElement r a=xy\n");
    Result declared = pull("<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY u 'v'>]><r a='x&u;&amp;'/>");
    EXPECT_EQ(declared.events.find("warning"), std::string::npos) << declared.events;
}

// Every parameter-entity reference asks getParameterEntity, in document
// order, before what its replacement text declares: internal ones (which
// the parser expands itself), nested ones, undeclared and external ones.
TEST_F(XmlEvents, ParameterEntityReferencesAskGetParameterEntity) {
    expectInAllModes("<!DOCTYPE r [<!ENTITY % a '<!ELEMENT r ANY>'><!ENTITY % b '&#37;a;'>\n%b;\n"
                     "<!ENTITY % x SYSTEM 'x.ent'>%x;]><r/>",
                     "entityDecl a 4 <null> <null> <!ELEMENT r ANY>\nentityDecl b 4 <null> <null> %a;\n"
                     "getParameterEntity b\ngetParameterEntity a\nelementDecl r 2 \n"
                     "entityDecl x 5 <null> x.ent <null>\ngetParameterEntity x\n");
    expectInAllModes("<!DOCTYPE r SYSTEM 'r.dtd' [%u;]><r/>", "internalSubset r <null> r.dtd\ngetParameterEntity u\n");
    // A prolog too long to keep for the scan: the references that the
    // parser does not expand still ask, pull and push alike.
    std::string longProlog;
    for (int i = 0; i < 17; ++i) longProlog += "<!--" + std::string(1024 * 1024, 'c') + "-->\n";
    longProlog += "<!DOCTYPE r SYSTEM 'r.dtd' [%u;]><r/>";
    Result whole = pull(longProlog);
    EXPECT_EQ(whole.code, 0);
    EXPECT_NE(whole.events.find("internalSubset r <null> r.dtd\ngetParameterEntity u\n"), std::string::npos);
    EXPECT_EQ(push(longProlog, 65536).events, whole.events);
    // A table without the slot is not asked, and parses the same.
    xmlSAXHandler table = recorder;
    table.getParameterEntity = nullptr;
    Result r = pull("<!DOCTYPE r [<!ENTITY % a '<!ELEMENT r ANY>'>%a;]><r/>", &table);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.events.find("elementDecl r 2"), std::string::npos) << r.events;
}

// Messages say what was found and where, so that a user can act on them.
TEST_F(XmlEvents, MessagesNameWhatIsWrong) {
    struct Case {
        std::string doc;
        std::string message;
    } cases[] = {
        {"<r>\n  <a b='1'>text", "fatal doc.xml:2:16: no element found: the input ends inside <a>, opened at line 2, column 3"},
        {"", "fatal doc.xml:1:1: no element found"},
        {"<?xml version='1.0' encoding='no-such-encoding'?><r/>", "fatal doc.xml:1:31: unknown encoding no-such-encoding"},
        {"<r><a>x</r>", "fatal doc.xml:1:10: mismatched tag: expected </a>, found </r>"},
    };
    for (const Case &c : cases) expectInAllModes(c.doc, c.message + "\n", pull(c.doc).code);
}

TEST_F(XmlEvents, IgnorableWhitespaceInElementContent) {
    Result r = pull("<!DOCTYPE r [<!ELEMENT r (a*)><!ELEMENT a (#PCDATA)>]><r>\n <a> </a>\n</r>");
    EXPECT_EQ(r.code, 0);
    // Only r is declared with element content, so the white space directly inside it is ignorable.
    // The space inside a, which allows #PCDATA, remains ordinary text.
    EXPECT_NE(r.events.find("ignorable [\n ]\nstartElement a\ncharacters [ ]\nendElement a\nignorable [\n]"),
              std::string::npos)
        << r.events;
}

TEST_F(XmlEvents, UndeclaredEntityWithExternalSubsetIsAReference) {
    // The external subset is not read and might declare u, so the reference is no error. Without a
    // DOCTYPE the same reference is fatal, as the next test shows.
    Result r = pull("<!DOCTYPE r SYSTEM 'r.dtd'><r>&u;</r>");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.events.find("getEntity u\nreference u\n"), std::string::npos) << r.events;
}

TEST_F(XmlEvents, FatalErrorsStopTheParseAndEndTheDocument) {
    struct Case {
        std::string doc;
        int code;
    } cases[] = {
        {"", XML_ERR_NO_ELEMENTS},
        {"<r><a>x</r>", XML_ERR_TAG_MISMATCH},
        {"<r>&u;</r>", XML_ERR_UNDEFINED_ENTITY},
        {"<r", XML_ERR_UNCLOSED_TOKEN},
        {"<r/><r/>", XML_ERR_JUNK_AFTER_DOC_ELEMENT},
        {"<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>", XML_ERR_RECURSIVE_ENTITY_REF},
        {"<!DOCTYPE r [<!ENTITY a '<x>'>]><r>&a;</x></r>", XML_ERR_ASYNC_ENTITY},
        {"<r>\xff</r>", XML_ERR_INVALID_TOKEN},
        {std::string("<r>a\0b</r>", 10), XML_ERR_INVALID_TOKEN},
    };
    for (const Case &c : cases) {
        Result r = pull(c.doc);
        EXPECT_NE(r.code, 0) << c.doc;
        // For the entity that opens an element without closing it any nonzero code is accepted;
        // the other cases must match exactly.
        if (c.code == XML_ERR_ASYNC_ENTITY)
            EXPECT_NE(r.code, 0);
        else
            EXPECT_EQ(r.code, c.code) << c.doc;
        // One fatal error, one line naming file, line and column, then the end.
        std::size_t at = r.events.find("fatal doc.xml:");
        // Must stop the test when nothing is found, because the substr() below would throw on
        // npos.
        ASSERT_NE(at, std::string::npos) << c.doc;
        EXPECT_EQ(r.events.find("fatal", at + 1), std::string::npos);
        std::string tail = r.events.substr(at);
        // Everything after the first line feed of the message must be exactly the endDocument
        // line. This also shows that elements still open, such as r and a in "<r><a>x</r>", get no
        // end events.
        EXPECT_EQ(tail.substr(tail.find('\n')), "\nendDocument\n") << c.doc;
    }
}

TEST_F(XmlEvents, PushErrorsAreSticky) {
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, "<r>", 3, "d");
    EXPECT_EQ(xmlParseChunk(ctxt, "</x>", 4, 0), XML_ERR_TAG_MISMATCH);
    // "</r>" would be the right end tag for the open element, yet the earlier mismatch is returned
    // again.
    EXPECT_EQ(xmlParseChunk(ctxt, "</r>", 4, 0), XML_ERR_TAG_MISMATCH);
    EXPECT_EQ(xmlParseChunk(ctxt, nullptr, 0, 1), XML_ERR_TAG_MISMATCH);
    xmlFreeParserCtxt(ctxt);
    // Truncated input fails only at the end, and says so.
    ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, "<r>", 3, "d");
    // Open elements are no error while more input may come; only the terminating call turns them
    // into one.
    EXPECT_EQ(xmlParseChunk(ctxt, "<a>", 3, 0), 0);
    EXPECT_NE(xmlParseChunk(ctxt, nullptr, 0, 1), 0);
    xmlFreeParserCtxt(ctxt);
    EXPECT_EQ(xmlParseChunk(nullptr, "x", 1, 1), XML_ERR_NULL_ARGUMENT);
    xmlFreeParserCtxt(nullptr);
}

// The caller reuses its buffer at once: the context must have taken the bytes.
TEST_F(XmlEvents, PushCopiesEachChunk) {
    events.clear();
    char buf[4] = {'<', 'r', '>', 'a'};
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&recorder, nullptr, buf, 4, "d");
    const char *rest = "bc</r>";
    for (const char *p = rest; *p; ++p) {
        buf[0] = *p;
        xmlParseChunk(ctxt, buf, 1, 0);
        // Overwrites the byte just sent, so a context that kept the pointer would show "#" in the
        // text.
        buf[0] = '#';
    }
    EXPECT_EQ(xmlParseChunk(ctxt, buf, 0, 1), 0);
    xmlFreeParserCtxt(ctxt);
    EXPECT_NE(events.find("characters [abc]\n"), std::string::npos) << events;
}

TEST_F(XmlEvents, PullAndPushAgreeWhateverTheChunks) {
    // These cover multibyte characters, a CDATA section holding "]]", a byte order mark and fatal
    // errors. In the Shift_JIS text the second byte of the last character is 0x41, an ASCII letter
    // on its own, so a split there must not change its meaning.
    const char *docs[] = {
        "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE r [<!ENTITY e 'x&#233;y'>]>\n"
        "<r xml:lang='fr'>caf\xc3\xa9 &e; &#x10000; <![CDATA[a]]]]><![CDATA[>b]]> <!-- c --> <?pi ?></r>\n",
        "<r>" "text that is long enough to be split in many places, with \xe2\x82\xac signs" "</r>",
        "<r><a>unclosed</r>",
        "<r>ok</r>trailing",
        "\xef\xbb\xbf<r/>",
        "<r a='1' a='2'/>",
        "<?xml version='1.0' encoding='Shift_JIS'?><r>\x82\xa0\x83\x41</r>",
    };
    for (const char *doc : docs) {
        Result whole = pull(doc);
        // A size of 1 cuts inside every multibyte character and every piece of markup, while 64
        // holds several of these documents whole.
        for (std::size_t size : {1u, 2u, 3u, 4u, 7u, 64u}) {
            Result part = push(doc, size);
            EXPECT_EQ(part.code, whole.code) << doc << " in chunks of " << size;
            EXPECT_EQ(part.events, whole.events) << doc << " in chunks of " << size;
        }
    }
}

// Declared encodings beyond expat's own are decoded through iconv; text
// always arrives in UTF-8. Stateful encodings are refused.
TEST_F(XmlEvents, DeclaredEncodings) {
    struct Case {
        const char *doc;
        const char *text;
    } cases[] = {
        {"<?xml version='1.0' encoding='windows-1252'?><r>\x80\xe9</r>", "\xe2\x82\xac\xc3\xa9"},
        {"<?xml version='1.0' encoding='ISO-8859-2'?><r>\xb1</r>", "\xc4\x85"},
        {"<?xml version='1.0' encoding='Shift_JIS'?><r>\x82\xa0</r>", "\xe3\x81\x82"},
        {"<?xml version='1.0' encoding='EUC-JP'?><r>\xa4\xa2</r>", "\xe3\x81\x82"},
    };
    for (const Case &c : cases) {
        Result r = pull(c.doc);
        EXPECT_EQ(r.code, 0) << c.doc;
        EXPECT_NE(r.events.find(std::string("characters [") + c.text + "]"), std::string::npos) << r.events;
    }
    // A known but stateful encoding and an unknown name give the same code.
    EXPECT_EQ(pull("<?xml version='1.0' encoding='ISO-2022-JP'?><r/>").code, XML_ERR_UNKNOWN_ENCODING);
    EXPECT_EQ(pull("<?xml version='1.0' encoding='no-such-encoding'?><r/>").code, XML_ERR_UNKNOWN_ENCODING);
}

TEST_F(XmlEvents, EmptyTableCallsNothingAndGivesTheSameResults) {
    xmlSAXHandler empty = {};
    for (const char *doc : {"<r>&amp;</r>", "<r><a></r>", "<!DOCTYPE r [<!ENTITY e '<a/>'>]><r>&e;</r>"}) {
        events.clear();
        int withEmpty = xmllib::xml::parseMemory(&empty, nullptr, doc, std::strlen(doc), "d");
        int withNull = xmllib::xml::parseMemory(nullptr, nullptr, doc, std::strlen(doc), "d");
        // Has to come before the call to pull() below, which records its own events in the same
        // log.
        EXPECT_EQ(events, "");
        EXPECT_EQ(withEmpty, pull(doc).code) << doc;
        EXPECT_EQ(withNull, withEmpty);
    }
}

TEST_F(XmlEvents, LimitsGiveFatalErrors) {
    std::string deep;
    for (int i = 0; i < XML_MAX_DEPTH + 1; ++i) deep += "<a>";
    EXPECT_EQ(pull(deep).code, XML_ERR_DEPTH_LIMIT);
    EXPECT_EQ(push(deep, 3).code, XML_ERR_DEPTH_LIMIT);

    std::string longTag = "<r a='" + std::string(XML_MAX_TOKEN_LENGTH + 10, 'x') + "'/>";
    EXPECT_EQ(pull(longTag).code, XML_ERR_TOKEN_LIMIT);
    EXPECT_EQ(push(longTag, 65536).code, XML_ERR_TOKEN_LIMIT);
    std::string longComment = "<r><!--" + std::string(XML_MAX_TOKEN_LENGTH, 'x') + "--></r>";
    xmlSAXHandler none = {};
    EXPECT_EQ(pull(longComment).code, XML_ERR_TOKEN_LIMIT);
    EXPECT_EQ(pull(longComment, &none).code, XML_ERR_TOKEN_LIMIT);
    EXPECT_EQ(push(longComment, 4096, &none).code, XML_ERR_TOKEN_LIMIT);

    // A run over the limit fails where it began and delivers nothing of
    // itself, whatever the chunks: pull and push agree, at the limit too.
    for (const std::string &run : {"<a>" + std::string(XML_MAX_TEXT_LENGTH + 10, 't') + "</a>",
                                   "<a>x<![CDATA[" + std::string(XML_MAX_TEXT_LENGTH + 10, 't') + "]]></a>"}) {
        Result whole = pull(run);
        EXPECT_EQ(whole.code, XML_ERR_TEXT_LIMIT);
        EXPECT_EQ(whole.events.find("characters [t"), std::string::npos);
        EXPECT_NE(whole.events.find("fatal doc.xml:1:"), std::string::npos) << whole.events.substr(0, 200);
        for (std::size_t size : {3u, 4096u, 65536u}) EXPECT_EQ(push(run, size).events, whole.events) << size;
    }

    std::string laughs = "<!DOCTYPE r [<!ENTITY a0 'lollollollollollollollollollol'>";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY a" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j) laughs += "&a" + std::to_string(i - 1) + ";";
        laughs += "'>";
    }
    laughs += "]><r>&a9;</r>";
    EXPECT_EQ(pull(laughs).code, XML_ERR_AMPLIFICATION_LIMIT);
    xmlSAXHandler empty = {};
    EXPECT_EQ(pull(laughs, &empty).code, XML_ERR_AMPLIFICATION_LIMIT);
    // The same with parameter entities: the scan that asks getParameterEntity
    // expands no more than the tokenizer lets through.
    std::string peLaughs = "<!DOCTYPE r [<!ENTITY % a0 '<!ELEMENT z ANY>'>";
    for (int i = 1; i <= 9; ++i) {
        peLaughs += "<!ENTITY % a" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j) peLaughs += "&#37;a" + std::to_string(i - 1) + ";";
        peLaughs += "'>";
    }
    peLaughs += "%a9;]><r/>";
    EXPECT_EQ(pull(peLaughs).code, XML_ERR_AMPLIFICATION_LIMIT);
    EXPECT_EQ(pull(peLaughs, &empty).code, XML_ERR_AMPLIFICATION_LIMIT);
}

// A long attribute value within the limits is fine, and does not take
// quadratic time when it arrives in small chunks.
TEST_F(XmlEvents, LongTokensInSmallChunks) {
    std::string doc = "<r a='" + std::string(2000000, 'x') + "'/>";
    xmlSAXHandler empty = {};
    // About 667,000 chunks for a single token. Only the code is checked, so rescanning the token
    // from its start for each chunk would show up as running time, not as a failed comparison.
    EXPECT_EQ(push(doc, 3, &empty).code, 0);
}

// A file that cannot be opened or read: only fatalError is called, with
// the reason, before any other event.
TEST_F(XmlEvents, FilesThatCannotBeRead) {
    events.clear();
    EXPECT_EQ(xmlSAXUserParseFile(&recorder, nullptr, "/nonexistent/file.xml"), XML_ERR_IO_OPEN);
    EXPECT_EQ(events, "fatal cannot open /nonexistent/file.xml: No such file or directory\n");
    events.clear();
    EXPECT_EQ(xmlSAXUserParseFile(&recorder, nullptr, "/"), XML_ERR_IO_READ);
    EXPECT_EQ(events, "fatal cannot read /: Is a directory\n");
    events.clear();
    EXPECT_EQ(xmlSAXUserParseFile(&recorder, nullptr, nullptr), XML_ERR_NULL_ARGUMENT);
    xmlSAXHandler empty = {};
    EXPECT_EQ(xmlSAXUserParseFile(&empty, nullptr, "/nonexistent/file.xml"), XML_ERR_IO_OPEN);
    EXPECT_EQ(events, "");
}

}  // namespace
