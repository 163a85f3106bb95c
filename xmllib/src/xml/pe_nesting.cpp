#include "xml/pe_nesting.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "core/ascii.h"
#include "core/iconv.h"
#include "core/utf8.h"

namespace xmllib::xml {

namespace {

using String = PeNesting::String;
template <class T>
using Vector = mem::Vector<T, mem::Kind::Parser>;

struct StringHash {
    std::size_t operator()(const String &s) const { return std::hash<std::string_view>{}(s); }
};

// How the names of a source's bytes become UTF-8.
enum class Names : unsigned char { Utf8, Latin1, Utf16, Iconv };

constexpr std::size_t kMaxFrames = 40;

constexpr bool isSpace(int c) { return ascii::isXmlWhitespace(c); }
bool isNameChar(int c) {
    return ascii::isAlphanumeric(c) || c == '.' || c == '-' || c == '_' || c == ':' || c >= 0x80;
}

}  // namespace

struct PeSource {
    String raw;              // every byte fed, from the first
    bool complete = false;   // all bytes have come
    bool document = false;   // the document (its internal subset)
    bool inScan = false;     // its frame is on the stack
    bool ended = false;      // scanned to its end (or it has no internal subset)
    bool detected = false;   // its encoding is known
    std::size_t unit = 1;    // bytes per code unit (2 for UTF-16)
    bool bigEndian = false;
    Names names = Names::Utf8;
    // Converting changes only the descriptor's shift state, which is reset
    // before each use: a scan that only reads the source may convert.
    mutable core::IconvConverter cd;
};

// A text being scanned: a DTD part that the engine feeds (source set) or
// the replacement text of an internal parameter entity.
struct PeNesting::Frame {
    int id;
    PeSource *source;
    String text;  // an internal parameter entity's replacement text
    std::size_t pos = 0;
    // Text included in a literal entity value (an external parameter
    // entity referenced there): only its references count.
    bool literal = false;
};

// A conditional section: where its "<![" and its "[" came from.
struct PeNesting::Cond {
    int open;
    int bracket = -1;
    bool ignore = false;
};

struct PeNesting::State {
    struct Entity {
        bool external;
        String text;
    };
    std::unordered_map<String, Entity, StringHash, std::equal_to<String>,
                       mem::Allocator<std::pair<const String, Entity>, mem::Kind::Parser>>
        entities;
    Vector<Frame> frames;
    // The parameter entity of each frame id (empty: a DTD part itself).
    Vector<String> frameNames;
    // External parameter entities met and not read yet, in order: the name,
    // and whether the reference is in a literal.
    struct Pending {
        String name;
        bool literal;
    };
    Vector<Pending> pending;

    enum class Mode : unsigned char { Dtd, Decl, CondHead, Ignore } mode = Mode::Dtd;
    enum class Decl : unsigned char { Element, Attlist, Entity, Other } decl = Decl::Other;
    int declFrame = -1;
    Vector<int> groups;     // open groups of an element declaration
    int otherParens = 0;    // open parentheses of another declaration
    Vector<Cond> conds;     // open conditional sections
    int ignoreDepth = 0;
    String scratch;
};

PeNesting::PeNesting(ReferenceFn reference, ViolationFn violation, void *ctx)
    : reference_(reference), violation_(violation), ctx_(ctx) {
    void *place = mem::allocate(sizeof(State), mem::Kind::Parser);
    state_ = place ? new (place) State() : nullptr;
}

PeNesting::~PeNesting() {
    if (!state_) return;
    state_->~State();
    mem::release(state_);
}

void PeNesting::declare(const char *name, const String *replacementText) {
    if (!state_ || !name) return;
    State::Entity e{replacementText == nullptr, replacementText ? *replacementText : String()};
    state_->entities.emplace(String(name), std::move(e));
}

static PeSource *newSource(bool document) {
    void *place = mem::allocate(sizeof(PeSource), mem::Kind::Parser);
    if (!place) return nullptr;
    auto *s = new (place) PeSource();
    s->document = document;
    return s;
}

PeSource *PeNesting::openDocument() { return state_ ? newSource(true) : nullptr; }

bool PeNesting::externalPending() const { return state_ && !state_->pending.empty(); }

void PeNesting::dropPending() {
    if (state_ && !state_->pending.empty()) state_->pending.erase(state_->pending.begin());
}

PeSource *PeNesting::openExternal() {
    if (!state_) return nullptr;
    State::Pending which{String(), false};
    if (!state_->pending.empty()) {
        which = std::move(state_->pending.front());
        state_->pending.erase(state_->pending.begin());
    }
    if (state_->frames.size() >= kMaxFrames) return nullptr;
    // The source is freed here unless its frame holds it.
    struct Owned {
        PeSource *s;
        ~Owned() {
            if (!s) return;
            s->~PeSource();
            mem::release(s);
        }
    } owned{newSource(false)};
    PeSource *s = owned.s;
    if (!s) throw std::bad_alloc();
    const int id = static_cast<int>(state_->frameNames.size());
    state_->frameNames.push_back(which.name);
    Frame frame{id, s, String(), 0};
    frame.literal = which.literal;
    state_->frames.push_back(std::move(frame));
    s->inScan = true;
    owned.s = nullptr;
    return s;
}

void PeNesting::close(PeSource *source) {
    if (!source) return;
    if (state_ && source->inScan) {
        // Drop its frame and any above it (a scan cut short).
        while (!state_->frames.empty()) {
            const bool mine = state_->frames.back().source == source;
            state_->frames.pop_back();
            if (mine) break;
        }
    }
    source->~PeSource();
    mem::release(source);
}

void PeNesting::input(PeSource *source, const char *bytes, std::size_t size) {
    if (!source || source->ended || size == 0) return;
    fed_ += size;
    source->raw.append(bytes, size);
}

// The encoding of a source's bytes, from its first bytes and its XML or
// text declaration: the scan reads code units of one or two bytes, and
// turns names into UTF-8.
static void detect(PeSource &s) {
    s.detected = true;
    const std::string_view raw(s.raw);
    auto byte = [&](std::size_t i) { return i < raw.size() ? static_cast<unsigned char>(raw[i]) : 0x100u; };
    if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0 && byte(1) == '<')) {
        s.unit = 2;
        s.bigEndian = true;
        s.names = Names::Utf16;
        return;
    }
    if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == '<' && byte(1) == 0)) {
        s.unit = 2;
        s.names = Names::Utf16;
        return;
    }
    std::size_t at = raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (raw.compare(at, 5, "<?xml") != 0) return;
    std::size_t end = raw.find("?>", at);
    std::size_t enc = raw.find("encoding", at);
    if (end == std::string_view::npos || enc == std::string_view::npos || enc > end) return;
    std::size_t q = raw.find_first_of("\"'", enc);
    if (q == std::string_view::npos || q > end) return;
    std::size_t close = raw.find(raw[q], q + 1);
    if (close == std::string_view::npos || close > end) return;
    String name(raw.substr(q + 1, close - q - 1));
    if (strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "US-ASCII") == 0 ||
        strcasecmp(name.c_str(), "ASCII") == 0)
        return;
    if (strcasecmp(name.c_str(), "ISO-8859-1") == 0 || strcasecmp(name.c_str(), "latin1") == 0) {
        s.names = Names::Latin1;
        return;
    }
    s.cd = core::IconvConverter("UTF-8", name.c_str());
    if (s.cd.ok()) s.names = Names::Iconv;
}

void PeNesting::startInternalSubset(PeSource *source, long long index) {
    if (!state_ || !source || source->inScan || source->ended || index < 0) return;
    PeSource &s = *source;
    if (!s.detected) detect(s);
    // The '[' that opens the subset, past the identifiers' literals; a '>'
    // first means there is no internal subset.
    char quote = 0;
    for (std::size_t i = static_cast<std::size_t>(index); i + s.unit <= s.raw.size(); i += s.unit) {
        unsigned c = static_cast<unsigned char>(s.raw[i]);
        if (s.unit == 2) {
            const unsigned hi = static_cast<unsigned char>(s.raw[s.bigEndian ? i : i + 1]);
            const unsigned lo = static_cast<unsigned char>(s.raw[s.bigEndian ? i + 1 : i]);
            c = hi << 8 | lo;
        }
        if (quote) {
            if (c == static_cast<unsigned>(quote)) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = static_cast<char>(c);
        } else if (c == '>') {
            break;
        } else if (c == '[') {
            const int id = static_cast<int>(state_->frameNames.size());
            state_->frameNames.push_back(String());
            state_->frames.push_back(Frame{id, source, String(), i + s.unit});
            s.inScan = true;
            return;
        }
    }
    s.ended = true;
    s.raw.clear();
}

// ---------------------------------------------------------------------------
// Reading a frame

namespace {

// The code unit at byte `pos` of the frame, -1 past what has come.
int unitAt(const std::string_view text, const PeSource *s, std::size_t pos) {
    const std::size_t u = s ? s->unit : 1;
    if (pos + u > text.size()) return -1;
    if (u == 1) return static_cast<unsigned char>(text[pos]);
    const unsigned hi = static_cast<unsigned char>(text[s->bigEndian ? pos : pos + 1]);
    const unsigned lo = static_cast<unsigned char>(text[s->bigEndian ? pos + 1 : pos]);
    return static_cast<int>(hi << 8 | lo);
}

}  // namespace

// Whether `need` code units from `from` have come (or all of the frame
// has, so that waiting is pointless).
bool PeNesting::available(const Frame &f, std::size_t from, std::size_t need) const {
    if (!f.source) return true;
    return f.source->complete || from + need * f.source->unit <= f.source->raw.size();
}

// Reports a reference; pushes the replacement text of an internal
// parameter entity referenced outside a literal. A reference to an
// external one is read by the engine next (as its own source), so the
// scan stops there.
void PeNesting::reference(const String &name, bool inLiteral) {
    reference_(ctx_, name.c_str());
    auto it = state_->entities.find(name);
    if (it == state_->entities.end()) return;
    if (it->second.external) {
        if (readsExternal_) state_->pending.push_back({name, inLiteral});
        return;
    }
    if (inLiteral || state_->frames.size() >= kMaxFrames) return;
    // Amplification: past 8 MiB, no more than 100 times the input, as the
    // tokenizer's own protection allows (it stops such a document itself;
    // the scan must not outrun it).
    const std::size_t size = it->second.text.size();
    if (expanded_ + size > 8 * 1024 * 1024 && expanded_ + size > 100 * (fed_ + 1)) return;
    expanded_ += size;
    // A reference to an entity already being expanded is the tokenizer's
    // fatal error; the scan does not loop.
    for (const Frame &f : state_->frames)
        if (!f.source && f.id >= 0 && state_->frameNames[static_cast<std::size_t>(f.id)] == name) return;
    const int id = static_cast<int>(state_->frameNames.size());
    state_->frameNames.push_back(name);
    state_->frames.push_back(Frame{id, nullptr, it->second.text, 0});
}

const char *PeNesting::frameName(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= state_->frameNames.size()) return "";
    return state_->frameNames[static_cast<std::size_t>(id)].c_str();
}

void PeNesting::violation(int openFrame, int closeFrame, const char *what) {
    char message[512];
    if (*frameName(closeFrame))
        std::snprintf(message, sizeof message,
                      "the replacement text of parameter entity \"%.200s\" holds the end of %s that begins outside it",
                      frameName(closeFrame), what);
    else
        std::snprintf(message, sizeof message,
                      "the replacement text of parameter entity \"%.200s\" holds the start of %s that ends outside it",
                      frameName(openFrame), what);
    violation_(ctx_, message);
}

// Scans one token of the top frame `f`. Returns false when the token has
// not fully come yet (the scan resumes there later).
bool PeNesting::step(Frame &f) {
    State &st = *state_;
    const std::string_view text = f.source ? std::string_view(f.source->raw) : std::string_view(f.text);
    const PeSource *src = f.source;
    const std::size_t u = src ? src->unit : 1;
    auto at = [&](std::size_t k) { return unitAt(text, src, f.pos + k * u); };
    // 1 when `s` is here, 0 when it is not, -1 while that is not known
    // (the bytes have not come).
    auto prefix = [&](const char *s) {
        for (std::size_t k = 0; s[k]; ++k) {
            const int d = at(k);
            if (d < 0) return available(f, f.pos + k * u, 1) ? 0 : -1;
            if (d != static_cast<unsigned char>(s[k])) return 0;
        }
        return 1;
    };
    // Moves past the first `s` from here; false while it has not come.
    auto skipPast = [&](const char *s) {
        const std::size_t n = std::strlen(s);
        for (std::size_t p = f.pos;; p += u) {
            bool whole = true;
            for (std::size_t k = 0; k < n && whole; ++k)
                whole = unitAt(text, src, p + k * u) == static_cast<unsigned char>(s[k]);
            if (whole) {
                f.pos = p + n * u;
                return true;
            }
            if (unitAt(text, src, p) < 0) {
                if (!available(f, p, 1)) return false;
                f.pos = p;  // the frame ends inside it
                return true;
            }
        }
    };
    // A name from here: its length in code units (0 when none), and its
    // UTF-8 spelling in st.scratch; -1 while its end has not come.
    auto name = [&](std::size_t from) -> long {
        std::size_t k = 0;
        while (isNameChar(unitAt(text, src, from + k * u))) ++k;
        if (unitAt(text, src, from + k * u) < 0 && !available(f, from + k * u, 1)) return -1;
        st.scratch.clear();
        if (!src || src->names == Names::Utf8) {
            st.scratch.append(text.substr(from, k * u));
        } else if (src->names == Names::Latin1) {
            for (std::size_t i = 0; i < k; ++i) utf8::append(st.scratch, static_cast<unsigned char>(text[from + i]));
        } else if (src->names == Names::Utf16) {
            for (std::size_t i = 0; i < k; ++i) {
                unsigned long c = static_cast<unsigned long>(unitAt(text, src, from + i * u));
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < k) {
                    unsigned long lo = static_cast<unsigned long>(unitAt(text, src, from + (i + 1) * u));
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
                utf8::append(st.scratch, static_cast<std::uint32_t>(c));
            }
        } else {
            char out[1024];
            const char *in = text.data() + from;
            std::size_t inLeft = k, outLeft = sizeof out;
            char *op = out;
            src->cd.reset();
            src->cd.convert(in, inLeft, op, outLeft);
            st.scratch.append(out, static_cast<std::size_t>(op - out));
        }
        return static_cast<long>(k);
    };
    // "%name;" here: reports it. Returns 1 done, 0 not a reference (the
    // '%' is skipped), -1 not yet come.
    auto parameterReference = [&](bool inLiteral) -> int {
        long n = name(f.pos + u);
        if (n < 0) return -1;
        const std::size_t end = f.pos + (1 + static_cast<std::size_t>(n)) * u;
        if (n == 0 || unitAt(text, src, end) != ';') {
            if (n > 0 && unitAt(text, src, end) < 0 && !available(f, end, 1)) return -1;
            f.pos += u;
            return 0;
        }
        f.pos = end + u;
        String referenced = st.scratch;
        reference(referenced, inLiteral);
        return 1;
    };

    const int c = at(0);
    if (c < 0) return available(f, f.pos, 1) ? (f.pos = text.size(), true) : false;
    if (f.literal) {
        if (c == '%') return parameterReference(true) >= 0;
        f.pos += u;
        return true;
    }
    switch (st.mode) {
    case State::Mode::Dtd:
        if (isSpace(c)) {
            f.pos += u;
            return true;
        }
        if (c == '%') return parameterReference(false) >= 0;
        if (c == '<') {
            int m = prefix("<!--");
            if (m < 0) return false;
            if (m) return skipPast("-->");
            if ((m = prefix("<?")) < 0) return false;
            if (m) return skipPast("?>");
            if ((m = prefix("<![")) < 0) return false;
            if (m) {
                st.conds.push_back(Cond{f.id});
                st.mode = State::Mode::CondHead;
                f.pos += 3 * u;
                return true;
            }
            if ((m = prefix("<!")) < 0) return false;
            if (m) {
                long n = name(f.pos + 2 * u);
                if (n < 0) return false;
                st.decl = st.scratch == "ELEMENT"   ? State::Decl::Element
                          : st.scratch == "ATTLIST" ? State::Decl::Attlist
                          : st.scratch == "ENTITY"  ? State::Decl::Entity
                                                    : State::Decl::Other;
                st.declFrame = f.id;
                st.groups.clear();
                st.otherParens = 0;
                st.mode = State::Mode::Decl;
                f.pos += (2 + static_cast<std::size_t>(n)) * u;
                return true;
            }
        }
        if (c == ']') {
            const int m = prefix("]]>");
            if (m < 0) return false;
            if (m && !st.conds.empty()) {
                const Cond cond = st.conds.back();
                st.conds.pop_back();
                if (cond.open != f.id || cond.bracket != f.id) {
                    const int other = cond.open != f.id ? cond.open : cond.bracket;
                    violation(other, f.id, "a conditional section");
                }
                f.pos += 3 * u;
                return true;
            }
            if (f.source && f.source->document && st.conds.empty()) {
                // The end of the internal subset.
                f.source->ended = true;
                f.pos = text.size();
                return true;
            }
        }
        f.pos += u;
        return true;
    case State::Mode::CondHead:
        if (c == '%') return parameterReference(false) >= 0;
        if (c == '[') {
            if (!st.conds.empty()) st.conds.back().bracket = f.id;
            st.mode = !st.conds.empty() && st.conds.back().ignore ? State::Mode::Ignore : State::Mode::Dtd;
            st.ignoreDepth = 1;
            f.pos += u;
            return true;
        }
        if (isNameChar(c)) {
            long n = name(f.pos);
            if (n < 0) return false;
            if (!st.conds.empty() && st.scratch == "IGNORE") st.conds.back().ignore = true;
            f.pos += static_cast<std::size_t>(n > 0 ? n : 1) * u;
            return true;
        }
        f.pos += u;
        return true;
    case State::Mode::Ignore:
        // The contents of an ignored section are not scanned for
        // references; only nested sections count.
        if (c == '<' || c == ']') {
            const int open = prefix("<!["), close = prefix("]]>");
            if (open < 0 || close < 0) return false;
            if (open) {
                ++st.ignoreDepth;
                f.pos += 3 * u;
                return true;
            }
        }
        if (c == ']' && prefix("]]>") == 1) {
            f.pos += 3 * u;
            if (--st.ignoreDepth > 0) return true;
            const Cond cond = st.conds.empty() ? Cond{f.id, f.id} : st.conds.back();
            if (!st.conds.empty()) st.conds.pop_back();
            if (cond.open != f.id || cond.bracket != f.id) {
                const int other = cond.open != f.id ? cond.open : cond.bracket;
                violation(other, f.id, "a conditional section");
            }
            st.mode = State::Mode::Dtd;
            return true;
        }
        f.pos += u;
        return true;
    case State::Mode::Decl:
        if (c == '%') {
            // "<!ENTITY % name": the '%' that declares a parameter entity.
            if (!available(f, f.pos, 2)) return false;
            if (isSpace(at(1))) {
                f.pos += u;
                return true;
            }
            return parameterReference(false) >= 0;
        }
        if (c == '"' || c == '\'') {
            // A literal: within one text. References in an entity value
            // are parameter-entity references too ("included in literal").
            std::size_t p = f.pos + u;
            for (;; p += u) {
                const int d = unitAt(text, src, p);
                if (d < 0) {
                    if (!available(f, p, 1)) return false;
                    break;
                }
                if (d == c) break;
            }
            if (st.decl == State::Decl::Entity) {
                const std::size_t end = p;
                f.pos += u;
                while (f.pos < end) {
                    // A reference, or a '%' that begins none: either way
                    // the scan moves on.
                    if (at(0) != '%' || parameterReference(true) < 0) f.pos += u;
                }
            }
            f.pos = p + u;
            return true;
        }
        if (c == '(') {
            if (st.decl == State::Decl::Element)
                st.groups.push_back(f.id);
            else
                ++st.otherParens;
            f.pos += u;
            return true;
        }
        if (c == ')') {
            if (st.decl == State::Decl::Element && !st.groups.empty()) {
                const int open = st.groups.back();
                st.groups.pop_back();
                if (open != f.id) violation(open, f.id, "a parenthesized group");
            } else if (st.otherParens > 0) {
                --st.otherParens;
            }
            f.pos += u;
            return true;
        }
        if (c == '>') {
            if (st.declFrame != f.id) violation(st.declFrame, f.id, "a markup declaration");
            st.declFrame = -1;
            st.mode = State::Mode::Dtd;
            f.pos += u;
            return true;
        }
        f.pos += u;
        return true;
    }
    f.pos += u;
    return true;
}

// Scans until the frame of `until` is at byte `index` (toEnd: until that
// source has been scanned whole), going through every replacement text
// pushed on the way.
void PeNesting::run(PeSource *until, long long index, bool toEnd) {
    if (!state_) return;
    State &st = *state_;
    // Nothing more until the engine reads the external entities met.
    if (!st.pending.empty()) return;
    while (!st.frames.empty()) {
        Frame &top = st.frames.back();
        if (!top.source) {
            if (top.pos >= top.text.size()) {
                st.frames.pop_back();
                continue;
            }
            if (!step(top)) break;
        } else {
            if (top.source != until) break;
            PeSource &s = *top.source;
            if (!s.detected) detect(s);
            if (s.ended || top.pos >= s.raw.size()) {
                if (s.ended || (toEnd && s.complete)) {
                    s.ended = true;
                    s.inScan = false;
                    st.frames.pop_back();
                }
                break;
            }
            if (!toEnd && index >= 0) {
                const std::size_t limit = static_cast<std::size_t>(index);
                if (top.pos > limit) break;
                // At the tokenizer's position: a reference, or an entity
                // value whose references the tokenizer is reading.
                const int c = unitAt(s.raw, &s, top.pos);
                const bool value = (c == '"' || c == '\'') && st.mode == State::Mode::Decl &&
                                   st.decl == State::Decl::Entity;
                if (top.pos == limit && c != '%' && !value) break;
            }
            if (!step(top)) break;
        }
        // A reference to an external parameter entity: the engine reads it
        // next, as a source of its own.
        if (!st.pending.empty()) break;
    }
}

void PeNesting::advance(PeSource *source, long long index) {
    if (!source || !source->inScan) return;
    run(source, index, false);
}

void PeNesting::finish(PeSource *source) {
    if (!source) return;
    source->complete = true;
    if (source->inScan) run(source, -1, true);
    if (source->document && !source->inScan) {
        source->ended = true;
        source->raw.clear();
        source->raw.shrink_to_fit();
    }
}

}  // namespace xmllib::xml
