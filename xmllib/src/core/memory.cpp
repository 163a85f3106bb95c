#include "core/memory.h"
#include "core/boundary.h"
#include "core/failure_injection.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <xmllib/globals.h>

namespace xmllib::mem {
namespace {

// Each block carries a header in front of the caller's bytes: its size and
// kind, padded so the caller's bytes keep the strictest alignment.
struct alignas(std::max_align_t) Header {
    std::size_t size;
    std::uint32_t kind;
    std::uint32_t magic;
};
constexpr std::uint32_t kMagic = 0x786d6c6cu;  // "xmll"

// The counters are atomic but independent, so a reading made while another thread allocates may
// show the new block without its bytes. Sizes exclude the header.
struct Counter {
    std::atomic<std::size_t> blocks{0};
    std::atomic<std::size_t> bytes{0};
};
Counter counters[static_cast<int>(Kind::Count)];

void count(Kind kind, std::size_t size) {
    Counter &c = counters[static_cast<int>(kind)];
    c.blocks.fetch_add(1, std::memory_order_relaxed);
    c.bytes.fetch_add(size, std::memory_order_relaxed);
}

void uncount(std::uint32_t kind, std::size_t size) {
    Counter &c = counters[kind];
    c.blocks.fetch_sub(1, std::memory_order_relaxed);
    c.bytes.fetch_sub(size, std::memory_order_relaxed);
}

Header *headerOf(void *block) {
    Header *h = static_cast<Header *>(block) - 1;
    if (h->magic != kMagic) {
        // A block that did not come from here: a fault in the library.
        std::fputs("xmllib: release of a block that the library did not allocate\n", stderr);
        std::abort();
    }
    return h;
}

// The failure injector (core/failure_injection.h). `armed` is the only
// thing an allocation reads while disarmed.
std::atomic<bool> armed{false};
std::atomic<std::uint64_t> allocationsSeen{0};
std::uint64_t failAt = 0;
bool failFromThenOn = false;
std::atomic<bool> failed{false};

bool injectSlow() {
    std::uint64_t n = allocationsSeen.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == failAt || (failFromThenOn && n > failAt)) {
        failed.store(true, std::memory_order_relaxed);
        return true;
    }
    return false;
}

// Whether this allocation is to fail.
inline bool injectFailure() {
    if (__builtin_expect(!armed.load(std::memory_order_relaxed), 1)) return false;
    return injectSlow();
}

}  // namespace

namespace testing {

void failAllocation(std::uint64_t nth, bool persistent) {
    armed.store(false, std::memory_order_relaxed);
    allocationsSeen.store(0, std::memory_order_relaxed);
    failed.store(false, std::memory_order_relaxed);
    failAt = nth;
    failFromThenOn = persistent;
    armed.store(nth != 0, std::memory_order_seq_cst);
}

bool disarm() {
    armed.store(false, std::memory_order_seq_cst);
    return failed.load(std::memory_order_relaxed);
}

std::uint64_t allocationsSinceArmed() { return allocationsSeen.load(std::memory_order_relaxed); }

}  // namespace testing

const char *kindName(Kind kind) {
    switch (kind) {
    case Kind::Parser: return "parser";
    case Kind::Expat: return "xml tokenizer";
    case Kind::Tree: return "tree";
    case Kind::String: return "string";
    case Kind::Html: return "html";
    case Kind::XPath: return "xpath";
    case Kind::Uri: return "uri";
    case Kind::Uriparser: return "uri parser";
    case Kind::Other:
    case Kind::Count: break;
    }
    return "other";
}

void *allocate(std::size_t size, Kind kind) {
    if (size > SIZE_MAX - sizeof(Header) || injectFailure()) return nullptr;
    auto *h = static_cast<Header *>(std::malloc(sizeof(Header) + size));
    if (!h) return nullptr;
    h->size = size;
    h->kind = static_cast<std::uint32_t>(kind);
    h->magic = kMagic;
    count(kind, size);
    return h + 1;
}

void *allocateZeroed(std::size_t n, std::size_t size, Kind kind) {
    // Dividing keeps n * size plus the header from wrapping around. A zero size skips the test,
    // which would divide by zero, and gives a block of zero bytes.
    if (size != 0 && n > (SIZE_MAX - sizeof(Header)) / size) return nullptr;
    void *p = allocate(n * size, kind);
    if (p) std::memset(p, 0, n * size);
    return p;
}

void *reallocate(void *block, std::size_t size, Kind kind) {
    if (!block) return allocate(size, kind);
    if (size > SIZE_MAX - sizeof(Header) || injectFailure()) return nullptr;
    Header *old = headerOf(block);
    std::size_t oldSize = old->size;
    std::uint32_t oldKind = old->kind;
    auto *h = static_cast<Header *>(std::realloc(old, sizeof(Header) + size));
    if (!h) return nullptr;  // the old block is untouched and still counted
    uncount(oldKind, oldSize);
    h->size = size;
    count(static_cast<Kind>(oldKind), size);
    return h + 1;
}

void release(void *block) {
    if (!block) return;
    Header *h = headerOf(block);
    uncount(h->kind, h->size);
    h->magic = 0;
    std::free(h);
}

char *duplicate(std::string_view text, Kind kind) {
    auto *p = static_cast<char *>(allocate(text.size() + 1, kind));
    if (!p) return nullptr;
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

Usage usage(Kind kind) {
    const Counter &c = counters[static_cast<int>(kind)];
    return {c.blocks.load(std::memory_order_relaxed), c.bytes.load(std::memory_order_relaxed)};
}

Usage total() {
    Usage sum;
    for (int k = 0; k < static_cast<int>(Kind::Count); ++k) {
        Usage u = usage(static_cast<Kind>(k));
        sum.blocks += u.blocks;
        sum.bytes += u.bytes;
    }
    return sum;
}

}  // namespace xmllib::mem

using namespace xmllib;

// Strings handed to callers carry the header, so xmlFree points here and not at plain free, which
// would get an address inside the block.
static void freeBlock(void *block) { mem::release(block); }

extern "C" {

xmlFreeFunc xmlFree = freeBlock;

void xmlMemoryDump(void) {
    core::boundaryVoid([] {
        mem::Usage all = mem::total();
        if (all.blocks == 0) return;
        std::fprintf(stderr, "xmllib: memory still held: %zu blocks, %zu bytes (", all.blocks, all.bytes);
        const char *sep = "";
        for (int k = 0; k < static_cast<int>(mem::Kind::Count); ++k) {
            mem::Usage u = mem::usage(static_cast<mem::Kind>(k));
            if (u.blocks == 0) continue;
            std::fprintf(stderr, "%s%s: %zu blocks, %zu bytes", sep, mem::kindName(static_cast<mem::Kind>(k)),
                         u.blocks, u.bytes);
            sep = "; ";
        }
        std::fputs(")\n", stderr);
    });
}

}  // extern "C"
