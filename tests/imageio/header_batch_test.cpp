#include "imageio/batch.h"
#include "imageio/image_header.h"
#include "imageio/save.h"
#include "imagelib/jpeg2000.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct HeaderCase {
    const char *name;
    const char *key;
    std::vector<unsigned char> bytes;
    std::int64_t width;
    std::int64_t height;
};

class Header : public ::testing::TestWithParam<HeaderCase> {};

std::vector<unsigned char> bytes_of(const std::string &s) { return {s.begin(), s.end()}; }

// The size a header claims is found without decoding anything; unreadable
// headers give no size at all.
TEST_P(Header, SizeFromTheFirstBytes) {
    const HeaderCase &c = GetParam();
    const imageio::HeaderInfo info = imageio::parse_library_header(c.key, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
}

std::vector<unsigned char> tga() {
    std::vector<unsigned char> b(18, 0);
    b[2] = 2;
    b[12] = 0x20, b[13] = 0x4E;  // 20000
    b[14] = 0x10, b[15] = 0x27;  // 10000
    return b;
}

// SOI, a comment with a NISTCOM bitrate, then a 20000 x 20000 frame header
// stating the segment length given.
std::vector<unsigned char> wsq(unsigned char frame_length = 0x11) {
    const std::string nist = "NIST_COM 2\nWSQ_BITRATE 2.250000";
    std::string b = std::string("\xFF\xA0\xFF\xA8", 4) + '\0' + static_cast<char>(nist.size() + 2) + nist;
    b += std::string("\xFF\xA2\x00", 3) + static_cast<char>(frame_length);
    b += std::string("\x00\xFF\x4E\x20\x4E\x20\0\0\0\0\0\0\x02\0\0", 15);
    return bytes_of(b);
}

// A FORM ILBM whose chunks are BMHDs of the sizes given, then an empty BODY,
// then (outside the FORM's declared size) one more BMHD.
std::vector<unsigned char> ilbm(std::initializer_list<std::pair<int, int>> sizes) {
    std::vector<unsigned char> b = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M'};
    auto chunk = [&](const char *id, unsigned length) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(id[i]));
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(length >> shift));
    };
    auto bmhd = [&](int w, int h) {
        chunk("BMHD", 20);
        for (int v : {w >> 8, w, h >> 8, h, 0, 0, 0, 0, 8}) b.push_back(static_cast<unsigned char>(v));
        b.resize(b.size() + 11, 0);
    };
    for (const auto &[w, h] : sizes) bmhd(w, h);
    chunk("BODY", 0);
    const std::size_t form = b.size() - 8;
    b[6] = static_cast<unsigned char>(form >> 8);
    b[7] = static_cast<unsigned char>(form);
    bmhd(40000, 40000);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Header,
    ::testing::Values(HeaderCase{"Wsq", "WSQ", wsq(), 20000, 20000},
                      // The decoder reads a frame header whatever length it
                      // states, so the size check must too.
                      HeaderCase{"WsqFrameLengthZero", "WSQ", wsq(0), 20000, 20000},
                      HeaderCase{"PgmWithComment", "PGM", bytes_of("P5\n# made by hand\n640  480\n255\n"), 640, 480},
                      // The readers take any run of leading zeros, a comment
                      // ended by CR and a vertical tab between tokens.
                      HeaderCase{"PbmLeadingZeros", "PBM",
                                 bytes_of("P4 " + std::string(40, '0') + "30000#\r\v20000\n"), 30000, 20000},
                      HeaderCase{"PpmBeyondAnyImage", "PPM", bytes_of("P6 999999999999 7 255\n"), 999999999999, 7},
                      HeaderCase{"Tga", "TGA", tga(), 20000, 10000},
                      HeaderCase{"Gif", "GIF", {'G', 'I', 'F', '8', '9', 'a', 16, 0, 8, 0, 0, 0, 0}, 16, 8},
                      // giflib reads any "GIF" signature.
                      HeaderCase{"GifOddVersion", "GIF", {'G', 'I', 'F', 0, 0x10, 'a', 0x18, 0x38, 0x39, 0xB9, 0, 0, 0},
                                 0x3818, 0xB939},
                      // An empty screen takes the first image's size, past a
                      // two-entry colour table and a comment extension.
                      HeaderCase{"GifEmptyScreen", "GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 9, 0, 0x80, 0, 0,
                                                           1, 2, 3, 4, 5, 6, 0x21, 0xFE, 2, 'h', 'i', 0,
                                                           0x2C, 0, 0, 0, 0, 0x30, 0x75, 0x20, 0x4E, 0}, 30000, 20000},
                      HeaderCase{"Psd", "PSD", [] {
                                     std::vector<unsigned char> b = bytes_of("8BPS");
                                     b.resize(26, 0);
                                     b[17] = 3, b[21] = 5;  // height 3, width 5
                                     return b;
                                 }(), 5, 3},
                      // The reader takes the last BMHD before the BODY, and
                      // nothing past the FORM's declared size.
                      HeaderCase{"IffLastHeaderCounts", "IFF", ilbm({{1, 1}, {300, 200}}), 300, 200},
                      // Only the first bytes of a large file are read: a BODY
                      // running past them still gives the size.
                      HeaderCase{"IffBodyPastTheBytesRead", "IFF",
                                 [] {
                                     auto b = ilbm({{300, 200}});
                                     b[12 + 8 + 20 + 5] = 0x01;  // BODY length 65536
                                     return b;
                                 }(), 300, 200},
                      HeaderCase{"NotAGif", "GIF", bytes_of("\x89PNG......"), -1, -1},
                      HeaderCase{"Truncated", "TGA", {0, 0, 2}, -1, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Header, NistcomBitrate) {
    const std::vector<unsigned char> b = wsq();
    const imageio::HeaderInfo info = imageio::parse_library_header("WSQ", b.data(), b.size());
    ASSERT_TRUE(info.wsq_bitrate.has_value());
    EXPECT_DOUBLE_EQ(*info.wsq_bitrate, 2.25);
}

// Comments may push the frame header past the bytes a header check usually
// reads; the size is still found before anything is decoded.
TEST(Header, WsqFrameHeaderFarIntoTheFile) {
    testsupport::TempDir dir;
    const std::vector<unsigned char> frame = wsq();
    std::vector<unsigned char> b(frame.begin(), frame.begin() + 2);
    for (int i = 0; i < 20; ++i) {
        b.insert(b.end(), {0xFF, 0xA8, 0xFF, 0xFF});
        b.resize(b.size() + 0xFFFD, 'x');
    }
    b.insert(b.end(), frame.begin() + 2, frame.end());
    const std::string path = dir.file("far.wsq");
    testsupport::write_file(path, b);
    const imageio::HeaderInfo info = imageio::read_library_header(path);
    EXPECT_EQ(info.width, 20000);
    EXPECT_EQ(info.height, 20000);
    EXPECT_DOUBLE_EQ(info.wsq_bitrate.value_or(0), 2.25);
}

// OpenJPEG reads the size, as it will when decoding: an "ihdr" brand in the
// file-type box is no image header, though it once passed for one.
TEST(Header, Jpeg2000SizeAsTheDecoderReadsIt) {
    const std::vector<unsigned char> planes(3 * 24 * 10 + 1, 128);
    for (const char *format : {"jp2", "jpc"}) {
        unsigned char *out = nullptr;
        int length = 0;
        ASSERT_EQ(imagelib::jpeg2000_encode_mem(planes.data(), 24, 10, &out, &length, format), 0);
        std::vector<unsigned char> b(out, out + length);
        std::free(out);
        if (std::string(format) == "jp2") {
            ASSERT_EQ(std::string(b.begin() + 16, b.begin() + 20), "ftyp");
            const unsigned char brand[] = {'i', 'h', 'd', 'r', 0, 0, 0, 1, 0, 0, 0, 1};
            b.insert(b.begin() + 12 + b[15], std::begin(brand), std::end(brand));
            b[15] = static_cast<unsigned char>(b[15] + sizeof brand);
        }
        const std::string key = format == std::string("jp2") ? "JP2" : "JPC";
        const imageio::HeaderInfo info = imageio::parse_library_header(key, b.data(), b.size());
        EXPECT_EQ(info.width, 24) << format;
        EXPECT_EQ(info.height, 10) << format;
        // Cut inside the main header: no size, the decoder judges.
        EXPECT_FALSE(imageio::parse_library_header(key, b.data(), 60).size_known()) << format;
    }
}

// Any front end drives the engine through callbacks on its own thread.
TEST(BatchEngine, ReportsPassesProgressAndStops) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.path() / "in");
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(Qt::gray);
    for (const char *name : {"a.png", "b.png", "c.png"}) ASSERT_TRUE(image.save(QString::fromStdString(dir.file(std::string("in/") + name))));

    imageio::BatchSettings settings;
    settings.extensions = {"png"};
    settings.conversion.type = 12;
    settings.output_extension = ".pnm";
    settings.jobs = 2;
    settings.input = dir.path() / "in";
    settings.output = dir.path() / "out";
    std::vector<std::string> passes;
    std::size_t last_done = 0, last_total = 0;
    imageio::BatchCallbacks callbacks;
    callbacks.pass_started = [&](const std::string &ext, std::size_t total) { passes.push_back(ext + std::to_string(total)); };
    callbacks.progress = [&](std::size_t done, std::size_t total) { last_done = done, last_total = total; };
    imageio::BatchSummary summary = imageio::run_batch(settings, callbacks);
    EXPECT_EQ(passes, std::vector<std::string>{"png3"});
    EXPECT_EQ(last_done, 3u);
    EXPECT_EQ(last_total, 3u);
    EXPECT_EQ(summary.converted, 3u);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "b.pnm"));

    callbacks.stop_requested = [] { return true; };
    settings.output = dir.path() / "stopped";
    summary = imageio::run_batch(settings, callbacks);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.converted, 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "stopped"));
}

// Small gray pictures in.png; settings that turn them into PNM files.
imageio::BatchSettings pictures(const testsupport::TempDir &dir, const std::vector<std::string> &names) {
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(Qt::gray);
    for (const std::string &name : names) {
        std::filesystem::create_directories((dir.path() / "in" / name).parent_path());
        EXPECT_TRUE(image.save(QString::fromStdString(dir.file("in/" + name))));
    }
    imageio::BatchSettings settings;
    settings.extensions = {"png"};
    settings.conversion.type = 12;
    settings.output_extension = ".pnm";
    settings.recursive = true;
    settings.input = dir.path() / "in";
    settings.output = dir.path() / "out";
    return settings;
}

// A folder the engine cannot look at (here a link to itself, which fails for
// root too, as a folder without permission does for anyone else) fails that
// file with its reason; the process goes on.
TEST(BatchEngine, FolderTroubleIsThatFilesFailure) {
    testsupport::TempDir dir;
    imageio::BatchSettings settings = pictures(dir, {"a.png", "sub/b.png", "sub/c.png"});
    settings.jobs = 2;
    std::filesystem::create_directories(dir.path() / "out");
    std::filesystem::create_symlink("sub", dir.path() / "out" / "sub");
    const imageio::BatchSummary summary = imageio::run_batch(settings);
    EXPECT_EQ(summary.converted, 1u);
    ASSERT_EQ(summary.failures.size(), 2u);
    for (const imageio::BatchFailure &f : summary.failures) {
        EXPECT_EQ(f.file.parent_path().filename(), "sub");
        EXPECT_NE(f.reason.find("sub"), std::string::npos) << f.reason;
    }
}

// More jobs than the system gives threads: the run goes on with the threads
// it got (here memory for their stacks runs out after a few).
TEST(BatchEngine, ThreadsRefusedByTheSystemDoNotEndTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory do not mix";
#else
    testsupport::TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) names.push_back("f" + std::to_string(i) + ".png");
    imageio::BatchSettings settings = pictures(dir, names);
    settings.jobs = imageio::kMaxBatchJobs;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Room for the conversions and a few thread stacks (8 MiB each), no more.
        unsigned long pages = 0;
        if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlimit limit{pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + (48ul << 20),
                           RLIM_INFINITY};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        const imageio::BatchSummary summary = imageio::run_batch(settings);
        ::_exit(summary.converted == 64 && summary.failures.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot limit the address space here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "f63.pnm"));
#endif
}

// No memory for the library's copy of a picture: the save says so instead of
// ending the process (in a batch worker, every file's save is this call).
TEST(SaveImage, NoMemoryForThePlanesIsAFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory do not mix";
#else
    testsupport::TempDir dir;
    QImage image(6000, 6000, QImage::Format_RGB888);  // 108 MB; the planes would take as much again
    ASSERT_FALSE(image.isNull());
    image.fill(Qt::gray);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsigned long pages = 0;
        if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlimit limit{pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + (32ul << 20),
                           RLIM_INFINITY};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        const imageio::SaveResult r = imageio::save_image(image, QString::fromStdString(dir.file("big.wsq")), 1);
        ::_exit(!r.ok() && r.reason.contains(QStringLiteral("memory")) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot limit the address space here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("big.wsq")));
#endif
}

}  // namespace
