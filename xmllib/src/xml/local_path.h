// Resolution of system identifiers to local file paths, for the external
// DTD subset and external entities that validation reads. Only local files
// qualify: a relative reference, an absolute path, or a "file:" URI with an
// empty or "localhost" authority. Anything with another scheme is refused,
// so nothing is ever fetched over a network.
//
// This is a small file-path resolver of its own; resolution of general URI
// references belongs to the URI module.
#pragma once

#include <string_view>

#include "core/memory.h"

namespace xmllib::xml {

using PathString = mem::String<mem::Kind::Parser>;

// Resolves `systemId` against `base`, the path of the file that declares it
// (null or empty: the current directory). On success stores the path in
// `out` and returns null; otherwise returns why the identifier names no
// local file.
const char *resolveLocalPath(const char *base, std::string_view systemId, PathString &out);

}  // namespace xmllib::xml
