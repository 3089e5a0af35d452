// Damaged and unsupported files: refusals with their codes, and every
// prefix and many corrupted copies of each kind of fixture decode to the
// original picture or fail with a raster code. Run under the sanitizer
// build, this also shows that no reader reads or writes out of bounds.
#include <cstring>
#include <random>

#include "raster_test_support.h"

using namespace rastertest;
using testsupport::TempDir;

namespace {

// Reads the path into a fresh record, with 4-byte row alignment requested, and returns the
// reader's code. On failure it also expects both buffers to be null, so a reader that gives up
// halfway has to release what it had already allocated.
int read_code(const std::string &path) {
    imagelib::raster_image r;
    // Sets the pointers of this stack record before anything else. The free call at the end runs
    // after a failure too and would otherwise act on indeterminate values.
    imagelib::init_raster_image(&r);
    r.row_align4 = 1;
    const int code = imagelib::read_raster_file(path.c_str(), &r);
    if (code != 0) {
        EXPECT_EQ(r.pixels, nullptr) << "a failed reader leaves the record released";
        EXPECT_EQ(r.palette, nullptr);
    }
    imagelib::free_raster_image(&r);
    return code;
}

// One file to refuse: make writes it, damage edits its bytes if set, and code is the expected
// result. damage stays null where the made file is already unsupported or empty.
struct RefusalCase {
    const char *name;
    const char *file;
    Maker make;
    std::function<void(std::vector<unsigned char> &)> damage;  // applied to the made file, may be null
    int code;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// dumping the bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class RasterRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RasterRefusal, FailsWithItsCode) {
    const RefusalCase &c = GetParam();
    TempDir dir;
    const std::string src = dir.file("s.ppm"), file = dir.file(c.file);
    write_ppm(src, test_picture());
    c.make(test_picture(), src, file);
    if (c.damage) {
        std::vector<unsigned char> bytes = testsupport::read_file(file);
        c.damage(bytes);
        testsupport::write_file(file, bytes);
    }
    // Zeroes the stored code, so that one left by an earlier read cannot satisfy the second check
    // below.
    imagelib::set_raster_last_error(0);
    EXPECT_EQ(read_code(file), c.code);
    EXPECT_EQ(imagelib::raster_last_error(), c.code);
}

// Builds an edit that overwrites one byte. The lambda holds copies of its arguments because it
// runs long after this call has returned. at() throws when the fixture is shorter than the offset,
// which fails the test instead of writing past the end.
auto set_byte(std::size_t at, unsigned char v) {
    return [at, v](std::vector<unsigned char> &b) { b.at(at) = v; };
}

// TGA byte 2 is the image type, byte 16 the pixel depth and byte 6 the high byte of the map
// length, so a 2 there makes the length at least 512. SGI keeps its magic in bytes 0 and 1, and
// byte 107 is the low byte of its big-endian colour map field. A 256-colour PCX palette fills the
// last 768 bytes, which puts its marker 769 from the end. A broken GIF signature counts as
// corrupted, the other broken signatures as unsupported.
INSTANTIATE_TEST_SUITE_P(
    Files, RasterRefusal,
    ::testing::Values(
        RefusalCase{"tga_type_32", "a.tga", tga({2, 24}), set_byte(2, 32), imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"tga_type_0", "a.tga", tga({2, 24}), set_byte(2, 0), imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"tga_depth_12", "a.tga", tga({2, 24}), set_byte(16, 12), imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"tga_map_over_256", "a.tga", tga({1, 8}), set_byte(6, 2), imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"tga_short_pixels", "a.tga", tga({2, 24}),
                    [](std::vector<unsigned char> &b) { b.pop_back(); }, imagelib::RASTER_READ_ERROR},
        RefusalCase{"psd_cmyk", "a.psd", shell("/usr/bin/convert {src} -colorspace cmyk psd:{out}"), nullptr,
                    imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"psd_16_bit", "a.psd", shell("/usr/bin/convert {src} -depth 16 psd:{out}"), nullptr,
                    imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"psd_bad_signature", "a.psd", shell("/usr/bin/convert {src} psd:{out}"), set_byte(0, 'x'),
                    imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"sgi_two_bytes_per_channel", "a.rgb", shell("/usr/bin/convert {src} -depth 16 sgi:{out}"),
                    nullptr, imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"sgi_bad_magic", "a.rgb", shell("/usr/bin/convert {src} sgi:{out}"), set_byte(1, 0),
                    imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"sgi_colour_map", "a.rgb", shell("/usr/bin/convert {src} sgi:{out}"), set_byte(107, 1),
                    imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"pcx_palette_marker", "a.pcx", shell("/usr/bin/convert {src} -colors 60 -type Palette pcx:{out}"),
                    [](std::vector<unsigned char> &b) { b.at(b.size() - 769) = 11; }, imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"pcx_not_pcx", "a.pcx", shell("/usr/bin/convert {src} pcx:{out}"), set_byte(0, 9),
                    imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"gif_garbage", "a.gif", shell("/usr/bin/convert {src} gif:{out}"), set_byte(0, 'X'),
                    imagelib::RASTER_CORRUPTED},
        RefusalCase{"iff_not_ilbm", "a.iff", shell("pnmquant 16 {src} | ppmtoilbm > {out}"), set_byte(8, 'X'),
                    imagelib::RASTER_UNSUPPORTED},
        RefusalCase{"cel_empty", "a.cel", shell(": > {out}"), nullptr, imagelib::RASTER_READ_ERROR}),
    [](const auto &info) { return std::string(info.param.name); });

// One fixture of each kind of coding.
struct DamageCase {
    const char *name;
    const char *file;
    Maker make;
};
void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

class RasterDamage : public ::testing::TestWithParam<DamageCase> {};

// The intact fixture has to decode first, since its picture is the yardstick for the prefixes.
// Corrupted copies get weaker checks, because a file with a changed colour byte can still be valid
// and show another picture.
TEST_P(RasterDamage, PrefixesAndCorruptionsNeverYieldGarbage) {
    const DamageCase &c = GetParam();
    TempDir dir;
    const std::string src = dir.file("s.ppm"), file = dir.file(c.file);
    write_ppm(src, test_picture());
    c.make(test_picture(), src, file);
    const std::vector<unsigned char> whole = testsupport::read_file(file);
    Picture original;
    ASSERT_EQ(our_decode(file, original), 0);

    // Keeps the fixture's extension, as in damaged.tga, because the reader is chosen by it.
    const std::string damaged = dir.file(std::string("damaged") + std::strrchr(c.file, '.'));
    // A prefix either fails or only lost bytes the picture does not need.
    unsigned failures = 0;
    // Runs from the empty file up to one byte short of the whole.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        testsupport::write_file(damaged, std::vector<unsigned char>(whole.begin(), whole.begin() + n));
        Picture p;
        const int code = our_decode(damaged, p);
        if (code == 0) {
            ASSERT_TRUE(same_pixels(p, original)) << "prefix of " << n << " bytes";
        } else {
            ASSERT_GE(code, 1);
            ASSERT_LE(code, 16);
            ++failures;
        }
    }
    // Keeps the test from passing on a reader that ignores missing data. For a file of 315 bytes
    // the integer bound is 283 failures, so at most 32 prefixes may still decode.
    EXPECT_GE(failures, whole.size() * 9 / 10);
    // Corrupted copies decode to something or fail cleanly.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> bytes = whole;
        // Cycles through 1, 2, 3 and 4 changes, 75 rounds of each.
        const int flips = 1 + round % 4;
        // XOR with a value from 1 to 255 always alters the byte it hits, though a second hit on
        // the same byte may restore it. The fixed seed makes a failing round repeatable.
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= static_cast<unsigned char>(1 + random() % 255);
        testsupport::write_file(damaged, bytes);
        Picture p;
        const int code = our_decode(damaged, p);
        ASSERT_GE(code, 0);
        ASSERT_LE(code, 16);
        if (code == 0) {
            // Three bytes per pixel must be there even when the damage changed the dimensions.
            ASSERT_EQ(p.rgb.size(), 3 * std::size_t(p.width) * p.height);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RasterDamage,
    ::testing::Values(
        DamageCase{"tga_map16", "a.tga", tga({1, 8, false, false, 16, 5})},
        DamageCase{"tga_rle24", "a.tga", tga({10, 24, true, true})},
        DamageCase{"tga_rle32", "a.tga", tga({10, 32, false, false, 24, 0, true})},
        DamageCase{"sgi_verbatim", "a.rgb", shell("/usr/bin/convert {src} -compress None sgi:{out}")},
        DamageCase{"sgi_rle", "a.rgb", shell("/usr/bin/convert {src} -compress RLE sgi:{out}")},
        DamageCase{"pcx_1", "a.pcx", shell("/usr/bin/convert {src} -threshold 50% pbm:- | ppmtopcx > {out}")},
        DamageCase{"pcx_planes4", "a.pcx", shell("pnmquant 16 {src} | ppmtopcx > {out}")},
        DamageCase{"pcx_8", "a.pcx", shell("/usr/bin/convert {src} -colors 60 -type Palette pcx:{out}")},
        DamageCase{"pcx_24", "a.pcx", shell("/usr/bin/convert {src} -type TrueColor pcx:{out}")},
        DamageCase{"psd_raw", "a.psd", shell("/usr/bin/convert {src} -compress None psd:{out}")},
        DamageCase{"psd_packbits", "a.psd", shell("/usr/bin/convert {src} -compress RLE psd:{out}")},
        DamageCase{"psd_indexed", "a.psd", shell("/usr/bin/convert {src} -colors 16 -type Palette psd:{out}")},
        DamageCase{"gif_interlaced", "a.gif", shell("/usr/bin/convert {src} -interlace GIF gif:{out}")},
        DamageCase{"gif_offset", "a.gif", shell("/usr/bin/convert {src} -page 20x12+3+4 gif:{out}")},
        DamageCase{"iff_byterun", "a.iff", shell("pnmquant 16 {src} | ppmtoilbm -compress > {out}")},
        DamageCase{"iff_deep", "a.iff", shell("ppmtoilbm -24force {src} > {out}")}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
