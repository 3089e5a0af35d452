// TGA and SGI writers: exact header bytes, and the files read back by
// ImageMagick, netpbm and our own readers to the source pixels.
#include <cstring>

#include "raster_test_support.h"

using namespace rastertest;
using namespace imagelib;
using testsupport::TempDir;

namespace {

// The record the save path builds: stored row height - 1 - y holds picture
// row y as blue, green, red (plus alpha for 32 bits).
struct SavedRecord {
    // Its pixel buffer is allocated in the constructor and freed in the destructor, so tests may
    // return early through an ASSERT without leaking it.
    raster_image r;
    explicit SavedRecord(const Picture &p, unsigned depth = 24) {
        init_raster_image(&r);
        r.width = p.width;
        r.height = p.height;
        r.depth = static_cast<std::uint8_t>(depth);
        r.row_align4 = 1;
        // Size, depth and alignment have to be set first, as this call gets nothing but the record
        // to work from. pixels and row_bytes are usable only after it succeeds.
        if (allocate_raster_image(&r) != 0) throw std::runtime_error("allocate");
        const unsigned bpp = depth / 8;
        for (unsigned y = 0; y < p.height; ++y)
            for (unsigned x = 0; x < p.width; ++x) {
                // Picture row 0 of 7 lands in stored row 6, and row_bytes carries the step across
                // any padding at the row ends.
                unsigned char *d = r.pixels + std::size_t(p.height - 1 - y) * r.row_bytes + bpp * x;
                d[0] = p.at(x, y)[2];
                d[1] = p.at(x, y)[1];
                d[2] = p.at(x, y)[0];
                // Alpha varies by column, 0 to 240 over 13 columns, so it is plainly not a
                // constant. same_pixels ignores it, which is why the 32-bit cases can still be
                // compared with the source.
                if (bpp == 4) d[3] = static_cast<unsigned char>(x * 20);
            }
    }
    ~SavedRecord() { free_raster_image(&r); }
};

// High byte first: 0x01, 0xDA gives 256 + 218 = 474.
unsigned be16(const std::vector<unsigned char> &b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

struct WriterCase {
    const char *name;
    // The extension selects the writer in the test body.
    const char *file;
    unsigned depth;
    const char *netpbm;  // reader that turns the file into PPM on stdout
};
// Lets GoogleTest name the case in its messages instead of dumping the struct's bytes.
void PrintTo(const WriterCase &c, std::ostream *os) { *os << c.name; }

class RasterWriter : public ::testing::TestWithParam<WriterCase> {};

// Reading back with three decoders means that a mistake shared by our writer and our reader still
// shows up in the two outside tools.
TEST_P(RasterWriter, ReadsBackToSourcePixels) {
    const WriterCase &c = GetParam();
    TempDir dir;
    const Picture source = test_picture();
    SavedRecord rec(source, c.depth);
    const std::string path = dir.file(c.file);
    const bool tga = std::strstr(c.file, ".tga") != nullptr;
    // An ASSERT, since every later step needs the file.
    ASSERT_EQ(tga ? write_tga(path.c_str(), &rec.r) : write_sgi_rgb(path.c_str(), &rec.r), 0);
    EXPECT_EQ(raster_last_error(), 0);

    // Scratch files go into the same TempDir, here as "im.ref.ppm".
    EXPECT_TRUE(same_pixels(magick_decode(path, dir.file("im")), source)) << "ImageMagick";
    // The converter's own messages are discarded; a non-zero status from it ends the test before
    // its output is parsed.
    ASSERT_TRUE(run(std::string(c.netpbm) + " " + quote(path) + " > " + quote(dir.file("np.ppm")) + " 2>/dev/null"));
    EXPECT_TRUE(same_pixels(read_pnm(dir.file("np.ppm")), source)) << c.netpbm;
    Picture ours;
    ASSERT_EQ(our_decode(path, ours), 0);
    EXPECT_TRUE(same_pixels(ours, source)) << "our reader";
}

INSTANTIATE_TEST_SUITE_P(Files, RasterWriter,
                         ::testing::Values(WriterCase{"tga24", "out.tga", 24, "tgatoppm"},
                                           WriterCase{"tga32", "out.tga", 32, "tgatoppm"},
                                           WriterCase{"sgi24", "out.rgb", 24, "sgitopnm"},
                                           WriterCase{"sgi32", "out.rgb", 32, "sgitopnm"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A plain TEST, registered under RasterWriter, while the parameterised cases run as
// Files/RasterWriter. It does not use the fixture class above.
TEST(RasterWriter, TgaHeaderAndTopRowFirst) {
    TempDir dir;
    const Picture source = test_picture();
    SavedRecord rec(source);
    const std::string path = dir.file("h.tga");
    ASSERT_EQ(write_tga(path.c_str(), &rec.r), 0);
    const std::vector<unsigned char> b = testsupport::read_file(path);
    // 18 + 3 * 13 * 7 = 291 bytes: no identification text, no colour map and nothing after the
    // pixels.
    ASSERT_EQ(b.size(), 18u + 3 * source.width * source.height);
    // Type 2 is uncompressed true colour; 13 and 7 are the size, low byte first; 24 is the depth;
    // 0x20 says the top row comes first.
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 0, 7, 0, 24, 0x20};
    EXPECT_EQ(std::memcmp(b.data(), header, 18), 0);
    // First row in the file: the picture's top row, blue-green-red, no padding.
    for (unsigned x = 0; x < source.width; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(b[18 + 3 * x + c], source.at(x, 0)[2 - c]);

    SavedRecord rec32(source, 32);
    ASSERT_EQ(write_tga(path.c_str(), &rec32.r), 0);
    const std::vector<unsigned char> b32 = testsupport::read_file(path);
    EXPECT_EQ(b32[16], 32);
    // 0x20 for top row first plus 8 for the number of alpha bits.
    EXPECT_EQ(b32[17], 0x28);
}

TEST(RasterWriter, SgiHeaderAndBottomRowFirst) {
    TempDir dir;
    const Picture source = test_picture();
    SavedRecord rec(source);
    const std::string path = dir.file("h.rgb");
    ASSERT_EQ(write_sgi_rgb(path.c_str(), &rec.r), 0);
    const std::vector<unsigned char> b = testsupport::read_file(path);
    const std::size_t plane = std::size_t(source.width) * source.height;
    // The header is 512 bytes and each channel is a plane of 91, so the total is 512 + 273 = 785.
    ASSERT_EQ(b.size(), 512 + 3 * plane);
    EXPECT_EQ(be16(b, 0), 474u);
    // 0 means uncompressed storage, and the next byte gives one byte per channel value.
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(be16(b, 4), 3u);
    EXPECT_EQ(be16(b, 6), source.width);
    EXPECT_EQ(be16(b, 8), source.height);
    EXPECT_EQ(be16(b, 10), 3u);
    // Smallest and largest sample value, 0 and 255, each as four bytes with the high byte first.
    const unsigned char minmax[8] = {0, 0, 0, 0, 0, 0, 0, 255};
    EXPECT_EQ(std::memcmp(b.data() + 12, minmax, 8), 0);
    // The path has to fit the field whole here, at most 79 characters and a zero; longer ones have
    // their own test below.
    EXPECT_STREQ(reinterpret_cast<const char *>(b.data() + 24), path.c_str());
    for (std::size_t i = 24 + path.size(); i < 512; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
    for (std::size_t i = 20; i < 24; ++i) ASSERT_EQ(b[i], 0);
    // Red plane first, bottom row of the picture first.
    for (unsigned x = 0; x < source.width; ++x) ASSERT_EQ(b[512 + x], source.at(x, source.height - 1)[0]);
    // Green starts at byte 512 + 91 = 603 and blue at 694.
    EXPECT_EQ(b[512 + plane], source.at(0, source.height - 1)[1]);
    EXPECT_EQ(b[512 + 2 * plane], source.at(0, source.height - 1)[2]);

    SavedRecord rec32(source, 32);
    ASSERT_EQ(write_sgi_rgb(path.c_str(), &rec32.r), 0);
    EXPECT_EQ(be16(testsupport::read_file(path), 10), 4u);
}

TEST(RasterWriter, SgiNameFieldKeepsTheEndOfALongPath) {
    TempDir dir;
    // Ninety characters in the folder name alone push the path past the 79 that fit, wherever the
    // temporary directory lies.
    const std::string folder = dir.file(std::string(90, 'd'));
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/picture.rgb";
    SavedRecord rec(test_picture());
    ASSERT_EQ(write_sgi_rgb(path.c_str(), &rec.r), 0);
    const std::vector<unsigned char> b = testsupport::read_file(path);
    // The last 79 characters survive: the 12 of "/picture.rgb" and 67 of the d's before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 24)), path.substr(path.size() - 79));
    // Byte 79 of the 80-byte field is the terminator, so the longest stored name is still a valid
    // C string.
    EXPECT_EQ(b[24 + 79], 0);
}

TEST(RasterWriter, Failures) {
    TempDir dir;
    SavedRecord rec(test_picture());
    // The parent folder does not exist, so the writers cannot create the file.
    const std::string missing = dir.file("no/such/folder/x");
    EXPECT_EQ(write_tga((missing + ".tga").c_str(), &rec.r), RASTER_OPEN_FAILED);
    // The stored error has to match the code just returned.
    EXPECT_EQ(raster_last_error(), RASTER_OPEN_FAILED);
    EXPECT_EQ(write_sgi_rgb((missing + ".rgb").c_str(), &rec.r), RASTER_OPEN_FAILED);
    EXPECT_EQ(write_tga(dir.file("x.tga").c_str(), nullptr), RASTER_NULL_IMAGE);
    EXPECT_EQ(write_sgi_rgb(dir.file("x.rgb").c_str(), nullptr), RASTER_NULL_IMAGE);
    // A null image is rejected before the target is created, so no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.tga")));
}

}  // namespace
