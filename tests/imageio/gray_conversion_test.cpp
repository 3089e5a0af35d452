// Conversions between WSQ and PGM run on one gray plane; the planar route
// (the library's three planes, then their mean) must write the same bytes,
// give the same outcome and reasons, and leave the same stored WSQ values.
#include "imageio/gray_conversion.h"
#include "imageio/convert.h"
#include "imageio/formats.h"
#include "imagelib/imagelib.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;
namespace lib = imageio::library;

// A PGM of any maxval; samples of two bytes above 255.
void write_pgm(const std::string &path, int width, int height, int maxval, int raster_cut = 0) {
    // The comment line makes each reader step over a comment before it finds the size.
    std::string bytes = "P5\n# test\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                        std::to_string(maxval) + "\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The wave stays between 0.05 and 0.95, so no sample exceeds maxval: with 1000, the
            // values run from about 50 to 950.
            const double s = 0.5 + 0.45 * std::sin(x / 3.0 + std::cos(y / 9.0) * 4.0);
            const int v = static_cast<int>(s * maxval);
            // Two-byte samples go high byte first: 700 is written as 0x02, 0xBC.
            if (maxval > 255) bytes += static_cast<char>(v >> 8);
            bytes += static_cast<char>(v & 0xff);
        }
    // The cut comes off the end, so the header still promises the full raster; a cut of 1 leaves
    // the last sample missing.
    bytes.resize(bytes.size() - static_cast<std::size_t>(raster_cut));
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The planar route: the library's reader and writer, three planes between.
class PlanarCodecs : public imageio::ConversionCodecs {
public:
    // Keeps the decoded planes in the object, where save() picks them up, so a successful load has
    // to come before a save. After a failed load planes_ is left as it was.
    lib::LoadFacts load(const std::filesystem::path &input, const imageio::LoadOptions &options) override {
        lib::LoadFacts facts = lib::load(input.string(), imageio::names::file_kind(input.string()), options);
        if (!facts.ok()) return facts;
        const std::size_t plane = static_cast<std::size_t>(facts.width) * facts.height;
        planes_ = {facts.width, facts.height, std::vector<unsigned char>(facts.planar, facts.planar + 3 * plane)};
        // The buffer ends up as 3 * width * height + 1 bytes: 38122 for the 131 x 97 picture.
        planes_.bytes.push_back(0);
        // The caller gets the facts without a pointer to the samples; from here on they are
        // reached through planes_ alone.
        facts.planar = nullptr;
        return facts;
    }
    lib::SaveOutcome save(const std::filesystem::path &output, int type, const imageio::SaveOptions &options) override {
        return lib::save(planes_, output.string(), type, options);
    }

private:
    lib::Planes planes_;
};

struct Case {
    const char *name;
    const char *input;
    const char *output;
    int type;
    imageio::WsqSettings wsq;
    // Cases about other things leave this out; the limit cases set it below their picture's pixel
    // count.
    std::int64_t max_pixels = imageio::kDefaultMaxPixels;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// A snapshot of the WSQ values the library keeps between calls. The defaulted comparison takes in
// every field, so a difference in one of them fails the test.
struct Stored {
    int ppi;
    std::string comment;
    bool has_comment;
    int implementation;
    bool operator==(const Stored &) const = default;
};

// A string cannot be built from a null pointer, so null becomes an empty text, and has_comment
// keeps it distinct from a comment that is present but empty.
Stored stored() {
    const char *c = get_wsq_comment();
    return {get_wsq_ppi(), c ? c : "", c != nullptr, get_wsq_implementation_number()};
}

class GrayConversion : public ::testing::TestWithParam<Case> {
protected:
    // Every case gets a fresh folder with all the inputs, whichever one it reads. The order
    // matters: card.wsq is made from gray.pgm, short.wsq from card.wsq, and the folder is listed
    // last.
    void SetUp() override {
        write_pgm(dir.file("gray.pgm"), 131, 97, 255);
        // Above the bytes a header check reads.
        write_pgm(dir.file("large.pgm"), 1100, 1000, 255);
        // Above the size that is read before its header is checked (sparse: no disk used).
        {
            std::ofstream(dir.file("huge.pgm"), std::ios::binary) << "P5\n9000 8000\n255\n";
            // The header is 17 bytes long and the raster 72,000,000, so the file has exactly the
            // length its header claims.
            std::filesystem::resize_file(dir.file("huge.pgm"), 9000ull * 8000ull + 17);
        }
        write_pgm(dir.file("deep.pgm"), 120, 90, 1000);
        write_pgm(dir.file("low.pgm"), 100, 85, 100);
        write_pgm(dir.file("small.pgm"), 40, 30, 255);
        // With a width of 0 the sample loop never runs, and the file is a header alone.
        write_pgm(dir.file("empty.pgm"), 0, 30, 255);
        write_pgm(dir.file("cut.pgm"), 131, 97, 255, 1);
        testsupport::write_file(dir.file("noise.pgm"), {'P', '5', ' ', 'x'});
        // A start marker and a comment segment of length 2, which counts only the length field
        // itself; the file ends before any frame header.
        testsupport::write_file(dir.file("noise.wsq"), {0xFF, 0xA0, 0xFF, 0xA8, 0, 2});
        imageio::ConvertOptions to_wsq;
        // Settings stored in the file, so that the cases reading card.wsq can show what is carried
        // over when no new ones are given.
        to_wsq.wsq = {2.25, 1000, "card 7\nleft thumb"};
        ASSERT_TRUE(imageio::convert_library_file(dir.file("gray.pgm"), dir.file("card.wsq"), to_wsq).ok);
        auto bytes = testsupport::read_file(dir.file("card.wsq"));
        // Half the file keeps the beginning and loses the rest of the coded data.
        bytes.resize(bytes.size() / 2);
        testsupport::write_file(dir.file("short.wsq"), bytes);
        // Listed after the last input is written; one missing from this set would be counted as a
        // conversion's output.
        for (const auto &e : std::filesystem::directory_iterator(dir.path())) inputs.insert(e.path().string());
    }

    std::map<std::string, std::vector<unsigned char>> take_new_files() { return testsupport::take_new_files(dir, inputs); }

    TempDir dir;
    std::set<std::string> inputs;
};

TEST_P(GrayConversion, WritesAndSaysWhatThePlanarRouteDoes) {
    const Case &c = GetParam();
    imageio::ConvertOptions options;
    options.type = c.type;
    options.wsq = c.wsq;
    options.max_pixels = c.max_pixels;
    const std::string input = dir.file(c.input), output = dir.file(c.output);
    // If the gray route did not apply to a case, the front ends below would take another one and
    // their agreement would prove nothing about it.
    ASSERT_TRUE(imageio::gray_conversion_applies(input, output, c.type));

    // Both runs start from the same known comment, so a route that wrongly keeps or clears it
    // differs from the other.
    set_wsq_comment("before");
    PlanarCodecs planar;
    const imageio::ConvertOutcome want = imageio::run_conversion(input, output, options, {}, planar);
    // Taken before the second run, which works on the same library-wide values and writes to the
    // same output path.
    const Stored want_stored = stored();
    const auto want_files = take_new_files();

    set_wsq_comment("before");
    // The gray codecs get a planar object of their own, so no planes from the first run can reach
    // the second.
    PlanarCodecs general;
    imageio::GrayCodecs gray(general);
    const imageio::ConvertOutcome got = imageio::run_conversion(input, output, options, {}, gray);
    // Failures are compared as strictly as successes: for a missing input both routes have to
    // fail, blame the input alike and give the same reason.
    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.input_failed, want.input_failed);
    EXPECT_EQ(got.reason, want.reason);
    EXPECT_EQ(got.warnings, want.warnings);
    EXPECT_EQ(stored(), want_stored);
    EXPECT_EQ(take_new_files(), want_files);
    // Both front ends take the gray route for these.
    for (bool qt : {false, true}) {
        const imageio::ConvertOutcome front = qt ? imageio::convert_file(input, output, options)
                                                 : imageio::convert_library_file(input, output, options);
        EXPECT_EQ(front.reason, want.reason);
        EXPECT_EQ(take_new_files(), want_files);
    }
    // These values outlive the fixture, so they are reset for the tests that follow in the same
    // process.
    set_wsq_comment(nullptr);
    set_wsq_ppi(500);
}

// Each setting is optional: a Case with {} gives none of them, while one passed here counts as
// given, even a resolution of -1.
imageio::WsqSettings wsq(std::optional<double> bitrate, std::optional<int> ppi, std::optional<std::string> comment) {
    return {bitrate, ppi, comment};
}

// The limits of 1000 and 1,000,000 are set against 12,707 pixels (gray and card), 1,100,000
// (large) and 72,000,000 (huge), so each limit case is well above its limit. Test names are built
// from the first field, which must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrayConversion,
    ::testing::Values(Case{"PgmToWsq", "gray.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"PgmToWsqWithSettings", "gray.pgm", "out.wsq", imageio::SaveWsq, wsq(1.5, 250, "a\r\nb")},
                      Case{"TwoByteSamplesToWsq", "deep.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"TwoByteSamplesToPgm", "deep.pgm", "out.pgm", imageio::SavePgm, {}},
                      Case{"LowMaxvalToPgm", "low.pgm", "out.pgm", imageio::SavePgm, {}},
                      Case{"PgmToPgmUnderAnotherName", "gray.pgm", "out.dat", imageio::SavePgm, {}},
                      Case{"WsqKeepsItsBitrateResolutionAndComment", "card.wsq", "out.wsq", imageio::SaveWsq, {}},
                      Case{"WsqWithNewSettings", "card.wsq", "out.wsq", imageio::SaveWsq, wsq(0.5, -1, "")},
                      Case{"WsqToPgm", "card.wsq", "out.pgm", imageio::SavePgm, {}},
                      Case{"TooSmallForTheEncoder", "small.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"EmptyPgm", "empty.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"PgmShortOfItsRaster", "cut.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"MalformedPgm", "noise.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"MalformedWsq", "noise.wsq", "out.pgm", imageio::SavePgm, {}},
                      Case{"TruncatedWsq", "short.wsq", "out.pgm", imageio::SavePgm, {}},
                      Case{"MissingInput", "absent.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"AboveThePixelLimit", "gray.pgm", "out.wsq", imageio::SaveWsq, {}, 1000},
                      Case{"LargePgmToWsq", "large.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"LargePgmAboveThePixelLimit", "large.pgm", "out.pgm", imageio::SavePgm, {}, 1000},
                      Case{"HugePgmAboveThePixelLimit", "huge.pgm", "out.wsq", imageio::SaveWsq, {}, 1000000},
                      Case{"WsqAboveThePixelLimit", "card.wsq", "out.pgm", imageio::SavePgm, {}, 1000},
                      Case{"OutputFolderMissing", "gray.pgm", "none/out.pgm", imageio::SavePgm, {}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Only WSQ and PGM, both ways, and nothing Qt reads or writes.
TEST(GrayConversionApplies, ToWsqAndPgmFromWsqAndPgmOnly) {
    EXPECT_TRUE(imageio::gray_conversion_applies("a.pgm", "b.wsq", imageio::SaveWsq));
    // The extension is matched without regard to case.
    EXPECT_TRUE(imageio::gray_conversion_applies("a.WSQ", "b.pgm", imageio::SavePgm));
    EXPECT_FALSE(imageio::gray_conversion_applies("a.ppm", "b.wsq", imageio::SaveWsq));
    EXPECT_FALSE(imageio::gray_conversion_applies("a.pgm", "b.ppm", imageio::SavePpm));
    EXPECT_FALSE(imageio::gray_conversion_applies("a.pgm", "b.bin", imageio::SaveType8Group4));
    // The type alone does not decide: a .png output name rules the gray route out even when WSQ is
    // asked for, whereas the unknown .dat in the cases above is accepted with the PGM type.
    EXPECT_FALSE(imageio::gray_conversion_applies("a.pgm", "b.png", imageio::SaveWsq));
    // A .pnm file could hold a gray raster too, but the choice is made from the name, and these
    // files do not even exist.
    EXPECT_FALSE(imageio::gray_conversion_applies("a.pnm", "b.wsq", imageio::SaveWsq));
    EXPECT_FALSE(imageio::gray_conversion_applies("a.bin", "b.wsq", imageio::SaveWsq));
}

}  // namespace
