// RFC 3986 syntax: the URI-reference rule parsed by uriparser (its memory
// counted under mem::Kind::Uriparser), which also gives the components; the
// generic split of appendix B names the component at fault of a syntax
// error.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

#include <uriparser/Uri.h>

#include <xmllib/uri.h>

#include "core/ascii.h"
#include "uri/reference.h"

namespace xmllib::uri {
namespace {

void *uriparserMalloc(UriMemoryManager *, size_t size) {
    return mem::allocate(size, mem::Kind::Uriparser);
}
void *uriparserCalloc(UriMemoryManager *, size_t count, size_t size) {
    return mem::allocateZeroed(count, size, mem::Kind::Uriparser);
}
void *uriparserRealloc(UriMemoryManager *, void *block, size_t size) {
    return mem::reallocate(block, size, mem::Kind::Uriparser);
}
void *uriparserReallocarray(UriMemoryManager *, void *block, size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return mem::reallocate(block, count * size, mem::Kind::Uriparser);
}
void uriparserFree(UriMemoryManager *, void *block) { mem::release(block); }

UriMemoryManager countedManager = {uriparserMalloc, uriparserCalloc, uriparserRealloc,
                                   uriparserReallocarray, uriparserFree, nullptr};

// The offsets at which each component of the appendix B split ends,
// delimiters included, so that any offset falls in exactly one of them.
struct Bounds {
    std::size_t scheme = 0, authority = 0, userinfo = 0, host = 0, port = 0, path = 0, query = 0;
};

using ascii::isHexDigit;

// The offset of the first byte of `text` that does not fit
// *( unreserved / pct-encoded / sub-delims / ":" ), section 3.2.1, or npos.
std::size_t badUserinfoByte(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (ascii::isAlphanumeric(c)) continue;
        if (std::string_view("-._~!$&'()*+,;=:").find(c) != std::string_view::npos) continue;
        if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            i += 2;
            continue;
        }
        if (c == '%') return i + 1 < text.size() && isHexDigit(text[i + 1]) ? i + 2 : i + 1;
        return i;
    }
    return std::string_view::npos;
}

// The offset of the first byte from `from` on that is one of `Set`, or
// the length of `text`.
template <char... Set>
std::size_t findFirst(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        bool hit = (... || (c == Set));
        if (hit) return i;
    }
    return text.size();
}

// Appendix B: ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
// with the authority split as in section 3.2: [ userinfo "@" ] host [ ":" port ].
Reference splitWithBounds(std::string_view text, Bounds &bounds) {
    Reference ref;
    std::size_t pos = 0;

    std::size_t colon = findFirst<':', '/', '?', '#'>(text, 0);
    bool colonFirst = colon < text.size() && text[colon] == ':';
    if (colonFirst && colon > 0) {
        ref.scheme = {text.substr(0, colon), true};
        pos = colon + 1;
    }
    // A ":" before any "/", "?" or "#" can only end a scheme, so ":x" is
    // reported as a missing scheme rather than a bad path.
    bounds.scheme = colonFirst ? colon + 1 : 0;

    bounds.authority = bounds.userinfo = bounds.host = bounds.port = pos;
    if (text.substr(pos, 2) == "//") {
        std::size_t start = pos + 2;
        bounds.authority = start;
        std::size_t end = findFirst<'/', '?', '#'>(text, start);
        std::string_view authority = text.substr(start, end - start);
        std::size_t hostStart = 0;
        std::size_t at = authority.find('@');
        if (at != std::string_view::npos) {
            ref.userinfo = {authority.substr(0, at), true};
            hostStart = at + 1;
        }
        bounds.userinfo = start + hostStart;
        std::size_t hostEnd;
        if (hostStart < authority.size() && authority[hostStart] == '[') {
            std::size_t close = authority.find(']', hostStart);
            hostEnd = close == std::string_view::npos ? authority.size() : close + 1;
        } else {
            hostEnd = authority.find(':', hostStart);
            if (hostEnd == std::string_view::npos) hostEnd = authority.size();
        }
        ref.host = {authority.substr(hostStart, hostEnd - hostStart), true};
        bounds.host = start + hostEnd;
        if (hostEnd < authority.size() && authority[hostEnd] == ':')
            ref.port = {authority.substr(hostEnd + 1), true};
        bounds.port = end;
        pos = end;
    }

    std::size_t pathEnd = findFirst<'?', '#'>(text, pos);
    ref.path = text.substr(pos, pathEnd - pos);
    bounds.path = pathEnd;
    pos = pathEnd;

    std::size_t queryEnd = pos;
    if (pos < text.size() && text[pos] == '?') {
        queryEnd = findFirst<'#'>(text, pos + 1);
        ref.query = {text.substr(pos + 1, queryEnd - pos - 1), true};
    }
    bounds.query = queryEnd;
    if (queryEnd < text.size()) ref.fragment = {text.substr(queryEnd + 1), true};
    return ref;
}

// The component in which the byte at `offset` lies; an offset at the end
// of the text (an unfinished component) counts as its last byte. uriparser
// reports any fault of an authority at its end, so there the part at fault
// is found here, and `offset` moved to its first bad byte.
int componentError(std::string_view text, std::size_t &offset) {
    Bounds b;
    Reference ref = splitWithBounds(text, b);
    if (ref.host.defined && offset >= b.authority && offset <= b.port) {
        if (ref.userinfo.defined) {
            std::size_t bad = badUserinfoByte(ref.userinfo.text);
            if (bad != std::string_view::npos) {
                offset = b.authority + bad;
                return XML_URI_ERR_USERINFO;
            }
        }
        if (ref.port.defined) {
            std::size_t bad = ref.port.text.find_first_not_of("0123456789");
            if (bad != std::string_view::npos) {
                offset = b.host + 1 + bad;
                return XML_URI_ERR_PORT;
            }
        }
        return XML_URI_ERR_HOST;
    }
    std::size_t at = offset >= text.size() && offset > 0 ? text.size() - 1 : offset;
    if (at < b.scheme) {
        // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), section 3.1
        std::size_t i = 0;
        if (i + 1 < b.scheme && ascii::isAlpha(text[i])) {
            for (++i; i + 1 < b.scheme; ++i) {
                char c = text[i];
                if (!ascii::isAlphanumeric(c) && c != '+' && c != '-' && c != '.') break;
            }
        }
        offset = i;
        return XML_URI_ERR_SCHEME;
    }
    if (at < b.port) return XML_URI_ERR_HOST;
    if (at < b.path) return XML_URI_ERR_PATH;
    if (at < b.query) return XML_URI_ERR_QUERY;
    return XML_URI_ERR_FRAGMENT;
}

}  // namespace

Reference split(std::string_view text) {
    Bounds bounds;
    return splitWithBounds(text, bounds);
}

namespace {

std::size_t lengthOf(const UriTextRangeA &range) {
    return range.first ? static_cast<std::size_t>(range.afterLast - range.first) : 0;
}

// The components of `text` as uriparser parsed it, as views of `text`.
// uriparser gives each component as a range, null when absent; an empty
// one may point outside the text (at a constant of its own), and the host
// of an IP-literal excludes its brackets. So only the presence and length
// of each range is read, and the views are cut from `text` in the order of
// section 3, the path being what lies between the authority (or scheme)
// and the query (or fragment).
Reference componentsOf(const UriUriA &parsed, std::string_view text) {
    Reference ref;
    std::size_t at = 0;
    auto take = [&](const UriTextRangeA &range, std::size_t before, std::size_t after) -> Component {
        if (!range.first) return {};
        at += before;
        Component part{text.substr(at, lengthOf(range)), true};
        at += lengthOf(range) + after;
        return part;
    };
    ref.scheme = take(parsed.scheme, 0, 1);  // scheme ":"
    if (parsed.hostText.first) {             // "//" [ userinfo "@" ] host [ ":" port ]
        at += 2;
        ref.userinfo = take(parsed.userInfo, 0, 1);
        const bool ipLiteral = parsed.hostData.ip6 != nullptr || parsed.hostData.ipFuture.first != nullptr;
        const std::size_t host = lengthOf(parsed.hostText) + (ipLiteral ? 2 : 0);
        ref.host = {text.substr(at, host), true};
        at += host;
        ref.port = take(parsed.portText, 1, 0);
    }
    const std::size_t query = parsed.query.first ? lengthOf(parsed.query) + 1 : 0;
    const std::size_t fragment = parsed.fragment.first ? lengthOf(parsed.fragment) + 1 : 0;
    const std::size_t pathEnd = text.size() - query - fragment;
    assert(at <= pathEnd);
    ref.path = text.substr(at, pathEnd - at);
    at = pathEnd;
    ref.query = take(parsed.query, 1, 0);        // "?" query
    ref.fragment = take(parsed.fragment, 1, 0);  // "#" fragment
    assert(at == text.size());
    return ref;
}

// Parses `text` with uriparser: XML_URI_OK and its components in *out, or
// an error code and the offset of the first byte that does not fit.
int parseWithUriparser(std::string_view text, Reference &out, std::size_t *errorOffset) {
    UriUriA parsed;
    const char *errorPos = nullptr;
    // uriparser wants a non-null range even for the empty reference.
    static const char kEmpty[] = "";
    const char *first = text.empty() ? kEmpty : text.data();
    int rc = uriParseSingleUriExMmA(&parsed, first, first + text.size(), &errorPos, &countedManager);
    if (rc == URI_SUCCESS) {
        out = componentsOf(parsed, std::string_view(first, text.size()));
        uriFreeUriMembersMmA(&parsed, &countedManager);
        return XML_URI_OK;
    }
    if (rc == URI_ERROR_MALLOC) return XML_URI_ERR_MEMORY;
    std::size_t offset = errorPos ? static_cast<std::size_t>(errorPos - first) : 0;
    int code = componentError(text, offset);
    if (errorOffset) *errorOffset = offset;
    return code;
}

}  // namespace

int parse(std::string_view text, Buffer &storage, Reference &out, std::size_t *errorOffset) {
    std::string_view mapped = mapToUri(text, storage);
    std::size_t offset = 0;
    int rc = parseWithUriparser(mapped, out, &offset);
    if (rc != XML_URI_OK) {
        if (rc != XML_URI_ERR_MEMORY && errorOffset) *errorOffset = originalOffset(text, offset);
        return rc;
    }
    return XML_URI_OK;
}

}  // namespace xmllib::uri

namespace xmllib::uri {

void Buffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    std::size_t grown = capacity_ * 2 > capacity ? capacity_ * 2 : capacity;
    auto *block = static_cast<char *>(mem::allocate(grown, mem::Kind::Uri));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, data_, size_);
    if (data_ != inline_) mem::release(data_);
    data_ = block;
    capacity_ = grown;
}

void Buffer::append(std::string_view text) {
    reserve(size_ + text.size());
    if (!text.empty()) std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
}

namespace {

// The last base that parsed with no byte to map: its text, copied, and
// its components as offsets in that copy.
struct CheckedBase {
    struct Span {
        std::uint32_t start = 0, length = 0;
        bool defined = false;
    };
    char text[1024];
    std::size_t length = 0;
    bool set = false;
    Span scheme, userinfo, host, port, path, query, fragment;
};
thread_local CheckedBase lastBase;

CheckedBase::Span spanOf(const Component &part, std::string_view text) {
    if (!part.defined) return {};
    return {static_cast<std::uint32_t>(part.text.data() - text.data()),
            static_cast<std::uint32_t>(part.text.size()), true};
}

Component componentOf(const CheckedBase::Span &span) {
    if (!span.defined) return {};
    return {std::string_view(lastBase.text + span.start, span.length), true};
}

}  // namespace

int parseBase(std::string_view text, Buffer &storage, Reference &out) {
    if (lastBase.set && text.size() == lastBase.length && std::memcmp(text.data(), lastBase.text, text.size()) == 0) {
        out.scheme = componentOf(lastBase.scheme);
        out.userinfo = componentOf(lastBase.userinfo);
        out.host = componentOf(lastBase.host);
        out.port = componentOf(lastBase.port);
        out.path = componentOf(lastBase.path).text;
        out.query = componentOf(lastBase.query);
        out.fragment = componentOf(lastBase.fragment);
        return XML_URI_OK;
    }
    storage.clear();
    int rc = parse(text, storage, out, nullptr);
    bool unmapped = storage.size() == 0;  // mapToUri fills the storage only when it maps
    if (rc == XML_URI_OK && unmapped && text.size() < sizeof lastBase.text) {
        std::memcpy(lastBase.text, text.data(), text.size());
        lastBase.length = text.size();
        lastBase.set = true;
        lastBase.scheme = spanOf(out.scheme, text);
        lastBase.userinfo = spanOf(out.userinfo, text);
        lastBase.host = spanOf(out.host, text);
        lastBase.port = spanOf(out.port, text);
        lastBase.path = spanOf({out.path, true}, text);
        lastBase.query = spanOf(out.query, text);
        lastBase.fragment = spanOf(out.fragment, text);
    }
    return rc;
}

}  // namespace xmllib::uri
