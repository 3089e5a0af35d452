// Our Group 4 code streams against libtiff's, an independent T.6 coder: each
// side decodes the other's stream to the same image.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <string>
#include <vector>

#include "bilevel.h"
#include "support/temp_dir.h"
#include "type8/g4_decode.h"
#include "type8/g4_encode.h"

using testimages::Bilevel;
using testimages::Content;

namespace {

// A single-strip bilevel TIFF, 1 = black, Group 4 coded.
TIFF *create_g4_tiff(const std::string &path, int w, int h) {
    // Every field goes in before the first strip is written, because libtiff fixes the layout once
    // image data starts. The caller owns the returned handle and must close it.
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // All h rows form one strip, so the calls on strip 0 in the functions below cover the whole
    // image.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(h));
    return tif;
}

// libtiff codes the image; returns the bare code stream of its strip.
std::vector<unsigned char> libtiff_encode(const Bilevel &image) {
    testsupport::TempDir dir;
    const std::string path = dir.file("ref.tif");
    TIFF *out = create_g4_tiff(path, image.width, image.height);
    EXPECT_NE(out, nullptr);
    // ASSERT macros need a void function, so a failed expectation is followed by a plain return.
    if (out == nullptr) return {};
    auto packed = testimages::pack_rows(image);
    EXPECT_GE(TIFFWriteEncodedStrip(out, 0, packed.data(), static_cast<tmsize_t>(packed.size())), 0);
    // Closing writes the directory with the strip's offset and size; the file can't be reopened
    // for reading before that.
    TIFFClose(out);

    TIFF *in = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(in, nullptr);
    if (in == nullptr) return {};
    // libtiff owns this array, which must not be freed or used after TIFFClose. With one strip,
    // only counts[0] exists.
    uint64_t *counts = nullptr;
    TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::vector<unsigned char> stream(static_cast<std::size_t>(counts[0]));
    // The raw read skips libtiff's decoder and hands over the coded bytes as they stand in the
    // file.
    EXPECT_EQ(TIFFReadRawStrip(in, 0, stream.data(), static_cast<tmsize_t>(stream.size())),
              static_cast<tmsize_t>(stream.size()));
    TIFFClose(in);
    return stream;
}

// libtiff decodes a bare code stream of ours.
Bilevel libtiff_decode(std::vector<unsigned char> stream, int w, int h) {
    // The stream is taken by value because TIFFWriteRawStrip wants a non-const buffer.
    testsupport::TempDir dir;
    const std::string path = dir.file("ours.tif");
    TIFF *out = create_g4_tiff(path, w, h);
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return Bilevel(w, h);
    // The raw write stores the bytes uncoded; the fields from create_g4_tiff tell libtiff how to
    // decode them on reading.
    EXPECT_EQ(TIFFWriteRawStrip(out, 0, stream.data(), static_cast<tmsize_t>(stream.size())),
              static_cast<tmsize_t>(stream.size()));
    TIFFClose(out);

    TIFF *in = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(in, nullptr);
    if (in == nullptr) return Bilevel(w, h);
    // This is the decoded size with each row padded to a byte: for w = 10 and h = 23, 2 * 23 = 46
    // bytes.
    std::vector<unsigned char> rows(static_cast<std::size_t>(TIFFStripSize(in)));
    EXPECT_EQ(TIFFReadEncodedStrip(in, 0, rows.data(), static_cast<tmsize_t>(rows.size())),
              static_cast<tmsize_t>(rows.size()));
    TIFFClose(in);
    return testimages::unpack_rows(rows.data(), w, h);
}

std::vector<unsigned char> our_encode(const Bilevel &image) {
    const auto packed = testimages::pack_rows(image, 1);
    // Group 4 can outgrow the packed image. Eight bytes for each packed byte leave 8 bits a pixel,
    // and the extra 64 give very small images room.
    std::vector<unsigned char> out(packed.size() * 8 + 64);
    int length = 0;
    EXPECT_TRUE(type8::grp4_compress(packed.data(), static_cast<int>(packed.size()), image.width, image.height,
                                     out.data(), static_cast<int>(out.size()), &length));
    // Cutting off the unused space lets cross_check compare the streams byte for byte.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

Bilevel our_decode(const std::vector<unsigned char> &stream, int w, int h) {
    // Rows follow each other here without padding, so only the last byte may be partly used: 10 x
    // 23 is 230 bits, or 29 bytes, not the 46 of padded rows.
    std::vector<unsigned char> out((static_cast<std::size_t>(w) * h + 7) / 8, 0);
    int length = 0;
    // The return value is the number of rows decoded, so a stream that ends early fails here.
    EXPECT_EQ(type8::grp4_decompress(stream.data(), static_cast<int>(stream.size()), w, h, out.data(), &length), h);
    return testimages::unpack_continuous(out.data(), w, h);
}

// Equal streams alone would not show that either decoder works, so each one is run too. EXPECT
// keeps going after a mismatch, which shows whether the encoder or a decoder is at fault.
void cross_check(const Bilevel &image) {
    const auto ours = our_encode(image);
    const auto theirs = libtiff_encode(image);
    EXPECT_EQ(ours, theirs) << "same code stream";
    EXPECT_EQ(libtiff_decode(ours, image.width, image.height), image) << "libtiff decoding our stream";
    EXPECT_EQ(our_decode(theirs, image.width, image.height), image) << "decoding libtiff's stream";
    EXPECT_EQ(our_decode(ours, image.width, image.height), image) << "decoding our own stream";
}

class Group4AgainstLibtiff : public testing::TestWithParam<std::tuple<int, Content>> {
protected:
    // The warning handler is global to the process, so setting it once before the suite is enough.
    static void SetUpTestSuite() { TIFFSetWarningHandler(nullptr); }
};

TEST_P(Group4AgainstLibtiff, StreamsDecodeToTheSameImage) {
    const auto [width, content] = GetParam();
    // The last argument depends only on the width (253 for width 8), so a failing case can be
    // repeated exactly.
    cross_check(testimages::make_image(content, width, 23, static_cast<unsigned>(width) * 31 + 5));
}

// Eight widths times five contents give 40 tests. Widths 7, 8 and 10 lie around a byte boundary,
// and 2561 is one more than the longest make-up code, 2560.
INSTANTIATE_TEST_SUITE_P(Images, Group4AgainstLibtiff,
                         testing::Combine(testing::Values(1, 7, 8, 10, 64, 640, 1728, 2561),
                                          testing::Values(Content::white, Content::black, Content::noise,
                                                          Content::strokes, Content::long_runs)),
                         [](const testing::TestParamInfo<std::tuple<int, Content>> &info) {
                             return "w" + std::to_string(std::get<0>(info.param)) + "_" +
                                    testimages::content_name(std::get<1>(info.param));
                         });

// Every white and black run length from 0 to the full width (2561, beyond the
// longest make-up code), each in horizontal mode under an all-white row.
TEST(Group4AgainstLibtiffRuns, EveryRunLength) {
    TIFFSetWarningHandler(nullptr);
    const int w = 2561;
    // Each k from 0 to w takes two rows, 5124 in all; the even ones stay white as reference rows.
    Bilevel image(w, 2 * (w + 1));
    for (int k = 0; k <= w; ++k) {
        // For k = 3, row 7 has 3 white pixels and then 2558 black ones; k = 0 gives a black row
        // and k = w a white one. The white row above has its reference change at the right end, so
        // a change more than three pixels before that is out of reach of vertical mode.
        const int y = 2 * k + 1;
        for (int x = k; x < w; ++x) image.at(x, y) = 1;  // white k, then black w - k
    }
    cross_check(image);
}

}  // namespace
