// Memory of one evaluation (and of one compiled expression): bump
// allocation in blocks counted as XPath memory, released all at once.
//
// Evaluation follows a strict discipline, as in pugixml: values that flow
// out of an evaluation step are made in the "result" arena, temporaries in
// the "temp" arena, and a caller that needs a value only for a moment takes
// a mark before and rewinds after (Scope). A growing object (a node-set
// being built, a string being appended to) stays valid as long as no
// rewind below it happens while it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace xmllib::xpath {

// Blocks kept between the evaluations of one context, so that a repeated
// query reuses memory it has touched instead of faulting in fresh pages.
// Used by one evaluation at a time (a context is).
class BlockCache {
public:
    BlockCache() = default;
    BlockCache(const BlockCache &) = delete;
    BlockCache &operator=(const BlockCache &) = delete;
    ~BlockCache();
    // A kept block of at least `size` usable bytes, or null.
    struct Block *take(std::size_t size);
    // Keeps `b` or releases it when the cache is full.
    void give(struct Block *b);

private:
    static constexpr std::size_t kLimit = 64 * 1024 * 1024;
    struct Block *blocks_ = nullptr;
    std::size_t bytes_ = 0;
};

class Arena {
public:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);

    Arena() = default;
    explicit Arena(BlockCache *cache) : cache_(cache) {}
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena();

    // `size` bytes aligned for any object; throws std::bad_alloc when out
    // of memory.
    void *allocate(std::size_t size) {
        size = alignUp(size);
        if (static_cast<std::size_t>(end_ - next_) >= size) {
            void *p = next_;
            next_ += size;
            return p;
        }
        return allocateSlow(size);
    }
    template <class T>
    T *make(std::size_t count = 1) {
        return static_cast<T *>(allocate(sizeof(T) * count));
    }

    // Grows the block `p` of `oldSize` bytes (the last one allocated, or
    // any other) to `newSize` bytes, in place when it ends the used part of
    // the current block, else by copying. Returns the block.
    void *grow(void *p, std::size_t oldSize, std::size_t newSize);

    // A NUL-terminated copy of `n` bytes at `s`.
    char *copy(const char *s, std::size_t n) {
        char *p = static_cast<char *>(allocate(n + 1));
        if (n) std::memcpy(p, s, n);
        p[n] = '\0';
        return p;
    }

    struct Mark {
        struct Block *block;
        char *next;
    };
    Mark mark() const { return {current_, next_}; }
    // Forgets everything allocated since `m`; the blocks stay for reuse.
    void rewind(Mark m);

    // Rewinds to the mark taken at construction.
    class Scope {
    public:
        explicit Scope(Arena &a) : arena_(a), mark_(a.mark()) {}
        ~Scope() { arena_.rewind(mark_); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        Arena &arena_;
        Mark mark_;
    };

private:
    static constexpr std::size_t alignUp(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
    void *allocateSlow(std::size_t size);

    BlockCache *cache_ = nullptr;
    struct Block *first_ = nullptr;
    struct Block *current_ = nullptr;
    char *next_ = nullptr;
    char *end_ = nullptr;
};

// What an evaluation step allocates in: its values in `result`, its
// temporaries in `temp`. swapped() is the stack for evaluating a temporary:
// its value lands in `temp`.
struct Stack {
    Arena *result;
    Arena *temp;
    Stack swapped() const { return {temp, result}; }
};

}  // namespace xmllib::xpath
