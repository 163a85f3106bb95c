// Parameter-entity references in the DTD, found by reading the DTD's own
// text: the tokenizer expands internal parameter entities without telling,
// so the engine scans the internal subset (from the document's bytes) and
// each external DTD part it reads (from the file's bytes), expanding the
// internal parameter entities itself from their declared replacement text.
//
// The scan reports every parameter-entity reference (for getParameterEntity)
// and checks the three validity constraints on how replacement text nests
// with the markup around it (XML 1.0 §2.8 VC: Proper Declaration/PE Nesting,
// §3.2.1 VC: Proper Group/PE Nesting, §3.4 VC: Proper Conditional
// Section/PE Nesting): the first and last character of a markup
// declaration, the two parentheses of a choice, seq or Mixed group, and the
// "<![", "[" and "]]>" of a conditional section must each come from the same
// replacement text (or all from none).
//
// It sees markup only at the level those rules need: declarations,
// literals, groups, comments, processing instructions, conditional
// sections and references. Well-formedness is the tokenizer's business;
// on text that is not well-formed the scan reports nothing wrong that
// matters (the parse fails anyway).
//
// The engine keeps the scan in step with the tokenizer: before it reports
// a declaration read from a DTD part, it asks the scan to read that part up
// to the tokenizer's position there, so each reference is reported before
// what its entity declares.
#pragma once

#include <cstddef>

#include "core/memory.h"

namespace xmllib::xml {

// One DTD text that the engine feeds: the document (its internal subset) or
// an external DTD part (the external subset, an external parameter entity).
struct PeSource;

class PeNesting {
public:
    using ReferenceFn = void (*)(void *ctx, const char *name);
    using ViolationFn = void (*)(void *ctx, const char *message);
    using String = mem::String<mem::Kind::Parser>;

    PeNesting(ReferenceFn reference, ViolationFn violation, void *ctx);
    ~PeNesting();
    PeNesting(const PeNesting &) = delete;
    PeNesting &operator=(const PeNesting &) = delete;

    // A parameter entity as the tokenizer declared it: its replacement
    // text, or null for an external one. The first declaration binds.
    void declare(const char *name, const String *replacementText);

    // The document: its bytes come through input() from the first; the
    // internal subset begins at the first '[' of the document type
    // declaration at or after byte `index`. Null when out of memory.
    PeSource *openDocument();
    void startInternalSubset(PeSource *source, long long index);

    // An external DTD part, read now: the first external parameter entity
    // whose reference the scan has met and the engine has not read yet
    // (externalPending()), or else the external subset. Null when the scan
    // nests too deeply; throws std::bad_alloc when out of memory.
    bool externalPending() const;
    PeSource *openExternal();
    // Whether the engine reads external parameter entities (only then does
    // the scan wait for those it meets), and the first of those met that
    // it could not read.
    void setReadsExternal(bool reads) { readsExternal_ = reads; }
    void dropPending();

    // More bytes of `source`, as the tokenizer gets them.
    void input(PeSource *source, const char *bytes, std::size_t size);
    // Scans `source` up to byte `index` (what starts before it, and a
    // reference starting there), with the replacement text of every
    // internal parameter entity it references.
    void advance(PeSource *source, long long index);
    // Scans the rest of `source`: all of it has come.
    void finish(PeSource *source);
    // Releases `source`.
    void close(PeSource *source);

private:
    struct Frame;
    struct Cond;
    struct State;
    bool step(Frame &frame);
    bool available(const Frame &frame, std::size_t from, std::size_t need) const;
    void run(PeSource *until, long long index, bool toEnd);
    void reference(const String &name, bool inLiteral);
    void violation(int openFrame, int closeFrame, const char *what);
    const char *frameName(int id) const;

    ReferenceFn reference_;
    ViolationFn violation_;
    void *ctx_;
    State *state_;
    bool readsExternal_ = false;
    // Bytes fed, and bytes of replacement text scanned: the scan expands
    // no more than the tokenizer's amplification limit lets it.
    unsigned long long fed_ = 0;
    unsigned long long expanded_ = 0;
};

}  // namespace xmllib::xml
