// File names are bytes on Linux: a name that is not UTF-8 (Latin-1 names in
// old archives) opens, converts and saves as that very file, and never as the
// file its U+FFFD spelling names.
#include "imageio/convert.h"
#include "imageio/load.h"
#include "imageio/save.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testsupport::TempDir;

const std::string kLatin1 = "caf\xe9";               // not UTF-8
const std::string kReplaced = "caf\xef\xbf\xbd";     // its U+FFFD spelling, a different file

void write_pgm(const std::string &path, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << ' ' << height << "\n255\n" << std::string(std::size_t(width) * height, '\x60');
}

void write_png(const std::string &path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::gray);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
    }
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

struct NameCase {
    const char *name;
    const char *input_ext;
    const char *output_ext;
    int type;
    bool through_qt;  // convert_file (the viewer's and batch's path) or convert_library_file
};
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class ByteNames : public ::testing::TestWithParam<NameCase> {};

// Both files sit side by side: the 33 x 21 one is asked for, the 5 x 5 one
// is what the U+FFFD spelling would open.
TEST_P(ByteNames, ConversionReadsAndWritesTheNamedFile) {
    const NameCase &c = GetParam();
    TempDir dir;
    const std::string input = dir.file(kLatin1 + c.input_ext), decoy = dir.file(kReplaced + c.input_ext);
    if (std::string(c.input_ext) == ".png") {
        write_png(input, 33, 21);
        write_png(decoy, 5, 5);
    } else {
        write_pgm(input, 33, 21);
        write_pgm(decoy, 5, 5);
    }
    const std::string output = dir.file("out-" + kLatin1 + c.output_ext);
    imageio::ConvertOptions options;
    options.type = c.type;
    const imageio::ConvertOutcome outcome = c.through_qt ? imageio::convert_file(input, output, options)
                                                         : imageio::convert_library_file(input, output, options);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out-" + kReplaced + c.output_ext)));
    const imageio::LoadResult back = imageio::load_image(std::filesystem::path(output));
    ASSERT_TRUE(back.ok()) << back.reason.toStdString();
    EXPECT_EQ(back.image.width(), 33);
    EXPECT_EQ(back.image.height(), 21);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteNames,
    ::testing::Values(NameCase{"library_to_library", ".pgm", ".tga", imageio::SaveTga, false},
                      NameCase{"library_to_library_through_qt", ".pgm", ".pgm", imageio::SavePgm, true},
                      NameCase{"library_to_qt", ".pgm", ".png", imageio::SavePng, true},
                      NameCase{"qt_to_library", ".png", ".rgb", imageio::SaveSgiRgb, true},
                      NameCase{"qt_to_qt", ".png", ".bmp", imageio::SaveBmp, true}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
