#include "html/tree_atoms.h"

#include <array>

namespace xmllib::html {

namespace {

constexpr std::string_view kNames[] = {
#define XMLLIB_ATOM_NAME(id, text) text,
    XMLLIB_HTML_ATOMS(XMLLIB_ATOM_NAME)
#undef XMLLIB_ATOM_NAME
};

// Open addressing over a power-of-two table, filled at compile time; the
// empty slot holds Atom::Count.
constexpr std::size_t kSlots = 512;
static_assert(kAtomCount * 2 < kSlots);

struct Table {
    std::array<Atom, kSlots> slots{};
    constexpr Table() {
        for (auto &slot : slots) slot = Atom::Count;
        for (std::uint32_t i = 0; i < kAtomCount; ++i) {
            std::size_t at = hashName(kNames[i]) & (kSlots - 1);
            while (slots[at] != Atom::Count) at = (at + 1) & (kSlots - 1);
            slots[at] = static_cast<Atom>(i);
        }
    }
};

constexpr Table kTable;

}  // namespace

Atom lookupAtom(std::string_view name) {
    std::size_t at = hashName(name) & (kSlots - 1);
    while (true) {
        Atom atom = kTable.slots[at];
        if (atom == Atom::Count) return Atom::Count;
        if (kNames[static_cast<std::uint32_t>(atom)] == name) return atom;
        at = (at + 1) & (kSlots - 1);
    }
}

std::string_view atomName(Atom atom) { return kNames[static_cast<std::uint32_t>(atom)]; }

}  // namespace xmllib::html
