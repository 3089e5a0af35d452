// What is checked before Qt's readers see a file: PNG chunk lengths that
// claim more than the file holds (refused before libpng allocates them, also
// inside an ICO), and BMP pixel data that ends early, for every header size
// and without overflowing on absurd header fields.
#include "imageio/load.h"
#include "imageio/toolkit_check.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using Bytes = std::vector<unsigned char>;

void put_be32(Bytes &b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
void put_le(Bytes &b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

std::uint32_t crc32_of(const unsigned char *p, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

Bytes png_chunk(const char *type, const Bytes &data, std::uint32_t length) {
    Bytes c;
    put_be32(c, length);
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    put_be32(c, crc32_of(data.data(), data.size(), crc32_of(reinterpret_cast<const unsigned char *>(type), 4)));
    return c;
}
Bytes png_chunk(const char *type, const Bytes &data) {
    return png_chunk(type, data, static_cast<std::uint32_t>(data.size()));
}

// A valid 1 x 1 gray PNG; `before_end` goes in front of IEND.
Bytes png(const Bytes &before_end = {}) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, 1);
    put_be32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    const Bytes h = png_chunk("IHDR", ihdr);
    b.insert(b.end(), h.begin(), h.end());
    // One row: filter byte 0 and the gray value, as a stored zlib block.
    const QByteArray packed = qCompress(QByteArray("\0\x80", 2)).mid(4);
    const Bytes d = png_chunk("IDAT", Bytes(packed.begin(), packed.end()));
    b.insert(b.end(), d.begin(), d.end());
    b.insert(b.end(), before_end.begin(), before_end.end());
    const Bytes e = png_chunk("IEND", {});
    b.insert(b.end(), e.begin(), e.end());
    return b;
}

// The PNG the fault was found with: a tEXt chunk whose length says 2 GB.
Bytes text_bomb() {
    Bytes b = png();
    b.resize(b.size() - 12);  // no IEND
    put_be32(b, 0x7FFFFFF0);
    b.insert(b.end(), {'t', 'E', 'X', 't', 'a', 'b'});
    return b;
}

Bytes ico_around(const Bytes &image) {
    Bytes b;
    put_le(b, 0, 2);
    put_le(b, 1, 2);
    put_le(b, 1, 2);
    b.insert(b.end(), {1, 1, 0, 0});
    put_le(b, 1, 2);
    put_le(b, 32, 2);
    put_le(b, image.size(), 4);
    put_le(b, 22, 4);
    b.insert(b.end(), image.begin(), image.end());
    return b;
}

struct PngCase {
    const char *name;
    const char *file;
    std::function<Bytes()> bytes;
    bool refused;
};
void PrintTo(const PngCase &c, std::ostream *os) { *os << c.name; }

class LengthFields : public ::testing::TestWithParam<PngCase> {};

TEST_P(LengthFields, ClaimsBeyondTheFileAreRefusedBeforeReading) {
    const PngCase &c = GetParam();
    TempDir dir;
    testsupport::write_file(dir.file(c.file), c.bytes());
    const imageio::LoadResult r = imageio::load_image(std::filesystem::path(dir.file(c.file)));
    if (c.refused) {
        EXPECT_EQ(r.status, imageio::LoadStatus::ReaderFailed);
        EXPECT_NE(r.reason.indexOf(QStringLiteral("claims")), -1) << r.reason.toStdString();
    } else {
        EXPECT_TRUE(r.ok()) << r.reason.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LengthFields,
    ::testing::Values(PngCase{"sound_png", "a.png", [] { return png(); }, false},
                      PngCase{"sound_png_with_text", "a.png",
                              [] { return png(png_chunk("tEXt", {'k', 0, 'v'})); }, false},
                      PngCase{"text_chunk_of_2_gb", "a.png", text_bomb, true},
                      PngCase{"same_under_another_name", "a.jpg", text_bomb, true},
                      PngCase{"chunk_one_byte_too_long", "a.png",
                              [] { return png(png_chunk("tEXt", {'k', 0, 'v'}, 4)); }, true},
                      PngCase{"sound_png_in_ico", "a.ico", [] { return ico_around(png()); }, false},
                      PngCase{"text_chunk_of_2_gb_in_ico", "a.ico", [] { return ico_around(text_bomb()); }, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A 4 x 4 BMP of 24-bit pixels (rows of 12 bytes) with the 12-byte OS/2
// header or the 40-byte Windows one.
Bytes bmp(bool os2, std::int64_t width = 4, std::int64_t height = 4, unsigned bits = 24) {
    const std::uint32_t header = os2 ? 12 : 40;
    Bytes b = {'B', 'M'};
    put_le(b, 14 + header + 48, 4);
    put_le(b, 0, 4);
    put_le(b, 14 + header, 4);
    put_le(b, header, 4);
    put_le(b, static_cast<std::uint64_t>(width), os2 ? 2 : 4);
    put_le(b, static_cast<std::uint64_t>(height), os2 ? 2 : 4);
    put_le(b, 1, 2);
    put_le(b, bits, 2);
    if (!os2) b.resize(14 + 40, 0);
    // Read as a 40-byte header, these first pixels would say 65535 bits per
    // pixel and no compression.
    for (int i = 0; i < 48; ++i)
        b.push_back(static_cast<unsigned char>(i == 2 || i == 3 ? 255 : i < 12 ? 0 : 40 * (i % 6)));
    return b;
}

struct BmpCase {
    const char *name;
    std::function<Bytes()> bytes;
    const char *warning;  // empty: none
};
void PrintTo(const BmpCase &c, std::ostream *os) { *os << c.name; }

class BmpShortfall : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpShortfall, WarnsOnlyWhenTheRowsAreMissing) {
    TempDir dir;
    testsupport::write_file(dir.file("a.bmp"), GetParam().bytes());
    const int fd = ::open(dir.file("a.bmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(imageio::toolkit::bmp_shortfall(fd), GetParam().warning);
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmpShortfall,
    ::testing::Values(BmpCase{"windows_whole", [] { return bmp(false); }, ""},
                      BmpCase{"os2_whole", [] { return bmp(true); }, ""},
                      BmpCase{"windows_short", [] { Bytes b = bmp(false); b.resize(b.size() - 3); return b; },
                              "the BMP data ends early (99 of 102 bytes)"},
                      BmpCase{"os2_short", [] { Bytes b = bmp(true); b.resize(b.size() - 9); return b; },
                              "the BMP data ends early (65 of 74 bytes)"},
                      // Rows of 2^44 bytes, 2^31 of them: the size does not fit 64 bits.
                      BmpCase{"absurd_size", [] { return bmp(false, 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFF); },
                              "the BMP data ends early (102 bytes; its header describes more than 2^64)"}),
    [](const auto &info) { return std::string(info.param.name); });

// An OS/2 BMP loads without a warning, so --strict accepts it.
TEST(BmpShortfall, Os2BitmapLoadsWithoutWarning) {
    TempDir dir;
    testsupport::write_file(dir.file("a.bmp"), bmp(true));
    const imageio::LoadResult r = imageio::load_image(std::filesystem::path(dir.file("a.bmp")));
    ASSERT_TRUE(r.ok()) << r.reason.toStdString();
    EXPECT_EQ(r.image.width(), 4);
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front().toStdString();
}

}  // namespace

namespace {

struct LimitCase {
    std::int64_t max_pixels;
    int megabytes;
};

// Any --max-pixels gives Qt a limit at least as large, never a wrapped one.
TEST(ToolkitAllocationLimit, FollowsThePixelLimitWithoutOverflow) {
    for (const LimitCase c : {LimitCase{0, 0}, LimitCase{1, 1}, LimitCase{128'000'000, 977},
                              LimitCase{std::int64_t{1} << 40, 8'388'609}, LimitCase{std::int64_t{1} << 48, 0},
                              LimitCase{INT64_MAX / 8 + 1, 0}, LimitCase{INT64_MAX, 0}})
        EXPECT_EQ(imageio::toolkit_allocation_limit_mb(c.max_pixels), c.megabytes) << c.max_pixels;
}

}  // namespace
