// lorimel-cli nist, run from the outside.
#include "cli_support.h"

#include "nist/nist_bytes.h"

namespace clitest {
namespace {

using testsupport::TempDir;

// Joined during static initialisation from a path macro set by the build. The tests only read this
// fixture; what they produce goes under each test's own TempDir.
const std::string kExample = std::string(LORIMEL_FIXTURES_DIR) + "/nist/example.an2";

// Opens without append, so a second call on the same path replaces the earlier contents, which the
// damaged-file test relies on. The stream is a temporary that closes at the end of the statement,
// so the bytes are flushed before the program is started on the file.
void write_bytes(const std::string &path, const nisttest::Bytes &b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// One rejected command line: args holds everything after the program name, and message need only
// occur somewhere in stderr.
struct NistUsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *message;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const NistUsageCase &c, std::ostream *os) { *os << c.name; }
class NistUsage : public testing::TestWithParam<NistUsageCase> {};

// None of the files named in the cases is created, so a case can pass only if the arguments are
// rejected before a missing file is reported. Status 2 marks a usage error, while the tests below
// expect 1 for trouble with the data.
TEST_P(NistUsage, ExitsTwoWithMessage) {
    TempDir dir;
    const Result r = cli(GetParam().args, dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, GetParam().message)) << r.err;
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation. TooManyPositions gives two positions, 1 and 2, for the single picture b.wsq;
// BadRecordList has a valid 3 followed by a non-number.
INSTANTIATE_TEST_SUITE_P(
    Cli, NistUsage,
    testing::Values(NistUsageCase{"NoSubcommand", {"nist"}, "nist needs a subcommand"},
                    NistUsageCase{"UnknownSubcommand", {"nist", "show", "a.eft"}, "unknown nist subcommand 'show'"},
                    NistUsageCase{"ListWithoutFile", {"nist", "list"}, "nist list needs at least one FILE"},
                    NistUsageCase{"ExtractWithoutFolder", {"nist", "extract", "a.eft"}, "needs FILE and OUTDIR"},
                    NistUsageCase{"ExtractToType8", {"nist", "extract", "a.eft", "out", "--to", "13"}, "no save type 13"},
                    NistUsageCase{"BadRecordList", {"nist", "extract", "a.eft", "out", "--records", "3,x"}, "--records"},
                    NistUsageCase{"CreateWithoutPictures", {"nist", "create", "a.eft"}, "OUT and at least one FILE"},
                    NistUsageCase{"TooManyPositions", {"nist", "create", "a.eft", "b.wsq", "--fgp", "1,2"},
                                  "more positions than pictures"},
                    NistUsageCase{"BadDate", {"nist", "create", "a.eft", "b.wsq", "--date", "2024-01-01"}, "YYYYMMDD"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CliNist, ListsTheExampleRecordByRecord) {
    TempDir dir;
    const Result r = cli({"nist", "list", kExample}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Column spacing is part of the expected text, so a change of layout fails here too. NSR is in
    // pixels per millimetre: 500 / 25.4 = 19.69. The four records are the Type-1 record and the
    // three others that CNT announces.
    for (const char *line : {"version: 0500", "TCN: TCN0001", "NSR: 19.69", "records: 4",
                             "003  Type-4    IDC 01  500x500  500 ppi  WSQ20  right thumb (1)  live-scan rolled (1)",
                             "004  Type-14   IDC 02  10x10  500 ppi  NONE  right index (2)  live-scan rolled (1)"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;

    // The listing prints the separator bytes visibly, ^ for 0x1F and | for 0x1E, and gives binary
    // DATA as a length only.
    const Result fields = cli({"nist", "list", "--fields", kExample}, dir.path());
    for (const char *line : {"    1.003: [CNT] 1^3|2^00|4^01|14^02", "    4.009: [DATA] <8 bytes>", "    2.005: N",
                             "    14.999: [DATA] <100 bytes>"})
        EXPECT_TRUE(contains(fields.out, line)) << line << "\n" << fields.out;

    const Result json = cli({"nist", "list", "--json", "--fields", kExample}, dir.path());
    EXPECT_EQ(json.status, 0);
    for (const char *part : {"\"clean\": true", "\"compression\": \"WSQ20\"", "\"position_name\": \"right index\"",
                             "{\"tag\": \"14.999\", \"mnemonic\": \"DATA\", \"length\": 100}",
                             "\"value\": \"1\\u001f3\\u001e2\\u001f00"})
        EXPECT_TRUE(contains(json.out, part)) << part << "\n" << json.out;
    // An independent reader accepts the document.
    const std::string doc = (dir.path() / "list.json").string();
    std::ofstream(doc) << json.out;
    EXPECT_EQ(run_program({"/usr/bin/python3", "-m", "json.tool", doc}, dir.path()).status, 0);
}

TEST(CliNist, ListGivesTheWarningsAndExitsOneForADamagedFile) {
    TempDir dir;
    const std::string path = dir.file("damaged.eft");
    // The replacement has the same length, so no other byte moves and only the declared LEN is
    // wrong, two short of the real 252. The record must still be listed, with a warning and status
    // 1.
    write_bytes(path, nisttest::replaced(nisttest::example(), "14.001:252", "14.001:250"));
    const Result r = cli({"nist", "list", path}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "warning: " + path + ": record 4 (Type-14): LEN 250 does not end on the record's FS"))
        << r.err;
    EXPECT_TRUE(contains(r.out, "004  Type-14   IDC 02  10x10")) << r.out;

    // A valid one-pixel PGM, so the refusal is about the kind of file and not about damage.
    write_bytes(path, nisttest::spelled("P5\n1 1\n255\n\x01"));
    const Result not_one = cli({"nist", "list", path}, dir.path());
    EXPECT_EQ(not_one.status, 1);
    EXPECT_TRUE(contains(not_one.err, "not an ANSI/NIST-ITL transaction")) << not_one.err;
}

TEST(CliNist, CheckNamesStructureFaults) {
    TempDir dir;
    nist::Type1Fields one = nisttest::type1();
    one.ntr = "25.00";
    // Just the PNG signature and the start of IHDR, giving width 30 and height 20. There is no
    // pixel data, so the size comparison has to work from the header alone.
    const nisttest::Bytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0,    0,    0,    30,   0,    0,    0,    20};
    const std::string path = dir.file("faults.an2");
    // The first record declares 20 x 30 against the PNG's 30 x 20. The second is entered in CNT as
    // IDC 2 but carries 3, and holds 10 bytes where 4 x 4 pixels at 8 bits need 16. Type-1 counts
    // as record 1, so the messages name records 2 and 3.
    write_bytes(path, nist::transaction_bytes(
                          one, {{14, 1, nisttest::tagged_image(14, 1, 20, 30, 1, 500, "PNG", "8", png)},
                                {14, 2, nisttest::tagged_image(14, 3, 4, 4, 1, 500, "NONE", "8", nisttest::Bytes(10))}}));
    const Result r = cli({"nist", "check", path}, dir.path());
    EXPECT_EQ(r.status, 1);
    for (const char *fault : {"NTR (1.012) '25.00' is not dd.dd",
                              "record 2 (Type-14): HLL x VLL 20 x 30 differ from the 30 x 20 of the PNG data (HLL and "
                              "VLL swapped)",
                              "record 3 (Type-14): IDC 3 differs from the 2 that CNT (1.003) lists",
                              "record 3 (Type-14): 10 bytes of uncompressed data where 4 x 4 pixels take 16"})
        EXPECT_TRUE(contains(r.out, fault)) << fault << "\n" << r.out;
    // The same faults go to stderr here, since stdout carries the listing; nist check prints them
    // on stdout.
    const Result listed = cli({"nist", "list", "--check", path}, dir.path());
    EXPECT_EQ(listed.status, 1);
    EXPECT_TRUE(contains(listed.err, "NTR (1.012)")) << listed.err;
}

// One unreadable image must not stop the run: record 3 is reported, record 4 is still written, and
// the status is 1. The exact directory listing also shows that no partial file is left for record
// 3.
TEST(CliNist, ExtractWritesEveryReadableImageAndReportsTheRest) {
    TempDir dir;
    const Result r = cli({"nist", "extract", kExample, dir.file("out")}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "record 3 (Type-4): the WSQ data cannot be decoded")) << r.err;
    EXPECT_EQ(listing(dir.path() / "out"), std::vector<std::string>{"004-type14.png"});
    const Image png = magick_decode(dir.file("out/004-type14.png"), dir.path());
    // An assertion, because the loops below index ten columns. The samples count up from 0 to 99
    // row by row, so pixel (3, 2) must be 23, and a swapped or shifted image would fail.
    ASSERT_EQ(png.width, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(png.gray(x, y), 10 * y + x);
}

TEST(CliNist, CreatedTransactionsExtractToTheSamePixels) {
    TempDir dir;
    const Image print = ridges(120, 100), colour = pattern(40, 30);
    write_ppm(dir.file("print.ppm"), print);
    write_ppm(dir.file("colour.ppm"), colour);
    // The resolution is stored in the WSQ file here because the create call below is given none;
    // the listing must then show 1000 ppi for this picture.
    ASSERT_EQ(cli({"convert", dir.file("print.ppm"), dir.file("print.wsq"), "--ppi", "1000"}, dir.path()).status, 0);
    const Result made = cli({"nist", "create", dir.file("t.eft"), dir.file("print.wsq"), dir.file("colour.ppm"),
                             "--fgp", "2,7", "--tot", "CAR", "--ori", "ORIG1", "--dai", "DEST1", "--tcn", "T1",
                             "--date", "20240115"},
                            dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const Result listed = cli({"nist", "list", dir.file("t.eft")}, dir.path());
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Positions are assigned in picture order, 2 to the print and 7 to the colour picture. NSR
    // follows the 1000 ppi print (1000 / 25.4 = 39.37), while NTR is 500 / 25.4 = 19.69.
    for (const char *line : {"TOT: CAR", "date: 20240115", "NSR: 39.37", "NTR: 19.69",
                             "002  Type-14   IDC 01  120x100  1000 ppi  WSQ20  right index (2)",
                             "003  Type-14   IDC 02  40x30  500 ppi  PNG  left index (7)"})
        EXPECT_TRUE(contains(listed.out, line)) << line << "\n" << listed.out;
    EXPECT_EQ(cli({"nist", "check", dir.file("t.eft")}, dir.path()).status, 0);

    // WSQ comes out byte for byte; the PNG record gives back the input's pixels.
    const Result wsq = cli({"nist", "extract", dir.file("t.eft"), dir.file("w"), "--to", "wsq", "--records", "2"},
                           dir.path());
    EXPECT_EQ(wsq.status, 0) << wsq.err;
    // WSQ is lossy, so equal bytes mean the stored data was copied out and not decoded and encoded
    // again.
    EXPECT_EQ(slurp(dir.file("w/002-type14.wsq")), slurp(dir.file("print.wsq")));
    const Result png = cli({"nist", "extract", dir.file("t.eft"), dir.file("p")}, dir.path());
    EXPECT_EQ(png.status, 0) << png.err;
    const Image back = magick_decode(dir.file("p/003-type14.png"), dir.path());
    // Only the colour picture is compared with its source pixels, as PNG is lossless and the print
    // has already been through WSQ.
    EXPECT_EQ(back.rgb, colour.rgb);
    const Result density = run_program({"/usr/bin/identify", "-units", "PixelsPerInch", "-format", "%x",
                                        dir.file("p/002-type14.png")},
                                       dir.path());
    // PNG stores density as whole pixels per metre: 1000 ppi becomes 39370, which reads back as
    // 999.998. Hence the rounding before the comparison.
    EXPECT_EQ(std::lround(std::atof(density.out.c_str())), 1000) << density.out;
}

// The .dat extension says nothing about the format, so only the content can identify it.
TEST(CliNist, InfoKnowsATransactionByItsContent) {
    TempDir dir;
    const std::string path = dir.file("booking.dat");
    write_bytes(path, nisttest::example());
    const Result r = cli({"info", path}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // One string across four lines, so their order and adjacency are checked as well as their
    // values.
    EXPECT_TRUE(contains(r.out, "format: ANSI/NIST-ITL transaction\nversion: 0500\nrecords: 4\nimages: 2")) << r.out;
}

}  // namespace
}  // namespace clitest
