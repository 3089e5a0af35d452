// lorimel-cli batch, run from the outside.
#include "cli_support.h"

namespace clitest {
namespace {

using testsupport::TempDir;

// Runs lorimel-cli batch as a separate program on small folder trees and checks its exit status,
// its report and the files it leaves. Inputs are built in a temporary folder from plain and
// patterned pictures, the program is run through cli or run_program, and the results are compared
// by folder listing, by pixels decoded with ImageMagick or byte by byte. Tests that need a library
// codec skip themselves when a probe or the program's own report shows that it is absent.
Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Image img{w, h, {}};
    for (int i = 0; i < w * h; ++i) img.rgb.insert(img.rgb.end(), {r, g, b});
    return img;
}

// in/a.png, in/sub/B.PNG, in/sub/deep/c.png, in/sub/corrupt.png, in/x.png and
// in/x.bmp (same target), in/skip.gif (not asked for)
void make_tree(const TempDir &dir) {
    const fs::path in = dir.path() / "in";
    fs::create_directories(in / "sub" / "deep");
    write_ppm(dir.file("red.ppm"), solid(24, 16, 250, 0, 0));
    write_ppm(dir.file("blue.ppm"), solid(24, 16, 0, 0, 250));
    write_ppm(dir.file("pattern.ppm"), pattern(40, 30));
    ASSERT_TRUE(magick_make(dir.file("pattern.ppm"), (in / "a.png").string(), dir.path()));
    // The capital extension must still be found by a search for png.
    ASSERT_TRUE(magick_make(dir.file("pattern.ppm"), (in / "sub" / "B.PNG").string(), dir.path()));
    ASSERT_TRUE(magick_make(dir.file("pattern.ppm"), (in / "sub" / "deep" / "c.png").string(), dir.path()));
    // Red here and blue for x.bmp make it visible which of the two wrote the shared target.
    ASSERT_TRUE(magick_make(dir.file("red.ppm"), (in / "x.png").string(), dir.path()));
    ASSERT_TRUE(magick_make(dir.file("blue.ppm"), (in / "x.bmp").string(), dir.path()));
    ASSERT_TRUE(magick_make(dir.file("red.ppm"), (in / "skip.gif").string(), dir.path()));
    // The name passes the png filter but the content has no PNG signature, so the failure comes
    // from reading, not from choosing files.
    testsupport::write_file((in / "sub" / "corrupt.png").string(), {'j', 'u', 'n', 'k'});
}

TEST(Batch, TreeWithSubfoldersCorruptFileAndCollision) {
    TempDir dir;
    make_tree(dir);
    const std::string in = dir.file("in");
    const std::string out = dir.file("out");
    // png is listed first, so x.bmp comes after x.png even with two workers.
    const Result r = cli({"batch", "--from", "png,bmp", "--to", "tiff", "-r", "-j", "2", in, out}, dir.path());
    EXPECT_EQ(r.status, 1) << "a file failed";
    // Five conversions: a, B and c plus both x files, although those two leave one file. The
    // corrupt file is counted apart and does not stop the others.
    EXPECT_EQ(r.out, "converted: 5\nfailed: 1\n  " + in + "/sub/corrupt.png: cannot read image: Unsupported image format\n" +
                         "replaced: 1\n  " + out + "/x.tif: from " + in + "/x.png, then from " + in + "/x.bmp\n");
    EXPECT_EQ(r.err, "") << "no progress bar when stderr is not a terminal";

    // Folders are listed too. The subfolders are mirrored, and nothing stands for corrupt.png or
    // skip.gif.
    EXPECT_EQ(listing(out), (std::vector<std::string>{"a.tif", "sub", "sub/B.tif", "sub/deep", "sub/deep/c.tif",
                                                      "x.tif"}));
    // x.png (red) and x.bmp (blue) share x.tif; the later pass wins.
    const Image x = magick_decode(dir.file("out/x.tif"), dir.path());
    ASSERT_EQ(x.width, 24);
    EXPECT_EQ(x.at(3, 3, 2), 250);
    EXPECT_EQ(x.at(3, 3, 0), 0);
    const Image c = magick_decode(dir.file("out/sub/deep/c.tif"), dir.path());
    // TIFF is written without loss here, so the pixels match the source exactly.
    EXPECT_TRUE(c.rgb == magick_decode(dir.file("pattern.ppm"), dir.path()).rgb);
}

TEST(Batch, WithoutRecursionOnlyTheTopFolderAndAnExistingTargetIsReplaced) {
    TempDir dir;
    make_tree(dir);
    fs::create_directories(dir.path() / "out");
    // A file from before the run is overwritten but not reported as replaced; that report is for
    // targets written twice within one run.
    testsupport::write_file(dir.file("out/a.pgm"), {'o', 'l', 'd'});
    // --from takes capitals, --to takes a save type number, and both accept the = form.
    const Result r = cli({"batch", "--from=PNG", "--to=11", dir.file("in"), dir.file("out")}, dir.path());
    if (r.status == 1 && r.out.find("PGM encoder failed") != std::string::npos)
        GTEST_SKIP() << "the library's PGM writer is not in this build yet";
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "converted: 2\nfailed: 0\n");
    // x.bmp was not asked for, so x.png alone makes x.pgm, and sub is not entered.
    EXPECT_EQ(listing(dir.path() / "out"), (std::vector<std::string>{"a.pgm", "x.pgm"}));
    // P5 opens a binary PGM, so the old text is gone.
    EXPECT_EQ(slurp(dir.file("out/a.pgm")).substr(0, 2), "P5");
}

TEST(Batch, ParallelRunsGiveTheSameBytesAsOneWorker) {
    TempDir dir;
    if (!library_round_trips(1, dir.path())) GTEST_SKIP() << "the WSQ codec is not in this build yet";
    fs::create_directories(dir.path() / "in" / "sub");
    // Different pictures and resolutions per file: a worker that carried one
    // file's WSQ state into the next would change the bytes.
    for (int i = 0; i < 6; ++i) {
        // Sizes run from 90 x 85 to 95 x 95. p.ppm is only a stepping stone, overwritten in each
        // round.
        write_ppm(dir.file("p.ppm"), pattern(90 + i, 85 + 2 * i));
        const std::string name = (i % 2 ? "in/sub/f" : "in/f") + std::to_string(i) + ".png";
        ASSERT_TRUE(magick_make(dir.file("p.ppm"), dir.file(name), dir.path()));
    }
    const Result one = cli({"batch", "--from", "png", "--to", "wsq", "-r", "-j", "1", "--comment", "batch",
                         dir.file("in"), dir.file("one")}, dir.path());
    ASSERT_EQ(one.status, 0) << one.out;
    // Type 1 is wsq by number, so both runs ask for the same files and differ only in workers and
    // output folder.
    const Result four = cli({"batch", "--from", "png", "--to", "1", "-r", "-j", "4", "--comment", "batch",
                          dir.file("in"), dir.file("four")}, dir.path());
    ASSERT_EQ(four.status, 0) << four.out;
    EXPECT_EQ(four.out, "converted: 6\nfailed: 0\n");
    const auto files = listing(dir.path() / "one");
    // With equal name lists, the loop over one run's files covers the other's too.
    ASSERT_EQ(files, listing(dir.path() / "four"));
    for (const std::string &f : files) {
        // listing also returns the folder sub, which has no bytes to compare.
        if (fs::is_regular_file(dir.path() / "one" / f)) {
            EXPECT_EQ(slurp(dir.file("one/" + f)), slurp(dir.file("four/" + f))) << f;
        }
    }
}

TEST(Batch, MissingInputFolderFails) {
    TempDir dir;
    const Result r = cli({"batch", "--from", "png", "--to", "png", dir.file("nope"), dir.file("out")}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lorimel-cli: " + dir.file("nope") + ": input folder does not exist\n");
    // A missing input must be noticed before the output folder is created.
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

}  // namespace
}  // namespace clitest

namespace clitest {
namespace {

TEST(Batch, ProgressBarOnlyOnATerminal) {
    testsupport::TempDir dir;
    make_tree(dir);
    // script(1) gives the run a terminal; its stdout and stderr both land in the log.
    const std::string command = std::string(LORIMEL_CLI) + " batch --from png --to bmp -j 2 '" + dir.file("in") +
                                "' '" + dir.file("out") + "'";
    // -e hands on the command's exit status; without it the status check would test only script
    // itself. There is no -r, so just a.png and x.png are found, hence 2/2 and no failure from
    // sub/corrupt.png.
    const Result r = run_program({"/usr/bin/script", "-qec", command, dir.file("typescript")}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("png  [####################]  2/2 files"), std::string::npos) << r.out;
    // The terminal turns each line feed into a carriage return and a line feed.
    EXPECT_NE(r.out.find("converted: 2\r\nfailed: 0\r\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace clitest
