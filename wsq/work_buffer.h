// Zero-filled working arrays of the codec (images of floats, coefficient
// stores). Large ones come straight from the system in 2 MiB-aligned blocks
// that may be backed by huge pages: a fresh 4 KiB page costs a fault on first
// touch, and an image-sized array touches thousands of them.
#pragma once

#include <cstddef>

namespace wsq {

class WorkBuffer {
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
    ~WorkBuffer() { release(); }

    // Zero-filled array of `bytes` bytes; false when there is no memory.
    bool allocate(std::size_t bytes);
    void release();

    template <typename T>
    T *as() const {
        return static_cast<T *>(data_);
    }

private:
    void *data_ = nullptr;
    void *block_ = nullptr;
    std::size_t block_len_ = 0;
};

}  // namespace wsq
