#include "xpath/errors.h"

#include <cstdarg>
#include <cstdio>

#include "core/error.h"
#include "core/utf8.h"

namespace xmllib::xpath {

void fail(std::uint32_t offset, const char *format, ...) {
    Error e;
    e.offset = offset;
    va_list args;
    va_start(args, format);
    std::vsnprintf(e.message, sizeof e.message, format, args);
    va_end(args);
    throw e;
}

namespace {

// How much of a long expression the report shows on each side of the
// fault, so that the report stays a few lines whatever the expression.
constexpr std::size_t kContext = 60;

}  // namespace

void report(std::string_view expression, const Error &error, const char *language) {
    std::size_t at = error.offset > expression.size() ? expression.size() : error.offset;
    std::size_t from = at > kContext ? at - kContext : 0;
    std::size_t to = expression.size() - at > kContext ? at + kContext : expression.size();
    while (from > 0 && utf8::isContinuation(expression[from])) --from;
    while (to < expression.size() && utf8::isContinuation(expression[to])) ++to;
    // The shown text, with white space and control characters as spaces so
    // that the caret stands under the fault; the caret counts characters.
    // At most 2 * kContext characters of 4 bytes: fixed buffers suffice.
    char line[8 * kContext + 16], caret[2 * kContext + 16];
    std::size_t l = 0, c = 0;
    line[l++] = ' ';
    line[l++] = ' ';
    caret[c++] = ' ';
    caret[c++] = ' ';
    if (from > 0) {
        for (int k = 0; k < 3; ++k) {
            line[l++] = '.';
            caret[c++] = ' ';
        }
    }
    for (std::size_t i = from; i < to; ++i) {
        unsigned char ch = static_cast<unsigned char>(expression[i]);
        line[l++] = ch < 0x20 || ch == 0x7f ? ' ' : static_cast<char>(ch);
        if (i < at && !utf8::isContinuation(expression[i])) caret[c++] = ' ';
    }
    if (to < expression.size())
        for (int k = 0; k < 3; ++k) line[l++] = '.';
    caret[c++] = '^';
    line[l] = '\0';
    caret[c] = '\0';
    genericError("%s error at offset %u: %s\n%s\n%s\n", language, static_cast<unsigned>(at), error.message, line, caret);
}

void reportOutOfMemory(std::string_view expression, const char *language) {
    (void)expression;
    genericError("%s error: out of memory\n", language);
}

}  // namespace xmllib::xpath
