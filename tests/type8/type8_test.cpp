// Type-8 conversion routines: gray images to packed or Group 4 data and back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bilevel.h"
#include "type8/type8.h"

using testimages::Bilevel;
using testimages::Content;

namespace {

struct Encoded {
    int status = -1;
    std::vector<unsigned char> bytes;
};

using Encoder = int (*)(const unsigned char *, int, int, unsigned char **, int *);

// Runs an encoder with a holder that already owns a buffer, as a caller
// reusing its holder does; the encoder must free it (leak check).
Encoded encode(Encoder encoder, const std::vector<unsigned char> &gray, int w, int h) {
    unsigned char *holder = static_cast<unsigned char *>(std::malloc(16));
    int length = -1;
    Encoded result;
    result.status = encoder(gray.data(), w, h, &holder, &length);
    if (result.status == 1) result.bytes.assign(holder, holder + length);
    std::free(holder);
    return result;
}

std::vector<unsigned char> decoded(const unsigned char *image, int w, int h) {
    if (image == nullptr) return {};
    return {image, image + static_cast<std::size_t>(w) * h};
}

TEST(Type8Uncompressed, SevenByTwoIsTwoBytesWithTheLowBitUnused) {
    // 1 = white, leftmost pixel in the most significant bit.
    const std::vector<unsigned char> gray{255, 0, 255, 255, 0, 0, 255,  //
                                          0,   0, 0,   0,   0, 0, 255};
    const Encoded e = encode(type8_encode_uncompressed, gray, 7, 2);
    ASSERT_EQ(e.status, 1);
    EXPECT_EQ(e.bytes, (std::vector<unsigned char>{0xB2, 0x02}));
    // Pad bits set in the data are ignored on reading.
    const std::vector<unsigned char> padded{0xB3, 0x03};
    EXPECT_EQ(decoded(type8_decode_uncompressed(padded.data(), 2, 7, 2), 7, 2), gray);
}

TEST(Type8Encoders, GrayAbove128IsWhite) {
    const std::vector<unsigned char> gray{0, 1, 127, 128, 129, 200, 254, 255};
    const std::vector<unsigned char> bilevel{0, 0, 0, 0, 255, 255, 255, 255};

    const Encoded plain = encode(type8_encode_uncompressed, gray, 8, 1);
    ASSERT_EQ(plain.status, 1);
    EXPECT_EQ(plain.bytes, std::vector<unsigned char>{0x0F});

    const Encoded g4 = encode(type8_encode_group4, gray, 8, 1);
    ASSERT_EQ(g4.status, 1);
    EXPECT_EQ(decoded(type8_decode_group4(g4.bytes.data(), static_cast<int>(g4.bytes.size()), 8, 1), 8, 1),
              bilevel);
}

class Type8RoundTrip : public testing::TestWithParam<std::tuple<int, Content>> {};

TEST_P(Type8RoundTrip, SaveThenDecodeReproducesTheImage) {
    const auto [width, content] = GetParam();
    const int height = 19;
    const auto gray = testimages::to_gray(testimages::make_image(content, width, height, 3));

    const Encoded plain = encode(type8_encode_uncompressed, gray, width, height);
    ASSERT_EQ(plain.status, 1);
    EXPECT_EQ(plain.bytes.size(), static_cast<std::size_t>((width + 7) / 8 * height));
    EXPECT_EQ(decoded(type8_decode_uncompressed(plain.bytes.data(), static_cast<int>(plain.bytes.size()), width,
                                                height),
                      width, height),
              gray);

    const Encoded g4 = encode(type8_encode_group4, gray, width, height);
    ASSERT_EQ(g4.status, 1);
    EXPECT_EQ(decoded(type8_decode_group4(g4.bytes.data(), static_cast<int>(g4.bytes.size()), width, height),
                      width, height),
              gray);
}

INSTANTIATE_TEST_SUITE_P(Images, Type8RoundTrip,
                         testing::Combine(testing::Values(1, 7, 8, 10, 400, 2561),
                                          testing::Values(Content::white, Content::black, Content::strokes,
                                                          Content::long_runs)),
                         [](const testing::TestParamInfo<std::tuple<int, Content>> &info) {
                             return "w" + std::to_string(std::get<0>(info.param)) + "_" +
                                    testimages::content_name(std::get<1>(info.param));
                         });

TEST(Type8Uncompressed, MissingBytesDecodeBlackAndExtraBytesAreIgnored) {
    const std::vector<unsigned char> data{0xFF, 0xFF, 0xFF, 0xAA};
    // 9 x 2 needs 4 bytes; only 3 given: the last byte of row 1 is missing.
    EXPECT_EQ(decoded(type8_decode_uncompressed(data.data(), 3, 9, 2), 9, 2),
              (std::vector<unsigned char>{255, 255, 255, 255, 255, 255, 255, 255, 255,  //
                                          255, 255, 255, 255, 255, 255, 255, 255, 0}));
    // 4 x 1 needs 1 byte; the rest of the data is not used.
    EXPECT_EQ(decoded(type8_decode_uncompressed(data.data(), 4, 4, 1), 4, 1),
              (std::vector<unsigned char>{255, 255, 255, 255}));
}

TEST(Type8Group4, RowsMissingFromTheStreamAreWhite) {
    const auto gray = testimages::to_gray(testimages::make_image(Content::black, 30, 3));
    const Encoded g4 = encode(type8_encode_group4, gray, 30, 3);
    ASSERT_EQ(g4.status, 1);
    auto expected = gray;
    expected.resize(30 * 7, 255);
    EXPECT_EQ(decoded(type8_decode_group4(g4.bytes.data(), static_cast<int>(g4.bytes.size()), 30, 7), 30, 7),
              expected);
    // Nothing at all decodes to a white image as well.
    EXPECT_EQ(decoded(type8_decode_group4(nullptr, 0, 30, 7), 30, 7), std::vector<unsigned char>(30 * 7, 255));
}

// Dense pictures cost Group 4 several bits a pixel (a checkerboard three,
// single-pixel runs and far vertical steps up to seven), far more than twice
// the packed size: they are still coded, and decode to the same picture.
class Type8Group4Dense : public testing::TestWithParam<int> {};

TEST_P(Type8Group4Dense, CodesAndDecodesExactly) {
    const int w = GetParam(), h = 9;
    Bilevel image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            // Rows alternate a checkerboard with a pattern whose changes sit
            // three pixels from those of the row above (vertical steps of 3).
            image.at(x, y) = y % 3 == 2 ? ((x / 4 + y) & 1) : ((x + y) & 1);
    const auto gray = testimages::to_gray(image);
    const Encoded g4 = encode(type8_encode_group4, gray, w, h);
    ASSERT_EQ(g4.status, 1);
    if (w >= 64) {
        EXPECT_GT(g4.bytes.size(), 2 * std::size_t((w + 7) / 8) * h);
    }
    EXPECT_EQ(decoded(type8_decode_group4(g4.bytes.data(), static_cast<int>(g4.bytes.size()), w, h), w, h), gray);
}

INSTANTIATE_TEST_SUITE_P(Widths, Type8Group4Dense, testing::Values(1, 2, 3, 64, 300));

TEST(Type8Sizes, ImpossibleSizesAreRefused) {
    const std::vector<unsigned char> data(16, 0xFF);
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-8, 2}, std::pair{100000, 100000},
                        std::pair{2147483647, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        testing::internal::CaptureStderr();
        EXPECT_EQ(type8_decode_uncompressed(data.data(), 16, w, h), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: malloc for type8_output_image failed\n");
        EXPECT_EQ(type8_decode_group4(data.data(), 16, w, h), nullptr);
        unsigned char *holder = nullptr;
        int length = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(type8_encode_uncompressed(data.data(), w, h, &holder, &length), 0);
        EXPECT_EQ(type8_encode_group4(data.data(), w, h, &holder, &length), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(holder, nullptr);
    }
}

TEST(Type8Decoders, EachThreadKeepsItsOwnResult) {
    const std::vector<unsigned char> white{0xFF}, black{0x00};
    const unsigned char *mine = type8_decode_uncompressed(white.data(), 1, 8, 1);
    std::vector<unsigned char> theirs;
    std::thread other([&] { theirs = decoded(type8_decode_uncompressed(black.data(), 1, 8, 1), 8, 1); });
    other.join();
    EXPECT_EQ(theirs, std::vector<unsigned char>(8, 0));
    EXPECT_EQ(decoded(mine, 8, 1), std::vector<unsigned char>(8, 255));
}

}  // namespace
