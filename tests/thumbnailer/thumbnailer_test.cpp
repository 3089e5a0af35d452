#include "imagelib/imagelib.h"
#include "nist/nist_bytes.h"
#include "support/fingerprint.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

int thumbnailer(const std::string &arguments) {
    const std::string command = std::string(LORIMEL_THUMBNAILER) + " " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gray fingerprint-like picture, saved with one of the library's writers.
std::string save_picture(const TempDir &dir, const std::string &name, int format, int width, int height) {
    const std::vector<unsigned char> gray = testsupport::fingerprint_image(width, height);
    std::vector<unsigned char> planar;
    for (int plane = 0; plane < 3; ++plane) planar.insert(planar.end(), gray.begin(), gray.end());
    const std::string path = dir.file(name);
    EXPECT_EQ(save_image_file(path.c_str(), format, width, height, planar.data()), 1) << name;
    return path;
}

double mean_gray(const QImage &image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x) sum += gray.constScanLine(y)[x];
    return sum / (static_cast<double>(gray.width()) * gray.height());
}

std::vector<std::string> folder_listing(const TempDir &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const unsigned char kFrameMarker[] = {0xFF, 0xA2};

// Built with AddressSanitizer, as the thumbnailer then is: it cannot cap its
// address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Case {
    const char *written;  // file name the library writes (its extension picks the writer)
    const char *name;     // file name given to the thumbnailer
    int format;           // save_image_file code
    int width, height;
    int size;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ThumbnailTest : public testing::TestWithParam<Case> {};

TEST_P(ThumbnailTest, LongerSideIsSizeAndAspectKept) {
    const Case c = GetParam();
    TempDir dir;
    const std::string written = save_picture(dir, c.written, c.format, c.width, c.height);
    const std::string input = dir.file(c.name);
    fs::rename(written, input);
    const std::string output = dir.file("thumb.png");

    ASSERT_EQ(thumbnailer("-s " + std::to_string(c.size) + " " + input + " " + output), 0);
    QImage thumb(QString::fromStdString(output), "PNG");
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(std::max(thumb.width(), thumb.height()), c.size);
    const double expected = static_cast<double>(c.width) / c.height;
    const double shortSide = std::min(c.width, c.height) * static_cast<double>(c.size) / std::max(c.width, c.height);
    EXPECT_NEAR(std::min(thumb.width(), thumb.height()), shortSide, 1.0);
    EXPECT_NEAR(static_cast<double>(thumb.width()) / thumb.height(), expected, 0.02);
    // The picture itself, not a blank: its mean gray matches the source's.
    QImage source(c.width, c.height, QImage::Format_Grayscale8);
    const std::vector<unsigned char> gray = testsupport::fingerprint_image(c.width, c.height);
    for (int y = 0; y < c.height; ++y) std::copy_n(gray.data() + static_cast<size_t>(y) * c.width, c.width, source.scanLine(y));
    EXPECT_NEAR(mean_gray(thumb), mean_gray(source), 4.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, ThumbnailTest,
                         testing::Values(Case{"card.wsq", "card.wsq", 1, 400, 300, 128},
                                         Case{"card.jp2", "card.jp2", 8, 240, 320, 100},
                                         Case{"card.pgm", "card.pgm", 11, 500, 200, 256},
                                         // A WSQ file is known by its content, whatever its name.
                                         Case{"card.wsq", "renamed", 1, 300, 400, 64}),
                         [](const testing::TestParamInfo<Case> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A transaction, whatever its name, shows its first friction-ridge image:
// here the fingerprint after a face.
TEST(Thumbnailer, TransactionShowsItsFirstFingerprint) {
    TempDir dir;
    const int w = 200, h = 160;
    const std::string wsq_path = save_picture(dir, "print.wsq", 1, w, h);
    std::ifstream in(wsq_path, std::ios::binary);
    const nisttest::Bytes wsq{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const nisttest::Bytes face(40 * 30 * 3, 255);
    const nisttest::Bytes t = nist::transaction_bytes(
        nisttest::type1(), {{10, 1, nisttest::tagged_image(10, 1, 40, 30, 1, 300, "NONE", "RGB", face)},
                            {14, 2, nisttest::tagged_image(14, 2, w, h, 1, 500, "WSQ20", "8", wsq)}});
    const std::string input = dir.file("booking.dat"), output = dir.file("thumb.png");
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char *>(t.data()), static_cast<std::streamsize>(t.size()));
    ASSERT_EQ(thumbnailer("-s 100 " + input + " " + output), 0);
    const QImage thumb(QString::fromStdString(output), "PNG");
    ASSERT_EQ(thumb.size(), QSize(100, 80));
    QImage source(w, h, QImage::Format_Grayscale8);
    const std::vector<unsigned char> gray = testsupport::fingerprint_image(w, h);
    for (int y = 0; y < h; ++y) std::copy_n(gray.data() + static_cast<size_t>(y) * w, w, source.scanLine(y));
    EXPECT_NEAR(mean_gray(thumb), mean_gray(source), 4.0);
}

TEST(Thumbnailer, SmallImageKeepsItsSize) {
    TempDir dir;
    const std::string input = save_picture(dir, "small.pgm", 11, 60, 40);
    ASSERT_EQ(thumbnailer("-s 256 " + input + " " + dir.file("thumb.png")), 0);
    const QImage thumb(QString::fromStdString(dir.file("thumb.png")), "PNG");
    EXPECT_EQ(thumb.size(), QSize(60, 40));
}

double deviation(const QImage &image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const double mean = mean_gray(gray);
    double sum = 0;
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x) sum += (gray.constScanLine(y)[x] - mean) * (gray.constScanLine(y)[x] - mean);
    return std::sqrt(sum / (static_cast<double>(gray.width()) * gray.height()));
}

// Ridges finer than the thumbnail's pixels fade to gray rather than showing
// as coarse false stripes (moire), which a plain box average leaves.
TEST(Thumbnailer, FineRidgesFadeToGray) {
    TempDir dir;
    const int width = 1400, height = 700, period = 8;
    QImage ridges(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ridges.scanLine(y)[x] = static_cast<uchar>(127.5 + 127.5 * std::cos(2 * 3.14159265358979 * x / period));
    const std::string input = dir.file("ridges.png");
    ASSERT_TRUE(ridges.save(QString::fromStdString(input), "PNG"));
    ASSERT_EQ(thumbnailer("-s 200 " + input + " " + dir.file("thumb.png")), 0);
    const QImage thumb(QString::fromStdString(dir.file("thumb.png")), "PNG");
    ASSERT_EQ(thumb.size(), QSize(200, 100));
    // Qt's box average of the same picture deviates by about 13 levels.
    EXPECT_LT(deviation(thumb), 6.0);
}

TEST(Thumbnailer, BadInputLeavesNoOutput) {
    TempDir dir;
    const std::string wsq = save_picture(dir, "good.wsq", 1, 320, 240);
    std::vector<unsigned char> bytes = testsupport::read_file(wsq);
    fs::remove(wsq);
    bytes.resize(bytes.size() / 2);
    testsupport::write_file(dir.file("truncated.wsq"), bytes);
    testsupport::write_file(dir.file("empty.wsq"), {});
    testsupport::write_file(dir.file("empty.png"), {});
    testsupport::write_file(dir.file("text.jp2"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    const std::vector<std::string> before = folder_listing(dir);

    for (const char *input : {"truncated.wsq", "empty.wsq", "empty.png", "text.jp2", "missing.wsq"}) {
        EXPECT_EQ(thumbnailer("-s 128 " + dir.file(input) + " " + dir.file("thumb.png")), 1) << input;
        EXPECT_FALSE(fs::exists(dir.file("thumb.png"))) << input;
    }
    // No temporary file left behind either.
    EXPECT_EQ(folder_listing(dir), before);
}

// A frame header may promise any picture up to 65535 x 65535 in a file of a
// few hundred bytes; the thumbnailer refuses it from the header, as the
// viewer's open path does, instead of decoding gigabytes.
TEST(Thumbnailer, HugeWsqFrameIsRefusedFromItsHeader) {
    TempDir dir;
    std::vector<unsigned char> bytes = testsupport::read_file(save_picture(dir, "good.wsq", 1, 320, 240));
    const auto frame = std::search(bytes.begin(), bytes.end(), std::begin(kFrameMarker), std::end(kFrameMarker));
    ASSERT_NE(frame, bytes.end());
    // Marker, length, black, white, then rows and columns (big-endian).
    for (std::ptrdiff_t at : {6, 8}) {
        frame[at] = 0x4E;  // 20000
        frame[at + 1] = 0x20;
    }
    const std::string input = dir.file("renamed.dat");  // recognised by its bytes, not its name
    testsupport::write_file(input, bytes);
    const std::string messages = dir.file("stderr.txt");
    const std::string command =
        std::string(LORIMEL_THUMBNAILER) + " -s 128 " + input + " " + dir.file("thumb.png") + " 2>" + messages;
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_FALSE(fs::exists(dir.file("thumb.png")));
    const std::vector<unsigned char> text = testsupport::read_file(messages);
    EXPECT_NE(std::string(text.begin(), text.end()).find("20000 x 20000 pixels"), std::string::npos)
        << std::string(text.begin(), text.end());
}

// Runs the thumbnailer on input and output, its messages into `messages`.
int thumbnailer_status(const std::string &input, const std::string &output, int size, const std::string &messages) {
    const std::string command = std::string(LORIMEL_THUMBNAILER) + " -s " + std::to_string(size) + " " + input + " " +
                                output + " 2>" + messages;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text_of(const std::string &path) {
    const std::vector<unsigned char> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// A file of a few hundred bytes whose frame header states 11000 x 11000
// pixels, under the pixel limit: its data (a small print's) ends early, which
// the decoder accepts, so only the work the picture's size asks for counts.
// A thumbnail comes from the low bands at a fraction of a full decode; a
// preview as large as the picture needs the full decode, whose arrays do not
// fit the address-space cap: status 1, no output, and no gigabyte taken.
TEST(Thumbnailer, WsqStatingAHugePictureCostsOnlyItsLowBands) {
    TempDir dir;
    std::vector<unsigned char> bytes = testsupport::read_file(save_picture(dir, "good.wsq", 1, 320, 240));
    const auto frame = std::search(bytes.begin(), bytes.end(), std::begin(kFrameMarker), std::end(kFrameMarker));
    ASSERT_NE(frame, bytes.end());
    for (std::ptrdiff_t at : {6, 8}) {  // rows, then columns, big-endian
        frame[at] = 0x2A;  // 11000
        frame[at + 1] = 0xF8;
    }
    const std::string input = dir.file("huge.wsq"), output = dir.file("thumb.png"), messages = dir.file("stderr.txt");
    testsupport::write_file(input, bytes);

    ASSERT_EQ(thumbnailer_status(input, output, 256, messages), 0) << text_of(messages);
    const QImage thumb(QString::fromStdString(output), "PNG");
    EXPECT_EQ(thumb.size(), QSize(256, 256));
    fs::remove(output);

    EXPECT_EQ(thumbnailer_status(input, output, 8192, messages), 1);
    EXPECT_FALSE(fs::exists(output));
    // The sanitizer build caps processor time only; the decode runs out of it.
    EXPECT_NE(text_of(messages).find(kSanitized ? "processor time limit" : "alloc"), std::string::npos)
        << text_of(messages);
}

std::uint32_t crc32(const unsigned char *p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void png_chunk(std::vector<unsigned char> &png, const char *type, const std::vector<unsigned char> &data) {
    auto u32 = [&png](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(v >> shift));
    };
    u32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    u32(crc32(png.data() + start, png.size() - start));
}

// Deflate data (zlib wrapper) of n zero bytes in one block of fixed codes:
// a literal 0, then copies of 258 bytes at distance 1.
std::vector<unsigned char> zlib_zeros(std::uint64_t n) {
    std::vector<unsigned char> out = {0x78, 0x01};
    std::uint32_t acc = 0;
    int bits = 0;
    auto put = [&](std::uint32_t v, int count) {  // first bit lowest
        acc |= v << bits;
        bits += count;
        for (; bits >= 8; bits -= 8, acc >>= 8) out.push_back(static_cast<unsigned char>(acc));
    };
    auto code = [&](std::uint32_t c, int count) {  // Huffman codes go highest bit first
        std::uint32_t r = 0;
        for (int i = 0; i < count; ++i) r = r << 1 | ((c >> i) & 1u);
        put(r, count);
    };
    put(1, 1);  // last block
    put(1, 2);  // fixed codes
    code(0x30, 8);  // literal 0
    for (std::uint64_t i = 0; i < (n - 1) / 258; ++i) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    for (std::uint64_t i = 0; i < (n - 1) % 258; ++i) code(0x30, 8);
    code(0, 7);  // end of block
    if (bits > 0) out.push_back(static_cast<unsigned char>(acc));
    const std::uint32_t adler = static_cast<std::uint32_t>(n % 65521) << 16 | 1u;  // of zeros only
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(adler >> shift));
    return out;
}

// A PNG of 6 MB that is a valid 11000 x 11000 picture of 16-bit RGBA, under
// the pixel limit: Qt's reader sets aside a gigabyte for it (and the
// thumbnailer took 1.4 GB and seconds). The address-space cap stops that at
// the first allocation: status 1, no output, no temporary file.
TEST(Thumbnailer, HugePngHitsTheMemoryCap) {
    TempDir dir;
    const std::uint32_t side = 11000;
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png_chunk(png, "IHDR", {0, 0, 0x2A, 0xF8, 0, 0, 0x2A, 0xF8, 16, 6, 0, 0, 0});
    png_chunk(png, "IDAT", zlib_zeros(static_cast<std::uint64_t>(side) * (1 + side * 8)));
    png_chunk(png, "IEND", {});
    const std::string input = dir.file("huge.png"), output = dir.file("thumb.png"), messages = dir.file("stderr.txt");
    testsupport::write_file(input, png);
    testsupport::write_file(messages, {});
    const std::vector<std::string> before = folder_listing(dir);
    EXPECT_EQ(thumbnailer_status(input, output, 256, messages), 1) << text_of(messages);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(folder_listing(dir), before);
}

// Out of processor time (SIGXCPU), or stopped: status 1 and nothing written.
// The thumbnailer is caught reading a FIFO that never delivers.
TEST(Thumbnailer, StoppedBySignalLeavesNoOutput) {
    for (const int signal : {SIGXCPU, SIGTERM}) {
        TempDir dir;
        const std::string fifo = dir.file("input.wsq"), output = dir.file("thumb.png");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string exe = LORIMEL_THUMBNAILER;
        std::vector<std::string> args = {exe, "-s", "64", fifo, output};
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Returns once the thumbnailer has opened its input: its caps and
        // handlers are in place by then, and it waits for bytes.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "signal " << signal << ", status " << status;
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST(Thumbnailer, UsageMistakes) {
    TempDir dir;
    const std::string input = save_picture(dir, "card.pgm", 11, 64, 64);
    const std::string output = dir.file("thumb.png");
    for (const std::string &args : {input + " " + output, "-s 0 " + input + " " + output, "-s 12x " + input + " " + output,
                                   "-s 128 " + input, "-s 128 --bogus " + input + " " + output}) {
        EXPECT_EQ(thumbnailer(args), 2) << args;
        EXPECT_FALSE(fs::exists(output)) << args;
    }
}

}  // namespace
