// A failed read or write is reported with its own reason: the raster
// readers' reasons survive the conversion after them, a failed seek is not
// "not enough memory", and the SGI RGB and TGA writers' refusals and write
// errors are failures, not successes.
#include "imageio/library_io.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using testsupport::TempDir;
using Bytes = std::vector<unsigned char>;

// A 4 x 3 true-colour TGA, bottom-up rows.
Bytes tga() {
    // An 18-byte header left at zero except for type, width, height and depth. The raster adds 4 *
    // 3 * 3 = 36 bytes, so the whole file is 54 bytes long.
    Bytes b(18, 0);
    b[2] = 2;
    b[12] = 4;
    b[14] = 3;
    b[16] = 24;
    for (int i = 0; i < 4 * 3 * 3; ++i) b.push_back(static_cast<unsigned char>(i * 7));
    return b;
}

// The bytes come from a function, so each case builds its own damaged file when its test runs.
struct ReadCase {
    const char *name;
    const char *file;
    std::function<Bytes()> bytes;
    const char *reason;
};
// GoogleTest finds this by argument lookup and prints the case name instead of a dump of the
// struct's bytes.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class ReadReason : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadReason, IsTheReadersOwn) {
    const ReadCase &c = GetParam();
    TempDir dir;
    testsupport::write_file(dir.file(c.file), c.bytes());
    const imageio::library::LoadFacts r =
        imageio::library::load(dir.file(c.file), imageio::FileKind::Library, imageio::LoadOptions{});
    EXPECT_FALSE(r.ok());
    // The whole text is compared, so a later step that replaced the reason or added words to it
    // would fail here.
    EXPECT_EQ(r.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadReason,
    ::testing::Values(ReadCase{"truncated_tga", "a.tga",
                               [] {
                                   Bytes b = tga();
                                   // Of the 54 bytes, 30 keep the header and 12 raster bytes, one
                                   // row of the three.
                                   b.resize(30);
                                   return b;
                               },
                               "truncated TGA data"},
                      ReadCase{"tga_of_type_32", "a.tga",
                               [] {
                                   Bytes b = tga();
                                   // Only the type byte changes and the raster stays complete, so
                                   // the refusal has to come from the header.
                                   b[2] = 32;
                                   return b;
                               },
                               "not a TGA file, or a variant of it that cannot be read"},
                      ReadCase{"corrupted_gif", "a.gif",
                               [] {
                                   // The header holds zero bytes, so its length is given as 13
                                   // instead of being found as a C string's. The 0x80 flag
                                   // announces the two-entry colour table that follows.
                                   const char head[] = "GIF89a\x02\x00\x02\x00\x80\x00\x00";
                                   Bytes b(head, head + 13);
                                   // A minimum code size of 2 makes the first codes 3 bits wide,
                                   // with 4 as clear, 5 as end and 6 as the first free one. The
                                   // 0xFF data starts with code 7, which nothing has defined,
                                   // while the blocks and the trailer around it are well formed.
                                   b.insert(b.end(), {0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 9,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x3B});
                                   return b;
                               },
                               "corrupted GIF data"}),
    [](const auto &info) { return std::string(info.param.name); });

// A folder on tmpfs opens for reading but cannot be sought to its end.
TEST(ReadReason, FailedSeekIsNotCalledMemory) {
    const std::filesystem::path shm = "/dev/shm";
    std::error_code ec;
    if (!std::filesystem::is_directory(shm, ec) || ::access(shm.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm";
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder = shm / ("lorimel-seek-" + std::to_string(::getpid()) + ".wsq");
    std::filesystem::create_directory(folder, ec);
    const imageio::library::LoadFacts r =
        imageio::library::load(folder.string(), imageio::FileKind::Wsq, imageio::LoadOptions{});
    std::filesystem::remove(folder, ec);
    EXPECT_FALSE(r.ok());
    // Searching backwards from position 0 makes this a test of the beginning only, so further
    // detail may follow the text.
    EXPECT_EQ(r.reason.rfind("cannot seek to the end of the file", 0), 0u) << r.reason;
}

imageio::library::Planes gray_planes(int width, int height) {
    imageio::library::Planes p;
    p.width = width;
    p.height = height;
    // Three planes and one byte more. The cast comes before the height is multiplied in, so the
    // product is formed in size_t and not in int.
    p.bytes.assign(3 * std::size_t(width) * height + 1, 90);
    return p;
}

struct WriteCase {
    const char *name;
    int type;
    int width;
    int height;
    bool to_full_disk;  // the output is a link to /dev/full
    const char *reason;
};
void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class WriteReason : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteReason, FailureIsReportedWithItsCause) {
    const WriteCase &c = GetParam();
    TempDir dir;
    // Any type other than TGA gets .rgb here, so a case for a third format needs its own extension
    // added.
    const std::string ext = c.type == imageio::SaveTga ? ".tga" : ".rgb";
    const std::string out = dir.file("out" + ext);
    // The device opens for writing but refuses the data. An 8 x 8 picture is small enough to sit
    // in a stdio buffer, so the error may surface only at the flush or close.
    if (c.to_full_disk) std::filesystem::create_symlink("/dev/full", out);
    const imageio::library::SaveOutcome saved = imageio::library::save(gray_planes(c.width, c.height), out, c.type);
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.reason.find(c.reason), std::string::npos) << saved.reason;
    // A size refusal must leave no file behind. With the link, exists() would follow it to the
    // device and say nothing about the writer.
    if (!c.to_full_disk) {
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// 65535 is the most a 16-bit size field holds: cut to 16 bits, 70000 would become 4464 and 65536
// would become 0. One case exceeds the width and the other the height.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteReason,
    ::testing::Values(
        WriteCase{"tga_too_wide", imageio::SaveTga, 70000, 1, false,
                  "a TGA image can be at most 65535 x 65535 pixels; this one is 70000 x 1"},
        WriteCase{"sgi_too_high", imageio::SaveSgiRgb, 1, 65536, false,
                  "an SGI RGB image can be at most 65535 x 65535 pixels; this one is 1 x 65536"},
        WriteCase{"tga_disk_full", imageio::SaveTga, 8, 8, true, "No space left on device"},
        WriteCase{"sgi_disk_full", imageio::SaveSgiRgb, 8, 8, true, "No space left on device"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
