/*
 * Checks previews built from a file or from bytes in memory. The table test writes a fingerprint
 * picture as WSQ or through Qt, loads its preview and compares sizes and level and, for WSQ, the
 * pixels with a direct reduced decode at the expected level. The limit test hands over WSQ bytes
 * and expects a refusal without an image.
 */
#include "imageio/preview.h"

#include "support/fingerprint.h"
#include "support/temp_dir.h"
#include "wsq/preview.h"
#include "wsq/wsq.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

std::vector<unsigned char> wsq_file(int w, int h) {
    const std::vector<unsigned char> gray = testsupport::fingerprint_image(w, h);
    unsigned char *data = nullptr;
    int len = 0;
    EXPECT_EQ(wsq::wsq_encode_1(&data, &len, 0.75f, gray.data(), w, h, 8, 500, nullptr), 0);
    // The encoder's buffer belongs to the caller and is released with free, hence the copy first.
    std::vector<unsigned char> out(data, data + len);
    std::free(data);
    return out;
}

struct Case {
    const char *name;  // the extension picks the writer; "wsq" files are known by their bytes
    // min_side is met by the longer side: 1000 x 700 with 100 gives 125 x 88, where the shorter
    // side stays below it.
    int width, height, min_side;
    int level;                    // -1: not WSQ
    int preview_w, preview_h;
};

class PreviewTest : public testing::TestWithParam<Case> {};

// WSQ pictures come from the low bands at the deepest level that still
// reaches the size asked for; others are loaded and shrunk to that size.
TEST_P(PreviewTest, SizeAndSource) {
    const Case c = GetParam();
    TempDir dir;
    const std::string path = dir.file(c.name);
    if (c.level >= 0) {
        testsupport::write_file(path, wsq_file(c.width, c.height));
    } else {
        QImage gray(c.width, c.height, QImage::Format_Grayscale8);
        const std::vector<unsigned char> px = testsupport::fingerprint_image(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            std::copy_n(px.data() + static_cast<size_t>(y) * c.width, c.width, gray.scanLine(y));
        ASSERT_TRUE(gray.save(QString::fromStdString(path)));
    }
    const imageio::PreviewResult r = imageio::load_preview(path, c.min_side);
    ASSERT_TRUE(r.ok()) << r.reason.toStdString();
    EXPECT_EQ(r.full_width, c.width);
    EXPECT_EQ(r.full_height, c.height);
    EXPECT_EQ(r.wsq_level, c.level);
    EXPECT_EQ(r.image.size(), QSize(c.preview_w, c.preview_h));
    if (c.level < 0) return;
    EXPECT_EQ(r.image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(r.wsq_ppi, 500);
    // The very pixels of the reduced decode.
    const std::vector<unsigned char> bytes = testsupport::read_file(path);
    wsq::ReducedImage reduced;
    ASSERT_EQ(wsq::wsq_decode_reduced(reduced, bytes.data(), static_cast<int>(bytes.size()), c.level), 0);
    // reduced.pixels has no gaps between rows while Qt pads scan lines to 4 bytes (125 wide takes
    // 128), so rows are compared one at a time.
    for (int y = 0; y < reduced.height; ++y)
        ASSERT_TRUE(std::equal(reduced.pixels.begin() + static_cast<long>(y) * reduced.width,
                               reduced.pixels.begin() + static_cast<long>(y + 1) * reduced.width,
                               r.image.constScanLine(y)))
            << "row " << y;
}

// Each level halves both sides, rounding up: 700 / 8 = 87.5 gives 88. 800 x 600 stops at level 1,
// as level 2 would be 200 wide, below 256. Pictures smaller than the request keep their size and
// aren't enlarged.
INSTANTIATE_TEST_SUITE_P(Files, PreviewTest,
                         testing::Values(Case{"print.wsq", 800, 600, 256, 1, 400, 300},
                                         Case{"print_renamed.dat", 1000, 700, 100, 3, 125, 88},
                                         Case{"small.wsq", 200, 150, 400, 0, 200, 150},
                                         Case{"card.png", 500, 200, 100, -1, 100, 40},
                                         Case{"small.pgm", 60, 40, 256, -1, 60, 40}),
                         [](const testing::TestParamInfo<Case> &info) {
                             // GoogleTest doesn't accept a dot in a test name, so print.wsq
                             // becomes print_wsq.
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

TEST(Preview, WsqAboveThePixelLimitIsRefusedFromItsHeader) {
    const std::vector<unsigned char> bytes = wsq_file(300, 200);
    imageio::LoadOptions options;
    // 300 x 200 is 60000 pixels, over this limit, though a preview for 64 would be far smaller:
    // the full size counts.
    options.max_pixels = 50'000;
    const imageio::PreviewResult r = imageio::wsq_preview(bytes.data(), bytes.size(), 64, options);
    EXPECT_EQ(r.status, imageio::LoadStatus::TooLarge);
    EXPECT_TRUE(r.image.isNull());
    EXPECT_NE(r.reason.toStdString().find("300 x 200 pixels"), std::string::npos) << r.reason.toStdString();
}

}  // namespace
