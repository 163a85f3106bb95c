// The HTML standard's named character references and the numeric
// reference replacements, compiled in from generated tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xmllib::html {

// One named character reference: one or two code points (second is 0 when
// there is one).
struct NamedReference {
    std::uint16_t offset;  // of the name in the names blob
    std::uint16_t second;
    std::uint32_t first;
};

struct NamedReferenceByCodePoint {
    std::uint32_t codePoint;
    std::uint16_t index;
};

struct NumericReplacement {
    std::uint32_t from;
    std::uint32_t to;
};

// The longest name of the table (without '&'; the semicolon included).
std::size_t longestReferenceName();

// Names sorted by bytes, indexed [0, count). The name has no leading '&'
// and keeps its semicolon when it has one.
std::size_t namedReferenceCount();
std::string_view namedReferenceName(std::size_t index);
const NamedReference &namedReference(std::size_t index);

// A set of names sharing a prefix: indexes [begin, end) of the sorted table.
// The tokenizer's longest-match search starts with the whole table and
// narrows it by one character at a time, so the search survives a chunk
// boundary with two integers of state.
struct NamedReferenceRange {
    std::uint16_t begin;
    std::uint16_t end;
    bool empty() const { return begin >= end; }
};
NamedReferenceRange allNamedReferences();
// Given that every name in `range` has the same first `position` bytes,
// returns those whose byte at `position` is `c`.
NamedReferenceRange narrowNamedReferences(NamedReferenceRange range, std::size_t position, char c);
// The index of the name of exactly `length` bytes in `range` (whose names
// share their first `length` bytes), or -1.
int exactNamedReference(NamedReferenceRange range, std::size_t length);

// The shortest name with a semicolon for a code point (fewest capitals
// among equals: "amp;" rather than "AMP;"), or empty when the code point
// has none. Only references of one code point count.
std::string_view shortestNameFor(std::uint32_t codePoint);
// The longest name shortestNameFor returns, plus one for the '&'.
std::size_t longestNamedEscape();

// "Numeric character reference end state": the code point that a
// reference to `number` stands for instead, or 0 when it has no entry in
// the replacement table.
std::uint32_t numericReplacement(std::uint32_t number);

}  // namespace xmllib::html
