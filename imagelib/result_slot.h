// A library-owned result buffer. Each producer keeps one; its next run
// releases the old buffer and puts the new one in its place. Buffers come
// from malloc so that C callers see ordinary heap memory.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace imagelib {

class ResultSlot {
public:
    ResultSlot() = default;
    ResultSlot(const ResultSlot &) = delete;
    ResultSlot &operator=(const ResultSlot &) = delete;
    ~ResultSlot() { std::free(data_); }

    // Releases the current buffer and allocates a fresh one of at least one
    // byte (so an empty image still has a valid pointer). Null when out of memory.
    unsigned char *replace(std::size_t bytes) {
        release();
        data_ = static_cast<unsigned char *>(std::malloc(bytes > 0 ? bytes : 1));
        return data_;
    }

    void release() {
        std::free(data_);
        data_ = nullptr;
    }

    unsigned char *get() const { return data_; }

private:
    unsigned char *data_ = nullptr;
};

// True when a planar image of this size can be held: 3 x width x height must
// stay below 2^31 so every index fits a 32-bit signed integer. Sizes come
// straight from file headers, so the test divides instead of multiplying:
// no pair of inputs can overflow it.
inline bool planar_size_ok(long long width, long long height) {
    constexpr long long max_pixels = ((1LL << 31) - 1) / 3;  // 3 x pixels < 2^31
    if (width < 0 || height < 0) return false;
    if (width == 0 || height == 0) return true;
    return width <= max_pixels / height;
}

}  // namespace imagelib
