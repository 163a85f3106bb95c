/*
 * Formats the library's messages and hands them to a replaceable handler, which writes to stderr
 * by default, and runs the registered clean-up functions.
 */
#include "core/error.h"

#include <cstdio>

#include <xmllib/globals.h>

namespace {

void defaultGenericError(void *, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    std::vfprintf(stderr, msg, args);
    va_end(args);
}

constexpr int kMaxCleanups = 16;
xmllib::CleanupFunc cleanups[kMaxCleanups];
int cleanupCount = 0;

}  // namespace

extern "C" {
xmlGenericErrorFunc xmlGenericError = defaultGenericError;
void *xmlGenericErrorContext = nullptr;

void xmlCleanupParser(void) {
    // Areas are cleaned in reverse order of registration. The list is not emptied, so a second
    // call runs every function again.
    for (int i = cleanupCount; i > 0; --i) cleanups[i - 1]();
}
}

namespace xmllib {

void genericError(const char *format, ...) {
    // xmlGenericError is variadic, so the message is formatted here and
    // handed over through "%s".
    char buffer[2048];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 2047 bytes and its terminator.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    xmlGenericError(xmlGenericErrorContext, "%s", buffer);
}

void registerCleanup(CleanupFunc func) {
    for (int i = 0; i < cleanupCount; ++i)
        if (cleanups[i] == func) return;
    if (cleanupCount < kMaxCleanups) cleanups[cleanupCount++] = func;
}

}  // namespace xmllib
