#include "xml/encoding.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core/iconv.h"
#include "core/memory.h"

namespace xmllib::xml {
namespace {

struct Converter {
    core::IconvConverter cd;
    signed char length[256];  // bytes of a sequence by its first byte
};

// Converts one whole sequence; returns its code point, -1 when invalid, -2
// when the bytes are only the start of a longer sequence.
int convertOne(core::IconvConverter &cd, const unsigned char *bytes, std::size_t n) {
    const char *ip = reinterpret_cast<const char *>(bytes);
    std::uint32_t out[2] = {0, 0};
    char *op = reinterpret_cast<char *>(out);
    std::size_t il = n, ol = sizeof out;
    cd.reset();
    std::size_t r = cd.convert(ip, il, op, ol);
    if (r == static_cast<std::size_t>(-1)) return errno == EINVAL ? -2 : -1;
    if (il != 0 || ol != sizeof out - 4) return -1;  // not exactly one character
    return out[0] > 0x10FFFF ? -1 : static_cast<int>(out[0]);
}

int convert(void *data, const char *s) {
    auto *c = static_cast<Converter *>(data);
    const auto *bytes = reinterpret_cast<const unsigned char *>(s);
    int n = c->length[bytes[0]];
    if (n < 2) return -1;
    return convertOne(c->cd, bytes, static_cast<std::size_t>(n));
}

void release(void *data) {
    auto *c = static_cast<Converter *>(data);
    c->~Converter();
    mem::release(c);
}

// The length of the sequences led by `lead`: the shortest that some choice
// of following bytes completes.
int sequenceLength(core::IconvConverter &cd, unsigned char lead) {
    unsigned char seq[4] = {lead, 0, 0, 0};
    for (int n = 2; n <= 4; ++n) {
        for (int trail = 0x30; trail <= 0xFE; ++trail) {
            for (int i = 1; i < n; ++i) seq[i] = static_cast<unsigned char>(trail);
            if (convertOne(cd, seq, static_cast<std::size_t>(n)) >= 0) return n;
        }
    }
    return -1;
}

}  // namespace

int unknownEncoding(void *, const XML_Char *name, XML_Encoding *info) {
    if (!name) return XML_STATUS_ERROR;
    if (strncasecmp(name, "ISO-2022", 8) == 0) return XML_STATUS_ERROR;
    core::IconvConverter opened("UTF-32LE", name);
    if (!opened.ok()) return XML_STATUS_ERROR;
    // Running out of memory here is not an unknown encoding: the engine's
    // callback turns it into the parse's memory error.
    void *place = mem::allocate(sizeof(Converter), mem::Kind::Parser);
    if (!place) throw std::bad_alloc();
    auto *c = new (place) Converter{std::move(opened), {}};
    core::IconvConverter &cd = c->cd;
    bool multiByte = false;
    for (int b = 0; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        int cp = convertOne(cd, &byte, 1);
        if (cp >= 0) {
            info->map[b] = cp;
            c->length[b] = 1;
        } else if (cp == -2) {
            int n = sequenceLength(cd, byte);
            info->map[b] = n > 0 ? -n : -1;
            c->length[b] = static_cast<signed char>(n > 0 ? n : -1);
            multiByte = multiByte || n > 0;
        } else {
            info->map[b] = -1;
            c->length[b] = -1;
        }
    }
    // XML's markup characters must be themselves, one byte each.
    static const char kMarkup[] = "<>&;'\"=/?!-[]%# \t\r\nabcxyzABCXYZ0189:_.";
    for (const char *p = kMarkup; *p; ++p) {
        if (info->map[static_cast<unsigned char>(*p)] != static_cast<unsigned char>(*p)) {
            release(c);
            return XML_STATUS_ERROR;
        }
    }
    info->data = c;
    info->convert = multiByte ? convert : nullptr;
    info->release = release;
    return XML_STATUS_OK;
}

}  // namespace xmllib::xml
