// lorimel-cli convert and info, run from the outside.
#include "cli_support.h"
#include "wsq/simd_dispatch.h"

namespace clitest {
namespace {

using testsupport::TempDir;

// Runs lorimel-cli convert and info as a separate program and checks exit status, messages and the
// files left behind. Tables of cases drive the usage errors, the save types, the input kinds and
// the failures; single tests cover side files, WSQ options and code paths. Usage errors exit with
// 2, failed work with 1. Results are read back by the program itself and, where possible, by
// ImageMagick or netpbm, so an error shared by its reader and writer still shows. Library probes
// run first and skip what this build cannot do.
constexpr int kW = 96;
// Differs from the width, so swapped dimensions fail the size checks.
constexpr int kH = 90;

// ---------------------------------------------------------------- usage

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *message;  // expected in stderr
};

// Found by GoogleTest through the namespace of its argument; without it a failing case would be
// printed as raw bytes.
void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ExitsTwoWithMessage) {
    TempDir dir;
    const Result r = cli(GetParam().args, dir.path());
    // Status 2 and not 1, although the test creates none of the files the cases name: the
    // arguments are judged before any input is opened.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // The message also points to the help text.
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// Limits are tried just outside: 0 and 100000 for a resolution of 1 to 99999. The names become
// part of the test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cli, Usage,
    testing::Values(
        UsageCase{"UnknownCommand", {"squash"}, "unknown command 'squash'"},
        UsageCase{"UnknownOption", {"convert", "a.png", "b.png", "--fast"}, "unknown option '--fast'"},
        UsageCase{"MissingOutput", {"convert", "a.png"}, "convert needs INPUT and OUTPUT"},
        UsageCase{"TypeFromUnknownExtension", {"convert", "a.png", "b.xyz"}, "use --type N"},
        UsageCase{"BinNeedsType", {"convert", "a.png", "b.bin"}, "--type 13"},
        UsageCase{"TypeOutOfRange", {"convert", "a.png", "b.wsq", "--type", "15"}, "no save type 15"},
        UsageCase{"MissingValue", {"convert", "a.png", "b.wsq", "--bitrate"}, "needs a value"},
        UsageCase{"BadBitrate", {"convert", "a.png", "b.wsq", "--bitrate", "fast"}, "'fast' is not a number"},
        UsageCase{"BadPpi", {"convert", "a.png", "b.wsq", "--ppi=0"}, "--ppi: must be 1-99999, or -1"},
        UsageCase{"PpiTooHigh", {"convert", "a.png", "b.wsq", "--ppi", "100000"}, "--ppi: must be 1-99999"},
        UsageCase{"BitrateTooHigh", {"convert", "a.png", "b.wsq", "--bitrate", "100"}, "at most 8"},
        UsageCase{"BitrateZero", {"convert", "a.png", "b.wsq", "--bitrate", "0"}, "above 0"},
        UsageCase{"GifOutput", {"convert", "a.png", "b.gif", "--type", "4"}, "GIF files can be read but not written"},
        UsageCase{"GifType", {"batch", "--from", "png", "--to", "gif", "in", "out"}, "GIF files can be read but not"},
        UsageCase{"BadMaxPixels", {"convert", "a.png", "b.wsq", "--max-pixels", "0"}, "--max-pixels"},
        UsageCase{"GlobalOptionWithoutCommand", {"-v"}, "a command is needed"},
        UsageCase{"InfoWithoutFiles", {"info"}, "info needs at least one FILE"},
        UsageCase{"BatchWithoutTo", {"batch", "--from", "png", "in", "out"}, "batch needs --to"},
        UsageCase{"BatchBinAmbiguous", {"batch", "--from", "png", "--to", "bin", "in", "out"}, "use 13"},
        UsageCase{"BatchNoJobs", {"batch", "--from", "png", "--to", "wsq", "-j", "0", "in", "out"},
                  "--jobs: must be at least 1"},
        UsageCase{"BatchTooManyJobs", {"batch", "--from", "png", "--to", "wsq", "-j", "100000", "in", "out"},
                  "--jobs: at most 256"},
        UsageCase{"BatchEmptyExtension", {"batch", "--from", "png,,jpg", "--to", "1", "in", "out"},
                  "not a list of extensions"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Cli, HelpOnEveryCommandAndVersion) {
    TempDir dir;
    for (const char *command : {"convert", "info", "batch"}) {
        const Result r = cli({command, "--help"}, dir.path());
        EXPECT_EQ(r.status, 0);
        // rfind with start 0 can match only at the front, so this reads as "starts with"; an empty
        // output fails it.
        EXPECT_EQ(r.out.rfind(std::string("Usage: lorimel-cli ") + command, 0), 0u) << r.out;
    }
    const Result main_help = cli({"--help"}, dir.path());
    EXPECT_EQ(main_help.status, 0);
    EXPECT_NE(main_help.out.find("convert INPUT OUTPUT"), std::string::npos);
    const Result version = cli({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    // Only the program name is checked, so a new version number does not break the test.
    EXPECT_EQ(version.out.rfind("lorimel-cli ", 0), 0u);
}

// ---------------------------------------------------------------- every save type

enum class Expect { Exact, Lossy, Gray, PbmBilevel, Type8Bilevel };

// The rows are filled in field order. An empty prefix lets ImageMagick recognise the format
// itself, while null leaves that check out.
struct SaveCase {
    int type;
    const char *output;        // file name written
    Expect expect;
    double min_psnr;           // for Lossy
    const char *magick_prefix;   // prefix for ImageMagick's reader; null: ImageMagick cannot read it
    bool fingerprint = false;  // saves a fingerprint-like gray picture instead of the colour pattern
};

// The type comes first because 13 and 14 share out.bin. Characters that test names may not hold
// become underscores: Type13_out_bin.
std::string case_name(const SaveCase &c) {
    std::string n = "Type" + std::to_string(c.type) + "_" + c.output;
    for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// The picture a save of this kind should give back, for the lossless kinds.
Image expected_after(const Image &src, Expect e) {
    Image out = src;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const int g = src.gray(x, y);
            int v = g;
            // The two bilevel kinds differ only at gray 128: PBM turns it white, while Type-8
            // below turns it black.
            if (e == Expect::PbmBilevel) v = g < 128 ? 0 : 255;
            if (e == Expect::Type8Bilevel) v = g > 128 ? 255 : 0;
            // An exact kind keeps the copied pixels, colours included.
            if (e == Expect::Exact) continue;
            for (int c = 0; c < 3; ++c) out.rgb[(static_cast<std::size_t>(y) * src.width + x) * 3 + c] = static_cast<std::uint8_t>(v);
        }
    return out;
}

void expect_matches(const Image &got, const Image &src, const SaveCase &c, const char *reader) {
    // Sizes first and with ASSERT, since the pixel comparison means nothing for different sizes.
    ASSERT_EQ(got.width, src.width) << reader;
    ASSERT_EQ(got.height, src.height) << reader;
    if (c.expect == Expect::Lossy) {
        // WSQ stores gray only, so type 1 is compared by gray values and the others by all
        // channels.
        EXPECT_GE(psnr(got, src, c.type == 1), c.min_psnr) << reader;
    } else {
        const Image want = expected_after(src, c.expect);
        EXPECT_TRUE(got.rgb == want.rgb) << reader << ": pixels differ";
    }
}

void PrintTo(const SaveCase &c, std::ostream *os) { *os << case_name(c); }

class SaveType : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveType, WritesAFileThatReadsBack) {
    const SaveCase &c = GetParam();
    TempDir dir;
    // These types go through the library and are probed first; types 2 to 5 run without a probe.
    if (c.type == 1 || (c.type >= 6 && c.type <= 12)) {
        if (!library_round_trips(c.type, dir.path()))
            GTEST_SKIP() << "the library does not write and read save type " << c.type << " in this build yet";
    }
    if (c.type >= 13 && !type8_round_trips(dir.path()))
        GTEST_SKIP() << "Type-8 data cannot be written and loaded in this build yet";

    const Image src = c.fingerprint ? ridges(160, 150) : pattern(kW, kH);
    // The .pnm extension is read by Qt while .ppm goes to the library, so the source does not
    // depend on what is being tested.
    write_ppm(dir.file("src.pnm"), src);
    std::vector<std::string> args{"convert", dir.file("src.pnm"), dir.file(c.output)};
    // .bin stands for both 13 and 14, so the extension alone cannot choose the type.
    if (c.type >= 13) args.insert(args.end(), {"--type", std::to_string(c.type)});
    const Result r = cli(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The expected listing is taken before back.pnm is written, so it holds just the source, the
    // output and, for Type-8, the side file.
    std::vector<std::string> files{c.output, "src.pnm"};
    if (c.type >= 13) files.push_back(fs::path(c.output).replace_extension(".txt").string());
    // Sorted in the same way as listing, or the comparison would depend on the names.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(listing(dir.path()), files) << "only the output (and its side file) appear";

    // Read back through the tool itself, written out by Qt as PPM.
    const Result back = cli({"convert", dir.file(c.output), dir.file("back.pnm")}, dir.path());
    // ASSERT, because after a failed conversion back.pnm would be missing and the size check would
    // hide the real message.
    ASSERT_EQ(back.status, 0) << back.err;
    expect_matches(read_ppm(dir.file("back.pnm")), src, c, "lorimel-cli");

    // The second reader catches a file that only the program itself can understand.
    if (c.magick_prefix != nullptr)
        expect_matches(magick_decode(std::string(c.magick_prefix) + dir.file(c.output), dir.path()), src, c, "ImageMagick");
}

// 30 dB allows a mean squared error of about 65. Type 3 appears twice to cover both spellings of
// the extension and capitals. The WSQ row uses the ridge picture, the kind of content that codec
// is made for.
INSTANTIATE_TEST_SUITE_P(
    Cli, SaveType,
    testing::Values(SaveCase{1, "out.wsq", Expect::Lossy, 30.0, nullptr, true},
                    SaveCase{2, "out.bmp", Expect::Exact, 0, ""},
                    SaveCase{3, "out.tif", Expect::Exact, 0, ""},
                    SaveCase{3, "out.TIFF", Expect::Exact, 0, "tiff:"},
                    SaveCase{4, "out.png", Expect::Exact, 0, ""},
                    SaveCase{5, "out.jpg", Expect::Lossy, 30.0, ""},
                    SaveCase{6, "out.rgb", Expect::Exact, 0, "sgi:"},
                    SaveCase{7, "out.tga", Expect::Exact, 0, ""},
                    SaveCase{8, "out.jp2", Expect::Lossy, 30.0, ""},
                    SaveCase{9, "out.jpc", Expect::Lossy, 30.0, "jpc:"},
                    SaveCase{10, "out.pbm", Expect::PbmBilevel, 0, ""},
                    SaveCase{11, "out.pgm", Expect::Gray, 0, ""},
                    SaveCase{12, "out.ppm", Expect::Exact, 0, ""},
                    SaveCase{13, "out.bin", Expect::Type8Bilevel, 0, nullptr},
                    SaveCase{14, "out.bin", Expect::Type8Bilevel, 0, nullptr}),
    [](const auto &info) { return case_name(info.param); });

TEST(Cli, TypeGivenForAnotherExtensionWritesThatFormatUnderTheGivenName) {
    TempDir dir;
    write_ppm(dir.file("src.pnm"), pattern(kW, kH));
    // .dat alone names no format; with --type it is accepted.
    const Result r = cli({"convert", dir.file("src.pnm"), dir.file("picture.dat"), "--type", "4"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // A PNG file starts with the byte 0x89 followed by the letters PNG.
    EXPECT_EQ(slurp(dir.file("picture.dat")).substr(1, 3), "PNG");
    // The name is taken as given, with no extension added.
    EXPECT_FALSE(fs::exists(dir.file("picture.dat.png")));
}

// ---------------------------------------------------------------- every input kind

struct InputCase {
    const char *file;                       // made from the pattern by ImageMagick
    std::vector<std::string> magick_options;
    bool library;                           // read by the library (else by Qt)
    double min_psnr;                        // 0: exact
    const char *netpbm_reader = nullptr;    // reference decoder when ImageMagick's is not to be trusted
};

void PrintTo(const InputCase &c, std::ostream *os) { *os << c.file; }

class InputKind : public testing::TestWithParam<InputCase> {};

TEST_P(InputKind, ReadsLikeAnIndependentDecoder) {
    const InputCase &c = GetParam();
    TempDir dir;
    write_ppm(dir.file("src.ppm"), pattern(kW, kH));
    // ImageMagick takes .rgb for raw samples; the SGI format must be named.
    const std::string sgi = fs::path(c.file).extension() == ".rgb" ? "sgi:" : "";
    // The same prefix serves for writing here and for reading the reference below, so both agree
    // on the format.
    ASSERT_TRUE(magick_make(dir.file("src.ppm"), sgi + dir.file(c.file), dir.path(), c.magick_options));
    // Kinds read by Qt are not probed and must work in any build.
    if (c.library && !library_reads(dir.file(c.file)))
        GTEST_SKIP() << "the library does not read " << c.file << " in this build yet";

    const Result r = cli({"convert", dir.file(c.file), dir.file("out.png")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    Image want;
    if (c.netpbm_reader != nullptr) {
        // The netpbm tool writes to standard output, so a shell redirects it into a file. The
        // quotes keep the paths in one piece.
        ASSERT_EQ(run_program({"/bin/sh", "-c", std::string(c.netpbm_reader) + " '" + dir.file(c.file) + "' > '" +
                                                    dir.file("ref.ppm") + "'"},
                              dir.path()).status, 0);
        want = read_ppm(dir.file("ref.ppm"));
    } else {
        // The reference is decoded from the input file, not taken from the pattern, so what was
        // lost in making a JPEG or a GIF is not held against the program.
        want = magick_decode(sgi + dir.file(c.file), dir.path());
    }
    // The output is PNG, which loses nothing, so a difference comes from reading the input.
    const Image got = magick_decode(dir.file("out.png"), dir.path());
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    if (c.min_psnr == 0)
        EXPECT_TRUE(got.rgb == want.rgb) << "pixels differ from ImageMagick's decode";
    else
        EXPECT_GE(psnr(got, want, false), c.min_psnr);
}

// A limit of 0 asks for equal pixels; JPEG gets 40 dB because two decoders may round differently.
// 64x64! forces that exact size without keeping the proportions, and 64 colours fit well within
// the 256 a GIF palette can hold.
INSTANTIATE_TEST_SUITE_P(
    Cli, InputKind,
    // ImageMagick 6 stores TGA rows top first yet marks them bottom first, so
    // netpbm, which follows the mark, is the reference for TGA.
    testing::Values(InputCase{"in.png", {}, false, 0}, InputCase{"IN.PNG", {}, false, 0},
                    InputCase{"in.jpg", {"-quality", "95"}, false, 40}, InputCase{"in.bmp", {}, false, 0},
                    InputCase{"in.tiff", {}, false, 0}, InputCase{"in.pnm", {}, false, 0},
                    InputCase{"in.ico", {"-resize", "64x64!"}, false, 0}, InputCase{"in.ppm", {}, true, 0},
                    InputCase{"in.pgm", {}, true, 0}, InputCase{"in.tga", {}, true, 0, "tgatoppm"},
                    InputCase{"in.rgb", {}, true, 0}, InputCase{"in.gif", {"-colors", "64"}, true, 0},
                    InputCase{"in.pcx", {}, true, 0}, InputCase{"in.jp2", {"-quality", "0"}, true, 0}),
    [](const auto &info) {
        // IN.PNG and in.png stay apart, as test names keep their capitals.
        std::string n = info.param.file;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// ---------------------------------------------------------------- Type-8 side files

TEST(Cli, Type8SideFileWrittenAndRead) {
    TempDir dir;
    unsigned char *probe = nullptr;
    int probe_length = 0;
    // One black pixel is the smallest input that shows whether the encoder is there. The output
    // buffer is freed whether or not the call worked.
    const bool encoders = type8_encode_uncompressed(reinterpret_cast<const unsigned char *>("\0"), 1, 1, &probe,
                                                    &probe_length) == 1;
    std::free(probe);
    if (!encoders) GTEST_SKIP() << "the Type-8 encoders are not in this build yet";
    // Kept apart from the encoder probe: without loading, the written files can still be checked.
    const bool loads = type8_round_trips(dir.path());

    // 37 is not a multiple of 8, so the padding at the end of each row comes into play.
    write_ppm(dir.file("src.pnm"), pattern(37, 11));
    for (int type : {13, 14}) {
        const Result r = cli({"convert", dir.file("src.pnm"), dir.file("sig.bin"), "--type", std::to_string(type)},
                             dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        // Three lines with carriage returns: 0 for uncompressed or 1 for compressed, then width
        // and height. The second round must replace the first round's side file.
        EXPECT_EQ(slurp(dir.file("sig.txt")), (type == 13 ? "0" : "1") + std::string("\r\n37\r\n11\r\n"));
        if (type == 13) {
            // 5 x 11 = 55 bytes. The size of compressed data depends on the picture, so type 14
            // has no such check.
            EXPECT_EQ(fs::file_size(dir.file("sig.bin")), 5u * 11u);  // ceil(37 / 8) bytes a row
        }
        if (!loads) continue;
        // The side file alone tells how the data is read.
        const Result info = cli({"info", dir.file("sig.bin")}, dir.path());
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out, "file: " + dir.file("sig.bin") + "\nwidth: 37\nheight: 11\n");
    }
    // Skipping at the end marks the run as incomplete, while failures found above still count.
    if (!loads) GTEST_SKIP() << "written and checked; the library cannot load Type-8 data in this build yet";
}

TEST(Cli, Type8InputWithoutSideFileFails) {
    TempDir dir;
    // Twenty bytes could be many different sizes, so without a side file the program must not
    // guess.
    testsupport::write_file(dir.file("sig.bin"), std::vector<unsigned char>(20, 0xff));
    const Result r = cli({"convert", dir.file("sig.bin"), dir.file("out.png")}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lorimel-cli: " + dir.file("sig.bin") +
                         ": Warning: image compression type and width and height file " + dir.file("sig.txt") +
                         " not found. Please use \"NIST Type-8 signature image converter\" to manually set "
                         "image width and height.\n");
    // The output must not be created when the input cannot be read.
    EXPECT_FALSE(fs::exists(dir.file("out.png")));

    // A side file that exists but has no number for the width and no third line must fail as well,
    // and the message must name it.
    testsupport::write_file(dir.file("sig.txt"), {'1', '\r', '\n', 'x', '\r', '\n'});
    const Result bad = cli({"convert", dir.file("sig.bin"), dir.file("out.png")}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("sig.txt"), std::string::npos) << bad.err;
}

// "x.txt" would be its own side file: the side file written after the data
// would destroy it.
TEST(Cli, Type8DataNamedLikeItsSideFileIsRefused) {
    TempDir dir;
    write_ppm(dir.file("src.pnm"), pattern(16, 4));
    // The capital form must be refused too, not only the exact .txt.
    for (const char *name : {"x.txt", "y.TXT"}) {
        // Known content, so that any write to the file shows below.
        testsupport::write_file(dir.file(name), {'k', 'e', 'e', 'p'});
        for (const char *type : {"13", "14"}) {
            // Both types are tried, since both write a side file.
            const Result r = cli({"convert", dir.file("src.pnm"), dir.file(name), "--type", type}, dir.path());
            EXPECT_EQ(r.status, 1) << name << " " << type;
            EXPECT_NE(r.err.find("side file"), std::string::npos) << r.err;
            EXPECT_EQ(slurp(dir.file(name)), "keep");
        }
    }
    // src.pnm, x.txt and y.TXT: nothing was added and no temporary file stayed behind.
    EXPECT_EQ(listing(dir.path()).size(), 3u);
}

// ---------------------------------------------------------------- failures

struct FailureCase {
    const char *name;
    const char *input;     // created by the setup below unless "missing"
    const char *output;
    bool names_input;      // the message names the input (else the output)
    const char *reason;    // expected in the message
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, OneLineNoOutputExistingFileKept) {
    const FailureCase &c = GetParam();
    TempDir dir;
    write_ppm(dir.file("good.pnm"), pattern(kW, kH));
    // Plain text under a .png name, so the file opens but cannot be decoded.
    testsupport::write_file(dir.file("corrupt.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    // Serves as a bad input in one case and as a bad output in another.
    fs::create_directory(dir.file("folder.png"));
    // A row too wide for JPEG: Qt's JPEG writer refuses it.
    ASSERT_EQ(run_program({"/bin/sh", "-c", "ppmmake red 70000 1 | pnmtopng > '" + dir.file("wide.png") + "'"},
                          dir.path()).status, 0);
    // Stands where the refused JPEG should go, to show that a failed write leaves an existing file
    // alone.
    testsupport::write_file(dir.file("kept.jpg"), {'o', 'l', 'd'});
    // Taken after the setup and before the run, so any difference later comes from the program.
    const auto before = listing(dir.path());

    const std::string in = dir.file(c.input);
    // An output that starts with a slash is used as it is; others are placed in the test folder.
    const std::string out = std::string(c.output).find('/') == 0 ? c.output : dir.file(c.output);
    const Result r = cli({"convert", in, out}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string named = c.names_input ? in : out;
    // The message must start with the program name and the path at fault, so a user sees which
    // side failed.
    EXPECT_EQ(r.err.rfind("lorimel-cli: " + named + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // One line feed means one line, with no extra text from Qt or the library.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(listing(dir.path()), before) << "nothing written, nothing left behind";
    // The listing shows only names, so the content is checked separately.
    EXPECT_EQ(slurp(dir.file("kept.jpg")), "old");
}

// wide.png is 70000 pixels wide, more than the 65535 a JPEG header can hold. It decodes well and
// fails only in the encoder, so the output is named. A missing output folder is an error here and
// is not created.
INSTANTIATE_TEST_SUITE_P(
    Cli, Failure,
    testing::Values(FailureCase{"MissingInput", "missing.png", "out.png", true, "No such file or directory"},
                    FailureCase{"InputIsAFolder", "folder.png", "out.png", true, "is a folder"},
                    FailureCase{"CorruptInput", "corrupt.png", "out.png", true, "cannot read image"},
                    FailureCase{"EncoderRefuses", "wide.png", "kept.jpg", false, "cannot write JPEG data"},
                    FailureCase{"OutputFolderMissing", "good.pnm", "nowhere/out.png", false,
                                "No such file or directory"},
                    FailureCase{"OutputIsAFolder", "good.pnm", "folder.png", false, "Is a directory"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Cli, EmptyDecodeAndTinyWsqFail) {
    TempDir dir;
    write_ppm(dir.file("small.pnm"), pattern(20, 20));
    // The content begins like a PPM, yet the missing extension must decide.
    testsupport::write_file(dir.file("noextension"), {'P', '6'});
    int w = 0, h = 0;
    unsigned char *planar = nullptr;
    // Any status other than 8 for this name means that the message expected below cannot appear,
    // so the test stops here.
    if (load_image_file(dir.file("noextension").c_str(), &w, &h, &planar) != 8)
        GTEST_SKIP() << "the library's format dispatch is not in this build yet";

    const Result empty = cli({"convert", dir.file("noextension"), dir.file("out.png")}, dir.path());
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("has no extension"), std::string::npos) << empty.err;
    EXPECT_FALSE(fs::exists(dir.file("out.png")));

    if (!library_round_trips(1, dir.path())) GTEST_SKIP() << "the WSQ codec is not in this build yet";
    // 20 x 20 pixels are too few for the WSQ encoder, so the failure comes from encoding and names
    // the output.
    const Result tiny = cli({"convert", dir.file("small.pnm"), dir.file("out.wsq")}, dir.path());
    EXPECT_EQ(tiny.status, 1);
    EXPECT_EQ(tiny.err.rfind("lorimel-cli: " + dir.file("out.wsq") + ": the WSQ encoder failed", 0), 0u) << tiny.err;
    // Neither failed run left an output or a temporary file.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"noextension", "small.pnm"}));
}

// ---------------------------------------------------------------- WSQ options and info

TEST(Cli, WsqOptionsReachTheFileAndInfoEscapesTheComment) {
    TempDir dir;
    if (!library_round_trips(1, dir.path())) GTEST_SKIP() << "the WSQ codec is not in this build yet";
    write_ppm(dir.file("src.pnm"), ridges(160, 150));
    // The comment holds a backslash, a carriage return and a line feed, the characters that info
    // has to escape to keep it on one line.
    const Result r = cli({"convert", dir.file("src.pnm"), dir.file("a.wsq"), "--ppi", "1000", "--bitrate", "2.25",
                       "--comment", "left\\right\r\nthumb"},
                      dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // No options here, so this file shows the defaults: 0.75 bits per pixel and 500 ppi.
    const Result low = cli({"convert", dir.file("src.pnm"), dir.file("b.wsq")}, dir.path());
    ASSERT_EQ(low.status, 0) << low.err;
    EXPECT_GT(fs::file_size(dir.file("a.wsq")), fs::file_size(dir.file("b.wsq"))) << "2.25 bpp outweighs 0.75";

    const Result info = cli({"info", dir.file("a.wsq"), dir.file("src.pnm"), dir.file("b.wsq")}, dir.path());
    EXPECT_EQ(info.status, 0) << info.err;
    // The library probe above decoded a WSQ file of this build on this thread.
    const std::string number = std::to_string(get_wsq_implementation_number());
    const std::string a_block =
        "file: " + dir.file("a.wsq") + "\nwidth: 160\nheight: 150\nppi: 1000\ncomment: left\\\\right\\r\\nthumb\nimplementation: " + number + "\n";
    // The extra line feed is the blank line between two files.
    ASSERT_EQ(info.out.substr(0, a_block.size() + 1), a_block + "\n");
    const std::string rest = info.out.substr(a_block.size() + 1);
    // A file that is not WSQ has no resolution, comment or implementation line.
    EXPECT_EQ(rest.rfind("file: " + dir.file("src.pnm") + "\nwidth: 160\nheight: 150\n\nfile: " + dir.file("b.wsq") +
                             "\nwidth: 160\nheight: 150\nppi: 500\ncomment: ",
                         0),
              0u)
        << rest;
    // Without a comment of its own the file's last comment is its NISTCOM text, on one line.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 10) << rest;
    EXPECT_EQ(rest.substr(rest.size() - ("\nimplementation: " + number + "\n").size()), "\nimplementation: " + number + "\n");

    // WSQ to WSQ keeps the file's resolution and comment unless told otherwise.
    const Result again = cli({"convert", dir.file("a.wsq"), dir.file("c.wsq")}, dir.path());
    ASSERT_EQ(again.status, 0) << again.err;
    const Result info_c = cli({"info", dir.file("c.wsq")}, dir.path());
    // The comment must also survive without being escaped twice on the way through a second file.
    EXPECT_NE(info_c.out.find("ppi: 1000\ncomment: left\\\\right\\r\\nthumb\n"), std::string::npos) << info_c.out;
}

// LORIMEL_WSQ_ISA picks the codec's code path in the program: every path the
// processor has writes the same bytes both ways; a value naming none is
// refused with one line and the conversion goes on.
TEST(Cli, CodePathVariableWritesTheSameBytesOnEveryPath) {
    TempDir dir;
    if (!library_round_trips(1, dir.path())) GTEST_SKIP() << "the WSQ codec is not in this build yet";
    const Image src = ridges(160, 150);
    {
        // The block closes the stream, so the picture is complete on disk before the program reads
        // it.
        std::ofstream out(dir.file("src.pgm"), std::ios::binary);
        out << "P5\n160 150\n255\n";
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) out.put(static_cast<char>(src.at(x, y, 0)));
    }
    // Encodes and decodes once with the variable set, or unset for null, and returns the messages
    // and the bytes of both files joined. The programs inherit the variable from this process, so
    // it is removed before the checks and cannot leak into later runs.
    auto both_ways = [&](const char *isa) {
        if (isa) ::setenv("LORIMEL_WSQ_ISA", isa, 1);
        else ::unsetenv("LORIMEL_WSQ_ISA");
        const Result enc = cli({"convert", dir.file("src.pgm"), dir.file("out.wsq")}, dir.path());
        const Result dec = cli({"convert", dir.file("out.wsq"), dir.file("out.pgm")}, dir.path());
        ::unsetenv("LORIMEL_WSQ_ISA");
        EXPECT_EQ(enc.status, 0) << enc.err;
        EXPECT_EQ(dec.status, 0) << dec.err;
        return std::pair{enc.err + dec.err, slurp(dir.file("out.wsq")) + slurp(dir.file("out.pgm"))};
    };
    const auto [quiet, reference] = both_ways(nullptr);
    EXPECT_EQ(quiet, "");
    // The decoded PGM alone has 24000 samples plus a header. This rules out comparing two empty
    // results, as slurp gives an empty string for a missing file.
    ASSERT_GT(reference.size(), 160u * 150u);
    for (const char *isa : {"scalar", "sse2", "avx2", "avx512"}) {
        SCOPED_TRACE(isa);
        const auto [err, bytes] = both_ways(isa);
        // Checked for absent paths as well: a refused value falls back to a path that gives the
        // same bytes.
        EXPECT_EQ(bytes, reference);
        // A path this processor lacks is refused once by each of the two runs.
        bool available = false;
        // The list comes from the same processor as the child runs on, so it predicts which values
        // are accepted.
        for (wsq::simd::Path p : wsq::simd::available_paths()) available |= std::string(isa) == wsq::simd::path_name(p);
        if (available) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.find(std::string("LORIMEL_WSQ_ISA=") + isa + ": this processor cannot run"), 0u) << err;
            // One line from encoding and one from decoding.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
        }
    }
    // A value that names no path at all gets a different message but the same result.
    const auto [err, bytes] = both_ways("fastest");
    EXPECT_EQ(bytes, reference);
    EXPECT_EQ(err.rfind("LORIMEL_WSQ_ISA=fastest: not a code path", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;

    // A batch runs the codec of the Qt module beside the program's own: still one line.
    fs::create_directory(dir.file("in"));
    fs::copy_file(dir.file("src.pgm"), dir.file("in/a.pgm"));
    ::setenv("LORIMEL_WSQ_ISA", "fastest", 1);
    // The variable is set around this one run only, and the default worker count is used.
    const Result batch = cli({"batch", "--from", "pgm", "--to", "wsq", dir.file("in"), dir.file("out")}, dir.path());
    ::unsetenv("LORIMEL_WSQ_ISA");
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.err.rfind("LORIMEL_WSQ_ISA=fastest: not a code path", 0), 0u) << batch.err;
    // One process, so one line, although more than one copy of the codec reads the variable.
    EXPECT_EQ(std::count(batch.err.begin(), batch.err.end(), '\n'), 1) << batch.err;
    // out.wsq was left by the last call of both_ways and equals the reference.
    EXPECT_EQ(slurp(dir.file("out/a.wsq")), slurp(dir.file("out.wsq")));
}

TEST(Cli, InfoGoesOnAfterAFailureAndExitsOne) {
    TempDir dir;
    write_ppm(dir.file("a.pnm"), pattern(12, 7));
    // The missing file comes first, so the block for a.pnm shows that the run went on.
    const Result r = cli({"info", dir.file("missing.png"), dir.file("a.pnm")}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The blank line stands only between two printed blocks, so a single one has none before or
    // after it.
    EXPECT_EQ(r.out, "file: " + dir.file("a.pnm") + "\nwidth: 12\nheight: 7\n");
    EXPECT_EQ(r.err, "lorimel-cli: " + dir.file("missing.png") + ": cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace clitest
