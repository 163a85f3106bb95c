// The public URI operations: the record, its parse and print, resolution.
#include <cstring>
#include <new>

#include <xmllib/uri.h>

#include "core/boundary.h"
#include "core/memory.h"
#include "uri/reference.h"

using namespace xmllib;
using namespace xmllib::uri;

namespace {

// A view of the record's fields; a null field is an absent component.
Reference viewOf(const xmlURI &uri) {
    auto component = [](const char *field) {
        return field ? Component{field, true} : Component{};
    };
    Reference ref;
    ref.scheme = component(uri.scheme);
    ref.userinfo = component(uri.userinfo);
    ref.host = component(uri.host);
    ref.port = component(uri.port);
    ref.path = uri.path ? std::string_view(uri.path) : std::string_view();
    ref.query = component(uri.query);
    ref.fragment = component(uri.fragment);
    return ref;
}

// Copies the components of `ref` into one block owned by `uri`, replacing
// its contents. Returns false, leaving `uri` as it was, when out of memory.
bool store(xmlURI &uri, const Reference &ref) {
    const Component *parts[] = {&ref.scheme, &ref.userinfo, &ref.host, &ref.port,
                                &ref.query, &ref.fragment};
    std::size_t size = ref.path.size() + 1;
    for (const Component *part : parts)
        if (part->defined) size += part->text.size() + 1;
    auto *block = static_cast<char *>(mem::allocate(size, mem::Kind::Uri));
    if (!block) return false;

    char *at = block;
    auto copy = [&](std::string_view text) {
        char *start = at;
        // A default view has a null data(), which memcpy must not be given even for zero bytes.
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        at[text.size()] = '\0';
        at += text.size() + 1;
        return start;
    };
    auto copyIfDefined = [&](const Component &part) { return part.defined ? copy(part.text) : nullptr; };

    // Copying starts only after this release, so the views in `ref` must not point into the
    // record's old block.
    mem::release(uri.storage);
    uri.storage = block;
    uri.scheme = copyIfDefined(ref.scheme);
    uri.userinfo = copyIfDefined(ref.userinfo);
    uri.host = copyIfDefined(ref.host);
    uri.port = copyIfDefined(ref.port);
    // Copied unconditionally, so a stored path is never null; an empty one is "".
    uri.path = copy(ref.path);
    uri.query = copyIfDefined(ref.query);
    uri.fragment = copyIfDefined(ref.fragment);
    return true;
}

// The recomposed text of `ref` as a new string for the caller.
xmlChar *newString(const Reference &ref) {
    std::size_t length = composedLength(ref);
    auto *out = static_cast<char *>(mem::allocate(length + 1, mem::Kind::String));
    if (!out) return nullptr;
    out[compose(ref, out)] = '\0';
    return out;
}

}  // namespace

extern "C" {

xmlURIPtr xmlCreateURI(void) {
    return core::boundary<xmlURIPtr>(
        nullptr, [] { return static_cast<xmlURIPtr>(mem::allocateZeroed(1, sizeof(xmlURI), mem::Kind::Uri)); });
}

int xmlParseURIReferenceAt(xmlURIPtr uri, const char *str, size_t *errorOffset) {
    if (!uri || !str) return XML_URI_ERR_ARGUMENT;
    // Everything is built aside and stored at the end: a failure leaves the
    // record as it was.
    return core::boundary<int>(XML_URI_ERR_MEMORY, [&]() -> int {
        Buffer storage;
        Reference ref;
        int rc = parse(str, storage, ref, errorOffset);
        if (rc != XML_URI_OK) return rc;
        return store(*uri, ref) ? XML_URI_OK : XML_URI_ERR_MEMORY;
    });
}

int xmlParseURIReference(xmlURIPtr uri, const char *str) {
    return xmlParseURIReferenceAt(uri, str, nullptr);
}

void xmlPrintURI(FILE *stream, xmlURIPtr uri) {
    if (!stream || !uri) return;
    core::boundaryVoid([&] { write(viewOf(*uri), stream); });
}

xmlChar *xmlBuildURI(const xmlChar *URI, const xmlChar *base) {
    if (!URI) return nullptr;
    return core::boundary<xmlChar *>(nullptr, [&]() -> xmlChar * {
        Buffer refStorage;
        Reference ref;
        if (parse(URI, refStorage, ref, nullptr) != XML_URI_OK) return nullptr;
        if (!base) return newString(ref);

        Buffer baseStorage;
        Reference baseRef;
        if (parseBase(base, baseStorage, baseRef) != XML_URI_OK) return nullptr;
        Buffer path;
        return newString(resolve(ref, baseRef, path));
    });
}

void xmlFreeURI(xmlURIPtr uri) {
    if (!uri) return;
    core::boundaryVoid([&] {
        mem::release(uri->storage);
        mem::release(uri);
    });
}

}  // extern "C"
