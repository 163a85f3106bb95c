// Errors of compiling and evaluating an expression. They travel as an
// exception inside the engine and stop at the public interface, which
// reports them on the generic error channel in one format (docs/xpath.md):
//
//   XPath error at offset 11: expected "]"
//     /a/b[c > d]efg
//                ^
#pragma once

#include <cstdint>
#include <string_view>

namespace xmllib::xpath {

struct Error {
    char message[192];
    std::uint32_t offset;
};

// Throws an Error at `offset` with a printf-formatted message.
[[noreturn]] void fail(std::uint32_t offset, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Reports `error` in `expression` on the generic error channel; `language`
// names what the expression is written in ("XPath", "XPointer").
void report(std::string_view expression, const Error &error, const char *language = "XPath");
// Reports that memory ran out while compiling or evaluating `expression`.
void reportOutOfMemory(std::string_view expression, const char *language = "XPath");

}  // namespace xmllib::xpath
