#include "tree/storage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

#include "core/error.h"
#include "core/memory.h"
#include "core/sanitizer.h"

namespace xmllib::tree {

namespace {
constexpr std::size_t kFirstChunk = 4 * 1024;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// A large tree touches every page of its chunks once, right away: asking
// for huge pages where the system grants them on request makes that one
// fault per 2 MiB instead of one per 4 KiB.
void preferHugePages(void *block, std::size_t size) {
#ifdef MADV_HUGEPAGE
    if (size < 2 * kHugePage) return;
    auto start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

}  // namespace

struct alignas(Arena::kAlign) Arena::Chunk {
    Chunk *next;
    std::size_t size;  // the whole block, header included
};

// ---------------------------------------------------------------------------
// The chunk cache. Memory that a tree has touched once is cheap to reuse;
// fresh memory costs the system a fault and a page clearing per page, which
// for a large tree weighs as much as building it. So the large chunks
// (kCachedMin and up) of the document freed last are kept for the next
// document, up to kCacheLimit bytes, and nothing else: freeing a document
// first releases whatever the cache still holds (chunks that the documents
// built since did not need), then keeps that document's own. A program
// that parses documents of one size reuses the same memory every time; one
// that parses a large document and then small ones, or none, holds at most
// the large one's chunks, and only until the next document is freed or
// xmlCleanupParser runs. Cached chunks stay counted as tree memory. Small
// chunks are never kept: the allocator reuses those well by itself.
//
// Threads: the cache is one per process, behind a mutex; a document's
// chunks are taken and given back under it, so that documents built in
// several threads at once share it safely (the one freed last wins).

namespace {

constexpr std::size_t kCachedMin = 1024 * 1024;
constexpr std::size_t kCacheLimit = 64 * 1024 * 1024;
// Chunk sizes are powers of two from kFirstChunk to kMaxChunk; the cached
// ones are kCachedMin and up.
constexpr int kCacheClasses = 4;  // 1, 2, 4 and 8 MiB
static_assert(kCachedMin << (kCacheClasses - 1) == Arena::kMaxChunk);

struct CachedChunk {
    CachedChunk *next;
    std::size_t size;
};

struct ChunkCache {
    std::mutex lock;
    CachedChunk *free[kCacheClasses] = {};
    // Bytes held; read without the lock only to skip it when nothing is
    // held, written under it.
    std::atomic<std::size_t> bytes{0};
};

ChunkCache &cache() {
    static ChunkCache c;
    // Registered once, the first time a document touches the cache.
    static const bool registered = (registerCleanup(releaseCachedChunks), true);
    (void)registered;
    return c;
}

int cacheClass(std::size_t size) {
    if (size < kCachedMin || size > Arena::kMaxChunk || (size & (size - 1)) != 0) return -1;
    int k = 0;
    for (std::size_t s = kCachedMin; s < size; s <<= 1) ++k;
    return k;
}

void *takeCached(std::size_t size) {
    int k = cacheClass(size);
    if (k < 0) return nullptr;
    ChunkCache &c = cache();
    if (c.bytes.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<std::mutex> hold(c.lock);
    CachedChunk *chunk = c.free[k];
    if (!chunk) return nullptr;
    c.free[k] = chunk->next;
    c.bytes.store(c.bytes.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
    return chunk;
}

void releaseList(CachedChunk *chunk) {
    while (chunk) {
        CachedChunk *next = chunk->next;
        mem::release(chunk);
        chunk = next;
    }
}

// Puts `chunks` (every one of a cached class) in the cache in place of what
// it held, which is released; so are chunks past kCacheLimit.
void replaceCached(CachedChunk *chunks) {
    ChunkCache &c = cache();
    if (!chunks && c.bytes.load(std::memory_order_relaxed) == 0) return;
    CachedChunk *old = nullptr;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        for (CachedChunk *&head : c.free) {
            while (head) {
                CachedChunk *next = head->next;
                head->next = old;
                old = head;
                head = next;
            }
        }
        std::size_t kept = 0;
        while (chunks) {
            CachedChunk *next = chunks->next;
            const std::size_t size = chunks->size;
            if (kept + size <= kCacheLimit) {
                int k = cacheClass(size);
                chunks->next = c.free[k];
                c.free[k] = chunks;
                kept += size;
            } else {
                chunks->next = old;
                old = chunks;
            }
            chunks = next;
        }
        c.bytes.store(kept, std::memory_order_relaxed);
    }
    releaseList(old);  // outside the lock
}

}  // namespace

void releaseCachedChunks() { replaceCached(nullptr); }

std::size_t cachedChunkBytes() { return cache().bytes.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// The arena

Arena::~Arena() {
    // The large chunks go to the cache, in place of what it held; the rest
    // are released. chunks_ runs from the newest chunk to the oldest, so
    // `keep` gets them oldest first, and past kCacheLimit the newest are
    // released: the oldest are the ones the next document asks for first
    // (1, 2, 4 MiB, then 8 MiB ones), and the newest lie at the top of the
    // C library's heap, where keeping them would stop it from giving the
    // pages of everything freed below them back to the system (measured:
    // 248 MiB resident after freeing the tree of a 64 MiB document when the
    // newest are kept, 75 MiB when the oldest are).
    CachedChunk *keep = nullptr;
    Chunk *c = chunks_;
    while (c) {
        Chunk *next = c->next;
#if XMLLIB_ASAN
        // Records may have poisoned guards (tree/document.cpp).
        ASAN_UNPOISON_MEMORY_REGION(c, c->size);
#endif
        if (const std::size_t size = c->size; cacheClass(size) >= 0) {
            auto *k = reinterpret_cast<CachedChunk *>(c);
            k->next = keep;
            k->size = size;
            keep = k;
        } else {
            mem::release(c);
        }
        c = next;
    }
    replaceCached(keep);
    mem::release(spans_);
}

// Registers a chunk that will hold records, with the next sequence number.
bool Arena::noteChunk(const void *begin) {
    if (spanCount_ == spanCapacity_) {
        std::uint32_t capacity = spanCapacity_ ? spanCapacity_ * 2 : 16;
        auto *spans = static_cast<Span *>(mem::reallocate(spans_, capacity * sizeof(Span), mem::Kind::Tree));
        if (!spans) return false;
        spans_ = spans;
        spanCapacity_ = capacity;
    }
    const Span s{reinterpret_cast<std::uintptr_t>(begin), spanCount_};
    Span *at = std::upper_bound(spans_, spans_ + spanCount_, s,
                                [](const Span &a, const Span &b) { return a.begin < b.begin; });
    std::memmove(at + 1, at, static_cast<std::size_t>(spans_ + spanCount_ - at) * sizeof(Span));
    *at = s;
    ++spanCount_;
    return true;
}

Arena::Position Arena::position(const void *record) const {
    const auto address = reinterpret_cast<std::uintptr_t>(record);
    // The last chunk that starts at or below the record holds it.
    const Span *at = std::upper_bound(spans_, spans_ + spanCount_, address,
                                      [](std::uintptr_t a, const Span &s) { return a < s.begin; });
    return {at == spans_ ? 0 : (at - 1)->sequence, address};
}

// A new chunk: the chunks double up to kMaxChunk, so a small document costs
// little and a large one few releases. A string larger than a quarter of a
// chunk gets a block of its own, leaving the current chunk in use; records
// always go in a chunk that becomes the current one, so that records made
// later sit in chunks of higher sequence.
void *Arena::allocateSlow(std::size_t size, bool record) {
    const std::size_t header = alignUp(sizeof(Chunk));
    if (!record && size > kMaxChunk / 4) {
        if (size > SIZE_MAX - header) return nullptr;
        auto *c = static_cast<Chunk *>(mem::allocate(header + size, mem::Kind::Tree));
        if (!c) return nullptr;
        c->size = header + size;
        reserved_ += c->size;
        if (chunks_) {
            c->next = chunks_->next;
            chunks_->next = c;
        } else {
            c->next = nullptr;
            chunks_ = c;
        }
        return reinterpret_cast<char *>(c) + header;
    }
    if (size > SIZE_MAX / 4) return nullptr;
    chunkSize_ = chunkSize_ == 0 ? kFirstChunk : (chunkSize_ < kMaxChunk ? chunkSize_ * 2 : kMaxChunk);
    std::size_t want = chunkSize_;
    while (want - header < size) want *= 2;
    auto *c = static_cast<Chunk *>(takeCached(want));
    if (!c) {
        c = static_cast<Chunk *>(mem::allocate(want, mem::Kind::Tree));
        if (!c) return nullptr;
        preferHugePages(c, want);
    }
    c->size = want;
    c->next = chunks_;
    chunks_ = c;
    reserved_ += want;
    if (!noteChunk(reinterpret_cast<char *>(c) + header)) {
        // Linked already, so the destructor releases it.
        next_ = end_ = nullptr;
        return nullptr;
    }
    next_ = reinterpret_cast<char *>(c) + header;
    end_ = reinterpret_cast<char *>(c) + want;
    void *p = next_;
    next_ += size;
    return p;
}

// ---------------------------------------------------------------------------

namespace {
// Names are short: a word at a time, mixed by multiplication, spreads them
// well and costs a few cycles. The last word overlaps the one before it
// rather than being read byte by byte.
inline std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}
inline std::uint64_t load64(const char *p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline std::uint64_t load32(const char *p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
std::uint32_t hashName(std::string_view s) {
    const char *p = s.data();
    const std::size_t n = s.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 < n; i += 8) h = mix(h, load64(p + i));
        h = mix(h, load64(p + n - 8));
    } else if (n >= 4) {
        h = mix(h, load32(p) | load32(p + n - 4) << 32);
    } else if (n > 0) {
        h = mix(h, static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
                       static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
    }
    h *= 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>(h >> 32);
}
// Whether the `n` bytes at a and b are equal: for names, a few word
// compares instead of a call.
inline bool sameBytes(const char *a, const char *b, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (load64(a + i) != load64(b + i)) return false;
        return load64(a + n - 8) == load64(b + n - 8);
    }
    if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}
}  // namespace

Dictionary::~Dictionary() { mem::release(slots_); }

bool Dictionary::grow() {
    std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
    auto *slots = static_cast<Slot *>(mem::allocateZeroed(capacity, sizeof(Slot), mem::Kind::Tree));
    if (!slots) return false;
    for (std::size_t i = 0; i < capacity_; ++i) {
        const Slot &s = slots_[i];
        if (!s.text) continue;
        std::size_t j = s.hash & (capacity - 1);
        while (slots[j].text) j = (j + 1) & (capacity - 1);
        slots[j] = s;
    }
    mem::release(slots_);
    slots_ = slots;
    capacity_ = capacity;
    return true;
}

const char *Dictionary::find(std::string_view name) const {
    if (!capacity_) return nullptr;
    const std::uint32_t h = hashName(name);
    for (std::size_t i = h & (capacity_ - 1);; i = (i + 1) & (capacity_ - 1)) {
        const Slot &s = slots_[i];
        if (!s.text) return nullptr;
        if (s.hash == h && s.length == name.size() && sameBytes(s.text, name.data(), name.size())) return s.text;
    }
}

const char *Dictionary::intern(std::string_view name) {
    if ((used_ + 1) * 4 > capacity_ * 3 && !grow()) return nullptr;
    const std::uint32_t h = hashName(name);
    std::size_t i = h & (capacity_ - 1);
    for (;;) {
        Slot &s = slots_[i];
        if (!s.text) break;
        if (s.hash == h && s.length == name.size() && sameBytes(s.text, name.data(), name.size()))
            return s.text;
        i = (i + 1) & (capacity_ - 1);
    }
    if (name.size() > UINT32_MAX) return nullptr;
    char *text = arena_.copy(name);
    if (!text) return nullptr;
    slots_[i] = {text, static_cast<std::uint32_t>(name.size()), h};
    ++used_;
    return text;
}

}  // namespace xmllib::tree
