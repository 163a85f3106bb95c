#include "tree/storage.h"

#include <cstring>

#include <sys/mman.h>

#include "core/memory.h"

namespace xmllib::tree {

namespace {
// Records hold pointers and ints only.
constexpr std::size_t kAlign = alignof(void *);
constexpr std::size_t kFirstChunk = 4 * 1024;
constexpr std::size_t kMaxChunk = 8 * 1024 * 1024;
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

constexpr std::size_t alignUp(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
}  // namespace

struct alignas(kAlign) Arena::Chunk {
    Chunk *next;
};

Arena::~Arena() {
    Chunk *c = chunks_;
    while (c) {
        Chunk *next = c->next;
        mem::release(c);
        c = next;
    }
}

void *Arena::allocate(std::size_t size) {
    size = alignUp(size == 0 ? 1 : size);
    // Strings leave next_ unaligned; records realign.
    char *p = reinterpret_cast<char *>(alignUp(reinterpret_cast<std::uintptr_t>(next_)));
    if (next_ && p <= end_ && static_cast<std::size_t>(end_ - p) >= size) {
        next_ = p + size;
        return p;
    }
    return allocateSlow(size);
}

// A new chunk: the chunks double up to kMaxChunk, so a small document costs
// little and a large one few releases. A block larger than a quarter of a
// chunk gets a chunk of its own, leaving the current one in use.
void *Arena::allocateSlow(std::size_t size) {
    const std::size_t header = alignUp(sizeof(Chunk));
    if (size > kMaxChunk / 4) {
        if (size > SIZE_MAX - header) return nullptr;
        auto *c = static_cast<Chunk *>(mem::allocate(header + size, mem::Kind::Tree));
        if (!c) return nullptr;
        if (chunks_) {
            c->next = chunks_->next;
            chunks_->next = c;
        } else {
            c->next = nullptr;
            chunks_ = c;
            next_ = end_ = reinterpret_cast<char *>(c) + header + size;
        }
        return reinterpret_cast<char *>(c) + header;
    }
    chunkSize_ = chunkSize_ == 0 ? kFirstChunk : (chunkSize_ < kMaxChunk ? chunkSize_ * 2 : kMaxChunk);
    while (chunkSize_ - header < size) chunkSize_ *= 2;
    auto *c = static_cast<Chunk *>(mem::allocate(chunkSize_, mem::Kind::Tree));
    if (!c) return nullptr;
    preferHugePages(c, chunkSize_);
    c->next = chunks_;
    chunks_ = c;
    next_ = reinterpret_cast<char *>(c) + header;
    end_ = reinterpret_cast<char *>(c) + chunkSize_;
    void *p = next_;
    next_ += size;
    return p;
}

char *Arena::copy(std::string_view text) {
    // Strings need no alignment: they are cut byte-exact.
    const std::size_t size = text.size() + 1;
    char *p;
    if (next_ && static_cast<std::size_t>(end_ - next_) >= size) {
        p = next_;
        next_ += size;
    } else {
        p = static_cast<char *>(allocateSlow(alignUp(size)));
        if (!p) return nullptr;
    }
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

// ---------------------------------------------------------------------------

namespace {
std::uint32_t hashName(std::string_view s) {
    // FNV-1a: names are short, and this is fast and spreads well enough.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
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

const char *Dictionary::intern(std::string_view name) {
    if ((used_ + 1) * 4 > capacity_ * 3 && !grow()) return nullptr;
    const std::uint32_t h = hashName(name);
    std::size_t i = h & (capacity_ - 1);
    for (;;) {
        Slot &s = slots_[i];
        if (!s.text) break;
        if (s.hash == h && s.length == name.size() && std::memcmp(s.text, name.data(), name.size()) == 0)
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
