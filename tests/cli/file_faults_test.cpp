// lorimel-cli against the file system's and the formats' edges: names that
// are not UTF-8 (read, converted, listed and written as those very files),
// writers that refuse or cannot write, and an OS/2 BMP under --strict.
#include "cli_support.h"

namespace {

using namespace clitest;
using testsupport::TempDir;

const std::string kLatin1 = "caf\xe9";            // not UTF-8
const std::string kReplaced = "caf\xef\xbf\xbd";  // its U+FFFD spelling

void write_pgm(const std::string &path, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << ' ' << height << "\n255\n" << std::string(std::size_t(width) * height, '\x60');
}

std::string info_size(const std::string &file, const fs::path &scratch) {
    const Result r = cli({"info", file}, scratch);
    const std::size_t at = r.out.find("width: ");
    return at == std::string::npos ? r.err : r.out.substr(at);
}

class NotUtf8Names : public testing::TestWithParam<const char *> {};

// The 33 x 21 file is asked for; the 5 x 5 one is what the U+FFFD spelling opens.
TEST_P(NotUtf8Names, ConvertReadsAndWritesThoseFiles) {
    TempDir dir;
    write_pgm(dir.file(kLatin1 + ".pgm"), 33, 21);
    write_pgm(dir.file(kReplaced + ".pgm"), 5, 5);
    const std::string out = dir.file("out-" + kLatin1 + GetParam());
    const Result r = cli({"convert", dir.file(kLatin1 + ".pgm"), out}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(info_size(out, dir.path()), "width: 33\nheight: 21\n");
    EXPECT_FALSE(fs::exists(dir.file("out-" + kReplaced + GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Outputs, NotUtf8Names, testing::Values(".png", ".pgm", ".tga", ".jp2"),
                         [](const auto &info) { return std::string(info.param + 1); });

TEST(NotUtf8Names, InfoAndBatchTakeTheFilesTheyList) {
    TempDir dir;
    fs::create_directory(dir.path() / "in");
    write_pgm(dir.file("in/" + kLatin1 + ".pgm"), 33, 21);
    write_pgm(dir.file("in/" + kReplaced + ".pgm"), 5, 5);
    EXPECT_EQ(info_size(dir.file("in/" + kLatin1 + ".pgm"), dir.path()), "width: 33\nheight: 21\n");
    const Result r = cli({"batch", "--from", "pgm", "--to", "png", dir.file("in"), dir.file("out")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(info_size(dir.file("out/" + kLatin1 + ".png"), dir.path()), "width: 33\nheight: 21\n");
    EXPECT_EQ(info_size(dir.file("out/" + kReplaced + ".png"), dir.path()), "width: 5\nheight: 5\n");
}

struct WriteFailure {
    const char *name;
    int width;
    int height;
    const char *output;  // "FULL": a link to /dev/full named out.tga
    const char *reason;
};
void PrintTo(const WriteFailure &c, std::ostream *os) { *os << c.name; }

class WriterFailure : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriterFailure, ExitsOneWithTheCause) {
    const WriteFailure &c = GetParam();
    TempDir dir;
    write_pgm(dir.file("in.pgm"), c.width, c.height);
    std::string out = dir.file(c.output);
    if (std::string(c.output) == "FULL") {
        out = dir.file("out.tga");
        fs::create_symlink("/dev/full", out);
    }
    const Result r = cli({"convert", dir.file("in.pgm"), out}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFailure,
    testing::Values(WriteFailure{"tga_too_wide", 70000, 1, "out.tga",
                                 "a TGA image can be at most 65535 x 65535 pixels; this one is 70000 x 1"},
                    WriteFailure{"sgi_too_high", 1, 70000, "out.rgb",
                                 "an SGI RGB image can be at most 65535 x 65535 pixels; this one is 1 x 70000"},
                    WriteFailure{"disk_full", 8, 8, "FULL", "No space left on device"}),
    [](const auto &info) { return std::string(info.param.name); });

// A 12-byte OS/2 header read as a 40-byte one saw 65535 bits per pixel in
// the first pixels and warned of missing data, which --strict made a failure.
TEST(Os2Bitmap, PassesStrict) {
    TempDir dir;
    std::string b = "BM";
    auto le = [&](unsigned v, int n) {
        for (int i = 0; i < n; ++i) b += static_cast<char>(v >> (8 * i));
    };
    le(74, 4), le(0, 4), le(26, 4), le(12, 4), le(4, 2), le(4, 2), le(1, 2), le(24, 2);
    b += std::string("\0\0\xff\xff\0\0\0\0\0\0\0\0", 12) + std::string(36, '\x40');
    std::ofstream(dir.file("os2.bmp"), std::ios::binary) << b;
    const Result r = cli({"info", "--strict", dir.file("os2.bmp")}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
