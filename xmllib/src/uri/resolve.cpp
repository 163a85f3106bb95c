// Reference resolution, RFC 3986 section 5.2.
#include "uri/reference.h"

namespace xmllib::uri {
namespace {

// Truncates `out` before its last "/" (or to nothing): the "remove the last
// segment and its preceding '/' (if any) from the output buffer" of 5.2.4.
void removeLastSegment(Buffer &out) {
    std::size_t slash = std::string_view(out).rfind('/');
    out.truncate(slash == std::string_view::npos ? 0 : slash);
}

// 5.2.4. Remove Dot Segments, step by step, appending the result to `out`.
void removeDotSegments(std::string_view input, Buffer &out) {
    while (!input.empty()) {
        // A. Remove a prefix of "../" or "./".
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        }
        // B. Replace a prefix of "/./" or "/." (a complete segment) with "/".
        else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        }
        // C. Replace "/../" or "/.." with "/" and drop the last output segment.
        else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            removeLastSegment(out);
        } else if (input == "/..") {
            input = "/";
            removeLastSegment(out);
        }
        // D. Remove a lone "." or "..".
        else if (input == "." || input == "..") {
            input = {};
        }
        // E. Move the first path segment, with its initial "/", to the output.
        else {
            std::size_t end = input.find('/', 1);
            if (end == std::string_view::npos) end = input.size();
            out.append(input.substr(0, end));
            input.remove_prefix(end);
        }
    }
}

// Dot-segment removal for a relative path that stays relative (a target
// with neither scheme nor authority, from a relative base). Unlike 5.2.4,
// which would turn "a/.." into "/" and "../x" into "x", a ".." with no
// segment left to remove is kept, and the result is never empty and never
// absolute: a path that cancels out entirely becomes "./", and one whose
// first remaining segment is empty ("a/..//b") gets the prefix "./". A
// final "/", "." or ".." leaves a trailing "/", as in 5.2.4. The result is
// appended to `out`.
void removeDotSegmentsRelative(std::string_view input, Buffer &out) {
    Buffer kept;                 // the remaining segments, joined by "/"
    std::size_t count = 0;       // segments in `kept`
    std::size_t climbs = 0;      // leading ".." segments among them
    bool trailingSlash = false;
    while (true) {
        std::size_t end = input.find('/');
        bool last = end == std::string_view::npos;
        std::string_view segment = last ? input : input.substr(0, end);
        trailingSlash = last && (segment.empty() || segment == "." || segment == "..");
        if (segment == ".") {
            // dropped
        } else if (segment == "..") {
            if (count > climbs) {
                removeLastSegment(kept);
                --count;
            } else {
                if (count) kept.push_back('/');
                kept.append("..");
                ++count;
                ++climbs;
            }
        } else if (!(last && segment.empty())) {
            if (count) kept.push_back('/');
            kept.append(segment);
            ++count;
        }
        if (last) break;
        input.remove_prefix(end + 1);
    }
    std::string_view text = kept;
    if (count == 0) {
        out.append("./");
        return;
    }
    if (text.empty() || text[0] == '/') out.append("./");
    out.append(text);
    if (trailingSlash) out.push_back('/');
}

void cleanPath(std::string_view path, bool staysRelative, Buffer &out) {
    out.clear();
    if (staysRelative && !path.empty() && path[0] != '/')
        removeDotSegmentsRelative(path, out);
    else
        removeDotSegments(path, out);
}

// 5.2.3. Merge Paths.
void merge(const Reference &base, std::string_view refPath, Buffer &out) {
    out.clear();
    if (base.host.defined && base.path.empty()) {
        out.push_back('/');
    } else {
        std::size_t slash = base.path.rfind('/');
        if (slash != std::string_view::npos) out.append(base.path.substr(0, slash + 1));
    }
    out.append(refPath);
}

}  // namespace

// 5.2.2. Transform References, strict (a scheme in the reference is
// always taken as its own).
Reference resolve(const Reference &ref, const Reference &base, Buffer &pathStorage) {
    Reference target;
    Buffer merged;
    if (ref.scheme.defined) {
        target.scheme = ref.scheme;
        target.userinfo = ref.userinfo;
        target.host = ref.host;
        target.port = ref.port;
        cleanPath(ref.path, false, pathStorage);
        target.path = pathStorage;
        target.query = ref.query;
    } else {
        if (ref.host.defined) {
            target.userinfo = ref.userinfo;
            target.host = ref.host;
            target.port = ref.port;
            cleanPath(ref.path, false, pathStorage);
            target.path = pathStorage;
            target.query = ref.query;
        } else {
            if (ref.path.empty()) {
                target.path = base.path;
                target.query = ref.query.defined ? ref.query : base.query;
            } else {
                bool staysRelative = !base.scheme.defined && !base.host.defined;
                if (ref.path[0] == '/') {
                    cleanPath(ref.path, false, pathStorage);
                } else {
                    merge(base, ref.path, merged);
                    cleanPath(merged, staysRelative, pathStorage);
                }
                target.path = pathStorage;
                target.query = ref.query;
            }
            target.userinfo = base.userinfo;
            target.host = base.host;
            target.port = base.port;
        }
        target.scheme = base.scheme;
    }
    target.fragment = ref.fragment;
    return target;
}

}  // namespace xmllib::uri
