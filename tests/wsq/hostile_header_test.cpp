// A short file whose frame header claims a huge image must be read up to its
// first block before the decoder sets aside anything sized from that header.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "support/fingerprint.h"
#include "wsq/wsq.h"

namespace {

using Bytes = std::vector<unsigned char>;

// SOI and the tables of a real 128 x 128 file, a frame header saying
// 65535 x 10922 (about 716 million pixels), then a Huffman table segment that
// breaks off: 1 KiB or so in all.
[[maybe_unused]] Bytes huge_header_file() {
    const Bytes px = testsupport::fingerprint_image(128, 128, 3);
    unsigned char *data = nullptr;
    int len = 0;
    EXPECT_EQ(wsq::wsq_encode_1(&data, &len, 0.75f, px.data(), 128, 128, 8, 500, nullptr), 0);
    Bytes file(data, data + len);
    std::free(data);
    size_t sof = 0;
    while (sof + 1 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xA2)) ++sof;
    // Marker, length, black, white, then height and width.
    const size_t end = sof + 2 + (file[sof + 2] << 8 | file[sof + 3]);
    file[sof + 6] = 10922 >> 8;
    file[sof + 7] = 10922 & 0xFF;
    file[sof + 8] = 0xFF;
    file[sof + 9] = 0xFF;
    file.resize(end);
    for (unsigned char b : {0xFF, 0xA6, 0x00, 0x40, 0x00, 0x01, 0x02}) file.push_back(b);
    return file;
}

[[maybe_unused]] int decode(const Bytes &file) {
    unsigned char *px = nullptr;
    int w, h, d, ppi, lossy, enc, sw;
    const int ret = wsq::wsq_decode_mem(&px, &w, &h, &d, &ppi, &lossy, &enc, &sw, file.data(),
                                        static_cast<int>(file.size()));
    std::free(px);
    return ret;
}

TEST(HostileHeader, BrokenTablesAreFoundBeforeImageSizedArraysExist) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address-space limit clashes with the sanitizer's shadow memory";
#else
    const Bytes file = huge_header_file();
    ASSERT_LT(file.size(), 2048u);
    testing::internal::CaptureStderr();
    const int free_run = decode(file);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(free_run, 0);
    EXPECT_NE(free_run, -20);  // not a failed allocation: the broken table

    // With 256 MiB of address space (the image alone would need 716 MB) the
    // decoder must still get as far as the broken table.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &limit);
        std::freopen("/dev/null", "w", stderr);
        _exit(-decode(file) & 0xFF);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), -free_run & 0xFF);
#endif
}

}  // namespace
