// Captures what a piece of code prints on standard output (or standard
// error), through the file descriptor, so printf from C code is caught too.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

inline std::string captureFd(int fd, const std::function<void()> &body) {
    std::FILE *stream = fd == 1 ? stdout : stderr;
    std::fflush(stream);
    std::FILE *tmp = std::tmpfile();
    int saved = dup(fd);
    dup2(fileno(tmp), fd);
    body();
    std::fflush(stream);
    dup2(saved, fd);
    close(saved);
    std::string out;
    std::rewind(tmp);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    std::fclose(tmp);
    return out;
}

// What `write(FILE *)` writes to a stream in memory of its own, for
// output functions that take a stream (no descriptor is touched, so it is
// safe in several threads at once).
template <class Write>
std::string streamed(Write write) {
    char *data = nullptr;
    size_t size = 0;
    std::FILE *f = open_memstream(&data, &size);
    write(f);
    std::fclose(f);
    std::string out(data, size);
    std::free(data);
    return out;
}

inline std::string captureStdout(const std::function<void()> &body) { return captureFd(1, body); }
inline std::string captureStderr(const std::function<void()> &body) { return captureFd(2, body); }

// What the library reports on the generic error channel while
// captureError is its xmlGenericError: captured() gathers every report.
namespace errorcapture {

inline std::string &captured() {
    static std::string text;
    return text;
}

inline void captureError(void *, const char *format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    captured() += buffer;
}

}  // namespace errorcapture
