// Reader dispatch by extension key.
#include "raster_test_support.h"

using namespace imagelib;
using testsupport::TempDir;

namespace {

struct DispatchCase {
    const char *name;
    int code;
};
class RasterDispatch : public ::testing::TestWithParam<DispatchCase> {};

// Starts from a stale error code, so a result of 0 also proves that the call resets the last
// error. No case opens a file, which is why nothing is freed afterwards.
TEST_P(RasterDispatch, PicksByExtensionKey) {
    raster_image r;
    init_raster_image(&r);
    r.width = 77;  // a marker: keys handled elsewhere leave the record alone
    set_raster_last_error(RASTER_CORRUPTED);
    EXPECT_EQ(read_raster_file(GetParam().name, &r), GetParam().code);
    EXPECT_EQ(raster_last_error(), GetParam().code);
    if (GetParam().code == 0) {
        EXPECT_EQ(r.width, 77u);
    }
}

// The results fit a key of three characters compared without regard to case: a.tiff passes as tif,
// a.jpeg is refused because jpe is no key, and tga/none still reaches the TGA reader.
INSTANTIATE_TEST_SUITE_P(
    Keys, RasterDispatch,
    ::testing::Values(DispatchCase{"no_extension", RASTER_UNSUPPORTED}, DispatchCase{"a.tiff", 0},
                      DispatchCase{"a.TIF", 0}, DispatchCase{"a.jp2", 0}, DispatchCase{"a.jpc", 0},
                      DispatchCase{"a.png", 0}, DispatchCase{"a.jpg", 0}, DispatchCase{"a.bmp", 0},
                      DispatchCase{"a.jpeg", RASTER_BAD_EXTENSION}, DispatchCase{"a.xyz", RASTER_BAD_EXTENSION},
                      // The key follows the last "." anywhere in the path.
                      DispatchCase{"missing.tga/none", RASTER_OPEN_FAILED},
                      // A known key whose file is missing reaches its reader.
                      DispatchCase{"missing.TgA", RASTER_OPEN_FAILED}, DispatchCase{"missing.rgb", RASTER_OPEN_FAILED},
                      DispatchCase{"missing.pcx", RASTER_OPEN_FAILED}, DispatchCase{"missing.psd", RASTER_OPEN_FAILED},
                      DispatchCase{"missing.gif", RASTER_OPEN_FAILED}, DispatchCase{"missing.iff", RASTER_OPEN_FAILED},
                      DispatchCase{"missing.cel", RASTER_OPEN_FAILED}));

// The name holds two-byte UTF-8 characters around a plain letter, so a reader that opens it in
// another encoding would not find the file.
TEST(RasterDispatch, ReadsThroughUtf8Names) {
    TempDir dir;
    const std::string path = dir.file("\xC3\xA9t\xC3\xA9.TGA");
    // An 18-byte header for an uncompressed image of type 2, 1 by 1 pixel at 24 bits, followed by
    // one pixel in blue, green, red order. That puts the red value 30 at pixels[2].
    const unsigned char tga[18 + 3] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30};
    testsupport::write_file(path, std::vector<unsigned char>(tga, tga + sizeof tga));
    raster_image r;
    init_raster_image(&r);
    ASSERT_EQ(read_raster_file(path.c_str(), &r), 0);
    EXPECT_EQ(r.depth, 24);
    EXPECT_EQ(r.pixels[2], 30);
    free_raster_image(&r);
}

}  // namespace
