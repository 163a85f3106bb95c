// An iconv conversion descriptor that closes itself: iconv from the C
// library converts the encodings that the library has no decoder or
// encoder of its own for.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <utility>

namespace xmllib::core {

class IconvConverter {
public:
    IconvConverter() noexcept = default;
    // Opens a conversion from the encoding `from` to `to` (names as iconv
    // knows them); ok() tells whether iconv has it.
    IconvConverter(const char *to, const char *from) noexcept : cd_(iconv_open(to, from)) {}
    ~IconvConverter() { close(); }
    IconvConverter(IconvConverter &&other) noexcept : cd_(std::exchange(other.cd_, kNone)) {}
    IconvConverter &operator=(IconvConverter &&other) noexcept {
        if (this != &other) {
            close();
            cd_ = std::exchange(other.cd_, kNone);
        }
        return *this;
    }
    IconvConverter(const IconvConverter &) = delete;
    IconvConverter &operator=(const IconvConverter &) = delete;

    bool ok() const noexcept { return cd_ != kNone; }

    // Returns to the initial shift state, writing nothing.
    void reset() noexcept {
        if (ok()) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }

    // iconv(3) on the descriptor: converts from `in` (`inLeft` bytes) into
    // `out` (`outLeft` bytes of room), advancing both. Returns what iconv
    // returns: the characters converted non-reversibly, or (size_t)-1 with
    // errno set (EILSEQ, EINVAL: an incomplete sequence at the end, E2BIG).
    std::size_t convert(const char *&in, std::size_t &inLeft, char *&out, std::size_t &outLeft) noexcept {
        if (!ok()) return static_cast<std::size_t>(-1);
        char *ip = const_cast<char *>(in);
        std::size_t r = iconv(cd_, &ip, &inLeft, &out, &outLeft);
        in = ip;
        return r;
    }

    // Writes the bytes that return a stateful encoding to its initial shift
    // state; (size_t)-1 when they do not fit.
    std::size_t finish(char *&out, std::size_t &outLeft) noexcept {
        if (!ok()) return static_cast<std::size_t>(-1);
        return iconv(cd_, nullptr, nullptr, &out, &outLeft);
    }

private:
    void close() noexcept {
        if (ok()) iconv_close(cd_);
        cd_ = kNone;
    }

    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    iconv_t cd_ = kNone;
};

}  // namespace xmllib::core
