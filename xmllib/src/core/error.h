// The generic error channel and the library's global clean-up.
#pragma once

#include <cstdarg>

namespace xmllib {

// Reports on the generic error channel: calls xmlGenericError with
// xmlGenericErrorContext first. `format` is always one of the library's
// constant formats; document text travels only as "%s" arguments.
void genericError(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Functions run by xmlCleanupParser (last registered first), registered
// once by each area that keeps global state. At most a handful exist.
// Safe to call from several threads at once.
using CleanupFunc = void (*)();
void registerCleanup(CleanupFunc func);

}  // namespace xmllib
