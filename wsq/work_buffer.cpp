#include "wsq/work_buffer.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>
#define LORIMEL_WSQ_MMAP 1
#endif

namespace wsq {

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
}  // namespace

bool WorkBuffer::allocate(std::size_t bytes) {
    release();
#ifdef LORIMEL_WSQ_MMAP
    if (bytes >= HUGE_PAGE) {
        // Anonymous mappings are zero-filled by the system. The array is
        // rounded up to whole huge pages: zeroing the rest of the last one
        // costs less than the small-page faults it saves.
        const std::size_t pages = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        const std::size_t len = pages + HUGE_PAGE;
        void *block = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return false;
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t aligned = (at + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        madvise(reinterpret_cast<void *>(aligned), pages, MADV_HUGEPAGE);
        block_ = block;
        block_len_ = len;
        data_ = reinterpret_cast<void *>(aligned);
        return true;
    }
#endif
    data_ = std::calloc(bytes > 0 ? bytes : 1, 1);
    return data_ != nullptr;
}

void WorkBuffer::release() {
#ifdef LORIMEL_WSQ_MMAP
    if (block_ != nullptr) {
        munmap(block_, block_len_);
        block_ = nullptr;
        data_ = nullptr;
        return;
    }
#endif
    std::free(data_);
    data_ = nullptr;
}

}  // namespace wsq
