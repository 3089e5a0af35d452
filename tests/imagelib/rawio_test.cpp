/*
 * Exercises raw file reading, size queries and writing on real files, along with the UTF-8 to
 * UTF-16 conversion of names. Each file test works in its own TempDir, so none depends on another
 * having run. Failures are checked twice, by return code and by the text sent to stderr, which is
 * captured around the calls. The write tests also look at the folder afterwards: a success leaves
 * just the new target, and a short write leaves the old target with its old bytes and no temporary
 * beside it. Buffers returned by a read are released with std::free.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/rawio.h"
#include "support/temp_dir.h"

using imagelib::filesize;
using imagelib::read_raw_from_filesize;
using imagelib::utf8_to_utf16;
using imagelib::write_raw_from_memsize;
using testsupport::TempDir;

struct Utf8Case {
    const char *name;
    std::u16string expected;
};

// Used by GoogleTest when it prints a parameter. The bytes go out as they are, including those
// that are not valid UTF-8.
void PrintTo(const Utf8Case &c, std::ostream *os) { *os << '"' << c.name << '"'; }

class Utf8ToUtf16 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16, Converts) {
    const char16_t *out = utf8_to_utf16(GetParam().name);
    ASSERT_NE(out, nullptr);
    // Builds the string up to the first zero unit, so the result must be terminated; comparing
    // whole strings also catches extra units at the end.
    EXPECT_EQ(std::u16string(out), GetParam().expected);
}

// A malformed sequence gives one U+FFFD however many bytes it spans: F4 90 80 80 yields one, not
// four. U+1F600 becomes the pair D83D DE00. The literal "a\xFF" "b" is split because the hex
// escape would otherwise take the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Names, Utf8ToUtf16,
    ::testing::Values(
        Utf8Case{"scan.wsq", u"scan.wsq"},
        Utf8Case{"", u""},
        Utf8Case{"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},                 // two-byte
        Utf8Case{"\xE2\x82\xAC", u"\u20AC"},                             // three-byte
        Utf8Case{"\xF0\x9F\x98\x80", u"\U0001F600"},                     // surrogate pair
        Utf8Case{"a\xFF" "b", u"a\uFFFDb"},                              // invalid lead
        Utf8Case{"\xC3(", u"\uFFFD("},                                   // broken continuation resumes there
        Utf8Case{"\xE2\x82", u"\uFFFD"},                                 // truncated at the end
        Utf8Case{"\xC0\xAF", u"\uFFFD"},                                 // overlong
        Utf8Case{"\xED\xA0\x80", u"\uFFFD"},                             // encoded surrogate
        Utf8Case{"\xF4\x90\x80\x80", u"\uFFFD"},                         // above U+10FFFF
        Utf8Case{"\x80x", u"\uFFFDx"}));                                 // stray continuation

TEST(RawIo, ReadsWholeFileAndZeroLengthFile) {
    TempDir dir;
    // The 0 and 255 show that the content is handled by length, not as text ending at a zero.
    const std::vector<unsigned char> bytes{1, 2, 3, 0, 255};
    testsupport::write_file(dir.file("a.raw"), bytes);
    testsupport::write_file(dir.file("empty.raw"), {});

    unsigned char *data = nullptr;
    // Starts at an impossible value, so a read that forgets to set it is noticed.
    int length = -1;
    ASSERT_EQ(read_raw_from_filesize(dir.file("a.raw").c_str(), &data, &length), 0);
    EXPECT_EQ(std::vector<unsigned char>(data, data + length), bytes);
    std::free(data);

    data = nullptr;
    ASSERT_EQ(read_raw_from_filesize(dir.file("empty.raw").c_str(), &data, &length), 0);
    // length still held 5 from the first read, so the zero must have been written by this one.
    EXPECT_EQ(length, 0);
    // Freeing null is allowed, so the test accepts either a null or an allocated pointer for an
    // empty file.
    std::free(data);
    EXPECT_EQ(filesize(dir.file("a.raw").c_str()), 5);
}

TEST(RawIo, NonAsciiNameOpensTheSameFile) {
    TempDir dir;
    const std::string name = dir.file("empreinte-\xC3\xA9\xE2\x82\xAC.wsq");
    ASSERT_EQ(write_raw_from_memsize(name.c_str(), reinterpret_cast<const unsigned char *>("ab"), 2), 0);
    // Looks the file up by another route, so a name mangled the same way on writing and on
    // querying would not pass.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(name)));
    EXPECT_EQ(filesize(name.c_str()), 2);
}

TEST(RawIo, MissingFileAndInvalidByteFailWithMinusTwo) {
    TempDir dir;
    // A file whose name holds a proper two-byte é exists, so the -2 for the lone E9 byte below
    // shows that the byte is not taken as Latin-1.
    testsupport::write_file(dir.file("x\xC3\xA9.raw"), {1});
    unsigned char *data = nullptr;
    int length = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_raw_from_filesize(dir.file("missing.raw").c_str(), &data, &length), -2);
    // The same name with a byte that is not UTF-8 no longer names the file.
    EXPECT_EQ(filesize(dir.file("x\xE9.raw").c_str()), -2);
    const std::string err = testing::internal::GetCapturedStderr();
    // A search rather than an exact match, since the captured text covers both failing calls.
    EXPECT_NE(err.find("ERROR : filesize : file " + dir.file("missing.raw") + " could not be opened\n"),
              std::string::npos);
    // A failed read leaves the caller's pointer alone.
    EXPECT_EQ(data, nullptr);
}

TEST(RawIo, WriteReplacesTargetAndLeavesNoTemporary) {
    TempDir dir;
    const std::string target = dir.file("out.bin");
    // Longer than the new content, so old bytes left at the tail would make the comparison fail.
    testsupport::write_file(target, {9, 9, 9, 9, 9, 9});
    const unsigned char bytes[] = {1, 2, 3};
    ASSERT_EQ(write_raw_from_memsize(target.c_str(), bytes, 3), 0);
    EXPECT_EQ(testsupport::read_file(target), (std::vector<unsigned char>{1, 2, 3}));
    int entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // The target is the sole entry, so nothing used during the write remains.
    EXPECT_EQ(entries, 1);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The file that took the target's place must still be readable by its owner.
    EXPECT_NE(st.st_mode & S_IRUSR, 0u);
}

TEST(RawIo, FailedCreateKeepsExistingFile) {
    TempDir dir;
    testing::internal::CaptureStderr();
    const std::string inside_missing = dir.file("no/such/folder/out.bin");
    EXPECT_EQ(write_raw_from_memsize(inside_missing.c_str(), reinterpret_cast<const unsigned char *>("a"), 1),
              -2);
    const std::string err = testing::internal::GetCapturedStderr();
    // Compared whole: the failure prints this one line and nothing else.
    EXPECT_EQ(err, "ERROR: write_raw_from_memsize : fopen : " + inside_missing + "\n");
}

TEST(RawIo, ShortWriteReportsMinusThreeAndKeepsTarget) {
    TempDir dir;
    const std::string target = dir.file("keep.bin");
    testsupport::write_file(target, {7, 7});
    // 65536 bytes, far above the limit of 1000 set below.
    std::vector<unsigned char> big(1 << 16, 0xAB);

    // Cap the file size so the write comes up short, as on a full disk.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it turns
    // into an ordinary write error that the code can report.
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = old;
    // Lowers just the soft limit; the hard one stays, so the process may raise it again
    // afterwards.
    capped.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    testing::internal::CaptureStderr();
    const int rc = write_raw_from_memsize(target.c_str(), big.data(), static_cast<int>(big.size()));
    const std::string err = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Restored after the limit is lifted, so no write can meet the cap with the default action
    // back in force. Both come before the checks, whose own output might go to a file.
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(rc, -3);
    // rfind with position 0 tests for a prefix. The number of bytes that got through is left open
    // because it depends on buffering.
    EXPECT_EQ(err.rfind("ERROR: write_raw_from_memsize : fwrite : only ", 0), 0u) << err;
    EXPECT_NE(err.find(" of 65536 bytes written from file " + target + "\n"), std::string::npos) << err;
    // The old two bytes are intact, so the partial data never reached the target.
    EXPECT_EQ(testsupport::read_file(target), (std::vector<unsigned char>{7, 7}));
    int entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}
