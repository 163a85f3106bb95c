#include "html/entities.h"

#include <algorithm>

namespace xmllib::html {
namespace {

#include "html/named_references.inc"
#include "html/numeric_replacements.inc"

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
    std::size_t first = lo;
    hi = range.end;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (byteAt(mid, position) <= want) lo = mid + 1;
        else hi = mid;
    }
    return {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(lo)};
}

int exactNamedReference(NamedReferenceRange range, std::size_t length) {
    if (range.empty()) return -1;
    return byteAt(range.begin, length) == -1 ? range.begin : -1;
}

namespace {

// The names by their first byte, so that an exact lookup searches only the
// names that share it.
struct FirstByteIndex {
    std::uint16_t begin[256] = {};
    std::uint16_t end[256] = {};
    FirstByteIndex() {
        for (std::size_t i = 0; i < kNamedReferenceCount; ++i) {
            int b = byteAt(i, 0);
            if (begin[b] == end[b]) begin[b] = static_cast<std::uint16_t>(i);
            end[b] = static_cast<std::uint16_t>(i + 1);
        }
    }
};

const FirstByteIndex &firstByteIndex() {
    static const FirstByteIndex index;
    return index;
}

// Byte order of name `index` against `name`, as memcmp would give it; the
// names are short, so a plain loop beats a library call.
int compareName(std::size_t index, std::string_view name) {
    const char *n = kNamedReferenceNames + kNamedReferences[index].offset;
    std::size_t length = kNamedReferences[index + 1].offset - kNamedReferences[index].offset;
    std::size_t common = length < name.size() ? length : name.size();
    for (std::size_t i = 0; i < common; ++i) {
        unsigned char a = static_cast<unsigned char>(n[i]), b = static_cast<unsigned char>(name[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return length < name.size() ? -1 : length > name.size() ? 1 : 0;
}

}  // namespace

int findNamedReference(std::string_view name) {
    if (name.empty()) return -1;
    const FirstByteIndex &index = firstByteIndex();
    unsigned char first = static_cast<unsigned char>(name[0]);
    std::size_t lo = index.begin[first], hi = index.end[first];
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        int cmp = compareName(mid, name);
        if (cmp == 0) return static_cast<int>(mid);
        if (cmp < 0) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

std::string_view shortestNameFor(std::uint32_t codePoint) {
    const auto *begin = std::begin(kNamedReferencesByCodePoint);
    const auto *end = std::end(kNamedReferencesByCodePoint);
    const auto *it = std::lower_bound(
        begin, end, codePoint,
        [](const NamedReferenceByCodePoint &e, std::uint32_t cp) { return e.codePoint < cp; });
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
