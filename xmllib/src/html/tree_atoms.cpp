#include "html/tree_atoms.h"

#include <array>
#include <bit>
#include <cstring>

namespace xmllib::html {

namespace {

constexpr std::string_view kNames[] = {
#define XMLLIB_ATOM_NAME(id, text) text,
    XMLLIB_HTML_ATOMS(XMLLIB_ATOM_NAME)
#undef XMLLIB_ATOM_NAME
};

// A name of at most 15 bytes as two words: bytes 0-7, then bytes 8-14 with
// the length in the top byte, so that a lookup compares two integers
// instead of strings.
struct Packed {
    std::uint64_t low = 0, high = 0;
    bool operator==(const Packed &) const = default;
};
constexpr std::size_t kPackedBytes = 15;

// Bytes [0, n) of `p` (n <= 8) as the word whose byte i is bits 8i-8i+7.
constexpr std::uint64_t wordOf(const char *p, std::size_t n) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return w;
}

constexpr Packed pack(std::string_view name) {
    std::size_t n = name.size();
    return {wordOf(name.data(), n < 8 ? n : 8),
            (n > 8 ? wordOf(name.data() + 8, n - 8) : 0) | (std::uint64_t{n} << 56)};
}

// wordOf at run time: whole loads, overlapping where `n` is not a power of
// two, instead of a byte loop (little-endian machines).
std::uint64_t loadWord(const char *p, std::size_t n) {
    if constexpr (std::endian::native != std::endian::little) return wordOf(p, n);
    std::uint32_t a, b;
    if (n >= 4) {
        if (n == 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            return w;
        }
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return a | (std::uint64_t{b} << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

constexpr std::size_t kSlots = 512;
static_assert(kAtomCount * 2 < kSlots);

constexpr std::size_t slotOf(const Packed &p) {
    return static_cast<std::size_t>((p.low * 0x9E3779B97F4A7C15ull + p.high * 0xC2B2AE3D27D4EB4Full) >> 55) &
           (kSlots - 1);
}

// Open addressing over a power-of-two table, filled at compile time; the
// empty slot holds Atom::Count.
struct Table {
    std::array<Packed, kSlots> names{};
    std::array<Atom, kSlots> atoms{};
    constexpr Table() {
        for (auto &atom : atoms) atom = Atom::Count;
        for (std::uint32_t i = 0; i < kAtomCount; ++i) {
            Packed p = pack(kNames[i]);
            std::size_t at = slotOf(p);
            while (atoms[at] != Atom::Count) at = (at + 1) & (kSlots - 1);
            names[at] = p;
            atoms[at] = static_cast<Atom>(i);
        }
    }
};

constexpr bool allFit() {
    for (std::string_view name : kNames)
        if (name.empty() || name.size() > kPackedBytes) return false;
    return true;
}
static_assert(allFit());

constexpr Table kTable;

}  // namespace

Atom lookupAtom(std::string_view name) {
    if (name.empty() || name.size() > kPackedBytes) return Atom::Count;
    std::size_t n = name.size();
    Packed p{loadWord(name.data(), n < 8 ? n : 8),
             (n > 8 ? loadWord(name.data() + 8, n - 8) : 0) | (std::uint64_t{n} << 56)};
    for (std::size_t at = slotOf(p);; at = (at + 1) & (kSlots - 1)) {
        Atom atom = kTable.atoms[at];
        if (atom == Atom::Count || kTable.names[at] == p) return atom;
    }
}

std::string_view atomName(Atom atom) { return kNames[static_cast<std::uint32_t>(atom)]; }

}  // namespace xmllib::html
