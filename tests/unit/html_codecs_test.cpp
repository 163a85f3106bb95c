// The Encoding standard's decoders and encoders: the cases where other
// tables differ from the standard's, every multi-byte and stateful sequence
// split at every byte, and the encoders checked against the decoders over
// every character the indexes hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <xmllib/html.h>
#include <xmllib/tree.h>

#include "core/memory.h"
#include "core/utf8.h"
#include "html/codecs.h"
#include "html/encoding.h"

namespace {

using namespace xmllib::html;

const Encoding &enc(const char *name) {
    const Encoding *e = findEncoding(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
}

// Decodes `bytes` whole (chunk 0) or in chunks of `chunk` bytes.
std::string decode(const Encoding &e, const std::string &bytes, std::size_t chunk = 0) {
    Decoder d(e);
    Text out;
    if (chunk == 0) {
        d.decode(bytes.data(), bytes.size(), true, out);
    } else {
        for (std::size_t i = 0; i < bytes.size(); i += chunk)
            d.decode(bytes.data() + i, std::min(chunk, bytes.size() - i), false, out);
        d.decode(nullptr, 0, true, out);
    }
    return std::string(out.data(), out.size());
}

std::string utf8(std::initializer_list<std::uint32_t> cps) {
    Text t;
    for (std::uint32_t c : cps) xmllib::utf8::append(t, c);
    return std::string(t.data(), t.size());
}

const std::string kFFFD = "\xEF\xBF\xBD";

struct DecodeCase {
    const char *label;
    std::string bytes;
    std::string text;
};

// Where common converters' tables differ from the standard's, and each
// decoder's error paths ("prepend" of an ASCII byte, cut sequences).
const DecodeCase kDecodeCases[] = {
    {"shift_jis", "\x80", utf8({0x80})},
    {"shift_jis", "\x81\x60\x81\x61\x81\x7C", utf8({0xFF5E, 0x2225, 0xFF0D})},
    {"shift_jis", "\x5C\x7E\xA1\xDF", utf8({0x5C, 0x7E, 0xFF61, 0xFF9F})},
    {"shift_jis", "\xF0\x40", utf8({0xE000})},  // user-defined area
    {"shift_jis", "\x81 ", kFFFD + " "},
    {"shift_jis", "\x81", kFFFD},
    {"euc-jp", "\xA1\xC1\xA1\xC2\xA1\xDD", utf8({0xFF5E, 0x2225, 0xFF0D})},
    {"euc-jp", "\x80", kFFFD},
    {"euc-jp", "\x8E\xE0", kFFFD},
    {"euc-jp", "\x8E\xA1", utf8({0xFF61})},
    {"euc-jp", "\x8F\xA2\xAF", utf8({0x2D8})},  // jis0212
    {"euc-jp", "\xA1" "a", kFFFD + "a"},
    {"big5", "\x80", kFFFD},
    {"big5", "\x88\x62\x88\x64", utf8({0xCA, 0x304, 0xCA, 0x30C})},
    {"big5", "\xA4\x40", utf8({0x4E00})},
    {"big5", "\x87\x40", utf8({0x43F0})},
    {"big5", "\xA1 ", kFFFD + " "},
    {"gbk", "\x80", utf8({0x20AC})},
    {"gb18030", "\x80", utf8({0x20AC})},
    {"gb18030", "\xA6\xD9", utf8({0xFE10})},
    {"gb18030", "\x81\x30\x81\x30", utf8({0x80})},
    {"gb18030", "\x81\x35\xF4\x37", utf8({0xE7C7})},
    {"gb18030", "\x90\x30\x81\x30", utf8({0x10000})},
    {"gb18030", "\xE3\x32\x9A\x35", utf8({0x10FFFF})},
    {"gb18030", "\x84\x31\xA5\x30", kFFFD},  // a pointer no range holds
    {"gb18030", "\x81\x30" "a", kFFFD + "0a"},
    {"gb18030", "\x81\x30\x81 ", kFFFD + "0" + kFFFD + " "},
    {"gb18030", "\xFF", kFFFD},
    {"euc-kr", "\xB0\xA1", utf8({0xAC00})},
    {"euc-kr", "\x81\x41", utf8({0xAC02})},
    {"euc-kr", "\xB0 ", kFFFD + " "},
    {"windows-1250", "\x81\x83\x8A", utf8({0x81, 0x83, 0x160})},
    {"windows-874", "\x81\xA1", utf8({0x81, 0xE01})},
    {"windows-1253", "\xAA", kFFFD},  // a hole in the index
    {"iso-8859-8-i", "\xE0", utf8({0x5D0})},
    {"x-mac-cyrillic", "\x80\xFF", utf8({0x410, 0x20AC})},
    {"x-user-defined", "a\x80\xFF", "a" + utf8({0xF780, 0xF7FF})},
    {"iso-2022-jp", "a\x1B$B\x30\x21\x1B(Bb", "a" + utf8({0x4E9C}) + "b"},
    {"iso-2022-jp", "\x1B(J\x5C\x7E\x1B(B\x5C", utf8({0xA5, 0x203E, 0x5C})},
    {"iso-2022-jp", "\x1B(I\x21\x1B(B", utf8({0xFF61})},
    {"iso-2022-jp", "\x1B$B\x1B(Bx", kFFFD + "x"},  // two escapes in a row
    {"iso-2022-jp", "\x1B$Bx", kFFFD},              // a lead byte cut by the end
    {"iso-2022-jp", "\x1B$B\x30", kFFFD},
    {"iso-2022-jp", "\x1Bx", kFFFD + "x"},
    {"iso-2022-jp", "\x1B$x", kFFFD + "$x"},
    {"iso-2022-jp", "\x0E", kFFFD},
    {"iso-2022-jp", "\x80", kFFFD},
    {"iso-2022-kr", "abc", kFFFD},
    {"hz-gb-2312", "abc", kFFFD},
    {"csiso2022kr", "", ""},
    {"utf-16be", std::string("\0a\xD8\x3D\xDE\x00", 6), "a" + utf8({0x1F600})},
    {"utf-16le", std::string("a\0\x3D\xD8" "b\0", 6), "a" + kFFFD + "b"},
    {"utf-16le", std::string("\x00\xDC", 2), kFFFD},
    {"utf-16le", std::string("a\0b", 3), "a" + kFFFD},
    {"utf-8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a" + utf8({0xE9, 0x20AC, 0x1F600})},
    {"utf-8", "\xF0\x9F\x98" "a\xFF\xED\xA0\x80", kFFFD + "a" + kFFFD + kFFFD + kFFFD + kFFFD},
};

TEST(Decoders, StandardTablesAndErrors) {
    for (const DecodeCase &c : kDecodeCases) {
        std::string_view name = encodingForLabel(c.label);
        ASSERT_FALSE(name.empty()) << c.label;
        const Encoding &e = *findEncoding(name);
        EXPECT_EQ(decode(e, c.bytes), c.text) << c.label << " whole";
        EXPECT_EQ(decode(e, c.bytes, 1), c.text) << c.label << " byte by byte";
    }
}

// The observations through the whole parser: a page naming its
// encoding in a <meta>, the text of its <p>, pull and byte-by-byte push.
TEST(Decoders, ThroughTheParser) {
    for (const DecodeCase &c : kDecodeCases) {
        std::string_view name = encodingForLabel(c.label);
        const Encoding &e = *findEncoding(name);
        // A <meta> naming x-user-defined means windows-1252.
        if (!e.asciiCompatible() || e.kind == EncodingKind::Utf8 || e.kind == EncodingKind::XUserDefined) continue;
        std::string page = std::string("<meta charset=") + c.label + "><p>" + c.bytes;
        std::string expected = c.text;
        // "\x80" through windows-1252 etc. is a control: kept in the text.
        for (int pass = 0; pass < 2; ++pass) {
            htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, page.data(), pass ? 1 : 4,
                                                              "page", XML_CHAR_ENCODING_NONE);
            std::size_t step = pass ? 1 : page.size();
            for (std::size_t i = pass ? 1 : 4; i < page.size(); i += step)
                htmlParseChunk(ctxt, page.data() + i, static_cast<int>(std::min(step, page.size() - i)), 0);
            htmlParseChunk(ctxt, nullptr, 0, 1);
            xmlDocPtr doc = ctxt->myDoc;
            htmlFreeParserCtxt(ctxt);
            ASSERT_NE(doc, nullptr);
            EXPECT_STREQ(doc->encoding, std::string(name).c_str());
            xmlNodePtr html = xmlDocGetRootElement(doc);
            xmlNodePtr body = html->children->next;
            std::string text;
            if (body->children && body->children->children && body->children->children->content)
                text = body->children->children->content;
            EXPECT_EQ(text, expected) << c.label << (pass ? " push byte by byte" : " whole");
            xmlFreeDoc(doc);
        }
    }
}

// Every pair (and the four-byte gb18030 and the ISO-2022-JP sequences) split
// at every byte decodes as it does whole.
TEST(Decoders, ChunkBoundariesInsideSequences) {
    for (const char *name : {"Shift_JIS", "EUC-JP", "Big5", "gb18030", "GBK", "EUC-KR", "ISO-2022-JP", "UTF-16LE",
                             "UTF-16BE", "UTF-8", "windows-1253", "replacement"}) {
        const Encoding &e = enc(name);
        std::string bytes;
        // Every lead byte with a spread of trail bytes, ASCII between.
        for (int lead = 0x80; lead <= 0xFF; ++lead)
            for (int trail : {0x21, 0x30, 0x39, 0x40, 0x5C, 0x7E, 0x7F, 0x80, 0xA1, 0xC0, 0xFE, 0xFF}) {
                bytes += static_cast<char>(lead);
                bytes += static_cast<char>(trail);
                if (lead % 3 == 0) bytes += static_cast<char>(0x81 + lead % 50);
                if (lead % 5 == 0) bytes += static_cast<char>(0x30 + lead % 10);
                bytes += 'x';
            }
        bytes += "\x1B$B\x30\x21\x1B(J\x5C\x1B(I\x21\x1B(B\x1B$@\x1B(Bz\x1B";
        std::string whole = decode(e, bytes);
        for (std::size_t chunk : {1, 2, 3, 5})
            EXPECT_EQ(decode(e, bytes, chunk), whole) << name << " in chunks of " << chunk;
    }
}

std::string encode(const Encoding &e, std::initializer_list<std::uint32_t> cps, bool *ok = nullptr) {
    Encoder encoder(e);
    Text out;
    bool all = true;
    for (std::uint32_t c : cps) all = encoder.encode(c, out) && all;
    encoder.finish(out);
    if (ok) *ok = all;
    return std::string(out.data(), out.size());
}

TEST(Encoders, StandardBytes) {
    struct Case {
        const char *encoding;
        std::uint32_t cp;
        std::string bytes;  // empty: the encoder has none
    } cases[] = {
        {"Shift_JIS", 0x5C, "\x5C"},
        {"Shift_JIS", 0xA5, "\x5C"},
        {"Shift_JIS", 0x203E, "\x7E"},
        {"Shift_JIS", 0x2212, "\x81\x7C"},
        {"Shift_JIS", 0xFF5E, "\x81\x60"},
        {"Shift_JIS", 0x80, "\x80"},
        {"Shift_JIS", 0x2252, "\x81\xE0"},  // not the NEC row 13 duplicate
        {"Shift_JIS", 0xE000, ""},
        {"EUC-JP", 0xFF61, "\x8E\xA1"},
        {"EUC-JP", 0x2212, "\xA1\xDD"},
        {"EUC-JP", 0x2D8, ""},  // jis0212 is decoded, never encoded
        {"Big5", 0x2550, "\xF9\xF9"},
        {"Big5", 0x5341, "\xA4\x51"},  // the last of its two pointers
        {"Big5", 0x43F0, ""},  // HKSCS pointers are not encoded
        {"gb18030", 0x20AC, "\xA2\xE3"},
        {"GBK", 0x20AC, "\x80"},
        {"gb18030", 0xE5E5, ""},
        {"gb18030", 0xE78D, "\xA6\xD9"},
        {"gb18030", 0xE7C7, "\x81\x35\xF4\x37"},
        {"gb18030", 0x10000, "\x90\x30\x81\x30"},
        {"GBK", 0x10000, ""},
        {"EUC-KR", 0xAC02, "\x81\x41"},
        {"windows-1252", 0x81, "\x81"},
        {"windows-1252", 0x80, ""},
        {"x-user-defined", 0xF7FF, "\xFF"},
        {"ISO-2022-JP", 0x4E9C, "\x1B$B\x30\x21\x1B(B"},
        {"ISO-2022-JP", 0xA5, "\x1B(J\x5C\x1B(B"},
        {"ISO-2022-JP", 0xFF61, "\x1B$B\x21\x23\x1B(B"},
        {"ISO-2022-JP", 0x1B, ""},
        {"UTF-16LE", 0x1F600, std::string("\x3D\xD8\x00\xDE", 4)},
        {"UTF-16BE", 0xE9, std::string("\0\xE9", 2)},
    };
    for (const Case &c : cases) {
        bool ok = false;
        std::string bytes = encode(enc(c.encoding), {c.cp}, &ok);
        EXPECT_EQ(ok, !c.bytes.empty()) << c.encoding << " U+" << std::hex << c.cp;
        EXPECT_EQ(bytes, c.bytes) << c.encoding << " U+" << std::hex << c.cp;
    }
    // ISO-2022-JP switches only where the next character needs it (Roman
    // holds ASCII letters too).
    EXPECT_EQ(encode(enc("ISO-2022-JP"), {'a', 0x4E9C, 0x4E9C, 0xA5, 'b', '\\'}),
              "a\x1B$B\x30\x21\x30\x21\x1B(J\x5C" "b\x1B(B\\");
}

// Over every sequence a decoder reads as one character: writing that
// character gives bytes that read back as it, or the character is known not
// to round-trip (encodesExactly false); and encodesExactly is true for
// every character whose bytes decode back to it.
TEST(Encoders, AgreeWithDecoders) {
    for (const char *name : {"Shift_JIS", "EUC-JP", "Big5", "gb18030", "GBK", "EUC-KR", "ISO-2022-JP", "windows-1252",
                             "ISO-8859-2", "KOI8-U", "x-user-defined"}) {
        const Encoding &e = enc(name);
        int exact = 0;
        for (int lead = 0x80; lead <= 0xFF; ++lead)
            for (int trail = 0; trail <= (e.kind == EncodingKind::SingleByte || e.kind == EncodingKind::XUserDefined
                                              ? 0
                                              : 0xFF);
                 ++trail) {
                std::string bytes(1, static_cast<char>(lead));
                if (e.kind == EncodingKind::Iso2022Jp) bytes = std::string("\x1B$B") + static_cast<char>(lead - 0x5F);
                if (trail) bytes += static_cast<char>(e.kind == EncodingKind::Iso2022Jp ? trail & 0x7F : trail);
                std::string text = decode(e, bytes);
                const auto *p = reinterpret_cast<const unsigned char *>(text.data());
                xmllib::utf8::Decoded d = xmllib::utf8::decode(p, text.size());
                if (text.empty() || d.length != static_cast<int>(text.size()) || text == kFFFD) continue;
                std::uint32_t cp = d.codePoint;
                bool ok = false;
                std::string again = decode(e, encode(e, {cp}, &ok));
                EXPECT_EQ(encodesExactly(e, cp), ok && again == text) << name << " U+" << std::hex << cp;
                exact += encodesExactly(e, cp);
            }
        EXPECT_GT(exact, 100) << name;
    }
}

TEST(Labels, EveryEncodingOfTheStandard) {
    struct Case {
        const char *label, *name;
    } cases[] = {
        {"iso-2022-kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"ISO-2022-CN-ext", "replacement"},
        {"csiso2022jp", "ISO-2022-JP"}, {"logical", "ISO-8859-8-I"},   {"x-mac-ukrainian", "x-mac-cyrillic"},
        {"x-user-defined", "x-user-defined"}, {"gb18030", "gb18030"},  {"x-gbk", "GBK"},
        {"windows-31j", "Shift_JIS"},   {"unicodefffe", "UTF-16BE"},   {"ucs-2", "UTF-16LE"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encodingForLabel(c.label), c.name) << c.label;
        EXPECT_NE(findEncoding(c.name), nullptr) << c.name;
    }
}

}  // namespace
