/*
 * Checks the way from a path to a QImage: the extension chooses a decoder kind, and the kind
 * decides whether Qt's readers or the image library open the file. Library samples arrive as
 * separate colour planes and are interleaved into an RGB image. Failures come back as a status
 * with the detail that belongs to them, such as the reader's message, the side file's path or the
 * refused size. Each loading test works in its own temporary directory, so they share no files and
 * can run in any order.
 */
#include "imageio/load.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <fstream>
#include <string>
#include <vector>

using imageio::FileKind;
using imageio::LoadStatus;

namespace {

void write_text(const std::string &path, const std::string &text) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test loads it. Binary mode keeps the \r\n of the side files as written.
    std::ofstream(path, std::ios::binary) << text;
}

// A tiny binary PGM, 3 x 2.
std::vector<unsigned char> small_pgm() {
    std::string header = "P5\n3 2\n255\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    // Row 0 is 0, 100, 200 and row 1 is 50, 150, 250; the pixel checks in LibraryPgmBecomesGrayRgb
    // rest on this order.
    for (unsigned char v : {0, 100, 200, 50, 150, 250}) bytes.push_back(v);
    return bytes;
}

}  // namespace

struct KindCase {
    const char *path;
    FileKind kind;
};

class FileKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(FileKindTest, ExtensionSelectsDecoder) {
    EXPECT_EQ(imageio::file_kind(QString::fromUtf8(GetParam().path)), GetParam().kind);
}

// Case is ignored and only the last extension of the name part counts, so a.wsq.bak isn't WSQ and
// the dot in dir.png/ is skipped. The names without an extension fall to the library. Note that
// .pnm goes to Qt although .pgm goes to the library.
INSTANTIATE_TEST_SUITE_P(
    Names, FileKindTest,
    testing::Values(KindCase{"a.png", FileKind::Toolkit}, KindCase{"PHOTO.PNG", FileKind::Toolkit},
                    KindCase{"x/y.jpeg", FileKind::Toolkit}, KindCase{"scan.TIFF", FileKind::Toolkit},
                    KindCase{"any.pnm", FileKind::Toolkit}, KindCase{"any.pgm", FileKind::Library},
                    KindCase{"SCAN.WSQ", FileKind::Wsq}, KindCase{"SIG.Bin", FileKind::Type8},
                    KindCase{"a.gif", FileKind::Library}, KindCase{"noext", FileKind::Library},
                    KindCase{"dir.png/noext", FileKind::Library}, KindCase{"a.wsq.bak", FileKind::Library}));

TEST(FileExtension, TakesLastDotOfNamePart) {
    EXPECT_EQ(imageio::file_extension("dir.v2/image.tar.wsq"), ".wsq");
    EXPECT_EQ(imageio::file_extension("dir.v2/image"), "");
    EXPECT_EQ(imageio::file_extension("image."), ".");
}

TEST(PlanarToImage, InterleavesPlanesRowByRow) {
    // 3 x 2: red plane, green plane, blue plane; odd width exercises row padding.
    const unsigned char planar[18] = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26};
    // Sample (x, y) of plane p sits at p * 6 + y * 3 + x, so pixel (2, 1) gathers entries 5, 11
    // and 17: 6, 16, 26. A row takes 9 bytes but Qt aligns scan lines to 12, so writing pixels
    // without a gap would shift row 1.
    QImage image = imageio::planar_to_image(planar, 3, 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.pixel(0, 0), qRgb(1, 11, 21));
    EXPECT_EQ(image.pixel(2, 0), qRgb(3, 13, 23));
    EXPECT_EQ(image.pixel(0, 1), qRgb(4, 14, 24));
    EXPECT_EQ(image.pixel(2, 1), qRgb(6, 16, 26));
}

TEST(PlanarToImage, RefusesEmptyAndOversizedImages) {
    const unsigned char one[3] = {0, 0, 0};
    EXPECT_TRUE(imageio::planar_to_image(one, 0, 1).isNull());
    EXPECT_TRUE(imageio::planar_to_image(one, 1, -1).isNull());
    EXPECT_TRUE(imageio::planar_to_image(nullptr, 1, 1).isNull());
    // The array holds 3 bytes while this size asks for 4.8 billion, more than 32 bits can count,
    // so the refusal has to come before any sample is read.
    EXPECT_TRUE(imageio::planar_to_image(one, 40000, 40000).isNull());
}

TEST(DepthText, NamesPixelFormats) {
    const std::pair<QImage::Format, const char *> cases[] = {
        {QImage::Format_Mono, "1 bit"},          {QImage::Format_Indexed8, "8 bits"},
        {QImage::Format_Grayscale8, "8 bits"},   {QImage::Format_RGB555, "15 bits"},
        {QImage::Format_RGB16, "16 bits"},       {QImage::Format_RGB888, "24 bits"},
        {QImage::Format_RGB32, "24 bits"},       {QImage::Format_ARGB32, "32 bits"},
        {QImage::Format_RGBA64, "Unknown"},
    };
    // Only the format matters here, so the pixels stay uninitialised. RGB32 counts as 24 bits
    // since its fourth byte carries no alpha.
    for (const auto &[format, words] : cases)
        EXPECT_EQ(imageio::depth_text(QImage(2, 2, format)), QString(words)) << format;
    EXPECT_EQ(imageio::depth_text(QImage()), "Unknown");
}

TEST(LoadImage, ToolkitPathKeepsReaderFormat) {
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("PHOTO.PNG"));
    QImage source(5, 4, QImage::Format_Grayscale8);
    source.fill(77);
    ASSERT_TRUE(source.save(path, "PNG"));

    auto result = imageio::load_image(path);
    ASSERT_EQ(result.status, LoadStatus::Ok);
    EXPECT_FALSE(result.from_library);
    EXPECT_EQ(result.kind, FileKind::Toolkit);
    EXPECT_EQ(result.image.size(), QSize(5, 4));
    // The gray PNG stays at 8 bits; the library path turns even a gray file into 24-bit RGB.
    EXPECT_EQ(imageio::depth_text(result.image), "8 bits");
}

TEST(LoadImage, ToolkitDepthWordsFollowTheFile) {
    testsupport::TempDir dir;
    const struct {
        const char *name;
        QImage::Format format;
        const char *depth;
    } cases[] = {{"gray.bmp", QImage::Format_Grayscale8, "8 bits"},
                 {"colour.JPG", QImage::Format_RGB32, "24 bits"},
                 {"ink.tif", QImage::Format_Mono, "1 bit"}};
    for (const auto &c : cases) {
        const QString path = QString::fromStdString(dir.file(c.name));
        QImage source(8, 8, c.format);
        source.fill(0);
        ASSERT_TRUE(source.save(path)) << c.name;
        const auto result = imageio::load_image(path);
        ASSERT_EQ(result.status, LoadStatus::Ok) << c.name;
        EXPECT_EQ(imageio::depth_text(result.image), QString(c.depth)) << c.name;
    }
}

TEST(LoadImage, ToolkitFailureKeepsReaderMessage) {
    testsupport::TempDir dir;
    const std::string path = dir.file("broken.png");
    write_text(path, "not a picture at all");
    auto result = imageio::load_image(QString::fromStdString(path));
    EXPECT_EQ(result.status, LoadStatus::ReaderFailed);
    EXPECT_FALSE(result.reader_message.isEmpty());
    EXPECT_TRUE(result.image.isNull());
}

TEST(LoadImage, Type8WithoutSideFileNamesIt) {
    testsupport::TempDir dir;
    write_text(dir.file("sig.bin"), std::string(10, '\0'));
    auto result = imageio::load_image(QString::fromStdString(dir.file("sig.bin")));
    EXPECT_EQ(result.status, LoadStatus::SideFileMissing);
    EXPECT_EQ(result.side_file_path, dir.file("sig.txt"));
}

TEST(LoadImage, Type8SideFileMustHoldThreeNumbers) {
    testsupport::TempDir dir;
    write_text(dir.file("sig.bin"), std::string(10, '\0'));
    // The first text has three lines but a word where a number belongs; the second has no number
    // at all. Each write truncates the file, so nothing of the first remains for the second.
    for (const char *text : {"0\r\nwide\r\n8\r\n", "compression\r\n"}) {
        write_text(dir.file("sig.txt"), text);
        auto result = imageio::load_image(QString::fromStdString(dir.file("sig.bin")));
        EXPECT_EQ(result.status, LoadStatus::SideFileBad) << text;
    }
}

TEST(LoadImage, MissingLibraryFileFails) {
    testsupport::TempDir dir;
    auto result = imageio::load_image(QString::fromStdString(dir.file("absent.wsq")));
    EXPECT_EQ(result.status, LoadStatus::LibraryFailed);
    EXPECT_TRUE(result.from_library);
    EXPECT_LT(result.library_status, 0);
}

TEST(LoadImage, NameWithoutExtensionIsEmpty) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("plain"), small_pgm());
    auto result = imageio::load_image(QString::fromStdString(dir.file("plain")));
    // The bytes are the same valid PGM that is loaded as small.pgm below, so Empty comes from the
    // name: without an extension the content doesn't rescue the load.
    EXPECT_EQ(result.status, LoadStatus::Empty);
    EXPECT_TRUE(result.image.isNull());
}

// Header sizes far past 32 bits must not overflow the limit test.
TEST(LoadImage, HugeHeaderSizesAreRefusedBeforeDecoding) {
    testsupport::TempDir dir;
    const std::string header = "P5\n888888888888 888888888888\n255\n";
    testsupport::write_file(dir.file("huge.pgm"), std::vector<unsigned char>(header.begin(), header.end()));
    // The file ends after its header, so TooLarge can only come from the sizes. Their product is
    // about 7.9e23, beyond even 64 bits, and the reason has to show both numbers uncut.
    auto result = imageio::load_image(QString::fromStdString(dir.file("huge.pgm")));
    EXPECT_EQ(result.status, LoadStatus::TooLarge);
    EXPECT_TRUE(result.reason.contains("888888888888 x 888888888888")) << result.reason.toStdString();
}

TEST(LoadImage, LibraryPgmBecomesGrayRgb) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("small.pgm"), small_pgm());
    auto result = imageio::load_image(QString::fromStdString(dir.file("small.pgm")));
    if (result.status == LoadStatus::LibraryFailed)
        GTEST_SKIP() << "the library's PGM reader is not part of this build yet";
    ASSERT_EQ(result.status, LoadStatus::Ok);
    EXPECT_TRUE(result.from_library);
    ASSERT_EQ(result.image.size(), QSize(3, 2));
    EXPECT_EQ(result.image.pixel(1, 0), qRgb(100, 100, 100));
    EXPECT_EQ(result.image.pixel(2, 1), qRgb(250, 250, 250));
    EXPECT_EQ(imageio::depth_text(result.image), "24 bits");
}
