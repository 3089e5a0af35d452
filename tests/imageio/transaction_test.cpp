// Image records turned into pictures, and transactions written from pictures
// and extracted again.
#include "imageio/transaction.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

#include <cstdlib>
#include <fstream>

#include "imagelib/imagelib.h"
#include "imagelib/jpeg2000.h"
#include "imageio/transaction_export.h"
#include "nist/nist_bytes.h"
#include "support/temp_dir.h"

namespace {

using nisttest::Bytes;
using nisttest::operator+;

// A gray ramp with a feature in one corner, so flips and swaps show.
QImage gray_picture(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    // The samples run along the row in steps of 7 and down the column in steps of 3, kept to one
    // byte. At x = 40, y = 10 the sum 310 becomes 54. The different steps make a picture with rows
    // and columns exchanged differ from the right one.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 3) & 0xFF);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) image.scanLine(y)[x] = 0;
    return image;
}

// Red follows the column and green the row, both in steps of 8, while blue stays at 200, so
// exchanged channels or axes show. Red starts again at 0 in column 32, where 32 * 8 = 256.
QImage colour_picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor(x * 8 % 256, y * 8 % 256, 200));
    return image;
}

// Writes the picture into memory with Qt's writer for the named format. The byte array is declared
// before the buffer that points to it, so it outlives the buffer.
Bytes encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The comparison goes through std::string because two C strings would be compared by address.
    // The match is exact: another spelling such as "jpg" would keep the writer's default quality.
    if (std::string(format) == "jpeg") writer.setQuality(95);
    EXPECT_TRUE(writer.write(image));
    return Bytes(bytes.begin(), bytes.end());
}

// Encodes at 2.25 bits per pixel with the given resolution and no comment text. The encoder
// returns 0 on success and hands over a buffer that the caller releases with free, so the bytes
// are copied out first.
Bytes wsq_of(const QImage &gray, int ppi = 500) {
    std::vector<unsigned char> pixels;
    // QImage pads its scan lines to a multiple of four bytes, but the encoder takes rows that
    // follow each other directly. Copying width bytes per row drops the padding.
    for (int y = 0; y < gray.height(); ++y)
        pixels.insert(pixels.end(), gray.scanLine(y), gray.scanLine(y) + gray.width());
    unsigned char *out = nullptr;
    int length = 0;
    EXPECT_EQ(wsq_stream_encode(pixels.data(), gray.width(), gray.height(), 2.25, ppi, nullptr, &out, &length), 0);
    Bytes b(out, out + length);
    std::free(out);
    return b;
}

// The codec's own decode of WSQ bytes: what a WSQ record must show.
QImage wsq_decoded(const Bytes &wsq) {
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    int width = 0, height = 0, ppi = 0;
    // The decoder reports success with 1, whereas the encoder above reports it with 0. Both the
    // samples and the comment come back in buffers that must be freed here.
    EXPECT_EQ(wsq_stream_decode(wsq.data(), static_cast<int>(wsq.size()), &gray, &width, &height, &ppi, &comment), 1);
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) std::copy_n(gray + y * width, width, image.scanLine(y));
    std::free(gray);
    std::free(comment);
    return image;
}

// The JPEG 2000 encoder takes three planes one after the other, so the gray rows are appended
// three times. The coded picture therefore has equal red, green and blue.
Bytes jp2_of(const QImage &gray) {
    std::vector<unsigned char> planar;
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < gray.height(); ++y)
            planar.insert(planar.end(), gray.scanLine(y), gray.scanLine(y) + gray.width());
    unsigned char *out = nullptr;
    int length = 0;
    EXPECT_EQ(imagelib::jpeg2000_encode_mem(planar.data(), gray.width(), gray.height(), &out, &length, "jp2"), 0);
    Bytes b(out, out + length);
    std::free(out);
    return b;
}

// Gives the samples as an uncompressed record stores them, without the scan line padding. RGB888
// pictures yield three bytes per pixel; any other format is taken as one byte per pixel.
Bytes raw_of(const QImage &image) {
    Bytes b;
    const int per_row = image.format() == QImage::Format_RGB888 ? image.width() * 3 : image.width();
    for (int y = 0; y < image.height(); ++y) b.insert(b.end(), image.scanLine(y), image.scanLine(y) + per_row);
    return b;
}

// The transaction in a file, with the record at position 2 (after Type-1).
struct OneRecord {
    // Declared first and so destroyed last, after the opened transaction and the picture.
    testsupport::TempDir dir;
    imageio::TransactionFile file;
    imageio::RecordPicture picture;
};

// Builds a transaction of a Type-1 record and the given record, writes it to disk, opens it and
// decodes the second record. The walk must be free of warnings, so a record with a wrong length
// already fails here. If the walk does not find exactly two records, the picture stays as
// constructed and the caller's checks run on that.
std::unique_ptr<OneRecord> decode_one(int type, const Bytes &record, const imageio::LoadOptions &options = {},
                                      const std::string &ntr = "19.69") {
    auto one = std::make_unique<OneRecord>();
    nist::Type1Fields t1 = nisttest::type1();
    t1.ntr = ntr;
    t1.nsr = ntr;
    const Bytes b = nist::transaction_bytes(t1, {{type, 1, record}});
    const std::string path = one->dir.file("t.an2");
    // The stream is a temporary, destroyed at the end of this statement. The file is thus flushed
    // and closed before open_transaction reads it; a named stream would still be open at that
    // point.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    one->file = imageio::open_transaction(path);
    EXPECT_TRUE(one->file.walk.clean()) << nisttest::warnings(one->file.walk);
    if (one->file.walk.records.size() == 2) one->picture = imageio::decode_record(one->file, one->file.walk.records[1], options);
    return one;
}

// Returns the largest difference of a single channel sample. Pictures of unequal size give 999,
// which no byte difference can reach, so they exceed every tolerance used below. Both sides are
// converted to RGB888 first, so a gray and a colour picture can be compared.
int max_difference(const QImage &a, const QImage &b) {
    if (a.size() != b.size()) return 999;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i) worst = std::max(worst, std::abs(x.scanLine(row)[i] - y.scanLine(row)[i]));
    return worst;
}

// QImage holds whole dots per metre, so the way back must round. 500 ppi is stored as 19685, and
// 19685 * 0.0254 = 499.999, which truncation would turn into 499.
int ppi_of(const QImage &image) { return static_cast<int>(std::lround(image.dotsPerMeterX() * 0.0254)); }

// The record at index 2 must fail with a reason that mentions WSQ, and the one at index 3 must
// still decode from the same opened file. One bad record does not spoil its neighbours.
TEST(Transaction, ExampleFailsOnItsStandInWsqAndReadsTheRest) {
    const imageio::TransactionFile file = imageio::open_transaction(std::string(LORIMEL_FIXTURES_DIR) + "/nist/example.an2");
    ASSERT_TRUE(file.readable());
    const imageio::RecordPicture four = imageio::decode_record(file, file.walk.records[2]);
    EXPECT_FALSE(four.ok());
    EXPECT_NE(four.reason.find("WSQ"), std::string::npos) << four.reason;
    const imageio::RecordPicture fourteen = imageio::decode_record(file, file.walk.records[3]);
    ASSERT_TRUE(fourteen.ok()) << fourteen.reason;
    ASSERT_EQ(fourteen.image.size(), QSize(10, 10));
    // Each sample encodes its own place: row 3, column 7 holds 37. A shifted, flipped or
    // transposed picture fails at the samples that moved.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) EXPECT_EQ(fourteen.image.scanLine(r)[c], 10 * r + c);
    EXPECT_EQ(ppi_of(fourteen.image), 500);
    EXPECT_TRUE(fourteen.warnings.empty());
}

// One record and what decoding it must give. The record is the complete record as it stands in the
// file, not just the image data.
struct DecodeCase {
    const char *name;
    int type;
    Bytes record;
    QImage expected;
    int tolerance;  // largest difference of a sample
    int ppi;
    const char *warning;  // expected in the warnings, or empty for none
};
// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }
class TransactionDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(TransactionDecode, GivesThePictureAndItsResolution) {
    const DecodeCase &c = GetParam();
    const auto one = decode_one(c.type, c.record);
    const imageio::RecordPicture &p = one->picture;
    ASSERT_TRUE(p.ok()) << p.reason;
    EXPECT_LE(max_difference(p.image, c.expected), c.tolerance);
    EXPECT_EQ(ppi_of(p.image), c.ppi);
    std::string all;
    for (const std::string &w : p.warnings) all += w + "\n";
    // A case without an expected warning demands that there be none at all. A case with one only
    // looks for that text, so further warnings beside it do not fail the test.
    if (std::string(c.warning).empty()) EXPECT_EQ(all, "");
    else EXPECT_NE(all.find(c.warning), std::string::npos) << all;
}

// The black part covers columns 4 to 11 of rows 1 and 2. With 1 as white such a row packs to F0
// 0F, so its edges fall inside the bytes and a wrong bit order or polarity shows.
QImage white_with_black_square() {
    QImage image(16, 4, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 1; y < 3; ++y)
        for (int x = 4; x < 12; ++x) image.scanLine(y)[x] = 0;
    return image;
}

// The picture with every row from `rows` on white.
QImage top_rows(QImage image, int rows) {
    // The picture comes in by value, and the non-const scanLine detaches the copy, so the caller's
    // picture keeps its pixels.
    for (int y = rows; y < image.height(); ++y) std::fill_n(image.scanLine(y), image.width(), 255);
    return image;
}

// Packs 0 and 255 samples to one bit per pixel with the library's Type-8 coder. The 16 x 4 test
// picture becomes 8 bytes. The coder's buffer is released with free after copying.
Bytes packed_bits(const QImage &bilevel) {
    unsigned char *out = nullptr;
    int length = 0;
    const Bytes gray = raw_of(bilevel);
    type8_encode_uncompressed(gray.data(), bilevel.width(), bilevel.height(), &out, &length);
    Bytes b(out, out + length);
    std::free(out);
    return b;
}

// Takes the same samples as packed_bits but runs them through the Group 4 coder. The record must
// then state compression 1 instead of 0.
Bytes group4(const QImage &bilevel) {
    unsigned char *out = nullptr;
    int length = 0;
    const Bytes gray = raw_of(bilevel);
    type8_encode_group4(gray.data(), bilevel.width(), bilevel.height(), &out, &length);
    Bytes b(out, out + length);
    std::free(out);
    return b;
}

// Puts the four information separators of the format, 0x1C to 0x1F, among the pixels. Positions 0,
// 7, 14 and 21 get 1C, 1F, 1E and 1D. A reader that ended the image field at the first separator
// would lose the rest of the picture.
Bytes with_separators(Bytes pixels) {
    for (std::size_t i = 0; i < pixels.size(); i += 7) pixels[i] = static_cast<std::uint8_t>(0x1C + i % 4);
    return pixels;
}

// The reverse of raw_of for gray pictures. The vector must hold at least width * height bytes,
// since the rows are copied without a check.
QImage from_raw(const Bytes &pixels, int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) std::copy_n(pixels.begin() + y * width, width, image.scanLine(y));
    return image;
}

// Shortens a copy of the bytes to simulate data that ends early. A count above the size would
// append zeros instead.
Bytes first_bytes(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

const QImage kGray = gray_picture(64, 48);
// Large enough for the WSQ encoder.
const QImage kPrint = gray_picture(96, 88);
// Small enough for the JPEG 2000 writer to keep lossless.
const QImage kSmallGray = gray_picture(40, 40);
const QImage kColour = colour_picture(40, 24);
// Built from kGray, so it must stay below it: objects at namespace scope in one source file are
// initialised in the order of their definitions.
const Bytes kSeparated = with_separators(raw_of(kGray));

// WSQ cases have tolerance 0 although the coding loses detail, because the expected picture is the
// codec's own decode. The JPEG case is compared with the source picture and therefore gets 64. In
// the swapped case the record states 48 x 64, but the data decodes to 64 x 48 and that size wins.
// The short raw case has 32 of 64 bytes, which is two complete rows of 16; the missing rows come
// out white.
INSTANTIATE_TEST_SUITE_P(
    Nist, TransactionDecode,
    testing::Values(
        DecodeCase{"Type4Wsq", 4, nisttest::type4(1, 1, 2, 0, 96, 88, 1, wsq_of(kPrint)), wsq_decoded(wsq_of(kPrint)), 0, 500, ""},
        DecodeCase{"Type4Raw", 4, nisttest::type4(1, 1, 2, 0, 64, 48, 0, raw_of(kGray)), kGray, 0, 500, ""},
        DecodeCase{"Type14Wsq20", 14, nisttest::tagged_image(14, 1, 96, 88, 1, 500, "WSQ20", "8", wsq_of(kPrint)),
                   wsq_decoded(wsq_of(kPrint)), 0, 500, ""},
        DecodeCase{"Type14NoneWithSeparatorsInThePixels", 14,
                   nisttest::tagged_image(14, 1, 64, 48, 1, 500, "NONE", "8", kSeparated), from_raw(kSeparated, 64, 48),
                   0, 500, ""},
        DecodeCase{"Type10JpegColour", 10, nisttest::tagged_image(10, 1, 40, 24, 1, 300, "JPEGB", "RGB",
                                                                   encoded(kColour, "jpeg")),
                   kColour, 64, 300, ""},
        DecodeCase{"Type10RawColour", 10, nisttest::tagged_image(10, 1, 40, 24, 1, 300, "NONE", "RGB", raw_of(kColour)),
                   kColour, 0, 300, ""},
        DecodeCase{"Type13PngAt1000", 13, nisttest::tagged_image(13, 1, 64, 48, 1, 1000, "PNG", "8", encoded(kGray, "png")),
                   kGray, 0, 1000, ""},
        DecodeCase{"Type13Jp2lAt1000", 13, nisttest::tagged_image(13, 1, 40, 40, 1, 1000, "JP2L", "8", jp2_of(kSmallGray)),
                   kSmallGray, 0, 1000, ""},
        DecodeCase{"Type15LabelledPngHoldingJp2", 15,
                   nisttest::tagged_image(15, 1, 40, 40, 1, 500, "PNG", "8", jp2_of(kSmallGray), 21), kSmallGray, 0, 500,
                   "labelled PNG but the data is JPEG 2000"},
        DecodeCase{"Type14SwappedHllVll", 14, nisttest::tagged_image(14, 1, 48, 64, 1, 500, "PNG", "8", encoded(kGray, "png")),
                   kGray, 0, 500, "HLL x VLL 48 x 64 differ from the decoded 64 x 48; the decoded size is used (HLL and VLL swapped)"},
        DecodeCase{"Type14RawShort", 14,
                   nisttest::tagged_image(14, 1, 16, 4, 1, 500, "NONE", "8", first_bytes(raw_of(white_with_black_square()), 32)),
                   top_rows(white_with_black_square(), 2), 0, 500, "holds 32 of the 64 bytes"},
        DecodeCase{"Type8Bits", 8, nisttest::type8(1, 0, 0, 0, 16, 4, packed_bits(white_with_black_square())),
                   white_with_black_square(), 0, 500, ""},
        DecodeCase{"Type8Group4", 8, nisttest::type8(1, 0, 1, 0, 16, 4, group4(white_with_black_square())),
                   white_with_black_square(), 0, 500, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Transaction, DrawsSignatureVectorsUpright) {
    // A pen-down stroke from (0,0) to (20,0), lifted, then a dot high up at (0,10).
    const Bytes vectors{0, 0, 0, 0, 100, 0, 20, 0, 0, 100, 0, 0, 0, 10, 0, 0, 0, 0, 10, 50, 0, 0, 0, 0, 255};
    // Each vector is five bytes: x and y with the high byte first, then the pressure. The record
    // states size 0 x 0, so the picture's size has to come from the vectors. The last one, back at
    // (0,0) with pressure 255, must draw no line, as the check at (0,5) shows.
    const auto one = decode_one(8, nisttest::type8(1, 0, 2, 0, 0, 0, vectors));
    const imageio::RecordPicture &p = one->picture;
    ASSERT_TRUE(p.ok()) << p.reason;
    const int m = imageio::kVectorMargin;
    // Both ends count: x from 0 to 20 needs 21 columns and y from 0 to 10 needs 11 rows, with the
    // margin added on each side.
    ASSERT_EQ(p.image.size(), QSize(21 + 2 * m, 11 + 2 * m));
    EXPECT_EQ(ppi_of(p.image), 1000);
    // Vector y grows upwards and image rows grow downwards. y = 0 lands on the last row above the
    // lower margin, and y = 10 lands on row m.
    auto at = [&](int x, int y) { return p.image.pixelColor(x + m, p.image.height() - 1 - m - y).value(); };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(10, 0), 0);
    EXPECT_EQ(at(20, 0), 0);
    EXPECT_EQ(at(0, 10), 0);
    EXPECT_EQ(at(0, 5), 255);  // no stroke while the pen was up
    EXPECT_EQ(at(10, 10), 255);
}

// Choices where files leave room: packed bits are read most significant bit
// first with 1 as white (Type-8 SRT 0 and Types 5/6 alike); 16-bit samples
// most significant byte first, shown by that byte.
TEST(Transaction, PinsBitOrderPolarityAndSampleOrder) {
    // 0x0F is 00001111 in binary, so the left four pixels are black and the right four white.
    // Changing either the bit order or the polarity would exchange the halves.
    const std::vector<int> half{0, 0, 0, 0, 255, 255, 255, 255};
    for (const auto &[type, record] :
         {std::pair{8, nisttest::type8(1, 0, 0, 0, 8, 1, Bytes{0x0F})}, std::pair{5, nisttest::type4(1, 0, 1, 0, 8, 1, 0, Bytes{0x0F})}}) {
        const auto one = decode_one(type, record);
        ASSERT_TRUE(one->picture.ok()) << type << ": " << one->picture.reason;
        for (int x = 0; x < 8; ++x) EXPECT_EQ(one->picture.image.pixelColor(x, 0).value(), half[x]) << type;
    }
    // The two samples are 0x1234 and 0xABCD. The expected 0x12 and 0xAB are their first bytes;
    // reading the low byte first would show 0x34 and 0xCD.
    const auto wide = decode_one(14, nisttest::tagged_image(14, 1, 2, 1, 1, 500, "NONE", "16", Bytes{0x12, 0x34, 0xAB, 0xCD}));
    ASSERT_TRUE(wide->picture.ok()) << wide->picture.reason;
    EXPECT_EQ(wide->picture.image.pixelColor(0, 0).value(), 0x12);
    EXPECT_EQ(wide->picture.image.pixelColor(1, 0).value(), 0xAB);
}

// decode_one also expects a walk without warnings, so these records are well formed and just
// cannot be shown. The reason quotes the compression as the record states it: a label in Type-14,
// a number in Type-4.
TEST(Transaction, ListsButDoesNotDecodeUnsupportedCompression) {
    const auto lossless = decode_one(14, nisttest::tagged_image(14, 1, 8, 8, 1, 500, "JPEGL", "8", Bytes{0xFF, 0xD8, 0xFF, 0xC3}));
    EXPECT_FALSE(lossless->picture.ok());
    EXPECT_EQ(lossless->picture.reason, "unsupported compression (JPEGL)");
    const auto odd = decode_one(4, nisttest::type4(1, 1, 2, 0, 8, 8, 9, Bytes(64)));
    EXPECT_EQ(odd->picture.reason, "unsupported compression (code 9)");
    const auto minutiae = decode_one(9, nist::tagged_record(9, {{2, "01"}, {3, "0"}, {4, "U"}}));
    EXPECT_FALSE(minutiae->picture.ok());
    EXPECT_NE(minutiae->picture.reason.find("not an image record"), std::string::npos);
}

TEST(Transaction, RefusesPicturesAboveThePixelLimitBeforeDecoding) {
    imageio::LoadOptions small;
    // The limit is 1000 pixels, printed as 0.001 Mpixel. The pictures have 96 * 88 = 8448 or 64 *
    // 48 = 3072 pixels. The last record states 10 x 10, which would pass, so its refusal must come
    // from the size in the JPEG 2000 data.
    small.max_pixels = 1000;
    for (const Bytes &record : {nisttest::tagged_image(14, 1, 96, 88, 1, 500, "WSQ20", "8", wsq_of(kPrint)),
                                nisttest::tagged_image(14, 1, 64, 48, 1, 500, "PNG", "8", encoded(kGray, "png")),
                                nisttest::tagged_image(14, 1, 64, 48, 1, 500, "NONE", "8", raw_of(kGray)),
                                // The header's size counts, not the stated one.
                                nisttest::tagged_image(14, 1, 10, 10, 1, 500, "JP2", "8", jp2_of(kGray))}) {
        const auto one = decode_one(14, record, small);
        EXPECT_FALSE(one->picture.ok());
        EXPECT_NE(one->picture.reason.find("above the limit of 0.001 Mpixel"), std::string::npos) << one->picture.reason;
    }
}

TEST(Transaction, CreatedTransactionsReadBackAndExtractToTheSamePixels) {
    testsupport::TempDir dir;
    // A WSQ input is stored as it is; a PGM input becomes a lossless PNG.
    const Bytes wsq = wsq_of(kPrint, 1000);
    const std::string wsq_path = dir.file("print.wsq"), pgm_path = dir.file("print.pgm");
    std::ofstream(wsq_path, std::ios::binary).write(reinterpret_cast<const char *>(wsq.data()), static_cast<std::streamsize>(wsq.size()));
    ASSERT_TRUE(kGray.save(QString::fromStdString(pgm_path), "pgm"));
    imageio::CreateOptions options;
    options.type1.tot = "CAR";
    options.type1.ori = "ORIG00001";
    options.type1.dai = "DEST00001";
    // Finger positions go to the inputs in order: 2, the right index, to the WSQ file and 7, the
    // left index, to the PGM file.
    options.fgp = {2, 7};
    const std::string out = dir.file("made.eft");
    const imageio::CreateOutcome made = imageio::create_transaction(out, {wsq_path, pgm_path}, options);
    ASSERT_TRUE(made.ok()) << made.reason;

    const imageio::TransactionFile file = imageio::open_transaction(out);
    ASSERT_TRUE(file.walk.clean()) << nisttest::warnings(file.walk);
    ASSERT_EQ(file.walk.records.size(), 3u);
    // Fields 11 and 12 count pixels per millimetre: 1000 / 25.4 = 39.37, and 500 / 25.4 = 19.685,
    // written as 19.69. A PGM file carries no resolution, so its 500 is supplied on the way in.
    EXPECT_EQ(file.walk.records[0].text(2), "0500");
    EXPECT_EQ(file.walk.records[0].text(11), "39.37");  // the WSQ input's 1000 ppi
    EXPECT_EQ(file.walk.records[0].text(12), "19.69");  // the PGM's 500 ppi
    const nist::ImageDescription first = nist::describe_image(file.walk, file.walk.records[1], file.bytes);
    EXPECT_EQ(first.label, "WSQ20");
    EXPECT_EQ(first.ppi, 1000);
    EXPECT_EQ(first.position_name, "right index");
    const auto stored = file.data(first);
    // Comparing the bytes, not the pixels, proves that the WSQ input was not coded a second time,
    // which could lose detail.
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), wsq);
    const nist::ImageDescription second = nist::describe_image(file.walk, file.walk.records[2], file.bytes);
    EXPECT_EQ(second.label, "PNG");
    EXPECT_EQ(second.position_name, "left index");
    EXPECT_EQ(second.width, 64);
    EXPECT_EQ(second.height, 48);

    imageio::ExtractOptions png;
    const imageio::ExtractOutcome pngs = imageio::extract_transaction(out, dir.path() / "png", png);
    ASSERT_TRUE(pngs.failure.empty()) << pngs.failure;
    // The file has three records, but the Type-1 record holds no picture and gets no entry in the
    // outcome.
    ASSERT_EQ(pngs.records.size(), 2u);
    EXPECT_TRUE(pngs.clean());
    // The number in the name is the record's place in the file counted from 1 with Type-1
    // included, so the second entry here is record 003.
    EXPECT_EQ(pngs.records[1].file, (dir.path() / "png" / "003-type14.png").string());
    const QImage back(QString::fromStdString(pngs.records[1].file));
    EXPECT_EQ(max_difference(back, kGray), 0);
    EXPECT_EQ(ppi_of(back), 500);
    EXPECT_EQ(ppi_of(QImage(QString::fromStdString(pngs.records[0].file))), 1000);

    imageio::ExtractOptions to_wsq;
    to_wsq.type = imageio::SaveWsq;
    // Records are chosen by the same count from 1, so 2 is the WSQ record. Saving it as WSQ must
    // give back the stored bytes exactly.
    to_wsq.records = {2};
    const imageio::ExtractOutcome wsqs = imageio::extract_transaction(out, dir.path() / "wsq", to_wsq);
    ASSERT_EQ(wsqs.records.size(), 1u);
    std::ifstream in(wsqs.records[0].file, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), wsq);
}

TEST(Transaction, ExtractReportsTheUndecodableRecordAndWritesTheOthers) {
    testsupport::TempDir dir;
    const imageio::ExtractOutcome outcome = imageio::extract_transaction(
        std::string(LORIMEL_FIXTURES_DIR) + "/nist/example.an2", dir.path() / "out", imageio::ExtractOptions{});
    ASSERT_EQ(outcome.records.size(), 2u);
    // The failed record keeps its entry with a reason but leaves no file behind. The next record
    // is still written, and clean() turns false because one of them failed.
    EXPECT_FALSE(outcome.records[0].ok());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "003-type4.png"));
    EXPECT_TRUE(outcome.records[1].ok()) << outcome.records[1].reason;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "004-type14.png"));
    EXPECT_FALSE(outcome.clean());
}

}  // namespace
