// What the debug dumps share (docs/tree.md, "The debug dump").
#pragma once

#include <cstdio>
#include <string_view>

namespace xmllib::tree {

// Writes `s` in double quotes: " \ newline, carriage return and tab as
// \" \\ \n \r \t, other control bytes as \xHH, every other byte (UTF-8
// included) as it is. A null string prints as null, unquoted.
void writeQuoted(std::FILE *out, std::string_view s);
void writeQuoted(std::FILE *out, const char *s);

}  // namespace xmllib::tree
