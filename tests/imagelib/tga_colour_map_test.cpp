// True-colour TGA files may carry a colour map they do not use. It is
// skipped whatever it claims: an origin far past 256 entries or an entry
// size of 255 bits once wrote past the palette and past a stack buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/raster_image.h"
#include "imagelib/raster_read.h"
#include "support/temp_dir.h"

namespace {

struct MapCase {
    const char *name;
    unsigned type, pixel_bits, map_origin, map_length, map_bits;
};
void PrintTo(const MapCase &c, std::ostream *os) { *os << c.name; }

constexpr unsigned kWidth = 3, kHeight = 2;

// The file's pixel bytes: value i for byte i, bottom row first.
std::vector<unsigned char> make_file(const MapCase &c) {
    const unsigned bpp = c.pixel_bits / 8, map_entry = (c.map_bits + 7) / 8;
    std::vector<unsigned char> f = {0, 1, static_cast<unsigned char>(c.type),
                                    static_cast<unsigned char>(c.map_origin), static_cast<unsigned char>(c.map_origin >> 8),
                                    static_cast<unsigned char>(c.map_length), static_cast<unsigned char>(c.map_length >> 8),
                                    static_cast<unsigned char>(c.map_bits), 0, 0, 0, 0, kWidth, 0, kHeight, 0,
                                    static_cast<unsigned char>(c.pixel_bits), 0};
    f.insert(f.end(), std::size_t(c.map_length) * map_entry, 0xEE);
    const unsigned count = kWidth * kHeight;
    if (c.type >= 9) f.push_back(static_cast<unsigned char>(count - 1));  // one literal packet
    for (unsigned i = 0; i < count * bpp; ++i) f.push_back(static_cast<unsigned char>(10 + 7 * i));
    return f;
}

class TgaUnusedColourMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(TgaUnusedColourMap, IsSkipped) {
    const MapCase &c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("map.tga");
    testsupport::write_file(path, make_file(c));

    imagelib::raster_image r, rgb;
    imagelib::init_raster_image(&r);
    imagelib::init_raster_image(&rgb);
    r.row_align4 = 1;
    ASSERT_EQ(imagelib::read_raster_file(path.c_str(), &r), 0);
    ASSERT_EQ(imagelib::convert_to_truecolor(&r, &rgb), 0);
    const unsigned bpp = c.pixel_bits / 8;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const unsigned char *px = rgb.pixels + std::size_t(y) * rgb.row_bytes + 3 * x;
            const unsigned first = 10 + 7 * (y * kWidth + x) * bpp;
            for (unsigned k = 0; k < 3; ++k) {
                // 8-bit true colour shows as gray; 24-bit pixels are stored blue, green, red.
                const unsigned expected = bpp == 1 ? first : first + 7 * k;
                EXPECT_EQ(px[k], expected & 0xFF) << "pixel " << x << "," << y << " byte " << k;
            }
        }
    imagelib::free_raster_image(&r);
    imagelib::free_raster_image(&rgb);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TgaUnusedColourMap,
    ::testing::Values(MapCase{"origin_past_palette", 2, 8, 65000, 256, 24},
                      MapCase{"entry_of_255_bits", 2, 8, 0, 4, 255},
                      MapCase{"run_length_origin_past_palette", 10, 8, 300, 100, 32},
                      MapCase{"truecolour_24_with_map", 2, 24, 7, 2, 255}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
