// The evtrace variant of the trace handlers, from crafted arguments.
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "trace.h"

namespace {

// Calls the slots of `debugSAXHandler` directly, with no parser involved, and compares what each
// one writes to stdout byte for byte. The context argument is null in each call, so these handlers
// have to work without one. `captureStdout` wraps one or more calls and hands back their combined
// output, line feeds included. The tests only read the two shared handler tables and can run in
// any order; the last one checks the tables themselves, slot by slot.
TEST(TraceEvtrace, TextRunsCutAtThirtyBytesAndShowTheWholeLength) {
    // Exactly at the limit; adding "z" passes it by one byte, so the printed text stays the same
    // while the number goes from 30 to 31.
    const std::string thirty(30, 'a');
    const std::string thousand(1000, 'b');
    struct Case {
        const char *what;
        // A std::string built with an explicit length keeps the bytes after an embedded NUL, which
        // a plain C string would lose.
        std::string text;
        // Kept apart from the size of the text so that the two can disagree: -1 prints no text,
        // and 2 cuts "abcdef" to "ab". The number is printed as passed.
        int len;
        const char *expected;
    } cases[] = {
        {"empty", "", 0, "SAX.characters(, 0)\n"},
        {"negative", "abc", -1, "SAX.characters(, -1)\n"},
        {"short", "abc", 3, "SAX.characters(abc, 3)\n"},
        {"thirty", thirty, 30, "SAX.characters(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa, 30)\n"},
        {"thirty-one", thirty + "z", 31, "SAX.characters(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa, 31)\n"},
        {"thousand", thousand, 1000, "SAX.characters(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb, 1000)\n"},
        {"NUL inside", std::string("ab\0cd", 5), 5, "SAX.characters(ab, 5)\n"},
        {"len shorter than text", "abcdef", 2, "SAX.characters(ab, 2)\n"},
    };
    for (const Case &c : cases) {
        std::string out = captureStdout([&] { debugSAXHandler->characters(nullptr, c.text.data(), c.len); });
        EXPECT_EQ(out, c.expected) << c.what;
        out = captureStdout([&] { debugSAXHandler->ignorableWhitespace(nullptr, c.text.data(), c.len); });
        std::string expected = c.expected;
        // Both handlers must agree in all but the name, so one table serves both:
        // "SAX.characters(abc, 3)" becomes "SAX.ignorableWhitespace(abc, 3)".
        expected.replace(0, std::string("SAX.characters").size(), "SAX.ignorableWhitespace");
        EXPECT_EQ(out, expected) << c.what;
    }
    // Outside the table because a std::string cannot hold a null pointer. The placeholder is
    // printed whole, although the length is 4.
    EXPECT_EQ(captureStdout([] { debugSAXHandler->characters(nullptr, nullptr, 4); }),
              "SAX.characters((null), 4)\n");
}

// The block is not NUL-terminated: nothing past len may be read.
TEST(TraceEvtrace, CdataBlockReadsAtMostLenAndPrintsAtMostTwenty) {
    // Five bytes longer than the limit: the ten digits and a to j make up the twenty shown, and k
    // to o are cut.
    const char block[25] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c',
                            'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'};
    EXPECT_EQ(captureStdout([&] { debugSAXHandler->cdataBlock(nullptr, block, 25); }),
              "SAX.pcdata(0123456789abcdefghij, 25)\n");
    // Here the length is the limit: the bytes after the third are present but must not show.
    EXPECT_EQ(captureStdout([&] { debugSAXHandler->cdataBlock(nullptr, block, 3); }),
              "SAX.pcdata(012, 3)\n");
    // Output stops at the NUL inside the block, yet the reported length is still 5.
    EXPECT_EQ(captureStdout([&] { debugSAXHandler->cdataBlock(nullptr, "ab\0cd", 5); }),
              "SAX.pcdata(ab, 5)\n");
    // Null gives the placeholder even with length 0, so it can be told from an empty block.
    EXPECT_EQ(captureStdout([&] { debugSAXHandler->cdataBlock(nullptr, nullptr, 0); }),
              "SAX.pcdata((null), 0)\n");
}

TEST(TraceEvtrace, StartElementAttributes) {
    // A list that ends at once prints the same as no list at all: just the element name.
    const xmlChar *none[] = {nullptr};
    const xmlChar *two[] = {"a", "1", "b", "two words", nullptr};
    // Names and values alternate, and the list ends at a null name. The null at index 1 is a
    // value, so printing goes on to b; the null at index 4 ends the list. A null value leaves the
    // opening quote with nothing after it, unlike the empty value below, which prints both quotes.
    const xmlChar *nullValue[] = {"a", nullptr, "b", "2", nullptr, nullptr};
    const xmlChar *emptyValue[] = {"a", "", nullptr};
    struct Case {
        const xmlChar **atts;
        const char *expected;
    } cases[] = {
        {nullptr, "SAX.startElement(e)\n"},
        {none, "SAX.startElement(e)\n"},
        {two, "SAX.startElement(e, a='1', b='two words')\n"},
        {nullValue, "SAX.startElement(e, a=', b='2')\n"},
        {emptyValue, "SAX.startElement(e, a='')\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(captureStdout([&] { debugSAXHandler->startElement(nullptr, "e", c.atts); }), c.expected);
    EXPECT_EQ(captureStdout([&] { debugSAXHandler->startElement(nullptr, nullptr, nullptr); }),
              "SAX.startElement((null))\n");
}

// Null has no single spelling: `internalSubset` prints nothing for it, `resolveEntity` prints a
// space for the first id and nothing for the second, `attributeDecl` prints NULL, and several
// others print (null). Sharing one placeholder between the handlers would break these rows.
TEST(TraceEvtrace, DeclarationsAndNullPlaceholders) {
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing. The rows for
        // handlers that return an int also check, inside the call, that the result is 0.
        void (*call)();
        const char *expected;
    } cases[] = {
        {[] { debugSAXHandler->internalSubset(nullptr, "doc", nullptr, nullptr); },
         "SAX.internalSubset(doc, , )\n"},
        {[] { debugSAXHandler->internalSubset(nullptr, "doc", "-//P", "d.dtd"); },
         "SAX.internalSubset(doc, -//P, d.dtd)\n"},
        {[] { debugSAXHandler->resolveEntity(nullptr, nullptr, nullptr); }, "SAX.resolveEntity( , )\n"},
        {[] { debugSAXHandler->resolveEntity(nullptr, "p", "s"); }, "SAX.resolveEntity(p, s)\n"},
        {[] { debugSAXHandler->entityDecl(nullptr, "e", 1, nullptr, nullptr, const_cast<char *>("v")); },
         "SAX.entityDecl(e, 1, (null), (null), v)\n"},
        {[] { debugSAXHandler->notationDecl(nullptr, "n", nullptr, "s"); },
         "SAX.notationDecl(n, (null), s)\n"},
        {[] { debugSAXHandler->attributeDecl(nullptr, "e", "a", 1, 3, nullptr, nullptr); },
         "SAX.attributeDecl(e, a, 1, 3, NULL, ...)\n"},
        {[] { debugSAXHandler->attributeDecl(nullptr, "e", "a", 9, 1, "x", nullptr); },
         "SAX.attributeDecl(e, a, 9, 1, x, ...)\n"},
        {[] { debugSAXHandler->elementDecl(nullptr, "e", 4, nullptr); }, "SAX.elementDecl(e, 4, ...)\n"},
        {[] { debugSAXHandler->unparsedEntityDecl(nullptr, "u", nullptr, "s", "n"); },
         "SAX.unparsedEntityDecl(u, (null), s, n)\n"},
        {[] { debugSAXHandler->getEntity(nullptr, "e"); }, "SAX.getEntity(e)\n"},
        {[] { debugSAXHandler->getParameterEntity(nullptr, nullptr); }, "SAX.getParameterEntity((null))\n"},
        {[] { debugSAXHandler->reference(nullptr, "r"); }, "SAX.reference(r)\n"},
        {[] { debugSAXHandler->processingInstruction(nullptr, "t", nullptr); },
         "SAX.processingInstruction(t, (null))\n"},
        {[] { debugSAXHandler->comment(nullptr, " c "); }, "SAX.comment( c )\n"},
        {[] { debugSAXHandler->endElement(nullptr, "e"); }, "SAX.endElement(e)\n"},
        {[] { debugSAXHandler->setDocumentLocator(nullptr, nullptr); }, "SAX.setDocumentLocator()\n"},
        {[] { debugSAXHandler->startDocument(nullptr); }, "SAX.startDocument()\n"},
        {[] { debugSAXHandler->endDocument(nullptr); }, "SAX.endDocument()\n"},
        {[] { EXPECT_EQ(debugSAXHandler->isStandalone(nullptr), 0); }, "SAX.isStandalone()\n"},
        {[] { EXPECT_EQ(debugSAXHandler->hasInternalSubset(nullptr), 0); }, "SAX.hasInternalSubset()\n"},
        {[] { EXPECT_EQ(debugSAXHandler->hasExternalSubset(nullptr), 0); }, "SAX.hasExternalSubset()\n"},
    };
    // Rows carry no label; the expected text names the handler when one fails.
    for (const Case &c : cases) EXPECT_EQ(captureStdout(c.call), c.expected);
}

// The three message handlers take a printf-style format with arguments and add no line feed of
// their own, while the other handlers end their line themselves.
TEST(TraceEvtrace, MessagesAreFormattedAndNotTerminated) {
    EXPECT_EQ(captureStdout([] { debugSAXHandler->warning(nullptr, "w %d\n", 1); }), "SAX.warning: w 1\n");
    EXPECT_EQ(captureStdout([] { debugSAXHandler->error(nullptr, "%s:%d: e\n", "f", 2); }),
              "SAX.error: f:2: e\n");
    // A message without a line feed runs into the next line.
    EXPECT_EQ(captureStdout([] {
                  // Both calls share one capture, since the missing line feed shows only when
                  // something is printed after it.
                  debugSAXHandler->fatalError(nullptr, "%s", "no end");
                  debugSAXHandler->endDocument(nullptr);
              }),
              "SAX.fatalError: no endSAX.endDocument()\n");
}

TEST(TraceEvtrace, TablesHaveTheirSlots) {
    // Viewing each table as an array of pointers lets one loop check slots of different function
    // types. Messages count from 1, so index 26 is slot 27.
    const void *const *empty = reinterpret_cast<const void *const *>(emptySAXHandler);
    const void *const *debug = reinterpret_cast<const void *const *>(debugSAXHandler);
    for (int i = 0; i < 27; ++i) {
        EXPECT_EQ(empty[i], nullptr) << "slot " << i + 1;
        if (i < 26)
            EXPECT_NE(debug[i], nullptr) << "slot " << i + 1;
        else
            EXPECT_EQ(debug[i], nullptr) << "externalSubset stays null";
    }
    // Ties the 27 in the loop to the struct: an added field would change the size and fail here
    // instead of going unchecked.
    EXPECT_EQ(sizeof(xmlSAXHandler), 27 * sizeof(void *));
}

}  // namespace
