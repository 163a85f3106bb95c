// Storage of one document: an arena for every node and string, and a
// dictionary that interns names. A document frees all of it at once, so
// nodes carry no heap block of their own and freeing costs one release
// per chunk whatever the shape of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xmllib::tree {

// Bump allocation in chunks counted as tree memory. Blocks are never
// released one by one; the arena releases everything when destroyed.
class Arena {
public:
    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena();

    // Returns `size` bytes aligned for any node record, or null when out of
    // memory.
    void *allocate(std::size_t size);
    // A NUL-terminated copy of `text`, or null when out of memory.
    char *copy(std::string_view text);

private:
    struct Chunk;
    void *allocateSlow(std::size_t size);

    Chunk *chunks_ = nullptr;
    char *next_ = nullptr;
    char *end_ = nullptr;
    std::size_t chunkSize_ = 0;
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

}  // namespace xmllib::tree
