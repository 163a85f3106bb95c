/*
 * Builds a catalog as XML text in one string and writes it to the file in pieces of about a
 * mebibyte. A single local generator supplies the random choices, so adding, removing or moving a
 * draw changes the document from that point on. Progress is the sum of the bytes already handed
 * over and those still in the string, and the closing tag goes out with the last piece.
 */
#include "generate.h"

#include <cstdio>
#include <cstdint>

namespace {

// A small deterministic generator (xorshift), so every run parses the same
// document.
struct Random {
    // The state must not be zero: shifts and xors would keep it zero for good.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Gives 0 to n - 1; n must not be 0, as it is the divisor.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// The entries hold no markup characters, so they go into the text unescaped.
const char *const kWords[] = {
    "lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do",
    "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore", "magna", "aliqua", "enim",
    "ad", "minim", "veniam", "quis", "nostrud", "exercitation", "ullamco", "laboris", "nisi",
    "aliquip", "ex", "ea", "commodo", "consequat", "duis", "aute", "irure", "in", "reprehenderit",
    "voluptate", "velit", "esse", "cillum", "fugiat", "nulla", "pariatur", "excepteur", "sint"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Spaces go only between words, so callers supply those around the run.
void words(std::string &out, Random &r, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += kWords[r.below(kWordCount)];
    }
}

}  // namespace

bool generateDocument(const std::string &path, std::size_t bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    Random r;
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<catalog xmlns=\"urn:example:catalog\" xmlns:x=\"urn:example:extra\" version=\"2\">\n";
    std::size_t written = 0;
    // Tested between records only, so the result passes the requested size by up to one record and
    // the closing tag.
    for (std::size_t id = 1; written + out.size() < bytes; ++id) {
        out += "  <record id=\"r";
        out += std::to_string(id);
        out += "\" lang=\"";
        out += (id % 3 == 0) ? "de" : "en";
        out += "\" x:rank=\"";
        out += std::to_string(r.below(100));
        out += "\">\n    <title>";
        words(out, r, 3 + r.below(5));
        out += "</title>\n    <author>";
        words(out, r, 2);
        out += "</author>\n    <price currency=\"EUR\">";
        // Adding 10 keeps the fraction at two digits: draws of 7 and 5 give 7.15.
        out += std::to_string(r.below(200)) + "." + std::to_string(10 + r.below(90));
        out += "</price>\n    <summary>";
        words(out, r, 15 + r.below(30));
        out += " <em>";
        words(out, r, 2);
        out += "</em> ";
        words(out, r, 10 + r.below(25));
        out += " &amp; <code>x &lt; y</code> ";
        words(out, r, 10 + r.below(30));
        out += ".</summary>\n";
        if (id % 4 == 0) out += "    <!-- reviewed -->\n";
        out += "    <tags>";
        // The count is drawn once, in the initializer; in the condition it would be drawn afresh
        // on each turn.
        for (std::size_t t = 0, n = 1 + r.below(3); t < n; ++t) {
            out += "<tag>";
            out += kWords[r.below(kWordCount)];
            out += "</tag>";
        }
        out += "</tags>\n  </record>\n";
        if (out.size() > (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), f);
            written += out.size();
            out.clear();
        }
    }
    out += "</catalog>\n";
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose writes out what stdio still holds, so its result counts too. It stands first so that
    // the file is closed even when ok is false.
    return std::fclose(f) == 0 && ok;
}
