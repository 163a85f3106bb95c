/*
 * Turns a system identifier into a file path in fixed steps: drop the fragment, test the scheme
 * and authority, percent-decode the rest, then join a relative result to the directory of the
 * base. A refusal comes back as a literal message, and the output string is then empty. No step
 * touches the file system, so a path that is returned may name no file.
 */
#include "xml/local_path.h"

namespace xmllib::xml {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The scheme of a URI ("file", "http"), or empty for a relative reference.
// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
std::string_view schemeOf(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return {};
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        // A colon met before any other foreign character ends the scheme: "file:/a" gives "file",
        // while "dtd/a:b" stops at the slash and counts as relative.
        if (c == ':') return s.substr(0, i);
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Percent-decodes a path; a decoded NUL is refused.
bool decode(std::string_view in, PathString &out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A % without two hex digits after it is kept as it stands. "%2e" is 2 * 16 + 14 = 46, a
        // dot. Decoded text is not scanned again, so "%2541" gives "%41".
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
    out.clear();
    if (systemId.empty()) return "empty system identifier";
    if (systemId.find('\0') != std::string_view::npos) return "system identifier holds a NUL";
    // A fragment names no file part.
    std::string_view id = systemId.substr(0, systemId.find('#'));
    std::string_view scheme = schemeOf(id);
    if (!scheme.empty()) {
        if (!equalsNoCase(scheme, "file")) return "not a local file (only local files are read)";
        id.remove_prefix(scheme.size() + 1);
        if (id.substr(0, 2) == "//") {
            id.remove_prefix(2);
            // In "localhost/a.dtd" the slash is at 9, which leaves "/a.dtd". Without a slash there
            // is no path, and the check below refuses it.
            std::size_t slash = id.find('/');
            std::string_view authority = id.substr(0, slash);
            if (!authority.empty() && !equalsNoCase(authority, "localhost"))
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
    // "dtd/main.dtd" gives "dtd/". A base without a slash adds nothing, so the path stays relative
    // to the current directory. Segments such as ".." are not collapsed.
    std::size_t slash = b.rfind('/');
    if (slash != std::string_view::npos) out.assign(b.data(), slash + 1);
    out.append(path);
    return nullptr;
}

}  // namespace xmllib::xml
