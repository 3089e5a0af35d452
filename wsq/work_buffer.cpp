#include "wsq/work_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>
#define LORIMEL_WSQ_MMAP 1
#endif

namespace wsq {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

#ifdef LORIMEL_WSQ_MMAP
// Arrays from this size on come in blocks: the 16-bit values of an ordinary
// 800 x 750 image (1.2 MB) among them, reused image after image.
constexpr std::size_t BLOCK_FROM = HUGE_PAGE / 2;

// Blocks kept for the next call of this thread (a decode or an encode uses
// two at once). Larger blocks go back to the system at once.
constexpr std::size_t KEEP_LIMIT = std::size_t{16} << 20;

struct Block {
    void *block = nullptr;
    std::size_t len = 0;
    void *data = nullptr;
    std::size_t usable = 0;
};

struct KeptBlocks {
    Block slot[2];
    ~KeptBlocks() {
        for (Block &b : slot)
            if (b.block != nullptr) munmap(b.block, b.len);
    }
};

thread_local KeptBlocks kept;
#endif

}  // namespace

void *malloc_large(std::size_t bytes) {
#ifdef LORIMEL_WSQ_MMAP
    if (bytes >= HUGE_PAGE) {
        void *data = nullptr;
        if (posix_memalign(&data, HUGE_PAGE, bytes) != 0) return nullptr;
        madvise(data, bytes / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE);
        return data;
    }
#endif
    return std::malloc(bytes > 0 ? bytes : 1);
}

bool WorkBuffer::allocate(std::size_t bytes, std::size_t zeroed) {
    release();
#ifdef LORIMEL_WSQ_MMAP
    if (bytes >= BLOCK_FROM) {
        const std::size_t pages = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        // The smallest kept block that is large enough; its old contents are
        // cleared as far as the caller needs zeros.
        Block *best = nullptr;
        for (Block &b : kept.slot)
            if (b.block != nullptr && b.usable >= pages && (best == nullptr || b.usable < best->usable))
                best = &b;
        if (best != nullptr) {
            block_ = best->block;
            block_len_ = best->len;
            data_ = best->data;
            usable_ = best->usable;
            *best = Block{};
            std::memset(data_, 0, zeroed < bytes ? zeroed : bytes);
            return true;
        }
        // Anonymous mappings are zero-filled by the system. The array is
        // rounded up to whole huge pages: zeroing the rest of the last one
        // costs less than the small-page faults it saves.
        const std::size_t len = pages + HUGE_PAGE;
        void *block = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return false;
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t aligned = (at + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        madvise(reinterpret_cast<void *>(aligned), pages, MADV_HUGEPAGE);
        block_ = block;
        block_len_ = len;
        data_ = reinterpret_cast<void *>(aligned);
        usable_ = pages;
        return true;
    }
#endif
    (void)zeroed;
    data_ = std::calloc(bytes > 0 ? bytes : 1, 1);
    return data_ != nullptr;
}

void WorkBuffer::release() {
#ifdef LORIMEL_WSQ_MMAP
    if (block_ != nullptr) {
        Block mine{block_, block_len_, data_, usable_};
        block_ = nullptr;
        data_ = nullptr;
        if (mine.usable <= KEEP_LIMIT) {
            // Keep it in a free slot, or in place of a smaller kept block.
            Block *slot = &kept.slot[0];
            for (Block &b : kept.slot)
                if (b.block == nullptr || b.usable < slot->usable) slot = &b;
            if (slot->block == nullptr || slot->usable < mine.usable) {
                std::swap(*slot, mine);
            }
        }
        if (mine.block != nullptr) munmap(mine.block, mine.len);
        return;
    }
#endif
    std::free(data_);
    data_ = nullptr;
}

}  // namespace wsq
