// How a conformance runner says that its suite is absent. The runner exits
// with kSkipped, which CTest reports as a skip, or as a failure where the
// suites are required (see tests/CMakeLists.txt); the line it prints says
// what was looked for and where.
#pragma once

#include <cstdio>
#include <string>

namespace conformance {

// The exit status of a runner whose suite is absent (the automake
// convention for "skipped").
inline constexpr int kSkipped = 77;

// Prints "conformance: NAME: skipped (no WHAT under DIR)" and returns
// kSkipped, for `return conformance::skip(...)` from main. `dir` may be
// null when no folder was given.
inline int skip(const char *name, const std::string &what, const char *dir) {
    std::printf("conformance: %s: skipped (no %s under %s)\n", name, what.c_str(),
                dir && *dir ? dir : "(no folder given)");
    std::fflush(stdout);
    return kSkipped;
}

}  // namespace conformance
