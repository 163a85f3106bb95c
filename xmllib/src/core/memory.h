// Memory accounting: every block the library allocates, its dependencies'
// included, goes through here and is counted by kind, so that
// xmlMemoryDump can tell exactly what is still held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xmllib::mem {

enum class Kind : std::uint8_t {
    Parser,     // parser contexts and their buffers
    Expat,      // the XML tokenizer's own allocations
    Tree,       // document trees
    String,     // strings handed to the caller
    Html,       // the HTML parser
    XPath,      // XPath contexts, results and evaluations
    Uri,        // URI records
    Uriparser,  // the URI parser's own allocations
    Other,
    Count
};

const char *kindName(Kind kind);

// Contracts: allocate returns null when out of memory (or when size is so
// large that the header would overflow); release accepts null; reallocate
// behaves like realloc and keeps the block's kind.
void *allocate(std::size_t size, Kind kind);
void *allocateZeroed(std::size_t count, std::size_t size, Kind kind);
void *reallocate(void *block, std::size_t size, Kind kind);
void release(void *block);

// A NUL-terminated copy of `text`, owned by the caller (release it).
char *duplicate(std::string_view text, Kind kind);

struct Usage {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
};
Usage usage(Kind kind);
Usage total();

// A standard allocator that counts under one kind, for the library's own
// containers.
template <class T, Kind K = Kind::Other>
struct Allocator {
    using value_type = T;
    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U, K> &) noexcept {}
    T *allocate(std::size_t n) {
        void *p = mem::allocate(n * sizeof(T), K);
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t) noexcept { mem::release(p); }
    template <class U>
    struct rebind {
        using other = Allocator<U, K>;
    };
    friend bool operator==(const Allocator &, const Allocator &) { return true; }
    friend bool operator!=(const Allocator &, const Allocator &) { return false; }
};

template <Kind K = Kind::Other>
using String = std::basic_string<char, std::char_traits<char>, Allocator<char, K>>;
template <class T, Kind K = Kind::Other>
using Vector = std::vector<T, Allocator<T, K>>;

}  // namespace xmllib::mem
