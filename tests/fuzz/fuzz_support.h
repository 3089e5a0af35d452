// Shared pieces of the libFuzzer harnesses.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imageio/image_header.h"

namespace fuzz {

// A scratch file for readers that only take a path. It lives in /dev/shm when
// that is writable (no disk traffic at tens of thousands of runs a second),
// otherwise in the system's temporary folder, and is named per process so
// parallel jobs never share one.
class ScratchFile {
public:
    explicit ScratchFile(const char *extension) {
        const std::string dir = ::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                                               : std::filesystem::temp_directory_path().string();
        path_ = dir + "/lorimel-fuzz-" + std::to_string(::getpid()) + extension;
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    ~ScratchFile() { std::remove(path_.c_str()); }

    // Replaces the file's contents; false when it cannot be written.
    bool write(const std::uint8_t *data, std::size_t size) const {
        std::FILE *f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) return false;
        const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
        return std::fclose(f) == 0 && ok;
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Reads little pieces off the front of the input for harness parameters.
class Taker {
public:
    Taker(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    unsigned byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    unsigned u16() { return byte() | (byte() << 8); }
    const std::uint8_t *rest() const { return data_ + pos_; }
    std::size_t rest_size() const { return size_ - pos_; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The applications check a picture's size from its header against a pixel
// limit before decoding it. The harnesses do the same with a far smaller
// limit: a tiny file may validly describe a picture of hundreds of megapixels,
// whose decoding is honest work but would spend a run's time on one input.
// A header that cannot be read leaves the judgement to the decoder.
constexpr std::int64_t kPixelBudget = std::int64_t(1) << 22;

inline bool within_pixel_budget(const imageio::HeaderInfo &info) {
    return !info.size_known() || info.height == 0 || info.width <= kPixelBudget / info.height;
}

inline bool within_pixel_budget(const std::string &key, const std::uint8_t *data, std::size_t size) {
    return within_pixel_budget(imageio::parse_library_header(key, data, size));
}

// Aborts with a message: libFuzzer records the input as a crash.
[[noreturn]] inline void fail(const char *what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz
