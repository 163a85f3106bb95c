// Component recomposition, RFC 3986 section 5.3.
#include <cstdio>
#include <cstring>

#include "uri/reference.h"

namespace xmllib::uri {
namespace {

// A path that the recomposed text would not give back as written needs a
// prefix (the same as WHATWG URL serialization and RFC 3986 section 4.2
// use): without an authority, a path beginning with "//" would read as one,
// so it is written "/.//"; without a scheme, a first segment holding ":"
// would read as a scheme, so it is written "./a:b". Both forms arise only
// from dot-segment removal; a parsed reference never needs them.
std::string_view pathPrefix(const Reference &ref) {
    if (ref.host.defined) return {};
    if (ref.path.starts_with("//")) return "/.";
    if (!ref.scheme.defined) {
        std::size_t colon = ref.path.find(':');
        if (colon != std::string_view::npos && ref.path.find('/') > colon) return "./";
    }
    return {};
}

// Calls `emit` with each piece of the recomposed text, in order.
template <class Emit>
void pieces(const Reference &ref, Emit emit) {
    if (ref.scheme.defined) {
        emit(ref.scheme.text);
        emit(":");
    }
    if (ref.host.defined) {
        emit("//");
        if (ref.userinfo.defined) {
            emit(ref.userinfo.text);
            emit("@");
        }
        emit(ref.host.text);
        if (ref.port.defined) {
            emit(":");
            emit(ref.port.text);
        }
    }
    emit(pathPrefix(ref));
    emit(ref.path);
    if (ref.query.defined) {
        emit("?");
        emit(ref.query.text);
    }
    if (ref.fragment.defined) {
        emit("#");
        emit(ref.fragment.text);
    }
}

}  // namespace

std::size_t composedLength(const Reference &ref) {
    std::size_t length = 0;
    pieces(ref, [&](std::string_view piece) { length += piece.size(); });
    return length;
}

std::size_t compose(const Reference &ref, char *out) {
    char *at = out;
    pieces(ref, [&](std::string_view piece) {
        if (!piece.empty()) {
            std::memcpy(at, piece.data(), piece.size());
            at += piece.size();
        }
    });
    return static_cast<std::size_t>(at - out);
}

void write(const Reference &ref, std::FILE *stream) {
    pieces(ref, [&](std::string_view piece) {
        if (!piece.empty()) std::fwrite(piece.data(), 1, piece.size(), stream);
    });
}

}  // namespace xmllib::uri
