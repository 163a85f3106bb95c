/*
 * Looks up character references in generated tables, by bisection for names and code points, which
 * depends on the tables being sorted. Names lie end to end in one blob, and a name runs from its
 * entry's offset to the next entry's. A longest-match search begins with allNamedReferences,
 * narrows the range one character at a time, and asks exactNamedReference whether a whole name has
 * been matched.
 */
#include "html/entities.h"

#include <algorithm>

namespace xmllib::html {
namespace {

#include "html/named_references.inc"
#include "html/numeric_replacements.inc"

// The extra entry is a sentinel: its offset marks the end of the last name, since lengths are
// computed from entry index + 1.
static_assert(sizeof(kNamedReferences) / sizeof(kNamedReferences[0]) == kNamedReferenceCount + 1);

// Byte `position` of name `index`, or -1 past its end (so that a shorter
// name sorts before its extensions, as the table is sorted).
int byteAt(std::size_t index, std::size_t position) {
    std::size_t begin = kNamedReferences[index].offset;
    std::size_t length = kNamedReferences[index + 1].offset - begin;
    return position < length ? static_cast<unsigned char>(kNamedReferenceNames[begin + position])
                             : -1;
}

}  // namespace

std::size_t longestReferenceName() { return kLongestReferenceName; }
std::size_t namedReferenceCount() { return kNamedReferenceCount; }

std::string_view namedReferenceName(std::size_t index) {
    std::size_t begin = kNamedReferences[index].offset;
    return {kNamedReferenceNames + begin, kNamedReferences[index + 1].offset - begin};
}

const NamedReference &namedReference(std::size_t index) { return kNamedReferences[index]; }

NamedReferenceRange allNamedReferences() {
    return {0, static_cast<std::uint16_t>(kNamedReferenceCount)};
}

NamedReferenceRange narrowNamedReferences(NamedReferenceRange range, std::size_t position, char c) {
    int want = static_cast<unsigned char>(c);
    // Lower bound, then upper bound, of `want` at `position`.
    std::size_t lo = range.begin, hi = range.end;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (byteAt(mid, position) < want) lo = mid + 1;
        else hi = mid;
    }
    // The second search starts from the first match. When no name has `c` here, both searches end
    // at the same index and the range comes out empty.
    std::size_t first = lo;
    hi = range.end;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (byteAt(mid, position) <= want) lo = mid + 1;
        else hi = mid;
    }
    return {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(lo)};
}

// byteAt gives -1 past a name's end, so a name that ends at `length` sorts before its extensions
// and can only be the first of the range: "amp" precedes "amp;".
int exactNamedReference(NamedReferenceRange range, std::size_t length) {
    if (range.empty()) return -1;
    return byteAt(range.begin, length) == -1 ? range.begin : -1;
}

std::string_view shortestNameFor(std::uint32_t codePoint) {
    const auto *begin = std::begin(kNamedReferencesByCodePoint);
    const auto *end = std::end(kNamedReferencesByCodePoint);
    const auto *it = std::lower_bound(
        begin, end, codePoint,
        [](const NamedReferenceByCodePoint &e, std::uint32_t cp) { return e.codePoint < cp; });
    // The search yields the first entry not below the code point, so one without a name lands on a
    // neighbour or the end.
    if (it == end || it->codePoint != codePoint) return {};
    return namedReferenceName(it->index);
}

std::size_t longestNamedEscape() { return kLongestNamedEscape; }

std::uint32_t numericReplacement(std::uint32_t number) {
    for (const NumericReplacement &r : kNumericReplacements)
        if (r.from == number) return r.to;
    return 0;
}

}  // namespace xmllib::html
