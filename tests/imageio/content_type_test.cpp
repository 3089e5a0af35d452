// Files whose name lies about their type: the content decides once the
// name's reader has refused them.
#include "imageio/content_type.h"
#include "imageio/load.h"
#include "imagelib/imagelib.h"

#include "support/temp_dir.h"
#include "support/wsq_bytes.h"

#include <gtest/gtest.h>

#include "support/wsq_bytes.h"

#include <QBuffer>
#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

using imageio::FileKind;
using imageio::LoadStatus;

namespace {

using testsupport::wsq_bytes;

// Checks content recognition at two levels: first the signature test alone on short byte strings,
// then whole loads of temporary files whose extension disagrees with their bytes. The load tests
// read the outcome from the result's kind, which tells the reader responsible, and from
// content_name, which is filled only when the content overruled the name. Truthful names and
// unreadable content must both leave content_name empty.
struct ContentCase {
    std::string bytes;
    const char *extension;  // "" when nothing is recognised
};

class ContentTypeTest : public testing::TestWithParam<ContentCase> {};

// The size is passed along with the pointer, so embedded zeros count and short inputs are judged
// by their real length. On a mismatch the message shows the name of the format that was found.
TEST_P(ContentTypeTest, FirstBytesNameTheFormat) {
    const std::string &b = GetParam().bytes;
    const imageio::ContentType type =
        imageio::content_type(reinterpret_cast<const unsigned char *>(b.data()), b.size());
    EXPECT_EQ(type.extension, GetParam().extension) << type.name;
}

using namespace std::string_literals;

// The s suffix is needed because many signatures contain zero bytes, at which a plain literal
// would end: the JP2 case would become an empty string. Several formats have a near miss beside
// them, such as PNG cut to four bytes or PCX with 0 as its third byte. The BMP case puts 0x28, the
// 40-byte info header size, at offset 14 after BM and twelve zeros; BM followed by text is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Signatures, ContentTypeTest,
    testing::Values(ContentCase{"\xff\xa0\xff\xa8\x00\x10"s, ".wsq"}, ContentCase{"\xff\xa0\xff\xa2"s, ".wsq"},
                    // A start-of-image marker alone, or before a marker WSQ has not, is not WSQ.
                    ContentCase{"\xff\xa0"s, ""}, ContentCase{"\xff\xa0\xff\xd8"s, ""},
                    ContentCase{"\x89PNG\r\n\x1a\n"s, ".png"}, ContentCase{"\x89PNG"s, ""},
                    ContentCase{"\xff\xd8\xff\xe0"s, ".jpg"}, ContentCase{"\0\0\0\x0cjP  \r\n\x87\n"s, ".jp2"},
                    ContentCase{"\xff\x4f\xff\x51"s, ".jpc"}, ContentCase{"GIF89a"s, ".gif"},
                    ContentCase{"II*\0"s, ".tif"}, ContentCase{"MM\0*"s, ".tif"}, ContentCase{"P5\n3 2\n"s, ".pgm"},
                    ContentCase{"P4 "s, ".pbm"}, ContentCase{"P6#c\n"s, ".ppm"}, ContentCase{"P7\n"s, ""},
                    ContentCase{"Ph"s, ""}, ContentCase{"BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0"s, ".bmp"},
                    ContentCase{"BM is just text here"s, ""}, ContentCase{"8BPS\0\1"s, ".psd"},
                    ContentCase{"FORM\0\0\0\0ILBM"s, ".iff"}, ContentCase{"\x01\xda\x01\x01"s, ".rgb"},
                    ContentCase{"\x19\x91\x10\0\x10\0"s, ".cel"}, ContentCase{"\0\0\0\0\x12\xaf"s, ".cel"},
                    ContentCase{"\0\0\1\0\1\0"s, ".ico"}, ContentCase{"\x0a\x05\x01\x08"s, ".pcx"},
                    ContentCase{"\x0a\x05\x00\x08"s, ""}, ContentCase{""s, ""},
                    ContentCase{"plain text, no image"s, ""}));

// Encodes a flat grey picture in memory through Qt, so the PNG test needs no sample file. The
// buffer writes straight into data, which is then copied out as unsigned bytes.
std::vector<unsigned char> png_bytes(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(90);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {data.begin(), data.end()};
}

}  // namespace

TEST(LyingName, WsqNamedPngOpensAsWsqAndSaysSo) {
    testsupport::TempDir dir;
    const auto wsq = wsq_bytes(120, 100);
    // Stops here if the encoding helper gave nothing, since an empty file would fail the load for
    // an unrelated reason.
    ASSERT_FALSE(wsq.empty());
    testsupport::write_file(dir.file("print.png"), wsq);
    const imageio::LoadResult r = imageio::load_image(QString::fromStdString(dir.file("print.png")));
    ASSERT_TRUE(r.ok()) << r.reason.toStdString();
    EXPECT_EQ(r.kind, FileKind::Wsq);
    EXPECT_EQ(r.content_name, "WSQ");
    EXPECT_EQ(r.image.size(), QSize(120, 100));
    // The resolution must arrive as well as the pixels, so the fallback has to fill in the WSQ
    // details as a load by the right name would.
    EXPECT_EQ(r.wsq_ppi, 500);
}

// The opposite direction: the WSQ reader refuses the bytes and Qt takes over, so the kind must
// change from what the extension suggests to Toolkit.
TEST(LyingName, PngNamedWsqOpensThroughQt) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("scan.wsq"), png_bytes(30, 20));
    const imageio::LoadResult r = imageio::load_image(QString::fromStdString(dir.file("scan.wsq")));
    ASSERT_TRUE(r.ok()) << r.reason.toStdString();
    EXPECT_EQ(r.kind, FileKind::Toolkit);
    EXPECT_EQ(r.content_name, "PNG");
    EXPECT_EQ(r.image.size(), QSize(30, 20));
}

// Guards the limits of the fallback: it must not announce itself when the name was right, must not
// replace the first error when it fails too, and must not run without an extension.
TEST(LyingName, TruthfulNamesAndUnknownContentAreUnchanged) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("good.wsq"), wsq_bytes(96, 96));
    const imageio::LoadResult good = imageio::load_image(QString::fromStdString(dir.file("good.wsq")));
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(good.content_name.isEmpty());

    // Broken WSQ data under a PNG name: neither reader takes it, and the
    // name's reader gives the reason.
    auto broken = wsq_bytes(96, 96);
    // Keeping the first 40 bytes leaves the start of the stream intact while cutting off the rest
    // of the picture, so a matching signature alone must not count as a successful load.
    broken.resize(40);
    testsupport::write_file(dir.file("broken.png"), broken);
    const imageio::LoadResult r = imageio::load_image(QString::fromStdString(dir.file("broken.png")));
    EXPECT_EQ(r.status, LoadStatus::ReaderFailed);
    EXPECT_EQ(r.kind, FileKind::Toolkit);
    EXPECT_TRUE(r.content_name.isEmpty());

    // A file without an extension is still refused: there is no name to lie.
    testsupport::write_file(dir.file("noext"), wsq_bytes(96, 96));
    // The bytes are a complete WSQ picture like the one loaded above, so the missing extension is
    // the sole reason for refusal.
    EXPECT_FALSE(imageio::load_image(QString::fromStdString(dir.file("noext"))).ok());
}
