// The side file that records compression, width and height of a Type-8 file.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "type8/side_file.h"

using type8::SideFileResult;

namespace {

std::vector<unsigned char> bytes(const std::string &text) { return {text.begin(), text.end()}; }

TEST(SideFile, WritesThreeCrLfLinesAndReadsThemBack) {
    testsupport::TempDir dir;
    const std::string path = dir.file("sig.txt");
    // The old text is 45 bytes and the new one 13, so a write that failed to shorten the file
    // would leave a tail and fail the comparison.
    testsupport::write_file(path, bytes("old content that is longer than the new one\r\n"));
    ASSERT_TRUE(type8::write_side_file(path, 1, 640, 480));
    EXPECT_EQ(testsupport::read_file(path), bytes("1\r\n640\r\n480\r\n"));
    // The braces make a default directory_iterator, which is the end; the distance is thus the
    // number of entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no scratch file left";

    int c = -1, w = -1, h = -1;
    EXPECT_EQ(type8::read_side_file(path, &c, &w, &h), SideFileResult::ok);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST(SideFile, UnwritablePlaceIsReported) {
    testsupport::TempDir dir;
    EXPECT_FALSE(type8::write_side_file(dir.file("no-such-dir/sig.txt"), 0, 1, 1));
}

TEST(SideFile, MissingFileIsReported) {
    testsupport::TempDir dir;
    // The sevens are markers: their sum is still 21 at the end only if the calls left the outputs
    // alone.
    int c = 7, w = 7, h = 7;
    EXPECT_EQ(type8::read_side_file(dir.file("none.txt"), &c, &w, &h), SideFileResult::missing);
    // A folder at the path counts as missing, just like no file.
    EXPECT_EQ(type8::read_side_file(dir.path().string(), &c, &w, &h), SideFileResult::missing);
    EXPECT_EQ(c + w + h, 21);
}

// c, w and h are compared only when result is ok; the zeros in the error cases are fillers.
struct ReadCase {
    const char *name;
    const char *text;
    SideFileResult result;
    int c, w, h;
};

class SideFileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(SideFileRead, Values) {
    const ReadCase &rc = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("sig.txt");
    testsupport::write_file(path, bytes(rc.text));
    int c = -1, w = -1, h = -1;
    ASSERT_EQ(type8::read_side_file(path, &c, &w, &h), rc.result);
    if (rc.result == SideFileResult::ok) {
        EXPECT_EQ(c, rc.c);
        EXPECT_EQ(w, rc.w);
        EXPECT_EQ(h, rc.h);
    } else {
        // Three untouched -1 values add up to -3. In the "word" case the first line is a valid 1,
        // yet c must stay -1: values are stored all together or not at all.
        EXPECT_EQ(c + w + h, -3) << "nothing stored on error";
    }
}

// A number must end at a blank or line end, so "400 pixels wide" gives 400 while "400px" is an
// error. Empty lines are skipped, missing values read as 0, and "0200" is decimal 200, not octal.
// A width of -4 is accepted, so range checks are left to the caller. 4294967296 is 2^32, which
// would turn into 0 if it wrapped at 32 bits instead of being refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SideFileRead,
    testing::Values(
        ReadCase{"as_written", "0\r\n400\r\n200\r\n", SideFileResult::ok, 0, 400, 200},
        ReadCase{"lf_lines_no_final_end", "1\n400\n200", SideFileResult::ok, 1, 400, 200},
        ReadCase{"blanks_empty_lines_and_trailing_text", " \t1\r\n\r\n  400 pixels wide\r\n\t200\t\r\n",
                 SideFileResult::ok, 1, 400, 200},
        ReadCase{"signs", "+1\r\n-4\r\n0200\r\n", SideFileResult::ok, 1, -4, 200},
        ReadCase{"two_lines_height_zero", "1\r\n400\r\n", SideFileResult::ok, 1, 400, 0},
        ReadCase{"empty_file", "", SideFileResult::ok, 0, 0, 0},
        ReadCase{"extra_lines_ignored", "1\r\n2\r\n3\r\n4\r\n", SideFileResult::ok, 1, 2, 3},
        ReadCase{"word", "1\r\nwide\r\n200\r\n", SideFileResult::bad_number, 0, 0, 0},
        ReadCase{"digits_then_letters", "1\r\n400px\r\n200\r\n", SideFileResult::bad_number, 0, 0, 0},
        ReadCase{"lone_sign", "1\r\n-\r\n200\r\n", SideFileResult::bad_number, 0, 0, 0},
        ReadCase{"hexadecimal", "1\r\n$190\r\n200\r\n", SideFileResult::bad_number, 0, 0, 0},
        ReadCase{"too_large", "1\r\n4294967296\r\n200\r\n", SideFileResult::bad_number, 0, 0, 0}),
    [](const testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// Only the part after the last dot of the file name is replaced, so "sig.data.BIN" keeps ".data".
// A dot in a folder name is no extension: "dir.v2/sig" gets ".txt" appended.
TEST(SideFile, NameReplacesTheExtension) {
    EXPECT_EQ(type8::side_file_name("dir/sig.bin"), "dir/sig.txt");
    EXPECT_EQ(type8::side_file_name("dir/sig.data.BIN"), "dir/sig.data.txt");
    EXPECT_EQ(type8::side_file_name("dir/sig"), "dir/sig.txt");
    EXPECT_EQ(type8::side_file_name("dir.v2/sig"), "dir.v2/sig.txt");
}

}  // namespace
