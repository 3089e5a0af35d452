// Group 4 coder and decoder on their own: exact code streams, streams that
// end early or carry too many rows, invalid codes, bounded output.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bilevel.h"
#include "type8/g4_decode.h"
#include "type8/g4_encode.h"

using testimages::Bilevel;
using testimages::Content;

namespace {

// The pad bits go in as 1 while every caller expects plain white past the row end, so an encoder
// that read them as pixels would fail the comparisons. The generous output area keeps capacity out
// of these tests; a failed call is recorded but does not stop the helper.
std::vector<unsigned char> compress(const Bilevel &image) {
    const auto packed = testimages::pack_rows(image, 1);
    std::vector<unsigned char> out(packed.size() * 8 + 64);
    int length = -1;
    EXPECT_TRUE(type8::grp4_compress(packed.data(), static_cast<int>(packed.size()), image.width, image.height,
                                     out.data(), static_cast<int>(out.size()), &length));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Decodes into an area of exactly ceil(w*h/8) bytes, so a stray write shows
// in the sanitizer build.
Bilevel decompress(const std::vector<unsigned char> &stream, int w, int h, int *rows = nullptr) {
    std::vector<unsigned char> out((static_cast<std::size_t>(w) * h + 7) / 8, 0);
    int length = 0;
    const int decoded = type8::grp4_decompress(stream.data(), static_cast<int>(stream.size()), w, h, out.data(), &length);
    // The length covers the whole picture however few rows were decoded; only the return value
    // tells how many rows came from the stream.
    EXPECT_EQ(length, static_cast<int>(out.size()));
    if (rows != nullptr) *rows = decoded;
    // Output rows follow each other without padding, unlike the encoder's input: 13 x 9 pixels
    // take 18 bytes going in but 117 bits, so 15 bytes, coming out.
    return testimages::unpack_continuous(out.data(), w, h);
}

// "0101..." as bytes, the last one padded with 0 bits.
std::vector<unsigned char> bits_to_bytes(const std::string &bits) {
    // The first character lands in the top bit. "11" followed by the EOFB makes 26 bits, rounded
    // up to the four bytes C0 04 00 40.
    std::vector<unsigned char> bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    return bytes;
}

// Two end-of-line codes of 12 bits each.
const std::string eofb = "000000000001000000000001";

// Eight rows of one "1" bit fill exactly the byte FF, so the EOFB starts on a byte boundary and
// reads 00 10 01. No width enters the stream, hence one expected value for all five.
TEST(Group4Coder, AllWhiteRowsAreOneV0EachThenEofb) {
    for (int width : {1, 8, 13, 1728, 2561}) {
        SCOPED_TRACE(width);
        const auto stream = compress(Bilevel(width, 8));
        EXPECT_EQ(stream, (std::vector<unsigned char>{0xFF, 0x00, 0x10, 0x01}));
        EXPECT_EQ(decompress(stream, width, 8), Bilevel(width, 8));
    }
}

// The line above counts as white, so its next change is at column 2561, too far from the black
// start at 0 for a vertical code. Runs begin with white, which needs the explicit zero run; 2560 +
// 1 then reaches the line end and no further mode code follows.
TEST(Group4Coder, LongBlackRowUsesHorizontalModeWithExtendedMakeUp) {
    Bilevel row(2561, 1);
    std::fill(row.pixels.begin(), row.pixels.end(), 1);
    // horizontal, white 0, black make-up 2560, black 1, EOFB
    const std::string bits = "001" "00110101" "000000011111" "010" + eofb;
    EXPECT_EQ(compress(row), bits_to_bytes(bits));
    EXPECT_EQ(decompress(bits_to_bytes(bits), 2561, 1), row);
}

TEST(Group4Coder, WidthsNotMultipleOfEightRoundTrip) {
    for (int width : {1, 3, 7, 9, 15, 17, 31, 33, 1001}) {
        for (Content content : {Content::noise, Content::strokes, Content::long_runs}) {
            SCOPED_TRACE(std::to_string(width) + " " + testimages::content_name(content));
            const Bilevel image = testimages::make_image(content, width, 11, static_cast<unsigned>(width));
            EXPECT_EQ(decompress(compress(image), width, 11), image);
        }
    }
}

TEST(Group4Decoder, StreamWithFewerRowsLeavesTheRestWhite) {
    const Bilevel five = testimages::make_image(Content::black, 21, 5);
    int rows = 0;
    const Bilevel decoded = decompress(compress(five), 21, 9, &rows);
    EXPECT_EQ(rows, 5);
    Bilevel expected(21, 9);
    std::fill(expected.pixels.begin(), expected.pixels.begin() + 21 * 5, 1);
    EXPECT_EQ(decoded, expected);
}

// The output area holds 4 x 13 = 52 bits in 7 bytes, so going on to the fifth row would soon
// overrun it.
TEST(Group4Decoder, StopsAfterHeightRows) {
    const Bilevel nine = testimages::make_image(Content::noise, 13, 9);
    int rows = 0;
    const Bilevel decoded = decompress(compress(nine), 13, 4, &rows);
    EXPECT_EQ(rows, 4);
    EXPECT_TRUE(std::equal(decoded.pixels.begin(), decoded.pixels.end(), nine.pixels.begin()));
}

struct BadStream {
    const char *name;
    std::string bits;
    int width;
    // Complete rows only; the row in which decoding stops is not counted.
    int expected_rows;
};

class Group4DecoderStops : public testing::TestWithParam<BadStream> {};

TEST_P(Group4DecoderStops, KeepingTheRowsDecodedSoFar) {
    const BadStream &c = GetParam();
    int rows = -1;
    const Bilevel decoded = decompress(bits_to_bytes(c.bits), c.width, 4, &rows);
    EXPECT_EQ(rows, c.expected_rows);
    // Starts one row late because the row that failed may already hold some decoded pixels; those
    // below it must be untouched.
    for (int y = rows + 1; y < 4; ++y)
        for (int x = 0; x < c.width; ++x) EXPECT_EQ(decoded.at(x, y), 0) << x << "," << y;
}

// Each stream breaks at a known column. After one white row, "0000011" puts a change 3 right of
// the line end: 8 + 3 = 11. Two "0000010" codes both give 8 - 3 = 5, so the second makes no
// progress. White 2 plus black 8 is 10, over 8; make-up codes 64 + 64 already exceed 100. In the
// last case white 2 and black 0 leave the row at column 2, and the next horizontal code has no
// runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, Group4DecoderStops,
    testing::Values(BadStream{"early_eofb", "11" + eofb, 8, 2},
                    BadStream{"six_zeros_end_whatever_follows", "1" "000000" "111111111111111111", 8, 1},
                    BadStream{"stream_ends_without_eofb", "111", 8, 3},
                    BadStream{"vertical_past_line_end", "1" "0000011", 8, 1},
                    BadStream{"vertical_behind_a0", "0000010" "0000010", 8, 0},
                    BadStream{"white_run_past_line_end", "001" "10100" "010", 8, 0},
                    BadStream{"black_run_past_line_end", "001" "0111" "000101", 8, 0},
                    BadStream{"makeup_sum_past_line_end", "001" "11011" "11011" "0111", 100, 0},
                    BadStream{"no_such_white_code", "1" "001" "000000000000", 8, 1},
                    BadStream{"empty_second_run_inside_line", "001" "0111" "0000110111" "001", 8, 0}),
    [](const testing::TestParamInfo<BadStream> &info) { return std::string(info.param.name); });

TEST(Group4Decoder, TruncatedStreamsGiveOnlyCorrectRows) {
    const Bilevel image = testimages::make_image(Content::strokes, 61, 17);
    const auto stream = compress(image);
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        const std::vector<unsigned char> head(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        int rows = 0;
        const Bilevel decoded = decompress(head, 61, 17, &rows);
        // Must hold before the comparison below, which would otherwise read past both pixel
        // arrays.
        ASSERT_LE(rows, 17);
        EXPECT_TRUE(std::equal(decoded.pixels.begin(), decoded.pixels.begin() + 61 * rows, image.pixels.begin()))
            << "cut at " << cut;
    }
}

// The pixels have no right answer here; only the row count and the reported length are checked.
// The fixed seed repeats the same streams on every run.
TEST(Group4Decoder, RandomBytesStayInsideTheBuffers) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 400; ++trial) {
        const int width = 1 + static_cast<int>(rng() % 90);
        const int height = 1 + static_cast<int>(rng() % 20);
        std::vector<unsigned char> stream(rng() % 200);
        // Mostly ones keeps the decoder in vertical modes for longer.
        const bool dense = trial % 2 == 0;
        // OR-ing two random values sets each bit with probability 3/4.
        for (auto &b : stream) b = static_cast<unsigned char>(dense ? (rng() | rng()) : rng());
        int rows = -1;
        decompress(stream, width, height, &rows);
        ASSERT_GE(rows, 0);
        ASSERT_LE(rows, height);
    }
}

// The buffer is sized to the capacity under test, so one byte too many is a heap overrun that a
// sanitizer build reports. A short buffer must give false and length 0, not a partial length, and
// the exact size must be enough. The input has 0 pad bits where `full` was made with 1, so
// equality also shows that padding leaves the stream unchanged.
TEST(Group4Coder, NeverWritesPastItsCapacity) {
    const Bilevel image = testimages::make_image(Content::strokes, 37, 11);
    const auto full = compress(image);
    const auto packed = testimages::pack_rows(image);
    for (std::size_t capacity = 0; capacity <= full.size(); ++capacity) {
        std::vector<unsigned char> out(capacity);
        int length = -1;
        const bool fits = type8::grp4_compress(packed.data(), static_cast<int>(packed.size()), 37, 11, out.data(),
                                               static_cast<int>(capacity), &length);
        if (capacity < full.size()) {
            EXPECT_FALSE(fits) << capacity;
            EXPECT_EQ(length, 0);
        } else {
            EXPECT_TRUE(fits);
            EXPECT_EQ(out, full);
        }
    }
}

// The array really holds four black rows of 2 bytes, but only 4 bytes are declared. An encoder
// trusting the height instead of the size would code rows three and four as black and fail the
// comparison.
TEST(Group4Coder, RowsMissingFromTheInputAreWhite) {
    Bilevel image = testimages::make_image(Content::black, 16, 4);
    const auto packed = testimages::pack_rows(image);
    std::vector<unsigned char> out(256);
    int length = 0;
    ASSERT_TRUE(type8::grp4_compress(packed.data(), 2 * 2, 16, 4, out.data(), 256, &length));  // two rows given
    out.resize(static_cast<std::size_t>(length));
    // Done after packing, so it changes only the expected picture: pixels from 2 x 16 = 32 on
    // become white.
    std::fill(image.pixels.begin() + 32, image.pixels.end(), 0);
    EXPECT_EQ(decompress(out, 16, 4), image);
}

}  // namespace
