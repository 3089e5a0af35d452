// What lorimel-cli writes, where, and what it says about what it read.
#include "cli_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace clitest {
namespace {

using testsupport::TempDir;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------- special outputs

// Never /dev/null itself: only a link to it, so a regression cannot replace it.
TEST(Safety, LinksDevicesFifosAndFoldersAtTheOutput) {
    TempDir dir;
    write_ppm(dir.file("in.ppm"), pattern(16, 12));
    testsupport::write_file(dir.file("real.png"), {'o', 'l', 'd'});
    // A relative link is resolved against the folder that holds it, so this one leads to the
    // real.png beside it wherever the program is started.
    ASSERT_EQ(::symlink("real.png", dir.file("link.png").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.file("null.png").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.png"));

    const Result link = cli({"convert", dir.file("in.ppm"), dir.file("link.png")}, dir.path());
    EXPECT_EQ(link.status, 0) << link.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
    EXPECT_EQ(magick_decode(dir.file("real.png"), dir.path()).width, 16) << "the link's target is replaced";

    const Result null = cli({"convert", dir.file("in.ppm"), dir.file("null.png")}, dir.path());
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(fs::read_symlink(dir.file("null.png")), "/dev/null");

    std::string piped;
    // Opening a FIFO for writing normally waits until a reader has it open, so the reader has to
    // run beside the program and not after it.
    std::thread reader([&] { piped = slurp(dir.file("pipe.png")); });
    const Result fifo = cli({"convert", dir.file("in.ppm"), dir.file("pipe.png")}, dir.path());
    // Should the program never have opened the FIFO, this lets the reader go.
    if (const int fd = ::open(dir.file("pipe.png").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    // The reader thread fills `piped`, so the string may be looked at only after the join.
    reader.join();
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe.png")));
    EXPECT_EQ(piped.substr(1, 3), "PNG");

    const Result folder = cli({"convert", dir.file("in.ppm"), dir.file("folder.png")}, dir.path());
    EXPECT_EQ(folder.status, 1);
    EXPECT_TRUE(contains(folder.err, "Is a directory")) << folder.err;
    EXPECT_TRUE(fs::is_directory(dir.file("folder.png")));
    // Folder listings come in no fixed order, so the names are sorted before the comparison. The
    // exact list also shows that the four conversions, the refused one included, left no temporary
    // file behind.
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"folder.png", "in.ppm", "link.png", "null.png", "pipe.png", "real.png"}));
}

// Runs as the unprivileged user "nobody" when the tests run as root (root
// may write anything); as the user itself otherwise.
std::vector<std::string> as_ordinary_user(std::vector<std::string> argv) {
    // The change of user works by putting setpriv in front of the command, which then becomes its
    // argument list. Root's extra groups would stay in force after a change of user and group
    // alone, so they are cleared too. `argv` is a copy, so the caller's list stays as it was.
    if (::geteuid() == 0)
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

// lorimel-cli and its Qt formats module copied into `folder`, so that an
// ordinary user can run them wherever the build tree is (a clone inside a
// private home folder is out of reach of "nobody"). Returns the program, or
// an empty string with `why` when that user cannot reach the copy either.
std::string program_copy(const fs::path &folder, bool with_module, std::string &why) {
    fs::create_directories(folder);
    const fs::path program = folder / "lorimel-cli";
    fs::copy_file(LORIMEL_CLI, program);
    if (with_module) fs::copy_file(fs::path(LORIMEL_CLI).parent_path() / "liblorimel-qtformats.so",
                                   folder / "liblorimel-qtformats.so");
    // Other users need the search bit on each folder along the way, so the walk goes upwards and
    // stops short of the temporary folder, or at the root, which is its own parent. With /tmp as
    // the temporary folder, /tmp/t/bin leads to changes on bin and t but not on /tmp.
    for (fs::path p = folder; p != p.parent_path() && p != fs::temp_directory_path(); p = p.parent_path()) {
        struct stat st {};
        // The mask drops the file type bits from st_mode, and the OR only adds permissions: 0700
        // becomes 0755, while 0777 stays 0777.
        if (::stat(p.c_str(), &st) == 0) ::chmod(p.c_str(), (st.st_mode & 07777) | 0755);
    }
    // Running `test -x` as that user checks the whole path at once: one ancestor that cannot be
    // entered makes it fail just as a missing execute bit would.
    if (run_program(as_ordinary_user({"/usr/bin/test", "-x", program.string()}), fs::temp_directory_path()).status !=
        0) {
        why = "an ordinary user cannot reach " + folder.string() + " (is the temporary folder private?)";
        return {};
    }
    return program.string();
}

TEST(Safety, WriteProtectedFileRefusedAndReplacedFileKeepsItsMode) {
    TempDir dir;
    write_ppm(dir.file("in.ppm"), pattern(16, 12));
    testsupport::write_file(dir.file("kept.png"), {'o', 'l', 'd'});
    ::chmod(dir.file("kept.png").c_str(), 0640);
    ASSERT_EQ(cli({"convert", dir.file("in.ppm"), dir.file("kept.png")}, dir.path()).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("kept.png").c_str(), &st), 0);
    // 0640 differs from the 0644 that a new file would get under the common umask of 022, so
    // finding it again points to the old file's mode having been carried over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    testsupport::write_file(dir.file("old.png"), {'o', 'l', 'd'});
    ::chmod(dir.file("old.png").c_str(), 0444);
    if (::geteuid() == 0) {
        if (run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/true"},
                        dir.path())
                .status != 0)
            GTEST_SKIP() << "cannot drop root here";
        ::chmod(dir.path().c_str(), 0777);
        ::chmod(dir.file("in.ppm").c_str(), 0644);
        // The folder is open to everybody by now and the file belongs to the very user who runs
        // the program, so it is the missing write bits of 0444 that have to cause the refusal.
        ASSERT_EQ(::chown(dir.file("old.png").c_str(), 65534, 65534), 0);
    }
    std::string why;
    const std::string program = program_copy(dir.path() / "bin", true, why);
    if (program.empty()) GTEST_SKIP() << why;
    const Result r =
        run_program(as_ordinary_user({program, "convert", dir.file("in.ppm"), dir.file("old.png")}), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Permission denied")) << r.err;
    EXPECT_EQ(slurp(dir.file("old.png")), "old");
}

// A Qt formats module that is missing, unreadable or behind a folder that
// cannot be entered: the message says which.
struct ModuleCase {
    const char *name;
    bool module_beside;  // the module in the program's folder
    // Applied only when module_beside is true. A mode of 0 takes the read bit from the owner as
    // well, so the case also works when the tests do not run as root.
    mode_t module_mode;
    bool locked_lib;  // ../lib exists and cannot be entered
    const char *message;
};

class QtModule : public testing::TestWithParam<ModuleCase> {};

// Each case lays out a bin folder, and where asked a locked lib beside it, then converts to PNG as
// an ordinary user. Root passes over permission bits, so for root neither the unreadable file nor
// the locked folder would be an obstacle.
TEST_P(QtModule, ProblemIsNamed) {
    const ModuleCase &c = GetParam();
    TempDir dir;
    if (::geteuid() == 0 &&
        run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/true"}, dir.path())
                .status != 0)
        GTEST_SKIP() << "cannot drop root here";
    std::string why;
    const std::string program = program_copy(dir.path() / "bin", c.module_beside, why);
    if (program.empty()) GTEST_SKIP() << why;
    if (c.module_beside) ::chmod(dir.file("bin/liblorimel-qtformats.so").c_str(), c.module_mode);
    if (c.locked_lib) {
        fs::create_directories(dir.path() / "lib");
        ::chmod(dir.file("lib").c_str(), 0);
    }
    write_ppm(dir.file("in.ppm"), pattern(8, 8));
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(dir.file("in.ppm").c_str(), 0644);
    const Result r =
        run_program(as_ordinary_user({program, "convert", dir.file("in.ppm"), dir.file("out.png")}), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    if (c.locked_lib) ::chmod(dir.file("lib").c_str(), 0755);
}

// The two cases without a module beside the program do not use module_mode. They differ in the lib
// folder: when it is absent the search ends with "is in neither", and when it is locked the
// program has to say that it could not look there.
INSTANTIATE_TEST_SUITE_P(
    Safety, QtModule,
    testing::Values(ModuleCase{"Missing", false, 0, false, "is in neither"},
                    ModuleCase{"Unreadable", true, 0, false, "cannot read "},
                    ModuleCase{"FolderLocked", false, 0, true, "cannot look for "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Safety, SgiHeaderNamesTheOutputPath) {
    TempDir dir;
    write_ppm(dir.file("in.ppm"), pattern(16, 12));
    if (!library_round_trips(6, dir.path())) GTEST_SKIP() << "no SGI writer in this build";
    ASSERT_EQ(cli({"convert", dir.file("in.ppm"), dir.file("out.rgb")}, dir.path()).status, 0);
    const std::string out = slurp(dir.file("out.rgb"));
    ASSERT_GT(out.size(), 104u);
    // In the SGI format the image name is a field of 80 bytes at offset 24, ending at 24 + 80 =
    // 104. A path of at most 79 characters leaves room for the closing zero byte, where the string
    // built from offset 24 stops.
    ASSERT_LT(dir.file("out.rgb").size(), 80u);
    EXPECT_EQ(std::string(out.c_str() + 24), dir.file("out.rgb"));
}

// ---------------------------------------------------------------- pixel limit

// A small WSQ file whose frame header claims 20000 x 20000.
TEST(Safety, OversizedImagesRefusedBeforeDecoding) {
    TempDir dir;
    if (!library_round_trips(1, dir.path())) GTEST_SKIP() << "the WSQ codec is not in this build yet";
    write_ppm(dir.file("in.ppm"), ridges(96, 88));
    ASSERT_EQ(cli({"convert", dir.file("in.ppm"), dir.file("small.wsq")}, dir.path()).status, 0);
    std::string wsq = slurp(dir.file("small.wsq"));
    // FF A2 is the WSQ marker for the start of a frame. Behind it come a two-byte length and one
    // byte each for black and white, so the height sits at offsets 6 and 7 and the width at 8 and
    // 9.
    const std::size_t sof = wsq.find("\xFF\xA2");
    ASSERT_NE(sof, std::string::npos);
    // Both sizes are stored high byte first: 20000 is 0x4E20, so 0x4E goes in here and 0x20 in the
    // next line. The rest of the file is still that of the 96 x 88 image.
    wsq[sof + 6] = wsq[sof + 8] = static_cast<char>(20000 >> 8);
    wsq[sof + 7] = wsq[sof + 9] = static_cast<char>(20000 & 0xFF);
    testsupport::write_file(dir.file("big.wsq"), std::vector<unsigned char>(wsq.begin(), wsq.end()));

    const Result big = cli({"convert", dir.file("big.wsq"), dir.file("big.png")}, dir.path());
    EXPECT_EQ(big.status, 1);
    EXPECT_TRUE(contains(big.err, "20000 x 20000")) << big.err;
    EXPECT_TRUE(contains(big.err, "limit of 128 Mpixel")) << big.err;
    EXPECT_FALSE(fs::exists(dir.file("big.png")));

    // The limit holds for Qt's readers and the library alike, and can be moved.
    ASSERT_TRUE(magick_make(dir.file("in.ppm"), dir.file("in.png"), dir.path()));
    // The image has 96 x 88 = 8448 pixels. A limit of 3000 refuses it and one of exactly 8448 lets
    // it pass, so the limit itself is still allowed. The two calls also cover both spellings of
    // the option, with a space before the command and with an equals sign after it.
    for (const char *input : {"in.png", "in.ppm", "small.wsq"}) {
        const Result r = cli({"--max-pixels", "3000", "convert", dir.file(input), dir.file("o.bmp")}, dir.path());
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_TRUE(contains(r.err, "96 x 88")) << r.err;
        EXPECT_EQ(cli({"info", "--max-pixels=8448", dir.file(input)}, dir.path()).status, 0) << input;
    }
}

// ---------------------------------------------------------------- metadata

std::string identify(const std::string &format, const std::string &file, const fs::path &scratch) {
    const Result r = run_program({"/usr/bin/identify", "-units", "PixelsPerInch", "-format", format, file}, scratch);
    return r.out;
}

TEST(Safety, ResolutionBitrateAndGrayTravel) {
    TempDir dir;
    if (!library_round_trips(1, dir.path())) GTEST_SKIP() << "the WSQ codec is not in this build yet";
    // The width of 96 is a multiple of four, so BMP rows need no padding and the size check
    // further down adds up to 54 + 1024 + 8448 = 9526 bytes.
    write_ppm(dir.file("in.ppm"), ridges(96, 88));
    ASSERT_EQ(cli({"convert", dir.file("in.ppm"), dir.file("a.wsq"), "--ppi", "1000", "--bitrate", "2.25"},
                  dir.path())
                  .status,
              0);
    for (const char *out : {"a.png", "a.tif", "a.jpg", "a.bmp"}) {
        ASSERT_EQ(cli({"convert", dir.file("a.wsq"), dir.file(out)}, dir.path()).status, 0) << out;
        // BMP stores pixels per metre; ImageMagick shows it per centimetre.
        const std::string x = identify("%x", dir.file(out), dir.path());
        // 1000 pixels per inch are 1000 / 2.54 = 393.7 per centimetre. rfind with position 0 only
        // tests how the text begins, so further decimals do not matter.
        EXPECT_TRUE(x.rfind("1000", 0) == 0 || x.rfind("393.7", 0) == 0) << out << ": " << x;
        EXPECT_EQ(identify("%[channels]", dir.file(out), dir.path()).rfind("gray", 0) == 0 ||
                      std::string(out) == "a.bmp",
                  true)
            << out;
    }
    // Same gray values, one byte each: an 8-bit BMP with its palette.
    EXPECT_EQ(fs::file_size(dir.file("a.bmp")), 54u + 1024u + 96u * 88u);
    EXPECT_EQ(magick_decode(dir.file("a.bmp"), dir.path()).rgb, magick_decode(dir.file("a.png"), dir.path()).rgb);

    // A 1000 dpi PNG gives a 1000 ppi WSQ; WSQ to WSQ keeps the bitrate.
    ASSERT_EQ(cli({"convert", dir.file("a.png"), dir.file("b.wsq")}, dir.path()).status, 0);
    // No --ppi was given for b.wsq, so the value has to come from a.png. The line break in the
    // expected text keeps a longer number such as 10000 from passing.
    EXPECT_TRUE(contains(cli({"info", dir.file("b.wsq")}, dir.path()).out, "ppi: 1000\n"));
    ASSERT_EQ(cli({"convert", dir.file("a.wsq"), dir.file("c.wsq")}, dir.path()).status, 0);
    EXPECT_TRUE(contains(slurp(dir.file("c.wsq")), "WSQ_BITRATE 2.250000"));
    // Unknown resolution is a value of its own.
    ASSERT_EQ(cli({"convert", dir.file("in.ppm"), dir.file("d.wsq"), "--ppi", "-1"}, dir.path()).status, 0);
    EXPECT_TRUE(contains(cli({"info", dir.file("d.wsq")}, dir.path()).out, "ppi: -1\n"));
}

// ---------------------------------------------------------------- honest outcomes

TEST(Safety, DamagedInputsWarnAndFailWhenStrict) {
    TempDir dir;
    write_ppm(dir.file("in.ppm"), pattern(64, 48));
    ASSERT_TRUE(magick_make(dir.file("in.ppm"), dir.file("full.jpg"), dir.path()));
    ASSERT_TRUE(magick_make(dir.file("in.ppm"), dir.file("full.bmp"), dir.path(), {"-type", "TrueColor"}));
    for (const char *name : {"jpg", "bmp"}) {
        const std::string full = slurp(dir.file(std::string("full.") + name));
        const std::string cut = dir.file(std::string("cut.") + name);
        // The multiplication comes before the division, so 1000 bytes would be cut to 666. The
        // headers at the front are kept and the tail of the image data is lost, which leaves a
        // file that can be opened but ends early.
        testsupport::write_file(cut, std::vector<unsigned char>(full.begin(), full.begin() + full.size() * 2 / 3));
        const Result r = cli({"convert", cut, dir.file("o.png")}, dir.path());
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_TRUE(contains(r.err, "warning: " + cut)) << r.err;
        // Removed so that the check after the strict run speaks of that run alone and not of the
        // file written by this one.
        fs::remove(dir.file("o.png"));
        const Result strict = cli({"--strict", "convert", cut, dir.file("o.png")}, dir.path());
        EXPECT_EQ(strict.status, 1) << name;
        EXPECT_FALSE(fs::exists(dir.file("o.png")));
    }
    if (!type8_round_trips(dir.path())) return;
    ASSERT_EQ(cli({"convert", dir.file("in.ppm"), dir.file("sig.bin"), "--type", "14"}, dir.path()).status, 0);
    const std::string g4 = slurp(dir.file("sig.bin"));
    testsupport::write_file(dir.file("sig.bin"), std::vector<unsigned char>(g4.begin(), g4.begin() + g4.size() / 2));
    const Result r = cli({"convert", dir.file("sig.bin"), dir.file("sig.png")}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.err, "Group 4 data ends")) << r.err;
    EXPECT_EQ(cli({"convert", "--strict", dir.file("sig.bin"), dir.file("sig2.png")}, dir.path()).status, 1);
}

TEST(Safety, ReasonsAndRefusedOutputs) {
    TempDir dir;
    testsupport::write_file(dir.file("junk.wsq"), {'n', 'o', 't', ' ', 'w', 's', 'q'});
    const Result junk = cli({"convert", dir.file("junk.wsq"), dir.file("o.png")}, dir.path());
    EXPECT_EQ(junk.status, 1);
    EXPECT_TRUE(contains(junk.err, "not a WSQ file")) << junk.err;

    write_ppm(dir.file("big.ppm"), pattern(300, 20));
    const Result ico = cli({"convert", dir.file("big.ppm"), dir.file("o.ico")}, dir.path());
    EXPECT_EQ(ico.status, 1);
    EXPECT_TRUE(contains(ico.err, "at most 256 x 256")) << ico.err;
    EXPECT_FALSE(fs::exists(dir.file("o.ico")));

    // Type names and options work the same way in every command and position.
    EXPECT_EQ(cli({"-v", "convert", dir.file("big.ppm"), dir.file("o.wsx"), "--type", "png"}, dir.path()).status, 0);
    fs::create_directory(dir.file("in"));
    write_ppm(dir.file("in/a.ppm"), pattern(8, 8));
    const Result pnm = cli({"batch", "--from", "ppm", "--to", "pnm", dir.file("in"), dir.file("out")}, dir.path());
    EXPECT_EQ(pnm.status, 0) << pnm.out;
    // The name pnm covers several formats, and the first two bytes tell which one was written: P6
    // is the binary colour form.
    EXPECT_EQ(slurp(dir.file("out/a.pnm")).substr(0, 2), "P6");
}

// ---------------------------------------------------------------- batch data safety

TEST(Safety, BatchNeverWritesOverItsOwnInputs) {
    TempDir dir;
    fs::create_directories(dir.path() / "tree");
    write_ppm(dir.file("red.ppm"), pattern(20, 10));
    ASSERT_TRUE(magick_make(dir.file("red.ppm"), dir.file("tree/one.png"), dir.path()));
    ASSERT_TRUE(magick_make(dir.file("red.ppm"), dir.file("tree/one.bmp"), dir.path()));
    const std::string before = slurp(dir.file("tree/one.png"));
    // Both inputs lead to the same output, tree/one.png, which is itself an input. Hence two
    // failures: the PNG may not replace itself, and the BMP may not replace its neighbour.
    const Result r = cli({"batch", "--from", "bmp,png", "--to", "png", dir.file("tree"), dir.file("tree")}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "failed: 2\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "one of this run's input files")) << r.out;
    EXPECT_EQ(slurp(dir.file("tree/one.png")), before);
}

TEST(Safety, BatchSkipsItsOutputFolderAndMakesNoFolderForNothing) {
    TempDir dir;
    fs::create_directories(dir.path() / "tree" / "sub");
    write_ppm(dir.file("tree/sub/a.ppm"), pattern(8, 8));
    // The second run finds the first run's result inside the input tree, and with PPM on both
    // sides that file would match --from. If the output folder were walked too, the count would be
    // 2 and a conv/conv folder would appear.
    for (int run = 0; run < 2; ++run) {
        const Result r = cli({"batch", "-r", "--from", "ppm", "--to", "ppm", dir.file("tree"), dir.file("tree/conv")},
                             dir.path());
        EXPECT_EQ(r.out, "converted: 1\nfailed: 0\n") << run;
    }
    EXPECT_FALSE(fs::exists(dir.file("tree/conv/conv")));

    // The only PGM in the tree is junk, so nothing gets converted, and a run without results must
    // not create its output folder.
    testsupport::write_file(dir.file("tree/sub/bad.pgm"), {'j', 'u', 'n', 'k'});
    EXPECT_EQ(cli({"batch", "-r", "--from", "pgm", "--to", "png", dir.file("tree"), dir.file("out")}, dir.path())
                  .status,
              1);
    EXPECT_FALSE(fs::exists(dir.file("out")));
    EXPECT_EQ(cli({"batch", "--from", "xyz", "--to", "png", dir.file("tree"), dir.file("none")}, dir.path()).status,
              0);
    EXPECT_FALSE(fs::exists(dir.file("none")));
}

// ---------------------------------------------------------------- the viewer's options

#ifdef LORIMEL_VIEWER
TEST(Safety, ViewerAnswersHelpVersionAndUnknownOptions) {
    TempDir dir;
    const Result help = run_program({LORIMEL_VIEWER, "--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: lorimel", 0), 0u) << help.out;
    const Result version = run_program({LORIMEL_VIEWER, "--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("lorimel ", 0), 0u) << version.out;
    // Qt's offscreen platform needs no display, so this start can get as far as the options on a
    // machine without a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const Result unknown = run_program({LORIMEL_VIEWER, "--frobnicate"}, dir.path());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(contains(unknown.err, "unknown option '--frobnicate'")) << unknown.err;
}
#endif

}  // namespace
}  // namespace clitest
