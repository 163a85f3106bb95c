// The mapping of characters outside RFC 3986 to percent-encoded octets, as
// RFC 3987 section 3.1 maps an IRI to a URI and XML maps system identifiers.
#include "uri/reference.h"

namespace xmllib::uri {

namespace {

struct OutsideTable {
    bool outside[256] = {};
    constexpr OutsideTable() {
        // DEL (0x7F) counts as outside too. "%" is in neither set, so an existing escape such as
        // "%41" passes through unchanged.
        for (int c = 0; c < 256; ++c) outside[c] = c <= 0x20 || c >= 0x7F;
        for (unsigned char c : std::string_view("<>\"{}|\\^`")) outside[c] = true;
    }
};
constexpr OutsideTable kOutside;

}  // namespace

bool isOutsideRfc3986(unsigned char c) { return kOutside.outside[c]; }

std::string_view mapToUri(std::string_view text, Buffer &storage) {
    std::size_t outside = 0;
    for (unsigned char c : text) outside += kOutside.outside[c];
    // Leaves `storage` untouched, which parseBase reads as the sign that nothing was mapped.
    if (outside == 0) return text;

    static constexpr char kHex[] = "0123456789ABCDEF";
    storage.clear();
    // Each outside byte grows from one to three: "a b" needs 3 + 2 = 5 bytes for "a%20b".
    storage.reserve(text.size() + 2 * outside);
    for (unsigned char c : text) {
        if (kOutside.outside[c]) {
            storage.push_back('%');
            storage.push_back(kHex[c >> 4]);
            storage.push_back(kHex[c & 0xF]);
        } else {
            storage.push_back(static_cast<char>(c));
        }
    }
    return storage;
}

std::size_t originalOffset(std::string_view original, std::size_t offset) {
    std::size_t mapped = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        mapped += isOutsideRfc3986(static_cast<unsigned char>(original[i])) ? 3 : 1;
        // The first byte whose mapped end passes `offset` holds it: in "a b", offset 2 falls
        // inside "%20" (mapped bytes 1 to 3), giving 1.
        if (mapped > offset) return i;
    }
    return original.size();
}

}  // namespace xmllib::uri
