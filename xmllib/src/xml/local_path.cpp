/*
 * Turns a system identifier into a local path in one pass: the fragment is cut, a scheme and
 * authority are checked and stripped, the rest is percent-decoded, and a relative result is joined
 * to the base's directory. Splitting comes before decoding, so an escaped delimiter such as %23
 * ends up as a plain '#' in the path instead of starting a fragment.
 */
#include "xml/local_path.h"

#include "core/ascii.h"

namespace xmllib::xml {
namespace {

using ascii::hexValue;
using ascii::isAlpha;

// The scheme of a URI ("file", "http"), or empty for a relative reference.
// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
std::string_view schemeOf(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return {};
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return s.substr(0, i);
        if (!ascii::isAlphanumeric(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

using ascii::equalsIgnoringCase;

// Percent-decodes a path; a decoded NUL is refused.
bool decode(std::string_view in, PathString &out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands: "a%2" and "%zz" come out
        // unchanged, while "%41" becomes "A".
        if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            char c = static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            if (c == '\0') return false;
            out.push_back(c);
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return true;
}

}  // namespace

const char *resolveLocalPath(const char *base, std::string_view systemId, PathString &out) {
    // Neither base nor systemId may point into out, which is emptied before they are read.
    out.clear();
    if (systemId.empty()) return "empty system identifier";
    if (systemId.find('\0') != std::string_view::npos) return "system identifier holds a NUL";
    // A fragment names no file part.
    std::string_view id = systemId.substr(0, systemId.find('#'));
    std::string_view scheme = schemeOf(id);
    if (!scheme.empty()) {
        if (!equalsIgnoringCase(scheme, "file")) return "not a local file (only local files are read)";
        id.remove_prefix(scheme.size() + 1);
        if (id.substr(0, 2) == "//") {
            id.remove_prefix(2);
            std::size_t slash = id.find('/');
            std::string_view authority = id.substr(0, slash);
            if (!authority.empty() && !equalsIgnoringCase(authority, "localhost"))
                return "file on another host (only local files are read)";
            id = slash == std::string_view::npos ? std::string_view() : id.substr(slash);
        }
        if (id.empty()) return "no path in the file URI";
    }
    PathString path;
    if (!decode(id, path)) return "system identifier holds an encoded NUL";
    if (path[0] == '/') {
        out = path;
        return nullptr;
    }
    // Relative: against the directory of the base.
    std::string_view b = base ? std::string_view(base) : std::string_view();
    std::size_t slash = b.rfind('/');
    // Keeps the slash: base "dtd/main.dtd" with "a.ent" gives "dtd/a.ent". A base without a slash
    // adds nothing.
    if (slash != std::string_view::npos) out.assign(b.data(), slash + 1);
    out.append(path);
    return nullptr;
}

}  // namespace xmllib::xml
