// The conversion without Qt (what lorimel-cli runs between library formats)
// against the one through QImage (the viewer's and the batch engine's): the
// same bytes, warnings and reasons, case by case.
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

// Samples follow a wave between 28 and 228. Each further channel is the same wave shifted by three
// columns: channel 1 at x = 0 equals channel 0 at x = 3, so swapped colour planes would change the
// bytes.
void write_pnm(const std::string &path, const char *magic, int width, int height, int channels) {
    std::ofstream out(path, std::ios::binary);
    out << magic << "\n# made by the test\n" << width << ' ' << height << "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                out.put(static_cast<char>(128 + 100 * std::sin((x + 3 * c) / 5.0) * std::cos(y / 7.0)));
}

// One row of the table at the end. The last three members have defaults, so most rows stop after
// wsq, and a row that sets strict or invert_type8 has to spell out max_pixels first.
struct Case {
    const char *name;
    const char *input;   // made by prepare()
    const char *output;
    int type;
    imageio::WsqSettings wsq;
    std::int64_t max_pixels = imageio::kDefaultMaxPixels;
    bool strict = false;
    bool invert_type8 = false;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class LibraryConversion : public ::testing::TestWithParam<Case> {
protected:
    // Inputs of every library kind the cases use, some of them damaged.
    void SetUp() override {
        write_pnm(dir.file("gray.pgm"), "P5", 131, 97, 1);
        write_pnm(dir.file("colour.ppm"), "P6", 96, 90, 3);
        // The case that saves card.wsq again with empty settings needs distinctive values here, to
        // show whether bitrate, resolution and a two-line comment carry over from the input.
        imageio::ConvertOptions to_wsq;
        to_wsq.wsq.comment = "card 7\nleft thumb";
        to_wsq.wsq.ppi = 1000;
        to_wsq.wsq.bitrate = 2.25;
        // The inputs are made by the converter without Qt. A failed assertion here ends SetUp, and
        // GoogleTest then skips the test body, so no case runs on half-made inputs.
        ASSERT_TRUE(imageio::convert_library_file(dir.file("gray.pgm"), dir.file("card.wsq"), to_wsq).ok);
        auto bytes = testsupport::read_file(dir.file("card.wsq"));
        bytes.resize(bytes.size() / 2);
        testsupport::write_file(dir.file("short.wsq"), bytes);
        imageio::ConvertOptions to_g4;
        to_g4.type = imageio::SaveType8Group4;
        ASSERT_TRUE(imageio::convert_library_file(dir.file("gray.pgm"), dir.file("sig.bin"), to_g4).ok);
        bytes = testsupport::read_file(dir.file("sig.bin"));
        bytes.resize(bytes.size() / 3);
        testsupport::write_file(dir.file("cut.bin"), bytes);
        // The Group 4 output comes with a side file of the same base name. The cut copy needs its
        // own, or it would fail as alone.bin does, for the missing text file and not for its data.
        std::filesystem::copy_file(dir.file("sig.txt"), dir.file("cut.txt"));
        testsupport::write_file(dir.file("alone.bin"), {1, 2, 3});
        testsupport::write_file(dir.file("noise.pgm"), {'P', '5', ' ', 'x'});
        // This has to come last: every path listed now counts as an input, and take_new_files()
        // treats others as output. An input made later would be taken for a result and removed.
        for (const auto &e : std::filesystem::directory_iterator(dir.path())) inputs.insert(e.path().string());
    }

    // The files a conversion wrote, with their bytes; removed afterwards.
    std::map<std::string, std::vector<unsigned char>> take_new_files() { return testsupport::take_new_files(dir, inputs); }

    TempDir dir;
    std::set<std::string> inputs;
};

TEST_P(LibraryConversion, WritesAndSaysWhatTheQtPathDoes) {
    const Case &c = GetParam();
    imageio::ConvertOptions options;
    options.type = c.type;
    options.wsq = c.wsq;
    options.max_pixels = c.max_pixels;
    options.strict = c.strict;
    options.invert_type8 = c.invert_type8;
    ASSERT_FALSE(imageio::names::needs_toolkit(c.input, c.output, c.type));

    // Both write to the same name (an SGI RGB header records it), one after the other.
    const std::string output = dir.file(c.output);
    const imageio::ConvertOutcome qt = imageio::convert_file(dir.file(c.input), output, options);
    // The first run's files have to be gone before the second starts. Otherwise a second run that
    // wrote nothing would find the same files in place and still compare equal.
    const std::map<std::string, std::vector<unsigned char>> by_qt = take_new_files();
    const imageio::ConvertOutcome plain = imageio::convert_library_file(dir.file(c.input), output, options);
    EXPECT_EQ(plain.ok, qt.ok);
    EXPECT_EQ(plain.input_failed, qt.input_failed);
    EXPECT_EQ(plain.reason, qt.reason);
    EXPECT_EQ(plain.warnings, qt.warnings);
    // Ties files to outcome: a failed conversion leaves nothing behind and a successful one writes
    // at least one file. Without this, two runs that both claimed success and wrote nothing would
    // pass.
    EXPECT_EQ(by_qt.empty(), !qt.ok);
    EXPECT_EQ(take_new_files(), by_qt);
}

imageio::WsqSettings wsq(std::optional<double> bitrate, std::optional<int> ppi, std::optional<std::string> comment) {
    return {bitrate, ppi, comment};
}

// Rows are read by position. The limit of 1000 is far below the 131 x 97 = 12707 pixels of
// gray.pgm. Rows for damaged or missing inputs matter as much as the sound ones, since reasons and
// warnings are compared too. The first value becomes part of the test name, so it has to be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryConversion,
    ::testing::Values(Case{"PgmToWsq", "gray.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"PgmToWsqWithSettings", "gray.pgm", "out.wsq", imageio::SaveWsq, wsq(1.5, 250, "a\r\nb")},
                      Case{"WsqKeepsItsBitrateResolutionAndComment", "card.wsq", "out.wsq", imageio::SaveWsq, {}},
                      Case{"WsqToPgm", "card.wsq", "out.pgm", imageio::SavePgm, {}},
                      Case{"WsqToSgiRgb", "card.wsq", "out.rgb", imageio::SaveSgiRgb, {}},
                      Case{"PpmToTga", "colour.ppm", "out.tga", imageio::SaveTga, {}},
                      Case{"PpmToJp2", "colour.ppm", "out.jp2", imageio::SaveJp2, {}},
                      Case{"PpmToJpc", "colour.ppm", "out.jpc", imageio::SaveJpc, {}},
                      Case{"PpmToPbm", "colour.ppm", "out.pbm", imageio::SavePbm, {}},
                      Case{"PgmToPpmUnderAnotherName", "gray.pgm", "out.dat", imageio::SavePpm, {}},
                      Case{"PgmToType8Inverted", "gray.pgm", "out.bin", imageio::SaveType8Uncompressed, {},
                           imageio::kDefaultMaxPixels, false, true},
                      Case{"Type8Group4ToPgm", "sig.bin", "out.pgm", imageio::SavePgm, {}},
                      Case{"CutGroup4Warns", "cut.bin", "out.pgm", imageio::SavePgm, {}},
                      Case{"CutGroup4FailsWhenStrict", "cut.bin", "out.pgm", imageio::SavePgm, {},
                           imageio::kDefaultMaxPixels, true},
                      Case{"Type8WithoutSideFile", "alone.bin", "out.pgm", imageio::SavePgm, {}},
                      Case{"TruncatedWsq", "short.wsq", "out.pgm", imageio::SavePgm, {}},
                      Case{"MalformedPgm", "noise.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"MissingInput", "absent.pgm", "out.wsq", imageio::SaveWsq, {}},
                      Case{"AboveThePixelLimit", "gray.pgm", "out.wsq", imageio::SaveWsq, {}, 1000},
                      Case{"ReadOnlyFormat", "gray.pgm", "out.gif", imageio::SavePgm, {}},
                      Case{"OutputFolderMissing", "gray.pgm", "none/out.wsq", imageio::SaveWsq, {}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A save takes its WSQ values from its options and leaves the values the flat
// API keeps for the thread as they were; without options it uses those.
TEST(WsqParametersOfASave, TravelInTheOptionsAndLeaveTheThreadsValues) {
    TempDir dir;
    write_pnm(dir.file("gray.pgm"), "P5", 120, 100, 1);
    // Even a gray file is handed back as three full planes, 3 x 120 x 100 = 36000 bytes, one after
    // the other. The vector below takes its own copy of them.
    const imageio::library::LoadFacts loaded =
        imageio::library::load(dir.file("gray.pgm"), imageio::FileKind::Library, {});
    ASSERT_TRUE(loaded.ok());
    // The planes and the spare byte the library's buffers carry.
    imageio::library::Planes planes{loaded.width, loaded.height,
                                    std::vector<unsigned char>(loaded.planar, loaded.planar + 3 * 120 * 100)};
    planes.bytes.push_back(0);

    // Each value differs from its counterpart in the options below, so a mix-up of the two sets
    // shows.
    set_wsq_bitrate(0.75);
    set_wsq_ppi(123);
    set_wsq_comment("the thread's");
    imageio::SaveOptions options;
    options.wsq = imageio::WsqParameters{2.25, 1000, std::string("card 7")};
    ASSERT_TRUE(imageio::library::save(planes, dir.file("given.wsq"), imageio::SaveWsq, options).ok());
    EXPECT_EQ(get_wsq_ppi(), 123);
    EXPECT_STREQ(get_wsq_comment(), "the thread's");
    // Runs after the save with options, so a 1000 or "card 7" left behind in the thread would end
    // up in this file.
    ASSERT_TRUE(imageio::library::save(planes, dir.file("stored.wsq"), imageio::SaveWsq, {}).ok());

    const auto given = imageio::library::load(dir.file("given.wsq"), imageio::FileKind::Wsq, {});
    EXPECT_EQ(given.wsq_ppi, 1000);
    EXPECT_EQ(given.wsq_comment, "card 7");
    EXPECT_NEAR(given.wsq_bitrate, 2.25, 1e-6);
    const auto stored = imageio::library::load(dir.file("stored.wsq"), imageio::FileKind::Wsq, {});
    EXPECT_EQ(stored.wsq_ppi, 123);
    EXPECT_EQ(stored.wsq_comment, "the thread's");
    // These values belong to the thread and outlive the test, so a later save without options on
    // the same thread would pick up 123 and this comment.
    set_wsq_ppi(500);
    set_wsq_comment(nullptr);
}

}  // namespace
