/*
 * Carves allocations from a linked list of blocks, where current_ is the block in use and next_
 * and end_ bound its free part. When that part is too small, allocateSlow moves to the following
 * block or links in another, from the cache if one fits. A rewind only moves the position back, so
 * later blocks stay linked until the destructor passes them on.
 */
#include "xpath/arena.h"

#include "core/memory.h"

namespace xmllib::xpath {

struct alignas(Arena::kAlign) Block {
    Block *next;
    std::size_t size;  // usable bytes after the header
    char *begin() { return reinterpret_cast<char *>(this + 1); }
};

namespace {
constexpr std::size_t kFirstBlock = 4096 - sizeof(Block);
constexpr std::size_t kMaxBlock = 4 * 1024 * 1024;
}  // namespace

BlockCache::~BlockCache() {
    for (Block *b = blocks_; b;) {
        Block *next = b->next;
        mem::release(b);
        b = next;
    }
}

Block *BlockCache::take(std::size_t size) {
    for (Block **at = &blocks_; *at; at = &(*at)->next) {
        // First fit: a larger block is handed out whole and keeps its own size.
        if ((*at)->size < size) continue;
        Block *b = *at;
        *at = b->next;
        bytes_ -= b->size;
        return b;
    }
    return nullptr;
}

void BlockCache::give(Block *b) {
    if (bytes_ + b->size > kLimit) {
        mem::release(b);
        return;
    }
    b->next = blocks_;
    blocks_ = b;
    bytes_ += b->size;
}

Arena::~Arena() {
    for (Block *b = first_; b;) {
        // give() overwrites the link of a block it keeps, so the link is read first.
        Block *next = b->next;
        if (cache_)
            cache_->give(b);
        else
            mem::release(b);
        b = next;
    }
}

void *Arena::allocateSlow(std::size_t size) {
    // Reuse the blocks after the current one (left by a rewind) when one is
    // large enough; a block too small for this request stays for later.
    Block *b = current_ ? current_->next : first_;
    if (b && b->size >= size) {
        current_ = b;
    } else {
        // With a 16-byte header, sizes run 4080, 8160, 16320 and so on up to 4 MiB, unless a
        // single request needs more.
        std::size_t want = current_ ? current_->size * 2 : kFirstBlock;
        if (want > kMaxBlock) want = kMaxBlock;
        if (want < size) want = size;
        if (want > SIZE_MAX - sizeof(Block)) throw std::bad_alloc();
        Block *nb = cache_ ? cache_->take(want) : nullptr;
        if (!nb) {
            nb = static_cast<Block *>(mem::allocate(sizeof(Block) + want, mem::Kind::XPath));
            if (!nb) throw std::bad_alloc();
            nb->size = want;
        }
        if (current_) {
            // A following block that was too small stays linked behind the new one.
            nb->next = current_->next;
            current_->next = nb;
        } else {
            nb->next = first_;
            first_ = nb;
        }
        current_ = nb;
    }
    next_ = current_->begin() + size;
    end_ = current_->begin() + current_->size;
    return current_->begin();
}

void *Arena::grow(void *p, std::size_t oldSize, std::size_t newSize) {
    oldSize = alignUp(oldSize);
    // With 16-byte alignment, growing 20 bytes to 30 stays within the same 32.
    if (p && static_cast<char *>(p) + oldSize == next_ &&
        static_cast<std::size_t>(end_ - static_cast<char *>(p)) >= alignUp(newSize)) {
        next_ = static_cast<char *>(p) + alignUp(newSize);
        return p;
    }
    void *q = allocate(newSize);
    if (p && oldSize) std::memcpy(q, p, oldSize < newSize ? oldSize : newSize);
    return q;
}

void Arena::rewind(Mark m) {
    current_ = m.block;
    if (current_) {
        next_ = m.next;
        end_ = current_->begin() + current_->size;
    } else {
        // Equal pointers send the next non-empty request to allocateSlow, which starts again at
        // first_.
        next_ = end_ = nullptr;
    }
}

}  // namespace xmllib::xpath
