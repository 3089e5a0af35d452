/*
 * Checks the image library's load and save calls by writing small pictures to temporary folders
 * and comparing status codes, file names and exact pixels. Pictures travel as planes, first red,
 * then green, then blue; a format code picks the writer, while the extension in the path picks the
 * reader. Several calls depend on state shared by the whole process: the Type-8 size and
 * compression must be set before a .bin load, raster failures appear in a last-error value, and
 * WSQ loads and saves use a stored resolution and comment. Tests set that state before relying on
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "external_tool.h"
#include "imagelib/extension_key.h"
#include "imagelib/imagelib.h"
#include "imagelib/raster_image.h"
#include "support/temp_dir.h"
#include "wsq/syntax.h"
#include "wsq/wsq.h"

using testsupport::parse_plain_pnm;
using testsupport::run_tool;
using testsupport::shell_quote;
using testsupport::TempDir;
using Bytes = std::vector<unsigned char>;

namespace {

// Only the address matters. A pointer that still points here was never written by the loader,
// which null could not show.
unsigned char untouched_marker;

// Result of one load. The starting values are ones a load would not give, so a test can tell an
// output left alone from one set to zero or null. The pixels stay in the library's hands and are
// not freed here; copy them with pixels() before loading the same kind of file again.
struct Loaded {
    int status = 0;
    int width = -7;
    int height = -7;
    unsigned char *planar = &untouched_marker;
    // Copies the three planes, 3 * width * height bytes, and gives an empty vector for null. Call
    // it only after a successful load: with the marker still in place the size would be
    // meaningless.
    Bytes pixels() const {
        return planar == nullptr ? Bytes()
                                 : Bytes(planar, planar + 3 * static_cast<std::size_t>(width) * height);
    }
};

Loaded load(const std::string &path) {
    Loaded l;
    l.status = load_image_file(path.c_str(), &l.width, &l.height, &l.planar);
    return l;
}

// Deterministic colourful planar picture.
Bytes picture(int width, int height) {
    const std::size_t n = static_cast<std::size_t>(width) * height;
    Bytes p(3 * n);
    // Each plane uses its own step, so exchanged planes show. Values wrap to one byte: red at i =
    // 7 is 264, stored as 8, and blue at i = 11 is 250 - 253 = -3, stored as 253.
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = static_cast<unsigned char>(i * 37 + 5);
        p[n + i] = static_cast<unsigned char>(i * 11 + 100);
        p[2 * n + i] = static_cast<unsigned char>(250 - i * 23);
    }
    return p;
}

Bytes uniform(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    const std::size_t n = static_cast<std::size_t>(width) * height;
    Bytes p(3 * n);
    std::memset(p.data(), r, n);
    std::memset(p.data() + n, g, n);
    std::memset(p.data() + 2 * n, b, n);
    return p;
}

// The expected picture after saving as gray: the mean of the three samples, rounded down and
// repeated in all three planes, because gray files load as equal planes.
Bytes gray_of(const Bytes &planar) {
    const std::size_t n = planar.size() / 3;
    Bytes g(3 * n);
    for (std::size_t i = 0; i < n; ++i)
        g[i] = g[n + i] = g[2 * n + i] =
            static_cast<unsigned char>((planar[i] + planar[n + i] + planar[2 * n + i]) / 3);
    return g;
}

// The threshold applies to the mean already rounded down: 127 becomes 0 and 128 becomes 255.
Bytes bilevel_of(const Bytes &planar) {
    Bytes g = gray_of(planar);
    for (auto &v : g) v = v < 128 ? 0 : 255;
    return g;
}

// Sorted because a directory iterator gives entries in no fixed order. Comparing the whole listing
// also catches extra files left beside the expected one.
std::vector<std::string> folder_listing(const TempDir &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

struct KeyCase {
    const char *path;
    const char *key;  // null: no extension
};

// The quotes keep the empty path visible in a failure message.
void PrintTo(const KeyCase &c, std::ostream *os) { *os << '"' << c.path << '"'; }

class ExtensionKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ExtensionKey, FromLastDot) {
    const auto key = imagelib::extension_key(GetParam().path);
    // No dot at all gives no key, while a dot at the very end gives an empty key. The two results
    // must stay apart.
    if (GetParam().key == nullptr) {
        EXPECT_FALSE(key.has_value());
    } else {
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(*key, GetParam().key);
    }
}

// The key is what follows the last dot, cut to three bytes and put in upper case, so "jpeg" gives
// JPE. The path is not split into folders first: in "dir.v2/file" the last dot is in the folder
// name and the key becomes "V2/". The two bytes of a UTF-8 letter pass unchanged.
INSTANTIATE_TEST_SUITE_P(Paths, ExtensionKey,
                         ::testing::Values(KeyCase{"photo.jpeg", "JPE"}, KeyCase{"scan.tiff", "TIF"},
                                           KeyCase{"Scan.TgA", "TGA"}, KeyCase{"a.b.wsq", "WSQ"},
                                           KeyCase{"dir.v2/file", "V2/"}, KeyCase{"x.é", "\xC3\xA9"},
                                           KeyCase{"trailing.", ""}, KeyCase{"scan", nullptr},
                                           KeyCase{"", nullptr}));

TEST(LoadImageFile, NoExtensionLeavesOutputsUntouched) {
    TempDir dir;
    // The content is a valid 1 x 1 PGM picture, so status 8 can only come from the missing
    // extension.
    testsupport::write_file(dir.file("scan"), {'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', ' ', 9});
    const Loaded l = load(dir.file("scan"));
    EXPECT_EQ(l.status, 8);
    EXPECT_EQ(l.width, -7);
    EXPECT_EQ(l.height, -7);
    EXPECT_EQ(l.planar, &untouched_marker);
}

// The name written: the code's extension is added unless the path's key
// already is the format's.
struct NameCase {
    const char *given;
    int code;
    const char *written;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.given << " as " << c.code; }

class SaveName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SaveName, AppendsExtensionWhenKeyDiffers) {
    TempDir dir;
    const Bytes p = picture(3, 2);
    ASSERT_EQ(save_image_file(dir.file(GetParam().given).c_str(), GetParam().code, 3, 2, p.data()), 1);
    EXPECT_EQ(folder_listing(dir), std::vector<std::string>{GetParam().written});
}

// Keys are compared, not full extensions: "scan.rgba" has the key RGB and keeps its name, while
// "scan.sgi" has the key SGI and gets ".rgb" added. A matching key in other letters, as in
// "scan.PGM", leaves the name as given.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveName,
    ::testing::Values(NameCase{"scan.pgm", IMAGELIB_FORMAT_PPM, "scan.pgm.ppm"},
                      NameCase{"scan.ppm", IMAGELIB_FORMAT_PPM, "scan.ppm"},
                      NameCase{"scan.PGM", IMAGELIB_FORMAT_PGM, "scan.PGM"},
                      NameCase{"scan", IMAGELIB_FORMAT_PBM, "scan.pbm"},
                      NameCase{"scan.jpeg", IMAGELIB_FORMAT_JP2, "scan.jpeg.jp2"},
                      NameCase{"scan.jpc", IMAGELIB_FORMAT_JPC, "scan.jpc"},
                      NameCase{"scan.tga", IMAGELIB_FORMAT_TGA, "scan.tga"},
                      NameCase{"scan.rgba", IMAGELIB_FORMAT_SGI_RGB, "scan.rgba"},
                      NameCase{"scan.sgi", IMAGELIB_FORMAT_SGI_RGB, "scan.sgi.rgb"}));

// Unknown codes return 0. The formats left to the toolkit return 1 although no file appears, so a
// status of 1 alone does not prove that something was written.
TEST(SaveImageFile, CodesThatWriteNothing) {
    TempDir dir;
    const Bytes p = picture(3, 2);
    for (int code : {0, 13, -1, 99})
        EXPECT_EQ(save_image_file(dir.file("a.png").c_str(), code, 3, 2, p.data()), 0) << code;
    for (int code : {IMAGELIB_FORMAT_BMP, IMAGELIB_FORMAT_TIFF, IMAGELIB_FORMAT_PNG, IMAGELIB_FORMAT_JPEG})
        EXPECT_EQ(save_image_file(dir.file("a").c_str(), code, 3, 2, p.data()), 1) << code;
    EXPECT_TRUE(folder_listing(dir).empty());
}

TEST(SaveImageFile, GrayIsTheTruncatedMean) {
    TempDir dir;
    Bytes p = uniform(2, 1, 200, 100, 50);
    // With two pixels the planes are p[0..1], p[2..3] and p[4..5], so the odd indices form the
    // second pixel. Its sum 764 / 3 = 254.67 must give 254, and 350 / 3 = 116.67 must give 116;
    // rounding to nearest would give 255 and 117.
    p[1] = 255, p[3] = 255, p[5] = 254;  // second pixel (255, 255, 254)
    ASSERT_EQ(save_image_file(dir.file("g.pgm").c_str(), IMAGELIB_FORMAT_PGM, 2, 1, p.data()), 1);
    const Loaded l = load(dir.file("g.pgm"));
    ASSERT_EQ(l.status, 1);
    EXPECT_EQ(l.planar[0], 116);
    EXPECT_EQ(l.planar[1], 254);
}

// Files saved through the dispatcher as the independent tools see them.
struct WrittenCase {
    const char *name;
    int code;
    const char *file;
    const char *tool;  // command that prints a plain PNM of the file ("%s": the path)
    // How the format changes the picture: not at all, to the mean gray, or to black and white.
    enum { Same, Gray, Bilevel } expect;
};

void PrintTo(const WrittenCase &c, std::ostream *os) { *os << c.name; }

class SavedFileInTools : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(SavedFileInTools, ShowsOurPixels) {
    const WrittenCase &c = GetParam();
    const int w = 7, h = 5;
    const Bytes p = picture(w, h);
    TempDir dir;
    const std::string path = dir.file(c.file);
    ASSERT_EQ(save_image_file(path.c_str(), c.code, w, h, p.data()), 1);
    // Saving returns 1 even when a raster writer fails, so its last error has to be checked as
    // well.
    ASSERT_EQ(imagelib::raster_last_error(), 0);

    char command[1024];
    // The command receives the quoted file path and a second quoted path for tools that need an
    // output file. Commands that use just the first ignore the other.
    std::snprintf(command, sizeof command, c.tool, shell_quote(path).c_str(), shell_quote(dir.file("o")).c_str());
    const auto r = run_tool(command);
    ASSERT_EQ(r.status, 0) << command;
    const auto img = parse_plain_pnm(r.out);
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->width, w);
    ASSERT_EQ(img->height, h);
    Bytes seen = img->planar();
    // Spreads bilevel samples to 0 and 255, whatever maximum the tool printed, so they compare
    // with bilevel_of.
    if (c.expect == WrittenCase::Bilevel)
        for (auto &v : seen) v = v ? 255 : 0;
    const Bytes expected = c.expect == WrittenCase::Same ? p
                           : c.expect == WrittenCase::Gray ? gray_of(p)
                                                           : bilevel_of(p);
    EXPECT_EQ(seen, expected);

    // And the library loads its own file back to the same pixels.
    const Loaded l = load(path);
    // This second check is separate from the tool's: a writer and a reader sharing the same
    // mistake would agree with each other but not with the tool.
    ASSERT_EQ(l.status, 1);
    ASSERT_EQ(l.width, w);
    ASSERT_EQ(l.height, h);
    EXPECT_EQ(l.pixels(), expected);
}

// The "sgi:" prefix is needed because ImageMagick takes the extension .rgb for headerless samples.
// The JPEG 2000 tool writes a binary PPM file, which a second command turns into the plain text
// form the parser reads.
INSTANTIATE_TEST_SUITE_P(
    Formats, SavedFileInTools,
    ::testing::Values(
        WrittenCase{"tga", IMAGELIB_FORMAT_TGA, "a.tga", "/usr/bin/convert %s -compress none ppm:-", WrittenCase::Same},
        WrittenCase{"sgi", IMAGELIB_FORMAT_SGI_RGB, "a.rgb", "/usr/bin/convert sgi:%s -compress none ppm:-", WrittenCase::Same},
        WrittenCase{"ppm", IMAGELIB_FORMAT_PPM, "a.ppm", "pnmtoplainpnm %s", WrittenCase::Same},
        WrittenCase{"pgm", IMAGELIB_FORMAT_PGM, "a.pgm", "pnmtoplainpnm %s", WrittenCase::Gray},
        WrittenCase{"pbm", IMAGELIB_FORMAT_PBM, "a.pbm", "pnmtoplainpnm %s", WrittenCase::Bilevel},
        WrittenCase{"jp2", IMAGELIB_FORMAT_JP2, "a.jp2", "opj_decompress -quiet -i %s -o %s.ppm >/dev/null && pnmtoplainpnm %2$s.ppm", WrittenCase::Same},
        WrittenCase{"jpc", IMAGELIB_FORMAT_JPC, "a.jpc", "opj_decompress -quiet -i %s -o %s.ppm >/dev/null && pnmtoplainpnm %2$s.ppm", WrittenCase::Same}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LoadImageFile, KeysIgnoreLetterCase) {
    TempDir dir;
    const Bytes p = picture(4, 3);
    ASSERT_EQ(save_image_file(dir.file("a.tga").c_str(), IMAGELIB_FORMAT_TGA, 4, 3, p.data()), 1);
    // Copies of one file differ in name alone, so any difference between the loads comes from the
    // letters of the key.
    std::filesystem::copy_file(dir.file("a.tga"), dir.file("B.TGA"));
    std::filesystem::copy_file(dir.file("a.tga"), dir.file("c.TgA"));
    for (const char *name : {"a.tga", "B.TGA", "c.TgA"}) {
        const Loaded l = load(dir.file(name));
        ASSERT_EQ(l.status, 1) << name;
        EXPECT_EQ(l.pixels(), p) << name;
    }
}

// Formats the library leaves to the toolkit, and unknown keys, load as an
// empty image with status 1 even when the file is a real picture.
TEST(LoadImageFile, ToolkitAndUnknownFormatsLoadEmpty) {
    TempDir dir;
    const Bytes p = picture(4, 3);
    ASSERT_EQ(save_image_file(dir.file("a.ppm").c_str(), IMAGELIB_FORMAT_PPM, 4, 3, p.data()), 1);
    for (const char *name : {"a.tiff", "a.png", "a.bmp", "a.jpg", "a.xyz"}) {
        // The bytes stay a good PPM picture under each name. The empty result shows that the key
        // decides, not the content.
        std::filesystem::copy_file(dir.file("a.ppm"), dir.file(name));
        const Loaded l = load(dir.file(name));
        EXPECT_EQ(l.status, 1) << name;
        EXPECT_EQ(l.width, 0) << name;
        EXPECT_EQ(l.height, 0) << name;
    }
    // Status and size alone do not say why nothing was loaded; the raster last error still holds a
    // code after the last of these loads.
    EXPECT_EQ(imagelib::raster_last_error(), imagelib::RASTER_BAD_SIZE);
}

struct BadFileCase {
    const char *name;
    std::string content;  // empty: the file does not exist
    int status;
};

void PrintTo(const BadFileCase &c, std::ostream *os) { *os << c.name; }

class LoadFailure : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(LoadFailure, StatusAndEmptyOutputs) {
    TempDir dir;
    const std::string path = dir.file(GetParam().name);
    if (!GetParam().content.empty())
        testsupport::write_file(path, Bytes(GetParam().content.begin(), GetParam().content.end()));
    // Gives the Type-8 branch a size it accepts, so "missing.bin" fails because of the missing
    // file and not because of leftover parameters.
    set_type8_params(8, 2, 0);
    const Loaded l = load(path);
    EXPECT_EQ(l.status, GetParam().status);
    EXPECT_EQ(l.width, 0);
    EXPECT_EQ(l.height, 0);
    // The pointer is checked just for real failures. With status 1 the test relies on the zero
    // size alone.
    if (l.status != 1) {
        EXPECT_EQ(l.planar, nullptr);
    }
}

// A missing file gives -2 and malformed content -1, except for TGA, which gives status 1 and an
// empty picture in both cases. "bad.pgm" is a complete 1 x 1 PPM picture, wrong merely for its
// extension. "short.ppm" needs 2 * 2 * 3 = 12 sample bytes and has 3.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailure,
    ::testing::Values(BadFileCase{"missing.wsq", "", -2}, BadFileCase{"missing.jp2", "", -2},
                      BadFileCase{"missing.pgm", "", -2}, BadFileCase{"missing.bin", "", -2},
                      BadFileCase{"bad.pgm", "P6\n1 1\n255\nabc", -1},
                      BadFileCase{"short.ppm", "P6\n2 2\n255\nabc", -1},
                      BadFileCase{"bad.jp2", "not a JPEG 2000 file", -1},
                      BadFileCase{"bad.jpc", "not a codestream", -1},
                      BadFileCase{"bad.tga", "short", 1}, BadFileCase{"missing.tga", "", 1}),
    [](const auto &info) {
        std::string n = info.param.name;
        // GoogleTest does not accept dots in the names of parameterised tests.
        std::replace(n.begin(), n.end(), '.', '_');
        return n;
    });

// Results of different branches live side by side: a later load of another
// kind leaves an earlier result readable.
TEST(LoadImageFile, EachBranchKeepsItsResult) {
    TempDir dir;
    const Bytes p = picture(3, 3);
    ASSERT_EQ(save_image_file(dir.file("a.ppm").c_str(), IMAGELIB_FORMAT_PPM, 3, 3, p.data()), 1);
    ASSERT_EQ(save_image_file(dir.file("a.pgm").c_str(), IMAGELIB_FORMAT_PGM, 3, 3, p.data()), 1);
    const Loaded first = load(dir.file("a.ppm"));
    const Loaded second = load(dir.file("a.pgm"));
    ASSERT_EQ(first.status, 1);
    ASSERT_EQ(second.status, 1);
    // The first result is read only now, after the second load, since a shared buffer would show
    // the gray picture here.
    EXPECT_EQ(first.pixels(), p);
    EXPECT_EQ(second.pixels(), gray_of(p));
}

// A raster record of depth 32 (here a TGA with eight alpha bits) becomes
// planes from its blue, green and red bytes; alpha is dropped.
TEST(LoadImageFile, ThirtyTwoBitRasterUsesColourBytes) {
    // The TGA header has 18 bytes. Width and height are stored low byte first, so setting one byte
    // of each is enough for small sizes.
    Bytes tga(18, 0);
    tga[2] = 2;               // uncompressed true colour
    tga[12] = 2;              // width 2
    tga[14] = 2;              // height 2
    tga[16] = 32;
    tga[17] = 0x28;           // top row first, 8 alpha bits
    const Bytes pixels = {10, 20, 30, 0,   40, 50, 60, 128,    // top row: BGRA
                          70, 80, 90, 255, 100, 110, 120, 7};  // bottom row
    tga.insert(tga.end(), pixels.begin(), pixels.end());
    TempDir dir;
    testsupport::write_file(dir.file("a.tga"), tga);
    const Loaded l = load(dir.file("a.tga"));
    ASSERT_EQ(l.status, 1);
    ASSERT_EQ(l.width, 2);
    ASSERT_EQ(l.height, 2);
    // Planes in the order red, green, blue, rows from the top. The first pixel 10, 20, 30 is
    // stored as blue, green, red, so 30 opens the red plane and 10 the blue one.
    EXPECT_EQ(l.pixels(), (Bytes{30, 60, 90, 120, 20, 50, 80, 110, 10, 40, 70, 100}));
}

TEST(LoadImageFile, Type8Data) {
    TempDir dir;
    // 10 x 2 uncompressed: rows of two bytes, 1 = white.
    testsupport::write_file(dir.file("sig.bin"), {0xF0, 0xFF, 0x0F, 0x00});
    // The file holds bare bits without a header, so size and compression must be set before the
    // load. Ten pixels take two bytes, of which the last six bits are padding: F0 FF gives four
    // white, four black and two white pixels.
    set_type8_params(10, 2, 0);
    Loaded l = load(dir.file("sig.bin"));
    ASSERT_EQ(l.status, 1);
    ASSERT_EQ(l.width, 10);
    ASSERT_EQ(l.height, 2);
    const Bytes row0 = {255, 255, 255, 255, 0, 0, 0, 0, 255, 255};
    const Bytes row1 = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    Bytes plane(row0);
    plane.insert(plane.end(), row1.begin(), row1.end());
    Bytes expected;
    for (int c = 0; c < 3; ++c) expected.insert(expected.end(), plane.begin(), plane.end());
    EXPECT_EQ(l.pixels(), expected);

    // The same picture through the Group 4 coder.
    unsigned char *coded = nullptr;
    int length = 0;
    ASSERT_EQ(type8_encode_group4(plane.data(), 10, 2, &coded, &length), 1);
    // The upper-case extension must reach the same branch as ".bin".
    testsupport::write_file(dir.file("sig4.BIN"), Bytes(coded, coded + length));
    std::free(coded);
    set_type8_params(10, 2, 1);
    l = load(dir.file("sig4.BIN"));
    ASSERT_EQ(l.status, 1);
    EXPECT_EQ(l.pixels(), expected);

    // No decoder for compression 2; a size the decoder refuses gives no
    // image (and is not allocated).
    for (const auto &[w, h, c] : {std::tuple{10, 2, 2}, std::tuple{1, 300000000, 0},
                                  std::tuple{0, 2, 0}, std::tuple{40000, 40000, 1}}) {
        // The parameters change while the file stays the same. 40000 * 40000 would be 1.6 billion
        // pixels, so the size has to be refused before memory is requested for it.
        set_type8_params(w, h, c);
        l = load(dir.file("sig.bin"));
        EXPECT_EQ(l.status, -1) << w << " x " << h << " compression " << c;
        EXPECT_EQ(l.width, 0);
        EXPECT_EQ(l.planar, nullptr);
    }
    // The parameters outlive this test, so they are cleared for whatever runs next.
    set_type8_params(0, 0, 0);
}

TEST(SaveImageFile, Failures) {
    TempDir dir;
    const Bytes p = picture(3, 2);
    // Folder missing: the file cannot be created.
    EXPECT_EQ(save_image_file(dir.file("no/such/a.ppm").c_str(), IMAGELIB_FORMAT_PPM, 3, 2, p.data()), -2);
    // A name that does not fit the 4096-byte limit is not written.
    const std::string long_name = dir.file(std::string(4100, 'x') + ".ppm");
    // 4100 letters exceed the limit even before the folder and extension are counted. The status
    // is the same as for a file that cannot be created.
    EXPECT_EQ(save_image_file(long_name.c_str(), IMAGELIB_FORMAT_PPM, 3, 2, p.data()), -2);
    // No image to write.
    EXPECT_EQ(save_image_file(dir.file("a.ppm").c_str(), IMAGELIB_FORMAT_PPM, 3, 2, nullptr), -1);
    EXPECT_EQ(save_image_file(dir.file("a.ppm").c_str(), IMAGELIB_FORMAT_PPM, -3, 2, p.data()), -1);
    EXPECT_EQ(save_image_file(dir.file("a.jp2").c_str(), IMAGELIB_FORMAT_JP2, 0, 0, p.data()), -1);
    // Checked before the TGA call below, so it covers the PPM and JPEG 2000 failures: none of them
    // leaves an empty or partial file.
    EXPECT_TRUE(folder_listing(dir).empty());
    // A raster writer's failure stays in the raster last error.
    EXPECT_EQ(save_image_file(dir.file("a.tga").c_str(), IMAGELIB_FORMAT_TGA, 0, 0, p.data()), 1);
    EXPECT_EQ(imagelib::raster_last_error(), imagelib::RASTER_BAD_SIZE);
}

// ---- WSQ ----

namespace {

// A gray ridge pattern the WSQ coder has something to do with.
Bytes ridges(int width, int height) {
    // The samples stay between 128 - 90 = 38 and 128 + 90 = 218, so the conversion to a byte never
    // wraps.
    Bytes g(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            g[static_cast<std::size_t>(y) * width + x] =
                static_cast<unsigned char>(128 + 90 * std::sin(0.4 * x + 0.002 * y * y));
    return g;
}

// Calls the encoder directly instead of save_image_file, so the resolution and comment come from
// the arguments and the stored parameters play no part.
Bytes wsq_file(const Bytes &gray, int width, int height, int ppi, const char *comment) {
    unsigned char *out = nullptr;
    int length = 0;
    const int status = wsq::wsq_encode_1(&out, &length, 0.75f, gray.data(), width, height, 8, ppi, comment);
    EXPECT_EQ(status, 0);
    Bytes b(out, out + length);
    std::free(out);
    return b;
}

// The same codestream with every comment segment taken out.
Bytes without_comments(const Bytes &file) {
    Bytes out(file.begin(), file.begin() + 2);  // SOI
    std::size_t pos = 2;
    while (pos + 4 <= file.size()) {
        const unsigned marker = (file[pos] << 8) | file[pos + 1];
        if (marker == 0xFFA3) break;  // first block: the rest is copied as it is
        // The stored length counts its own two bytes but not the marker. A segment of length 10
        // therefore takes 12 bytes, and the next marker is at pos + 2 + length.
        const std::size_t length = (file[pos + 2] << 8) | file[pos + 3];
        if (marker != 0xFFA8) out.insert(out.end(), file.begin() + pos, file.begin() + pos + 2 + length);
        pos += 2 + length;
    }
    // Coded data after the block marker is not divided into segments with lengths, so the walk
    // cannot go on and the remainder is appended whole.
    out.insert(out.end(), file.begin() + pos, file.end());
    return out;
}

}  // namespace

// The stored WSQ parameters belong to the process, not to a file, so each test here starts from
// known values.
class WsqBranch : public ::testing::Test {
protected:
    // 1 and "before" match none of the files written below, so a test can see whether a load
    // replaced a value or kept it.
    void SetUp() override {
        set_wsq_ppi(1);
        set_wsq_comment("before");
        set_wsq_bitrate(0.75);
    }
    // Puts back 500 ppi and no comment, so that later tests do not inherit values from here.
    void TearDown() override {
        set_wsq_ppi(500);
        set_wsq_comment(nullptr);
    }
    TempDir dir;
    const int w = 96, h = 90;
};

// The encoder writes the NISTCOM block and the caller's comment: the second
// segment's text becomes the stored comment, the NISTCOM resolution the
// stored resolution.
TEST_F(WsqBranch, LoadStoresResolutionAndLastComment) {
    const Bytes gray = ridges(w, h);
    testsupport::write_file(dir.file("a.wsq"), wsq_file(gray, w, h, 600, "hello"));
    const Loaded l = load(dir.file("a.wsq"));
    ASSERT_EQ(l.status, 1);
    ASSERT_EQ(l.width, w);
    ASSERT_EQ(l.height, h);
    const Bytes pixels = l.pixels();
    // The gray picture must fill all three planes alike, so the first plane is compared with the
    // second and then with the third.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + w * h, pixels.begin() + w * h));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + w * h, pixels.begin() + 2 * w * h));
    EXPECT_EQ(get_wsq_ppi(), 600);
    ASSERT_NE(get_wsq_comment(), nullptr);
    EXPECT_STREQ(get_wsq_comment(), "hello");
    EXPECT_EQ(get_wsq_implementation_number(), wsq::vendor_implementation_number());
}

// The two values behave differently when the file says nothing: the resolution becomes -1, while
// the stored comment stays. Code that loads such a file may still see the comment of an earlier
// one.
TEST_F(WsqBranch, FileWithoutCommentsKeepsStoredComment) {
    const Bytes file = without_comments(wsq_file(ridges(w, h), w, h, 600, "hello"));
    testsupport::write_file(dir.file("a.WSQ"), file);
    const Loaded l = load(dir.file("a.WSQ"));
    ASSERT_EQ(l.status, 1);
    EXPECT_EQ(get_wsq_ppi(), -1);
    EXPECT_STREQ(get_wsq_comment(), "before");
}

// Loading and then saving without touching the parameters writes the file's
// resolution and comment again.
TEST_F(WsqBranch, SaveAfterLoadKeepsResolutionAndComment) {
    testsupport::write_file(dir.file("a.wsq"), wsq_file(ridges(w, h), w, h, 333, "kept"));
    const Loaded l = load(dir.file("a.wsq"));
    ASSERT_EQ(l.status, 1);
    const Bytes planar = l.pixels();
    ASSERT_EQ(save_image_file(dir.file("b").c_str(), IMAGELIB_FORMAT_WSQ, w, h, planar.data()), 1);
    // Overwrites what the first load stored. The values seen after the second load must then come
    // from b.wsq itself.
    set_wsq_ppi(1);
    set_wsq_comment("changed");
    const Loaded again = load(dir.file("b.wsq"));
    ASSERT_EQ(again.status, 1);
    EXPECT_EQ(get_wsq_ppi(), 333);
    EXPECT_STREQ(get_wsq_comment(), "kept");
}

// Saving averages the planes to gray ((200 + 100 + 50) / 3 = 116,
// (255 + 255 + 254) / 3 = 254) and encodes with the stored parameters; with no
// comment stored an empty one is stored and used.
TEST_F(WsqBranch, SaveEncodesTheMeanGray) {
    Bytes planar = uniform(w, h, 200, 100, 50);
    Bytes gray(static_cast<std::size_t>(w) * h, 116);
    // Every seventh pixel gets the second colour, so the coder sees more than a flat picture, and
    // the expected gray is changed at the same places.
    for (std::size_t i = 0; i < gray.size(); i += 7) {
        planar[i] = 255, planar[gray.size() + i] = 255, planar[2 * gray.size() + i] = 254;
        gray[i] = 254;
    }
    set_wsq_comment(nullptr);
    set_wsq_ppi(700);
    set_wsq_bitrate(1.5);
    ASSERT_EQ(save_image_file(dir.file("scan").c_str(), IMAGELIB_FORMAT_WSQ, w, h, planar.data()), 1);
    ASSERT_NE(get_wsq_comment(), nullptr);
    EXPECT_STREQ(get_wsq_comment(), "");

    unsigned char *out = nullptr;
    int length = 0;
    // Repeats the encoding with the gray picture and the same parameters. 1.5 is exact both as
    // float and as double, so converting the rate cannot change the bytes.
    ASSERT_EQ(wsq::wsq_encode_1(&out, &length, 1.5f, gray.data(), w, h, 8, 700, ""), 0);
    const Bytes expected(out, out + length);
    std::free(out);
    EXPECT_EQ(testsupport::read_file(dir.file("scan.wsq")), expected);
}

TEST_F(WsqBranch, EncoderFailureWritesNothing) {
    const Bytes planar = picture(20, 20);  // below the coder's smallest size
    // The encoder's failure comes back as a negative status, unlike a raster writer's, which still
    // returns 1.
    EXPECT_LT(save_image_file(dir.file("a.wsq").c_str(), IMAGELIB_FORMAT_WSQ, 20, 20, planar.data()), 0);
    EXPECT_TRUE(folder_listing(dir).empty());
}

// Damaged files fail with the decoder's code and leave the stored resolution
// alone; none of them is read out of bounds.
TEST_F(WsqBranch, DamagedFilesFail) {
    const Bytes good = wsq_file(ridges(w, h), w, h, 600, nullptr);
    // Takes about 97 cuts spread over the file, starting with an empty one; the step is at least
    // 1. For a file of 2910 bytes the cuts are 30 bytes apart.
    for (std::size_t n = 0; n < good.size(); n += std::max<std::size_t>(1, good.size() / 97)) {
        testsupport::write_file(dir.file("cut.wsq"), Bytes(good.begin(), good.begin() + static_cast<long>(n)));
        const Loaded l = load(dir.file("cut.wsq"));
        if (l.status == 1) {  // a cut inside the last block may still decode
            // A successful load has stored the file's 600 ppi. Without this reset the check after
            // the next failing cut would not find 1.
            set_wsq_ppi(1);
            continue;
        }
        EXPECT_LT(l.status, 0) << n;
        EXPECT_EQ(l.width, 0);
        EXPECT_EQ(l.planar, nullptr);
        EXPECT_EQ(get_wsq_ppi(), 1);
    }
}
