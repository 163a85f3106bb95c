// Storage of one document: an arena for every node and string, and a
// dictionary that interns names. A document frees all of it at once, so
// nodes carry no heap block of their own and freeing costs one release
// per chunk whatever the shape of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace xmllib::tree {

// Bump allocation in chunks counted as tree memory. Blocks are never
// released one by one; the arena releases everything when destroyed.
//
// Records are placed at increasing addresses inside a chunk, and every
// chunk that holds records has a sequence number: (sequence, address)
// orders records by the time they were made (position()).
class Arena {
public:
    static constexpr std::size_t kAlign = alignof(void *);

    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena();

    // Returns `size` bytes aligned for any node record, or null when out of
    // memory. The bytes are not cleared.
    void *allocate(std::size_t size) {
        size = alignUp(size);
        char *p = reinterpret_cast<char *>(alignUp(reinterpret_cast<std::uintptr_t>(next_)));
        // end_ is aligned, so p never passes it.
        if (static_cast<std::size_t>(end_ - p) >= size) {
            next_ = p + size;
            return p;
        }
        return allocateSlow(size, true);
    }

    // A record of `size` bytes (a multiple of kAlign) immediately followed
    // by a NUL-terminated copy of `text`; returns the record (the text
    // starts at record + size), or null when out of memory. The text ends
    // the used part of the chunk until the next allocation (extend()).
    void *allocateWithText(std::size_t size, std::string_view text) {
        const std::size_t need = size + text.size() + 1;
        char *p = reinterpret_cast<char *>(alignUp(reinterpret_cast<std::uintptr_t>(next_)));
        if (static_cast<std::size_t>(end_ - p) < need) {
            p = static_cast<char *>(allocateSlow(alignUp(need), true));
            if (!p) return nullptr;
        }
        next_ = p + need;
        char *t = p + size;
        if (!text.empty()) std::memcpy(t, text.data(), text.size());
        t[text.size()] = '\0';
        return p;
    }

    // Appends `more` in place to the NUL-terminated string `s` of length
    // `length` when it is the last thing allocated and the chunk has room;
    // returns false (nothing done) otherwise.
    bool extend(char *s, std::size_t length, std::string_view more) {
        if (s + length + 1 != next_ || static_cast<std::size_t>(end_ - next_) < more.size()) return false;
        std::memcpy(s + length, more.data(), more.size());
        s[length + more.size()] = '\0';
        next_ += more.size();
        return true;
    }

    // A NUL-terminated copy of `text`, or null when out of memory.
    char *copy(std::string_view text) {
        // Strings need no alignment: they are cut byte-exact.
        const std::size_t size = text.size() + 1;
        char *p;
        if (static_cast<std::size_t>(end_ - next_) >= size) {
            p = next_;
            next_ += size;
        } else {
            p = static_cast<char *>(allocateSlow(alignUp(size), false));
            if (!p) return nullptr;
        }
        if (!text.empty()) std::memcpy(p, text.data(), text.size());
        p[text.size()] = '\0';
        return p;
    }

    // Where a record made by allocate() stands in the order of making:
    // records made later compare greater (sequence first, then address).
    struct Position {
        std::uint32_t sequence;
        std::uintptr_t address;
    };
    Position position(const void *record) const;

    // Bytes held in chunks (what the arena costs).
    std::size_t reserved() const { return reserved_; }

    static constexpr std::size_t kMaxChunk = 8 * 1024 * 1024;

private:
    struct Chunk;
    struct Span {
        std::uintptr_t begin;
        std::uint32_t sequence;
    };
    static constexpr std::size_t alignUp(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
    void *allocateSlow(std::size_t size, bool record);
    bool noteChunk(const void *begin);

    Chunk *chunks_ = nullptr;
    char *next_ = nullptr;
    char *end_ = nullptr;
    std::size_t chunkSize_ = 0;
    std::size_t reserved_ = 0;
    // The chunks that can hold records, sorted by address.
    Span *spans_ = nullptr;
    std::uint32_t spanCount_ = 0;
    std::uint32_t spanCapacity_ = 0;
};

// Interns names: equal names get one pointer, stored once in the arena.
class Dictionary {
public:
    explicit Dictionary(Arena &arena) : arena_(arena) {}
    Dictionary(const Dictionary &) = delete;
    Dictionary &operator=(const Dictionary &) = delete;
    ~Dictionary();

    // The interned copy of `name`, or null when out of memory.
    const char *intern(std::string_view name);
    // The interned copy of `name` when there is one, else null; changes
    // nothing.
    const char *find(std::string_view name) const;

private:
    struct Slot {
        const char *text;
        std::uint32_t length;
        std::uint32_t hash;
    };
    bool grow();

    Arena &arena_;
    Slot *slots_ = nullptr;
    std::size_t capacity_ = 0;  // a power of two
    std::size_t used_ = 0;
};

// The chunk cache: the large chunks (1 MiB and up) of the document freed
// last, at most 64 MiB, kept for the next document; freeing a document
// replaces what the cache holds with its own. releaseCachedChunks returns
// them to the system (run by xmlCleanupParser); cachedChunkBytes tells how
// many bytes are kept.
void releaseCachedChunks();
std::size_t cachedChunkBytes();

}  // namespace xmllib::tree
