// WSQ bytes in memory against the file paths: encoding gives the bytes a
// conversion writes, decoding the open path's reasons.
#include "imageio/wsq_memory.h"

#include "imageio/convert.h"
#include "support/fingerprint.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// Together 11520 pixels, just above the limit of 10000 used in the refusal cases below. Changing
// the size also changes the reason text expected there.
constexpr int kWidth = 120, kHeight = 96;

// Reads the file byte by byte without skipping white space. A file that cannot be opened gives an
// empty vector, which then fails the comparison with the encoded bytes.
std::vector<unsigned char> read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The gray vector must hold kWidth * kHeight samples, as only the pointer is passed on. The
// encoder's buffer belongs to the caller, so it is copied and then freed.
std::vector<unsigned char> encoded(const std::vector<unsigned char> &gray, const imageio::WsqSettings &wsq) {
    const imageio::wsq_memory::Encoded e =
        imageio::wsq_memory::encode(gray.data(), kWidth, kHeight, wsq.bitrate, wsq.ppi, wsq.comment);
    EXPECT_TRUE(e.ok()) << e.reason;
    std::vector<unsigned char> bytes(e.bytes.data, e.bytes.data + e.bytes.size);
    std::free(e.bytes.data);
    return bytes;
}

class WsqMemoryEncode : public ::testing::TestWithParam<imageio::WsqSettings> {};

TEST_P(WsqMemoryEncode, GivesTheBytesAConversionWrites) {
    TempDir dir;
    const std::vector<unsigned char> gray = testsupport::fingerprint_image(kWidth, kHeight);
    {
        // The inner block closes the stream, so the whole PGM file is on disk before the
        // conversion opens it.
        std::ofstream pgm(dir.file("in.pgm"), std::ios::binary);
        pgm << "P5\n" << kWidth << ' ' << kHeight << "\n255\n";
        pgm.write(reinterpret_cast<const char *>(gray.data()), static_cast<std::streamsize>(gray.size()));
    }
    imageio::ConvertOptions options;
    options.wsq = GetParam();
    const imageio::ConvertOutcome outcome = imageio::convert_library_file(dir.file("in.pgm"), dir.file("out.wsq"), options);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    // Both routes get the same pixels and settings, so the results must agree byte for byte,
    // comment segments included.
    EXPECT_EQ(encoded(gray, GetParam()), read_all(dir.file("out.wsq")));
}

// Covers the default settings, a set resolution with a comment, and -1 as resolution with no
// comment at all. Cases are named by their index.
INSTANTIATE_TEST_SUITE_P(Settings, WsqMemoryEncode,
                         ::testing::Values(imageio::WsqSettings{},
                                           imageio::WsqSettings{2.25, 1000, std::string("left thumb")},
                                           imageio::WsqSettings{0.5, -1, std::nullopt}),
                         [](const ::testing::TestParamInfo<imageio::WsqSettings> &info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(WsqMemoryDecode, GivesPixelsAndFacts) {
    const std::vector<unsigned char> gray = testsupport::fingerprint_image(kWidth, kHeight);
    const std::vector<unsigned char> data = encoded(gray, {1.5, 1000, std::string("note")});
    const imageio::wsq_memory::Decoded d = imageio::wsq_memory::decode(data.data(), data.size());
    ASSERT_TRUE(d.ok()) << d.reason;
    EXPECT_EQ(d.width, kWidth);
    EXPECT_EQ(d.height, kHeight);
    EXPECT_EQ(d.ppi, 1000);
    // Comparing with an optional tells a missing comment from an empty one.
    EXPECT_EQ(d.comment, std::optional<std::string>("note"));
    EXPECT_NEAR(d.bitrate, 1.5, 1e-6);
    // The decoded samples belong to the caller, like the encoded bytes.
    std::free(d.gray.data);
}

TEST(WsqMemoryDecode, RefusesWithTheOpenPathsReasons) {
    const std::vector<unsigned char> data = encoded(testsupport::fingerprint_image(kWidth, kHeight), {});
    struct Case {
        std::vector<unsigned char> bytes;
        std::int64_t limit;
        imageio::LoadStatus status;
        bool truncated;
        std::string reason;
    };
    // The first half keeps the header but breaks off in the data, so the decoder gets past the
    // header check and the result is marked truncated. Empty input is not.
    const std::vector<unsigned char> half(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    // A limit of 0 refuses no size. In the last case 120 * 96 = 11520 pixels exceed 10000; the
    // reason prints them as 0.0 and 0.01 Mpixel because the two numbers are rounded differently.
    const Case cases[] = {
        {{}, 0, imageio::LoadStatus::LibraryFailed, false, "not a WSQ file, or its header is malformed"},
        {{'G', 'I', 'F', '8', '9', 'a'}, 0, imageio::LoadStatus::LibraryFailed, false,
         "not a WSQ file, or its header is malformed"},
        {half, 0, imageio::LoadStatus::LibraryFailed, true, "truncated or malformed WSQ data (decoder status -39)"},
        {data, 10000, imageio::LoadStatus::TooLarge, false,
         "the image is 120 x 96 pixels (0.0 Mpixel), above the limit of 0.01 Mpixel"},
    };
    for (const Case &c : cases) {
        const imageio::wsq_memory::Decoded d = imageio::wsq_memory::decode(c.bytes.data(), c.bytes.size(), c.limit);
        EXPECT_EQ(d.status, c.status) << c.reason;
        EXPECT_EQ(d.truncated, c.truncated) << c.reason;
        EXPECT_EQ(d.reason, c.reason);
        // A refusal hands over no buffer, so there is nothing to free.
        EXPECT_EQ(d.gray.data, nullptr);
    }
}

// Each call has one bad value: a bit rate of 0 or 8.5, a resolution of 0, or a width of 0. A
// resolution of -1 is accepted, as the settings above show.
TEST(WsqMemoryEncode, RefusesParametersOutOfRange) {
    const std::vector<unsigned char> gray(64 * 64, 128);
    EXPECT_FALSE(imageio::wsq_memory::encode(gray.data(), 64, 64, 0.0).ok());
    EXPECT_FALSE(imageio::wsq_memory::encode(gray.data(), 64, 64, 8.5).ok());
    EXPECT_FALSE(imageio::wsq_memory::encode(gray.data(), 64, 64, 0.75, 0).ok());
    EXPECT_FALSE(imageio::wsq_memory::encode(gray.data(), 0, 64).ok());
}

}  // namespace
