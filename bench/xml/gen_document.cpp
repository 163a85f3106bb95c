// Writes a large, realistic XML document for the benchmark: a catalogue of
// records with mixed content (elements, attributes, text with predefined,
// character and internal entity references declared in an internal
// subset, CDATA sections, comments, processing instructions, UTF-8 text).
// The same arguments always give the same bytes.
//
// Usage: bench_xml_gen FILE SIZE_IN_MB
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// xorshift64*: small, fast and the same on every machine.
struct Random {
    // Must not be zero, or the shifts and xors would never leave zero.
    unsigned long long state = 0x9e3779b97f4a7c15ull;
    unsigned long long next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // Only the returned value is multiplied; the stored state stays as the shifts left it. The
        // product wraps, which is well defined for unsigned types.
        return state * 0x2545f4914f6cdd1dull;
    }
    // Gives 0 to n - 1. A zero n would divide by zero, so callers must rule it out.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// Some literals are split after a hexadecimal escape because the escape takes in every hex digit
// that follows: a joined "e" or "12" would become part of it. No entry holds markup characters or
// hyphens, so words fit unescaped in text, CDATA and comments.
const char *const kWords[] = {
    "catalogue", "record", "shipment", "invoice", "supplier", "warehouse", "delivery",
    "quantity", "the", "of", "and", "to", "in", "for", "with", "on", "by", "an", "is",
    "price", "order", "customer", "account", "balance", "report", "quarterly", "annual",
    "north", "south", "east", "west", "region", "market", "product", "service", "contract",
    "caf\xc3\xa9", "na\xc3\xafve", "r\xc3\xa9sum\xc3\xa9", "stra\xc3\x9f" "e", "\xc3\xa9t\xc3\xa9",
    "\xe2\x82\xac" "12", "\xe6\x9d\xb1\xe4\xba\xac", "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",
    "urgent", "pending", "approved", "rejected", "review", "draft", "final", "copy",
};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

// References that may appear in text: predefined, character (decimal and
// hexadecimal) and the internal entities of the internal subset.
const char *const kReferences[] = {
    "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#233;", "&#x20AC;", "&#169;",
    "&company;", "&copy;", "&signature;", "&unit;",
};
constexpr std::size_t kReferenceCount = sizeof kReferences / sizeof kReferences[0];

// The ampersand in company is escaped twice. Declaring the entity turns &#38;#38; into &#38;, and
// a reference to it parses that again into a plain ampersand. The value of signature contains an
// element, so it may be used only where em is allowed. What record writes must keep to these
// declarations, including the order of the children.
const char kProlog[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE catalogue [\n"
    "  <!ELEMENT catalogue (record*)>\n"
    "  <!ELEMENT record (title, description, notes?, lines, tags?)>\n"
    "  <!ATTLIST record id ID #REQUIRED status (draft|final|review) \"draft\"\n"
    "                   region CDATA #IMPLIED>\n"
    "  <!ELEMENT title (#PCDATA)>\n"
    "  <!ELEMENT description (#PCDATA|em|ref)*>\n"
    "  <!ELEMENT em (#PCDATA)>\n"
    "  <!ELEMENT ref EMPTY>\n"
    "  <!ATTLIST ref target IDREF #REQUIRED>\n"
    "  <!ELEMENT notes (#PCDATA)>\n"
    "  <!ELEMENT lines (line+)>\n"
    "  <!ELEMENT line EMPTY>\n"
    "  <!ATTLIST line sku CDATA #REQUIRED qty CDATA \"1\" price CDATA #REQUIRED>\n"
    "  <!ELEMENT tags (tag*)>\n"
    "  <!ELEMENT tag (#PCDATA)>\n"
    "  <!ENTITY company \"Example Trading Company &#38;#38; Sons\">\n"
    "  <!ENTITY copy \"&#169; 2026\">\n"
    "  <!ENTITY signature \"<em>signed, the &company; accounts office</em>\">\n"
    "  <!ENTITY unit \"kg\">\n"
    "  <!NOTATION png SYSTEM \"image/png\">\n"
    "]>\n"
    "<!-- Generated catalogue for the parser benchmark. -->\n"
    "<?catalogue-render mode=\"full\" columns=\"3\"?>\n"
    "<catalogue>\n";

// Gathers text in memory and passes it to the file in pieces of a mebibyte or slightly more. It
// does not own the file: the caller closes it, and only after the Writer is gone, since the
// destructor may still write.
class Writer {
public:
    // The check comes after each append, so the buffer can run past the limit; the extra 4096
    // bytes leave room for that without reallocation.
    explicit Writer(std::FILE *f) : f_(f) { buffer_.reserve(kFlush + 4096); }
    ~Writer() { flush(); }
    void put(const char *s) { buffer_ += s; check(); }
    void put(const std::string &s) { buffer_ += s; check(); }
    void number(unsigned long long n) {
        char tmp[32];
        std::snprintf(tmp, sizeof tmp, "%llu", n);
        put(tmp);
    }
    // Counts pending bytes as well, so a flush does not change the total: 1048576 flushed and 500
    // waiting give 1049076.
    unsigned long long written() const { return written_ + buffer_.size(); }
    bool ok() const { return ok_; }
    // A failed write is remembered in ok_ and never reset. The bytes are counted and dropped even
    // then, so written() keeps growing and the loop in main still ends. With an empty buffer this
    // does nothing, so a second flush is harmless.
    void flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), f_) != buffer_.size())
            ok_ = false;
        written_ += buffer_.size();
        buffer_.clear();
    }

private:
    static constexpr std::size_t kFlush = 1 << 20;
    void check() {
        if (buffer_.size() >= kFlush) flush();
    }
    std::FILE *f_;
    std::string buffer_;
    unsigned long long written_ = 0;
    bool ok_ = true;
};

// A run of words with, now and then, a reference between them.
void words(Writer &w, Random &r, std::size_t count, bool references) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i) w.put(" ");
        // When references is false no number is drawn here. When it is true, about one item in six
        // is a reference.
        if (references && r.below(6) == 0)
            w.put(kReferences[r.below(kReferenceCount)]);
        else
            w.put(kWords[r.below(kWordCount)]);
    }
}

// Expects ids that count up from 1 without gaps, because the ref targets below rely on all lower
// ids having been written.
void record(Writer &w, Random &r, unsigned long long id) {
    static const char *const kStatus[] = {"draft", "final", "review"};
    static const char *const kRegions[] = {"north", "south", "east", "west"};
    w.put("  <record id=\"r");
    w.number(id);
    w.put("\"");
    // Left out for about one record in three, where the default from the DTD, draft, applies.
    if (r.below(3)) {
        w.put(" status=\"");
        w.put(kStatus[r.below(3)]);
        w.put("\"");
    }
    if (r.below(2)) {
        w.put(" region=\"");
        w.put(kRegions[r.below(4)]);
        w.put(" &amp; ");
        w.put(kRegions[r.below(4)]);
        w.put("\"");
    }
    w.put(">\n    <title>");
    // No references here: title is declared as text only, and signature would bring an em element
    // into it.
    words(w, r, 2 + r.below(5), false);
    w.put("</title>\n    <description>");
    words(w, r, 10 + r.below(30), true);
    if (r.below(2)) {
        w.put(" <em>");
        words(w, r, 1 + r.below(3), false);
        w.put("</em> ");
        words(w, r, 3 + r.below(10), true);
    }
    // The test on id comes first, so that below is never called with 0. A target is always an
    // earlier record: for id 5, 1 + below(4) gives r1 to r4, so each IDREF has its ID.
    if (id > 1 && r.below(3) == 0) {
        w.put(" <ref target=\"r");
        w.number(1 + r.below(static_cast<std::size_t>(id - 1)));
        w.put("\"/>");
    }
    w.put("</description>\n");
    if (r.below(3) == 0) {
        w.put("    <notes><![CDATA[raw <markup> & ");
        words(w, r, 3 + r.below(8), false);
        // The space in "]] >" keeps the section open; it ends at the "]]>" after "written".
        w.put(" ]] > kept as written]]></notes>\n");
    }
    if (r.below(4) == 0) {
        w.put("    <!-- checked by ");
        words(w, r, 2, false);
        w.put(" -->\n");
    }
    w.put("    <lines>\n");
    // At least one line, as the content model line+ demands.
    for (std::size_t i = 0, n = 1 + r.below(5); i < n; ++i) {
        w.put("      <line sku=\"SKU-");
        w.number(r.below(1000000));
        w.put("\"");
        // Without the attribute the DTD supplies a quantity of 1.
        if (r.below(2)) {
            w.put(" qty=\"");
            w.number(1 + r.below(50));
            w.put("\"");
        }
        w.put(" price=\"");
        w.number(r.below(10000));
        w.put(".");
        // From 10 to 99, so the fraction has two digits.
        w.number(10 + r.below(90));
        w.put("\"/>\n");
    }
    w.put("    </lines>\n");
    if (r.below(5) == 0) w.put("    <?audit level=\"2\"?>\n");
    if (r.below(2)) {
        w.put("    <tags>");
        for (std::size_t i = 0, n = 1 + r.below(4); i < n; ++i) {
            w.put("<tag>");
            w.put(kWords[r.below(kWordCount)]);
            w.put("</tag>");
        }
        w.put("</tags>\n");
    }
    w.put("  </record>\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_xml_gen FILE SIZE_IN_MB\n");
        return 2;
    }
    // Text that is no number gives 0. The prolog alone already exceeds that, so the catalogue is
    // then written with no records, which its content model permits.
    const unsigned long long target = std::strtoull(argv[2], nullptr, 10) * 1024ull * 1024ull;
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "bench_xml_gen: cannot create %s\n", argv[1]);
        return 1;
    }
    Random r;
    bool ok;
    {
        // The inner scope destroys the Writer before fclose, so its destructor never meets a
        // closed file.
        Writer w(f);
        w.put(kProlog);
        unsigned long long id = 1;
        while (w.written() < target) record(w, r, id++);
        w.put("</catalogue>\n");
        w.put("<!-- end of catalogue -->\n");
        // Flushed by hand because ok() must know about the last piece; the destructor's flush
        // would come after the result was read.
        w.flush();
        ok = w.ok();
    }
    // fclose comes first so that it runs whatever ok says, and its own failure, such as a full
    // disk met while emptying the stdio buffer, is reported too.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "bench_xml_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
