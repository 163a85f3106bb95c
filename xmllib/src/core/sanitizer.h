// Whether the library is built with AddressSanitizer, and its manual
// poisoning: the tree's arena marks the bytes past a leaf record and the
// chunks it keeps for later as unusable, so that a read past a record is
// caught in the sanitize build. Elsewhere the marks cost nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define XMLLIB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XMLLIB_ASAN 1
#endif
#endif
#if XMLLIB_ASAN
#include <sanitizer/asan_interface.h>
#endif
