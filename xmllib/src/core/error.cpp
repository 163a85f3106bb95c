#include "core/error.h"

#include <cstdio>
#include <mutex>

#include <xmllib/globals.h>

#include "core/boundary.h"

namespace {

void defaultGenericError(void *, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    std::vfprintf(stderr, msg, args);
    va_end(args);
}

// The clean-up registry. Areas register while documents are being parsed,
// perhaps in several threads at once, so the table is guarded.
constexpr int kMaxCleanups = 16;
std::mutex cleanupLock;
xmllib::CleanupFunc cleanups[kMaxCleanups];
int cleanupCount = 0;

}  // namespace

extern "C" {
xmlGenericErrorFunc xmlGenericError = defaultGenericError;
void *xmlGenericErrorContext = nullptr;

void xmlCleanupParser(void) {
    xmllib::core::boundaryVoid([] {
        // Run outside the lock: a clean-up may take locks of its own area.
        xmllib::CleanupFunc run[kMaxCleanups];
        int count;
        {
            std::lock_guard<std::mutex> hold(cleanupLock);
            count = cleanupCount;
            for (int i = 0; i < count; ++i) run[i] = cleanups[i];
        }
        for (int i = count; i > 0; --i) run[i - 1]();
    });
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
    std::lock_guard<std::mutex> hold(cleanupLock);
    for (int i = 0; i < cleanupCount; ++i)
        if (cleanups[i] == func) return;
    if (cleanupCount < kMaxCleanups) cleanups[cleanupCount++] = func;
}

}  // namespace xmllib
