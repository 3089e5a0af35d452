// Working arrays of the codec (images of floats, coefficient stores). Large
// ones come straight from the system in 2 MiB-aligned blocks that may be
// backed by huge pages: a fresh 4 KiB page costs a fault on first touch, and
// an image-sized array touches thousands of them. Up to two blocks of at most
// 16 MiB each are kept per thread for the next call, so that a stream of
// images of ordinary size does not pay for fresh pages every time.
#pragma once

#include <cstddef>

namespace wsq {

// An array for the caller to free() (the decoder's pixels, a file's bytes):
// from 2 MiB on it starts on a 2 MiB boundary with huge pages asked for
// under every whole 2 MiB of it, so that its first touch costs one fault per
// 2 MiB instead of one per 4 KiB; smaller ones are plain malloc. Null when
// there is no memory.
void *malloc_large(std::size_t bytes);

class WorkBuffer {
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
    ~WorkBuffer() { release(); }

    // Array of `bytes` bytes whose first `zeroed` bytes (all by default) are
    // zero; false when there is no memory.
    bool allocate(std::size_t bytes, std::size_t zeroed = static_cast<std::size_t>(-1));
    void release();

    template <typename T>
    T *as() const {
        return static_cast<T *>(data_);
    }

private:
    void *data_ = nullptr;
    void *block_ = nullptr;
    std::size_t block_len_ = 0;
    std::size_t usable_ = 0;  // bytes from data_ to the end of the block
};

}  // namespace wsq
