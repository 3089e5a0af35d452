// Repeated open and save cycles hold no more memory after a second batch
// than after the first: every buffer the library hands out or keeps is
// released or reused. LORIMEL_MEMORY_CYCLES sets the batch size (50 by default; the sanitizer
// build's leak check covers what is still unreachable at exit).
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/imagelib.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define LORIMEL_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LORIMEL_HEAP_FROM_SANITIZER 1
#endif
#endif
#ifdef LORIMEL_HEAP_FROM_SANITIZER
// From the AddressSanitizer run time (its header does not ship with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes in use on the heap right now.
std::size_t heap_in_use() {
#ifdef LORIMEL_HEAP_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

int cycles() {
    const char *text = std::getenv("LORIMEL_MEMORY_CYCLES");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 50;
}

struct CycleCase {
    const char *name;
    const char *file;
    int format;
};
void PrintTo(const CycleCase &c, std::ostream *os) { *os << c.name; }

class OpenSaveCycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(OpenSaveCycles, HoldNoMoreMemory) {
    const CycleCase &c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file(c.file);
    const int w = 120, h = 96;
    std::vector<unsigned char> planar(3 * std::size_t(w) * h);
    for (std::size_t i = 0; i < planar.size(); ++i) planar[i] = static_cast<unsigned char>((i * 7 + i / 97) % 251);

    auto cycle = [&] {
        ASSERT_EQ(save_image_file(path.c_str(), c.format, w, h, planar.data()), 1);
        int ow = 0, oh = 0;
        unsigned char *loaded = nullptr;
        ASSERT_EQ(load_image_file(path.c_str(), &ow, &oh, &loaded), 1);
        ASSERT_EQ(ow, w);
        ASSERT_EQ(oh, h);
    };
    // Each batch runs on its own thread: the thread's library buffers and the
    // allocator's per-thread cache (which counts as in use) go when it ends,
    // so what remains after the second batch beyond the first is a leak.
    const int n = cycles();
    auto batch = [&] {
        std::thread worker([&] {
            for (int i = 0; i < n && !HasFailure(); ++i) cycle();
        });
        worker.join();
    };
    batch();
    const std::size_t before = heap_in_use();
    batch();
    const std::size_t after = heap_in_use();
    ASSERT_FALSE(HasFailure());
    std::printf("%s: %d + %d cycles, %zu -> %zu bytes in use\n", c.name, n, n, before, after);
    EXPECT_LE(after, before + 4096) << n << " cycles: " << before << " -> " << after << " bytes in use";
}

INSTANTIATE_TEST_SUITE_P(Formats, OpenSaveCycles,
                         ::testing::Values(CycleCase{"wsq", "a.wsq", IMAGELIB_FORMAT_WSQ},
                                           CycleCase{"jp2", "a.jp2", IMAGELIB_FORMAT_JP2},
                                           CycleCase{"tga", "a.tga", IMAGELIB_FORMAT_TGA}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
