/*
 * Exercises the in-memory image record without reading any files: initialisation, allocation,
 * conversion to true colour and error texts. The tests set the dimensions, depth and row alignment
 * of a record, allocate it, write palette and pixel bytes by hand, convert into a second record
 * and compare the output bytes. Allocation has to come after the dimensions and before the bytes,
 * because it sizes the buffers from them. The last error is shared state beside the returned code,
 * and several tests check that the two agree.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imagelib/raster_image.h"

using namespace imagelib;

namespace {

// Pairs init with free, so storage is released even when an ASSERT leaves the test early. Do not
// copy one: both copies would release the same buffers.
struct Record {
    raster_image r;
    Record() { init_raster_image(&r); }
    ~Record() { free_raster_image(&r); }
};

TEST(RasterRecord, InitClearsEveryFieldAndMarksNoTransparency) {
    raster_image r;
    // Fills the record with junk first, so a field that init forgets does not pass by happening to
    // be zero. The transparent index starts at -1 because 0 is a valid palette index.
    std::memset(&r, 0xAB, sizeof r);
    init_raster_image(&r);
    EXPECT_EQ(r.width, 0u);
    EXPECT_EQ(r.pixels, nullptr);
    EXPECT_EQ(r.palette, nullptr);
    EXPECT_EQ(r.row_align4, 0);
    EXPECT_EQ(r.transparent_index, -1);
}

// The last three fields are compared just for code 0; refused cases leave them at 0.
struct AllocCase {
    std::uint32_t width, height;
    std::uint8_t depth;
    int align;
    int code;
    std::uint32_t row_bytes;
    std::uint16_t palette_count;
    std::uint8_t entry_bytes;
};

class RasterAllocate : public ::testing::TestWithParam<AllocCase> {};

TEST_P(RasterAllocate, SizesStorage) {
    const AllocCase &c = GetParam();
    Record rec;
    rec.r.width = c.width;
    rec.r.height = c.height;
    rec.r.depth = c.depth;
    rec.r.row_align4 = c.align;
    ASSERT_EQ(allocate_raster_image(&rec.r), c.code);
    EXPECT_EQ(raster_last_error(), c.code);
    if (c.code != 0) {
        EXPECT_EQ(rec.r.pixels, nullptr);
        EXPECT_EQ(rec.r.palette, nullptr);
        return;
    }
    EXPECT_EQ(rec.r.row_bytes, c.row_bytes);
    EXPECT_EQ(rec.r.palette_count, c.palette_count);
    EXPECT_EQ(rec.r.palette_entry_bytes, c.entry_bytes);
    // New pixel storage must be zero, padding included. The product is widened before multiplying
    // so that it cannot wrap at 32 bits.
    for (std::size_t i = 0; i < std::size_t(rec.r.row_bytes) * rec.r.height; ++i) ASSERT_EQ(rec.r.pixels[i], 0);
}

// A row is width times depth in bits, rounded up to bytes and, with align set, to a multiple of 4:
// 13 pixels of 4 bits are 52 bits, 7 bytes, stored as 8. Up to 8 bits the palette gets 2 to the
// power of depth entries, of 4 bytes when aligned and 3 when not. The 65535 square at 8 bits would
// take 65536 * 65535 bytes, just under 4 GiB, and is still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RasterAllocate,
    ::testing::Values(AllocCase{13, 2, 1, 0, 0, 2, 2, 3}, AllocCase{13, 2, 1, 1, 0, 4, 2, 4},
                      AllocCase{13, 2, 4, 1, 0, 8, 16, 4}, AllocCase{13, 2, 8, 0, 0, 13, 256, 3},
                      AllocCase{13, 2, 16, 1, 0, 28, 0, 0}, AllocCase{13, 2, 24, 1, 0, 40, 0, 0},
                      AllocCase{13, 2, 24, 0, 0, 39, 0, 0}, AllocCase{13, 2, 32, 1, 0, 52, 0, 0},
                      AllocCase{0, 5, 24, 1, RASTER_BAD_SIZE, 0, 0, 0}, AllocCase{5, 0, 8, 1, RASTER_BAD_SIZE, 0, 0, 0},
                      AllocCase{5, 5, 12, 1, RASTER_BAD_BITS_PER_PIXEL, 0, 0, 0},
                      // Sizes a header could claim that no conversion could address.
                      AllocCase{65535, 65535, 8, 1, RASTER_BAD_SIZE, 0, 0, 0},
                      AllocCase{0xFFFFFFFFu, 0xFFFFFFFFu, 32, 1, RASTER_BAD_SIZE, 0, 0, 0}));

// Rows run bottom up and the high nibble is the left pixel. Three 4-bit pixels take 2 bytes,
// padded to 4, so the top row starts at pixels[4]; the output rows grow from 9 to 12 bytes.
TEST(RasterConvert, PaletteWithoutTransparencyGives24Bits) {
    Record src, dst;
    src.r.width = 3;
    src.r.height = 2;
    src.r.depth = 4;
    src.r.row_align4 = 1;
    ASSERT_EQ(allocate_raster_image(&src.r), 0);
    for (int i = 0; i < 16; ++i) {
        src.r.palette[4 * i] = static_cast<unsigned char>(i);          // blue
        src.r.palette[4 * i + 1] = static_cast<unsigned char>(10 * i);  // green
        src.r.palette[4 * i + 2] = static_cast<unsigned char>(15 * i);  // red
    }
    src.r.pixels[0] = 0x1F;  // bottom row: indices 1, 15, 0
    src.r.pixels[4] = 0x72;  // top row: indices 7, 2, 0
    ASSERT_EQ(convert_to_truecolor(&src.r, &dst.r), 0);
    EXPECT_EQ(dst.r.depth, 24);
    EXPECT_EQ(dst.r.row_bytes, 12u);
    // Blue comes first: index 15 gives 15, 10 * 15 = 150 and 15 * 15 = 225.
    const unsigned char bottom[9] = {1, 10, 15, 15, 150, 225, 0, 0, 0};
    const unsigned char top[9] = {7, 70, 105, 2, 20, 30, 0, 0, 0};
    EXPECT_EQ(std::memcmp(dst.r.pixels, bottom, 9), 0);
    EXPECT_EQ(std::memcmp(dst.r.pixels + 12, top, 9), 0);
}

// One-bit pixels are read from the highest bit down, and nine of them reach into a second byte.
// Index 0 is already black here, so its pixels differ from plain black by their zero alpha.
TEST(RasterConvert, TransparentIndexGives32BitsWithAlpha) {
    Record src, dst;
    src.r.width = 9;
    src.r.height = 1;
    src.r.depth = 1;
    src.r.row_align4 = 1;
    ASSERT_EQ(allocate_raster_image(&src.r), 0);
    src.r.palette[4 * 1 + 2] = 255;  // index 1 red
    src.r.transparent_index = 0;
    src.r.pixels[0] = 0x80;  // x = 0 is index 1, x = 1..7 index 0
    src.r.pixels[1] = 0x80;  // x = 8 is index 1
    ASSERT_EQ(convert_to_truecolor(&src.r, &dst.r), 0);
    ASSERT_EQ(dst.r.depth, 32);
    EXPECT_EQ(dst.r.row_bytes, 36u);
    const unsigned char red_opaque[4] = {0, 0, 255, 255}, clear[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(dst.r.pixels, red_opaque, 4), 0);
    EXPECT_EQ(std::memcmp(dst.r.pixels + 4, clear, 4), 0);
    EXPECT_EQ(std::memcmp(dst.r.pixels + 32, red_opaque, 4), 0);
}

TEST(RasterConvert, IndexPastThePaletteShowsBlack) {
    Record src, dst;
    src.r.width = 2;
    src.r.height = 1;
    src.r.depth = 8;
    src.r.palette_count = 2;
    ASSERT_EQ(allocate_raster_image(&src.r), 0);
    // Takes the entry size from the record, since without row alignment it is not 4. Index 200
    // lies beyond the two white entries.
    std::memset(src.r.palette, 0xFF, 2 * src.r.palette_entry_bytes);
    src.r.pixels[0] = 1;
    src.r.pixels[1] = 200;
    ASSERT_EQ(convert_to_truecolor(&src.r, &dst.r), 0);
    const unsigned char expected[6] = {255, 255, 255, 0, 0, 0};
    EXPECT_EQ(std::memcmp(dst.r.pixels, expected, 6), 0);
}

struct WidenCase {
    unsigned word;
    unsigned char blue, green, red;
};
class RasterWiden : public ::testing::TestWithParam<WidenCase> {};

// A 5-bit channel is shifted left by 3 with the low bits left clear: 31 becomes 248 and 16 becomes
// 128. The word is stored low byte first with blue in its lowest bits, and 0x8000 shows that the
// top bit adds no colour.
TEST_P(RasterWiden, KeepsFiveBitsPerChannel) {
    Record src, dst;
    src.r.width = 1;
    src.r.height = 1;
    src.r.depth = 16;
    src.r.row_align4 = 1;
    ASSERT_EQ(allocate_raster_image(&src.r), 0);
    src.r.pixels[0] = static_cast<unsigned char>(GetParam().word);
    src.r.pixels[1] = static_cast<unsigned char>(GetParam().word >> 8);
    ASSERT_EQ(convert_to_truecolor(&src.r, &dst.r), 0);
    ASSERT_EQ(dst.r.depth, 24);
    EXPECT_EQ(dst.r.row_bytes, 4u);
    EXPECT_EQ(dst.r.pixels[0], GetParam().blue);
    EXPECT_EQ(dst.r.pixels[1], GetParam().green);
    EXPECT_EQ(dst.r.pixels[2], GetParam().red);
}

INSTANTIATE_TEST_SUITE_P(Words, RasterWiden,
                         ::testing::Values(WidenCase{0x7FFF, 248, 248, 248}, WidenCase{0x001F, 248, 0, 0},
                                           WidenCase{0x03E0, 0, 248, 0}, WidenCase{0x7C00, 0, 0, 248},
                                           WidenCase{0x8000, 0, 0, 0}, WidenCase{0x4210, 128, 128, 128}));

TEST(RasterConvert, EmptySourceFailsWithSizeCode) {
    Record src, dst;
    EXPECT_EQ(convert_to_truecolor(&src.r, &dst.r), RASTER_BAD_SIZE);
    EXPECT_EQ(raster_last_error(), RASTER_BAD_SIZE);
    EXPECT_EQ(dst.r.pixels, nullptr);
}

TEST(RasterConvert, TrueColourIsCopied) {
    Record src, dst;
    src.r.width = 2;
    src.r.height = 2;
    src.r.depth = 32;
    ASSERT_EQ(allocate_raster_image(&src.r), 0);
    for (int i = 0; i < 16; ++i) src.r.pixels[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(convert_to_truecolor(&src.r, &dst.r), 0);
    EXPECT_EQ(dst.r.depth, 32);
    // The copy needs its own buffer, because both records free theirs.
    ASSERT_NE(dst.r.pixels, src.r.pixels);
    EXPECT_EQ(std::memcmp(dst.r.pixels, src.r.pixels, 16), 0);
}

// A code past the last text yields an empty string, not null.
TEST(RasterErrors, TextsByCode) {
    EXPECT_STREQ(raster_error_text(0), "No Error");
    EXPECT_STREQ(raster_error_text(4), "Invalid requested image size");
    EXPECT_STREQ(raster_error_text(8), "Unsupported file format option");
    EXPECT_STREQ(raster_error_text(11), "Error reading file");
    EXPECT_STREQ(raster_error_text(16), "Corrupt File");
    EXPECT_STREQ(raster_error_text(17), "");
}

}  // namespace
