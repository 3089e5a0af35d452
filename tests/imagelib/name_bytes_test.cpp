// What the library keeps for the program beside the flat interface's
// contract: exact name bytes while an ExactNames is held (the wide open
// otherwise), the step a raw read failed at, the raster reader's own code,
// and a diagnostic line when an SGI RGB or TGA writer fails under status 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "imagelib/load_as.h"
#include "imagelib/raster_image.h"
#include "imagelib/rawio.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;
using Bytes = std::vector<unsigned char>;

struct NameCase {
    const char *name;
    bool exact;
    int expected_length;  // which of the two files was read
};
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class NameBytes : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameBytes, ReadsTheFileTheModeNames) {
    TempDir dir;
    testsupport::write_file(dir.file("caf\xe9.raw"), Bytes(33, 1));
    testsupport::write_file(dir.file("caf\xef\xbf\xbd.raw"), Bytes(5, 2));
    unsigned char *data = nullptr;
    int length = 0;
    int status = 0;
    {
        std::optional<imagelib::ExactNames> exact;
        if (GetParam().exact) exact.emplace();
        status = imagelib::read_raw_from_filesize(dir.file("caf\xe9.raw").c_str(), &data, &length);
    }
    ASSERT_EQ(status, 0);
    std::free(data);
    EXPECT_EQ(length, GetParam().expected_length);
}

INSTANTIATE_TEST_SUITE_P(Modes, NameBytes,
                         ::testing::Values(NameCase{"wide_open_of_the_flat_interface", false, 5},
                                           NameCase{"exact_bytes", true, 33}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NameBytes, ExactWriteCreatesTheNamedFile) {
    TempDir dir;
    const imagelib::ExactNames exact;
    ASSERT_EQ(imagelib::write_raw_from_memsize(dir.file("caf\xe9.raw").c_str(),
                                               reinterpret_cast<const unsigned char *>("ab"), 2),
              0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("caf\xe9.raw")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("caf\xef\xbf\xbd.raw")));
}

TEST(RawFailure, TellsTheStep) {
    TempDir dir;
    unsigned char *data = nullptr;
    int length = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(imagelib::read_raw_from_filesize(dir.file("missing.raw").c_str(), &data, &length), -2);
    EXPECT_EQ(imagelib::last_raw_failure().step, imagelib::RawStep::Open);
    EXPECT_EQ(imagelib::last_raw_failure().error, ENOENT);
    // A folder on tmpfs opens but cannot be sought to its end: -3, as a
    // failed allocation is.
    const std::filesystem::path folder = "/dev/shm/lorimel-raw-" + std::to_string(::getpid());
    std::error_code ec;
    if (std::filesystem::create_directory(folder, ec)) {
        EXPECT_EQ(imagelib::read_raw_from_filesize(folder.c_str(), &data, &length), -3);
        EXPECT_EQ(imagelib::last_raw_failure().step, imagelib::RawStep::Seek);
        std::filesystem::remove(folder, ec);
    }
    testing::internal::GetCapturedStderr();
}

// The first 30 bytes of a TGA: the reader says "short read"; the load keeps
// the flat interface's empty image and the conversion's code 4.
TEST(RasterReadCode, SurvivesTheConversion) {
    TempDir dir;
    Bytes tga(30, 0);
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 3;
    tga[16] = 24;
    testsupport::write_file(dir.file("a.tga"), tga);
    int width = -1, height = -1;
    unsigned char *planar = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_image_file(dir.file("a.tga").c_str(), &width, &height, &planar), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(width, 0);
    EXPECT_EQ(imagelib::raster_last_error(), imagelib::RASTER_BAD_SIZE);
    EXPECT_EQ(imagelib::last_raster_read_code(), imagelib::RASTER_READ_ERROR);
}

struct WriterCase {
    const char *name;
    int format;
    int width;
    int height;
    bool to_full_disk;
    int code;
};
void PrintTo(const WriterCase &c, std::ostream *os) { *os << c.name; }

class RasterWriterFailure : public ::testing::TestWithParam<WriterCase> {};

// The status stays 1 as the flat interface defines it; the raster last error
// and a line on stderr say what happened.
TEST_P(RasterWriterFailure, StatusOneWithCodeAndLine) {
    const WriterCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file(c.format == IMAGELIB_FORMAT_TGA ? "a.tga" : "a.rgb");
    if (c.to_full_disk) std::filesystem::create_symlink("/dev/full", path);
    const Bytes planes(3 * std::size_t(c.width) * c.height, 50);
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_image_file(path.c_str(), c.format, c.width, c.height, planes.data()), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(imagelib::raster_last_error(), c.code);
    EXPECT_NE(err.find("ERROR : save_image_file : " + path + " not written"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterWriterFailure,
    ::testing::Values(WriterCase{"tga_side_above_65535", IMAGELIB_FORMAT_TGA, 70000, 1, false, imagelib::RASTER_BAD_SIZE},
                      WriterCase{"sgi_side_above_65535", IMAGELIB_FORMAT_SGI_RGB, 1, 70000, false,
                                 imagelib::RASTER_BAD_SIZE},
                      WriterCase{"tga_disk_full", IMAGELIB_FORMAT_TGA, 4, 4, true, imagelib::RASTER_WRITE_ERROR},
                      WriterCase{"sgi_disk_full", IMAGELIB_FORMAT_SGI_RGB, 4, 4, true, imagelib::RASTER_WRITE_ERROR}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
