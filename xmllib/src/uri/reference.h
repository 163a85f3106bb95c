// A URI reference as borrowed views of its components (RFC 3986 section 3),
// and the steps that the public operations are built from.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "core/memory.h"

namespace xmllib::uri {

// One component: `defined` tells an empty component ("?" alone) from an
// absent one. The text excludes the component's delimiters.
struct Component {
    std::string_view text;
    bool defined = false;
};

// The five components of RFC 3986 section 5.2, with the authority split
// into its three parts. `host.defined` is "authority is defined"; the path
// is always defined, possibly empty.
struct Reference {
    Component scheme;
    Component userinfo;
    Component host;
    Component port;
    std::string_view path;
    Component query;
    Component fragment;
};

// Text built within one call: kept inline up to kInline bytes, which covers
// nearly every reference, and beyond that in a counted block. Growth that
// fails throws std::bad_alloc, which the public operations turn into their
// out-of-memory result.
class Buffer {
public:
    static constexpr std::size_t kInline = 256;

    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer() {
        if (data_ != inline_) mem::release(data_);
    }

    void reserve(std::size_t capacity);
    void clear() { size_ = 0; }
    // Shortens the text to `size` bytes (never lengthens it).
    void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
    void push_back(char c) {
        if (size_ == capacity_) reserve(size_ + 1);
        data_[size_++] = c;
    }
    void append(std::string_view text);
    std::size_t size() const { return size_; }
    operator std::string_view() const { return {data_, size_}; }

private:
    char inline_[kInline];
    char *data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInline;
};

// The characters that XML system identifiers and IRIs may hold but RFC 3986
// does not allow anywhere: controls, space, "<>\"{}|\\^`" and bytes >= 0x80.
bool isOutsideRfc3986(unsigned char c);

// The text with each byte outside RFC 3986 written as "%HH" (RFC 3987
// section 3.1). Returns `text` itself when it holds no such byte, otherwise
// a view of `storage`, which receives the mapped text.
std::string_view mapToUri(std::string_view text, Buffer &storage);

// The offset in the original text of the byte at `offset` in its mapped form.
std::size_t originalOffset(std::string_view original, std::size_t offset);

// Splits `text` into components by the regular expression of RFC 3986
// appendix B. Every string splits; only a text that is a URI reference
// splits into valid components. Used to name the component at fault of a
// syntax error; for a valid reference it gives what parse gives.
Reference split(std::string_view text);

// Parses a URI reference given in the caller's text: maps it (mapToUri) and
// parses it with uriparser against the URI-reference rule of RFC 3986
// section 4.1, taking the components from that parse. The views point into
// `text` or into `storage`. Returns XML_URI_OK or an error code; on a syntax
// error, *errorOffset (when not null) is the offset in `text` of the first
// byte that does not fit.
int parse(std::string_view text, Buffer &storage, Reference &out, std::size_t *errorOffset);

// As parse, for a base: the last base that parsed in this thread without
// any byte to map is remembered, so resolving many references against one
// base checks its syntax once.
int parseBase(std::string_view text, Buffer &storage, Reference &out);

// Resolves `ref` against `base` (RFC 3986 section 5.2.2). The target's
// views point into the two references or into `pathStorage`.
Reference resolve(const Reference &ref, const Reference &base, Buffer &pathStorage);

// The length of the recomposed text of `ref` (RFC 3986 section 5.3).
std::size_t composedLength(const Reference &ref);
// Writes the recomposed text of `ref` into `out`, which holds at least
// composedLength(ref) bytes; returns the number of bytes written.
std::size_t compose(const Reference &ref, char *out);
// Writes the recomposed text of `ref` onto `stream`.
void write(const Reference &ref, std::FILE *stream);

}  // namespace xmllib::uri
