// Our raster readers against independent decoders: each case makes a small
// file (with ImageMagick, netpbm, or by hand from the format description)
// and compares our decoded pixels with ImageMagick's, or with another
// independent reference where ImageMagick falls short (named per case).
#include <functional>
#include <map>

#include "raster_test_support.h"

using namespace rastertest;
using testsupport::TempDir;

namespace {

// Reference decoders other than ImageMagick: {out} is the file made, the PPM
// goes to standard output.
const char *const ilbmtoppm = "ilbmtoppm {out}";
// ImageMagick shows a one-plane monochrome PCX inverted against its own
// palette; netpbm's reader and the source picture agree with each other.
const char *const pcxtoppm = "pcxtoppm {out}";
// ImageMagick writes indexed PSD files that it cannot read back: the
// reference is the quantized picture the file was made from.
const char *const quantized_source = "cat {src}.q.ppm";

// One file to make and the decoder to trust for it. The defaults let most cases give three fields
// and compare complete bytes with ImageMagick.
struct ReferenceCase {
    const char *name;
    const char *file;  // name of the file made, extension included
    Maker make;
    const char *reference = nullptr;  // null: ImageMagick
    // The 16-bit rule keeps five bits per channel and clears the rest while
    // ImageMagick replicates the top bits into them: compare the top five.
    unsigned char mask = 0xFF;
};

void PrintTo(const ReferenceCase &c, std::ostream *os) { *os << c.name; }

class RasterReference : public ::testing::TestWithParam<ReferenceCase> {};

// Both sides decode the same made file, so the loss from quantizing or thresholding the source
// does not count as a mismatch. The source picture itself is not compared directly.
TEST_P(RasterReference, MatchesIndependentDecoder) {
    const ReferenceCase &c = GetParam();
    TempDir dir;
    const Picture source = test_picture();
    const std::string src = dir.file("source.ppm"), file = dir.file(c.file);
    write_ppm(src, source);
    c.make(source, src, file);

    Picture ref;
    if (c.reference == nullptr) {
        ref = magick_decode(file, dir.file("ref"));
    } else {
        // The reference command writes a PPM to standard output, which is redirected into the
        // temporary directory and read back. src is passed along because one of the commands reads
        // a file named after it.
        run_shell(std::string(c.reference) + " > " + quote(dir.file("ref.ppm")), src, file);
        ref = read_pnm(dir.file("ref.ppm"));
    }
    Picture ours;
    // Prints the text of the last error when the decode fails, which says more than the bare code.
    ASSERT_EQ(our_decode(file, ours), 0) << imagelib::raster_error_text(imagelib::raster_last_error());
    EXPECT_TRUE(same_pixels(ours, ref, c.mask));
}

// Keeps the upper five bits of a channel. A 5-bit value of 16 is 128 in our output and 132 with
// the top bits replicated; masked, both are 128.
const unsigned char top5 = 0xF8;

// Types 1, 2 and 3 are mapped, true colour and gray; 9, 10 and 11 are their run-length forms. The
// flags after type and depth change the row order and the pixel direction, and the later numbers
// set the map entry size and the length of the ID field. A 17-byte ID field moves the pixels to an
// odd offset, so a reader that assumes they follow the fixed header fails. Cases with 15 or 16
// bits, in pixels or map, need the five-bit mask.
INSTANTIATE_TEST_SUITE_P(
    Tga, RasterReference,
    ::testing::Values(
        ReferenceCase{"type1_map24", "a.tga", tga({1, 8})},
        ReferenceCase{"type1_map16", "a.tga", tga({1, 8, false, false, 16}), nullptr, top5},
        ReferenceCase{"type1_map32_top", "a.tga", tga({1, 8, true, false, 32})},
        ReferenceCase{"type2_24_id_field", "a.tga", tga({2, 24, false, false, 24, 17})},
        ReferenceCase{"type2_24_top_first", "a.tga", tga({2, 24, true})},
        ReferenceCase{"type2_24_right_to_left", "a.tga", tga({2, 24, false, true})},
        ReferenceCase{"type2_24_top_right_to_left", "a.tga", tga({2, 24, true, true})},
        ReferenceCase{"type2_32_alpha", "a.tga", tga({2, 32, false, false, 24, 0, true})},
        ReferenceCase{"type2_32_no_alpha_bits", "a.tga", tga({2, 32})},
        ReferenceCase{"type2_16", "a.tga", tga({2, 16}), nullptr, top5},
        ReferenceCase{"type2_15", "a.tga", tga({2, 15}), nullptr, top5},
        ReferenceCase{"type3_gray", "a.tga", tga({3, 8})},
        ReferenceCase{"type9_rle_map", "a.tga", tga({9, 8, true})},
        ReferenceCase{"type10_rle_24", "a.tga", tga({10, 24})},
        ReferenceCase{"type10_rle_32_alpha", "a.tga", tga({10, 32, true, false, 24, 0, true})},
        ReferenceCase{"type10_rle_16", "a.tga", tga({10, 16}), nullptr, top5},
        ReferenceCase{"type11_rle_gray", "a.tga", tga({11, 8, false, true})},
        ReferenceCase{"magick_written", "a.tga", shell("/usr/bin/convert {src} tga:{out}")},
        ReferenceCase{"magick_written_rle", "a.tga", shell("/usr/bin/convert {src} -compress RLE tga:{out}")}),
    [](const auto &info) { return std::string(info.param.name); });

// SGI files store whole channels one after another, and the run-length form finds its rows through
// a table of offsets. Gray, RGB and RGBA therefore test one, three and four channels, and the
// netpbm case adds a second, independent writer.
INSTANTIATE_TEST_SUITE_P(
    Sgi, RasterReference,
    ::testing::Values(
        ReferenceCase{"verbatim_rgb", "a.rgb", shell("/usr/bin/convert {src} -compress None sgi:{out}")},
        ReferenceCase{"rle_rgb", "a.rgb", shell("/usr/bin/convert {src} -compress RLE sgi:{out}")},
        ReferenceCase{"rle_gray", "a.rgb", shell("/usr/bin/convert {src} -colorspace gray sgi:{out}")},
        ReferenceCase{"verbatim_gray", "a.rgb",
                      shell("/usr/bin/convert {src} -colorspace gray -compress None sgi:{out}")},
        ReferenceCase{"rle_rgba", "a.rgb", shell("/usr/bin/convert {src} -alpha set sgi:{out}")},
        ReferenceCase{"netpbm_rle", "a.rgb", shell("pnmtosgi -rle {src} > {out}")}),
    [](const auto &info) { return std::string(info.param.name); });

// PCX depth is bits per pixel times planes, so 1 by 4 and 4 by 1 both give sixteen colours with
// different bit layouts. The cases cover each combination separately because the indices are
// assembled differently.
INSTANTIATE_TEST_SUITE_P(
    Pcx, RasterReference,
    ::testing::Values(
        ReferenceCase{"bits1", "a.pcx", shell("/usr/bin/convert {src} -threshold 50% pbm:- | ppmtopcx > {out}"),
                      pcxtoppm},
        ReferenceCase{"bits1_planes4", "a.pcx", shell("pnmquant 16 {src} | ppmtopcx > {out}")},
        ReferenceCase{"bits4_packed", "a.pcx", shell("pnmquant 16 {src} | ppmtopcx -packed > {out}")},
        ReferenceCase{"bits2_packed", "a.pcx", shell("pnmquant 4 {src} | ppmtopcx -packed > {out}")},
        ReferenceCase{"bits8", "a.pcx", shell("/usr/bin/convert {src} -colors 60 -type Palette pcx:{out}")},
        ReferenceCase{"bits8_planes3", "a.pcx", shell("/usr/bin/convert {src} -type TrueColor pcx:{out}")}),
    [](const auto &info) { return std::string(info.param.name); });

// The indexed case leaves its quantized picture beside the source as {src}.q.ppm, where the
// reference command picks it up; changing one name means changing the other. The && stops the
// conversion when the quantizer fails.
INSTANTIATE_TEST_SUITE_P(
    Psd, RasterReference,
    ::testing::Values(
        ReferenceCase{"rgb_raw", "a.psd", shell("/usr/bin/convert {src} -compress None psd:{out}")},
        ReferenceCase{"rgb_packbits", "a.psd", shell("/usr/bin/convert {src} -compress RLE psd:{out}")},
        ReferenceCase{"gray_packbits", "a.psd", shell("/usr/bin/convert {src} -colorspace gray psd:{out}")},
        ReferenceCase{"gray_raw", "a.psd",
                      shell("/usr/bin/convert {src} -colorspace gray -compress None psd:{out}")},
        ReferenceCase{"indexed", "a.psd",
                      shell("pnmquant 16 {src} > {src}.q.ppm && /usr/bin/convert {src}.q.ppm -type Palette psd:{out}"),
                      quantized_source}),
    [](const auto &info) { return std::string(info.param.name); });

// Interlaced rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th from 2 and
// every 2nd from 1. The 13 by 7 picture has a single row in each of the first two passes. Rotated
// and scaled it is 21 by 39, which gives those passes five rows each.
INSTANTIATE_TEST_SUITE_P(
    Gif, RasterReference,
    ::testing::Values(
        ReferenceCase{"plain", "a.gif", shell("/usr/bin/convert {src} gif:{out}")},
        ReferenceCase{"interlaced", "a.gif", shell("/usr/bin/convert {src} -interlace GIF gif:{out}")},
        ReferenceCase{"two_colours", "a.gif", shell("/usr/bin/convert {src} -colors 2 gif:{out}")},
        ReferenceCase{"sixteen_colours", "a.gif", shell("/usr/bin/convert {src} -colors 16 gif:{out}")},
        ReferenceCase{"tall_interlaced", "a.gif",
                      shell("/usr/bin/convert {src} -rotate 90 -scale 300% -interlace GIF gif:{out}")}),
    [](const auto &info) { return std::string(info.param.name); });

// ILBM stores each row one bit plane after another, with a plane row padded to 16 bits, so 13
// pixels take 2 bytes per plane. The 24-plane case carries colour directly in the planes instead
// of palette indices.
INSTANTIATE_TEST_SUITE_P(
    Ilbm, RasterReference,
    ::testing::Values(
        ReferenceCase{"planes4_uncompressed", "a.iff", shell("pnmquant 16 {src} | ppmtoilbm -nocompress > {out}"),
                      ilbmtoppm},
        ReferenceCase{"planes4_byterun", "a.iff", shell("pnmquant 16 {src} | ppmtoilbm -compress > {out}"),
                      ilbmtoppm},
        ReferenceCase{"planes1", "a.iff", shell("pnmquant 2 {src} | ppmtoilbm > {out}"), ilbmtoppm},
        ReferenceCase{"planes8_byterun", "a.iff",
                      shell("pnmquant 200 {src} | ppmtoilbm -maxplanes 8 -compress > {out}"), ilbmtoppm},
        ReferenceCase{"deep24", "a.iff", shell("ppmtoilbm -24force {src} > {out}"), ilbmtoppm}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A five-colour GIF whose top-right colour is transparent.
const char *const transparent_gif =
    "/usr/bin/convert {src} -colors 5 gif:{out} && /usr/bin/convert {out} -transparent \"$(/usr/bin/convert {out} -format '%[pixel:p{12,0}]' info:)\" gif:{out}";

// The record each reader produces, before any conversion.
struct ShapeCase {
    const char *name;
    const char *file;
    Maker make;
    // Depth of the record as the reader leaves it, which need not be the depth stored in the file.
    unsigned depth;
    int transparent_index;  // -2: any valid index (>= 0)
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class RasterRecordShape : public ::testing::TestWithParam<ShapeCase> {};

// Calls the reader directly instead of our_decode, so that depth, palette and transparent index
// are seen as the reader set them.
TEST_P(RasterRecordShape, DepthAndTransparency) {
    const ShapeCase &c = GetParam();
    TempDir dir;
    const std::string src = dir.file("source.ppm"), file = dir.file(c.file);
    write_ppm(src, test_picture());
    c.make(test_picture(), src, file);
    imagelib::raster_image r;
    imagelib::init_raster_image(&r);
    r.row_align4 = 1;
    ASSERT_EQ(imagelib::read_raster_file(file.c_str(), &r), 0);
    EXPECT_EQ(r.depth, c.depth);
    // Indexed records must have 4-byte palette entries, since aligned rows were requested, and no
    // more entries than the depth can address: at most 16 for depth 4.
    if (c.depth <= 8) {
        EXPECT_EQ(r.palette_entry_bytes, 4);
        EXPECT_LE(r.palette_count, 1u << c.depth);
    }
    // The writing tool decides which palette slot becomes transparent, so the test asks just for a
    // valid index.
    if (c.transparent_index == -2) {
        EXPECT_GE(r.transparent_index, 0);
    } else {
        EXPECT_EQ(r.transparent_index, c.transparent_index);
    }
    EXPECT_EQ(r.row_bytes % 4, 0u);
    imagelib::free_raster_image(&r);
}

// Depths are normalised on reading: 15-bit TGA becomes 16, and 32-bit TGA that declares no alpha
// bits becomes 24. The transparent GIF has five colours, which need 3 bits, and is expected as a
// 4-bit record.
INSTANTIATE_TEST_SUITE_P(
    Readers, RasterRecordShape,
    ::testing::Values(
        ShapeCase{"tga_32_alpha_bits", "a.tga", tga({2, 32, false, false, 24, 0, true}), 32, -1},
        ShapeCase{"tga_32_without_alpha_bits", "a.tga", tga({2, 32}), 24, -1},
        ShapeCase{"tga_15_as_16", "a.tga", tga({2, 15}), 16, -1},
        ShapeCase{"tga_gray", "a.tga", tga({3, 8}), 8, -1},
        ShapeCase{"sgi_gray", "a.rgb", shell("/usr/bin/convert {src} -colorspace gray sgi:{out}"), 8, -1},
        ShapeCase{"sgi_rgba", "a.rgb", shell("/usr/bin/convert {src} -alpha set sgi:{out}"), 32, -1},
        ShapeCase{"pcx_1", "a.pcx", shell("/usr/bin/convert {src} -threshold 50% pbm:- | ppmtopcx > {out}"), 1, -1},
        ShapeCase{"pcx_4_planes", "a.pcx", shell("pnmquant 16 {src} | ppmtopcx > {out}"), 4, -1},
        ShapeCase{"pcx_8", "a.pcx", shell("/usr/bin/convert {src} -colors 60 -type Palette pcx:{out}"), 8, -1},
        ShapeCase{"gif_two_colours", "a.gif", shell("/usr/bin/convert {src} -colors 2 gif:{out}"), 1, -1},
        ShapeCase{"gif_sixteen_colours", "a.gif", shell("/usr/bin/convert {src} -colors 16 gif:{out}"), 4, -1},
        ShapeCase{"gif_many_colours", "a.gif", shell("/usr/bin/convert {src} gif:{out}"), 8, -1},
        ShapeCase{"gif_transparent", "a.gif",
                  shell(transparent_gif), 4, -2},
        ShapeCase{"psd_rgb", "a.psd", shell("/usr/bin/convert {src} psd:{out}"), 24, -1},
        ShapeCase{"psd_gray", "a.psd", shell("/usr/bin/convert {src} -colorspace gray psd:{out}"), 8, -1},
        ShapeCase{"iff_planes4", "a.iff", shell("pnmquant 16 {src} | ppmtoilbm > {out}"), 4, -1}),
    [](const auto &info) { return std::string(info.param.name); });

// A transparent GIF: the colours of opaque pixels and the alpha of every
// pixel match ImageMagick's (which blanks the colour of transparent ones).
TEST(RasterGif, TransparencyMatchesImageMagick) {
    TempDir dir;
    const std::string src = dir.file("s.ppm"), file = dir.file("t.gif");
    write_ppm(src, test_picture());
    // The command first makes a five-colour GIF, then looks up the colour at x = 12, y = 0, the
    // last column of the top row, and rewrites the file with that colour transparent.
    run_shell(transparent_gif, src, file);
    const Picture ref = magick_decode(file, dir.file("ref"), true);
    Picture ours;
    ASSERT_EQ(our_decode(file, ours), 0);
    // Has to stop the test on a mismatch, because the loop below indexes our pixels by the
    // reference's size.
    ASSERT_EQ(ours.alpha.size(), ref.alpha.size());
    EXPECT_EQ(ours.alpha, ref.alpha);
    unsigned transparent = 0;
    for (std::size_t i = 0; i < ref.alpha.size(); ++i) {
        if (ref.alpha[i] == 0) {
            ++transparent;
            continue;
        }
        for (int c = 0; c < 3; ++c) EXPECT_EQ(ours.rgb[3 * i + c], ref.rgb[3 * i + c]) << "pixel " << i;
    }
    // Without a transparent pixel the alpha comparison would prove nothing, so the fixture is
    // checked as well.
    EXPECT_GT(transparent, 0u);
}

// An image placed at (3, 4) on a 20 x 12 screen: the image area matches the
// decoded frame, the rest shows the background colour.
TEST(RasterGif, OffsetImageOnLargerScreen) {
    TempDir dir;
    const std::string src = dir.file("s.ppm"), file = dir.file("o.gif");
    write_ppm(src, test_picture());
    run_shell("/usr/bin/convert {src} -page 20x12+3+4 -interlace GIF gif:{out}", src, file);
    const Picture frame = magick_decode(file, dir.file("ref"));
    // Confirms that the reference holds the bare 13-pixel frame and not the 20-pixel screen; the
    // offsets below depend on it.
    ASSERT_EQ(frame.width, 13u);
    Picture ours;
    ASSERT_EQ(our_decode(file, ours), 0);
    ASSERT_EQ(ours.width, 20u);
    ASSERT_EQ(ours.height, 12u);
    const std::vector<unsigned char> gif = testsupport::read_file(file);
    ASSERT_TRUE(gif[10] & 0x80);  // global colour table present
    // The colour table follows the 6-byte signature and the 7-byte screen descriptor, and byte 11
    // is the background index. With 3 bytes per entry, index 2 would start at 13 + 6 = 19.
    const unsigned char *background = gif.data() + 13 + 3 * gif[11];
    for (unsigned y = 0; y < 12; ++y)
        for (unsigned x = 0; x < 20; ++x) {
            // The frame is 13 by 7, so it covers columns 3 to 15 and rows 4 to 10.
            const bool inside = x >= 3 && x < 16 && y >= 4 && y < 11;
            const unsigned char *want = inside ? frame.at(x - 3, y - 4) : background;
            for (int c = 0; c < 3; ++c) ASSERT_EQ(ours.at(x, y)[c], want[c]) << x << "," << y;
        }
}

// The same image with the screen and its position rewritten: the picture is
// always the logical screen, and whatever of the image lies outside it is cut
// off (an image placed far outside a tiny screen once made a 400 MB picture).
struct ClipCase {
    const char *name;
    unsigned screen_width, screen_height, left, top;
};
void PrintTo(const ClipCase &c, std::ostream *os) { *os << c.name; }

class RasterGifClip : public ::testing::TestWithParam<ClipCase> {};

// Decodes the frame for reference before the header is patched, so the expected pixels do not
// depend on how ImageMagick treats an image outside its screen.
TEST_P(RasterGifClip, PictureIsTheLogicalScreen) {
    const ClipCase &c = GetParam();
    TempDir dir;
    const std::string src = dir.file("s.ppm"), file = dir.file("o.gif");
    write_ppm(src, test_picture());
    run_shell("/usr/bin/convert {src} -page 20x12+3+4 gif:{out}", src, file);
    const Picture frame = magick_decode(file, dir.file("ref"));
    std::vector<unsigned char> gif = testsupport::read_file(file);
    ASSERT_TRUE(gif[10] & 0x80);
    // Copies the background colour, three bytes per entry, from the table behind the 13-byte
    // header.
    const unsigned char background[3] = {gif[13 + 3 * gif[11]], gif[14 + 3 * gif[11]], gif[15 + 3 * gif[11]]};
    // Walk past the colour table and any extensions to the image descriptor.
    std::size_t at = 13 + 3 * (2u << (gif[10] & 7));
    // An extension is 0x21, a label, then sub-blocks that each start with their length, up to a
    // zero length. For 21 F9 04, four data bytes and 00, the position moves by 2 to the 04, by 5
    // to the 00, and by 1 to the next block. at() throws if the walk leaves the file. The walk
    // starts behind the colour table, whose low three flag bits n give 2 << n entries: n = 3 means
    // 16 entries, so it starts at 13 + 48 = 61.
    while (gif.at(at) == 0x21) {
        for (at += 2; gif.at(at) != 0; at += gif.at(at) + 1) {
        }
        ++at;  // the block terminator
    }
    // 0x2C opens the image descriptor. Patching at any other position would damage unrelated
    // bytes.
    ASSERT_EQ(gif.at(at), 0x2C);
    // GIF stores 16-bit values low byte first: 7737 is 0x1E39 and is written as 39 1E.
    auto put16 = [&](std::size_t pos, unsigned v) {
        gif.at(pos) = static_cast<unsigned char>(v);
        gif.at(pos + 1) = static_cast<unsigned char>(v >> 8);
    };
    // Bytes 6 to 9 hold the screen size, and the image position follows the descriptor's first
    // byte. The frame's own size and its coded pixels stay as they were, so a reader still has to
    // decode the parts it cuts off.
    put16(6, c.screen_width);
    put16(8, c.screen_height);
    put16(at + 1, c.left);
    put16(at + 3, c.top);
    testsupport::write_file(file, gif);

    Picture ours;
    ASSERT_EQ(our_decode(file, ours), 0);
    ASSERT_EQ(ours.width, c.screen_width);
    ASSERT_EQ(ours.height, c.screen_height);
    for (unsigned y = 0; y < c.screen_height; ++y)
        for (unsigned x = 0; x < c.screen_width; ++x) {
            // Coordinates are unsigned, so the lower bounds have to hold before left and top are
            // subtracted below; otherwise the differences would wrap to huge indices.
            const bool inside = x >= c.left && x < c.left + frame.width && y >= c.top && y < c.top + frame.height;
            const unsigned char *want = inside ? frame.at(x - c.left, y - c.top) : background;
            for (int k = 0; k < 3; ++k) ASSERT_EQ(ours.at(x, y)[k], want[k]) << x << "," << y;
        }
}

// In the first case the frame starts at (3, 4) on a 9 by 8 screen, leaving columns 3 to 8 and rows
// 4 to 7 visible. The second shows just its top-left 5 by 4 pixels. In the third nothing of it is
// visible, and all 17 * 9 = 153 pixels are background.
INSTANTIATE_TEST_SUITE_P(Screens, RasterGifClip,
                         ::testing::Values(ClipCase{"reaching_past_the_corner", 9, 8, 3, 4},
                                           ClipCase{"above_left_corner", 5, 4, 0, 0},
                                           ClipCase{"far_outside_a_tiny_screen", 17, 9, 7737, 16647}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
