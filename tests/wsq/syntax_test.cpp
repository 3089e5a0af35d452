/*
 * Checks the readers and writers of WSQ marker segments against fixed bytes, exact floats, return
 * codes and stderr lines. Writers append to an OutputBuffer, usually through written(), and start
 * with the two marker bytes; the segment readers take a ReadCursor that already stands past the
 * marker, so round trips skip two bytes. Floats travel as a power-of-ten scale with an integer, so
 * expected values are often built with unscale() rather than typed as decimals. Error cases wrap
 * the call in CaptureStderr and GetCapturedStderr, which must stay paired because gtest allows one
 * capture at a time.
 */
#include "wsq/syntax.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace wsq;
using Bytes = std::vector<unsigned char>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Coefficients are given as bit patterns so that the tests start from one exact single-precision
// value, with no decimal conversion in between.
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// The encoder's analysis filters.
const std::uint32_t kLowBits[9] = {0x3D1AF203, 0xBCC35FF4, 0xBDE28F0C, 0x3EC13AF2, 0x3F5A4A76,
                                   0x3EC13AF2, 0xBDE28F0C, 0xBCC35FF4, 0x3D1AF203};
// Both filters are symmetric about their centre, so the table stores only the centre and one side:
// five of the nine lowpass values and four of these seven.
const std::uint32_t kHighBits[7] = {0x3D842CF6, 0xBD26A9F2, 0xBED61031, 0x3F49DA31,
                                    0xBED61031, 0xBD26A9F2, 0x3D842CF6};

// After the marker comes the length 0x003A = 58, which counts itself (2), the two filter sizes 9
// and 7 (2) and nine coefficients of 6 bytes (54). Each following row is one coefficient: sign,
// scale, then a 32-bit value with the high byte first. The rows run from the centre outward, five
// for the lowpass and then four for the highpass; the first is 0x32D325CD = 852698573 at scale 9,
// about 0.8527.
const Bytes kDtt = {
    0xFF, 0xA4, 0x00, 0x3A, 0x09, 0x07,  //
    0x00, 0x09, 0x32, 0xD3, 0x25, 0xCD,  //
    0x00, 0x0A, 0xE0, 0xF3, 0x19, 0x9A,  //
    0x01, 0x0A, 0x41, 0xEF, 0xF1, 0x9A,  //
    0x01, 0x0B, 0x8E, 0x27, 0x64, 0xCD,  //
    0x00, 0x0B, 0xE1, 0x79, 0xA3, 0x33,  //
    0x00, 0x09, 0x2E, 0xFF, 0x56, 0x00,  //
    0x01, 0x0A, 0xF9, 0x33, 0xD3, 0x33,  //
    0x01, 0x0B, 0xF2, 0x87, 0x21, 0x9A,  //
    0x00, 0x0A, 0x26, 0x77, 0xDA, 0x33,  //
};

// Runs one writer on a fresh buffer and cuts the result to the bytes it produced. A failure is
// recorded with EXPECT because gtest's ASSERT macros can't be used in a function that returns a
// value. The capacity has to be raised for segments beyond 4096 bytes, as the longest comment
// needs.
Bytes written(const std::function<int(OutputBuffer &)> &write, int capacity = 4096) {
    Bytes buf(static_cast<std::size_t>(capacity));
    OutputBuffer out(buf.data(), capacity);
    EXPECT_EQ(write(out), 0);
    buf.resize(static_cast<std::size_t>(out.num));
    return buf;
}

TEST(TransformTable, WriterProducesTheFixedSixtyBytes) {
    float lo[9], hi[7];
    for (int i = 0; i < 9; ++i) lo[i] = from_bits(kLowBits[i]);
    for (int i = 0; i < 7; ++i) hi[i] = from_bits(kHighBits[i]);
    EXPECT_EQ(written([&](OutputBuffer &o) { return putc_transform_table(lo, 9, hi, 7, o); }), kDtt);
}

// The sizes swap because each synthesis filter comes from the opposite analysis filter: the stored
// 7-tap highpass gives lofilt and the 9-tap lowpass gives hifilt. Signs flip at odd distances from
// the centre, so the highpass neighbour -0.418 becomes +0.418 while -0.0407 two steps out keeps
// its sign.
TEST(TransformTable, ReaderDerivesTheSynthesisFilters) {
    ReadCursor cur(kDtt.data() + 2, kDtt.size() - 2);
    TransformTable dtt;
    ASSERT_EQ(getc_transform_table(dtt, cur), 0);
    EXPECT_EQ(cur.pos, cur.end);
    ASSERT_TRUE(dtt.lodef && dtt.hidef);
    ASSERT_EQ(dtt.losz, 7);
    ASSERT_EQ(dtt.hisz, 9);
    const char *lo[7] = {"-0.0645388886", "-0.0406894274", "0.418092251", "0.788485646",
                         "0.418092251",   "-0.0406894274", "-0.0645388886"};
    // Nine significant digits identify a float uniquely, so these compare exactly. The centre is
    // 0.852698624, one float step below the encoder's 0.852698684, because the table holds the
    // rounded 852698573.
    const char *hi[9] = {"0.0378284529", "0.0238494668", "-0.110624388", "-0.377402812", "0.852698624",
                         "-0.377402812", "-0.110624388", "0.0238494668", "0.0378284529"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(dtt.lofilt[i], std::strtof(lo[i], nullptr)) << "lowpass " << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dtt.hifilt[i], std::strtof(hi[i], nullptr)) << "highpass " << i;
}

// All scales are 0, so the integers are the coefficients, stored from the middle outward. The
// first pair 3, 5 is the lowpass and yields the antisymmetric hifilt 5, -3, 3, -5; the second pair
// 7, 11 is the highpass and yields the symmetric lofilt 11, -7, -7, 11.
TEST(TransformTable, EvenLengthsFollowTheAntisymmetricRule) {
    // Two stored values each for lengths 4 (highpass) and 4 (lowpass).
    const Bytes seg = {0x00, 0x1A, 0x04, 0x04,  //
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B};
    ReadCursor cur(seg.data(), seg.size());
    TransformTable dtt;
    ASSERT_EQ(getc_transform_table(dtt, cur), 0);
    EXPECT_EQ(dtt.hifilt, (std::vector<float>{5, -3, 3, -5}));
    EXPECT_EQ(dtt.lofilt, (std::vector<float>{11, -7, -7, 11}));
}

// The segment ends right after the sizes 0 and 7, so getting -98 rather than the end-of-buffer
// code -40 shows that the length is checked before any coefficient is read.
TEST(TransformTable, ZeroFilterLengthIsRefused) {
    const Bytes seg = {0x00, 0x04, 0x00, 0x07};
    ReadCursor cur(seg.data(), seg.size());
    TransformTable dtt;
    CaptureStderr();
    EXPECT_EQ(getc_transform_table(dtt, cur), -98);
    EXPECT_EQ(GetCapturedStderr(), "ERROR : getc_transform_table : invalid filter length 0\n");
    EXPECT_FALSE(dtt.lodef || dtt.hidef);
}

// Taking 3 off the size drops the marker and the very last byte, so only the final highpass
// coefficient is incomplete. Even then both filters must be empty and both flags clear, including
// the lowpass whose coefficients were all present.
TEST(TransformTable, TruncatedTableReleasesItsFilters) {
    ReadCursor cur(kDtt.data() + 2, kDtt.size() - 3);
    TransformTable dtt;
    CaptureStderr();
    EXPECT_EQ(getc_transform_table(dtt, cur), -40);
    // The text doesn't matter here, but the capture must be ended before another test can start
    // one.
    GetCapturedStderr();
    EXPECT_FALSE(dtt.lodef || dtt.hidef);
    EXPECT_TRUE(dtt.lofilt.empty() && dtt.hifilt.empty());
}

struct ScaledCase {
    float x;
    unsigned char scale;
    unsigned short value;
};
class Scaled16Test : public testing::TestWithParam<ScaledCase> {};

// The value is multiplied by ten for as long as it stays below 65535, then rounded. 127.34 becomes
// 12734 at scale 2, since 127340 would not fit. 6553.5 stays at scale 0 because ten times it is
// exactly 65535, already outside the range. Zero would never reach the limit by multiplying, and
// must come back with scale 0.
TEST_P(Scaled16Test, KeepsFourToFiveDigits) {
    const ScaledCase &c = GetParam();
    const Scaled16 s = scale_u16(c.x);
    EXPECT_EQ(s.scale, c.scale);
    EXPECT_EQ(s.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Examples, Scaled16Test,
                         testing::Values(ScaledCase{1.5f, 4, 15000},      // r_scale
                                         ScaledCase{127.34f, 2, 12734},   // m_shift
                                         ScaledCase{0.0f, 0, 0},
                                         ScaledCase{65534.0f, 0, 65534},
                                         ScaledCase{6553.5f, 0, 6554},    // half rounds away from zero
                                         ScaledCase{0.44f, 5, 44000}));

// One division by 100 rounds once, while two divisions by 10 round twice and may end on a
// different float. The expected value repeats the two steps so that the comparison can be exact.
TEST(Scaled, DecodingDividesInSinglePrecisionStepByStep) {
    float expected = 12734.0f;
    expected /= 10.0f;
    expected /= 10.0f;
    EXPECT_EQ(unscale(0, 2, 12734), expected);
    EXPECT_EQ(unscale(1, 2, 12734), -expected);
    EXPECT_EQ(unscale(7, 0, 5), -5.0f) << "any non-zero sign byte is negative";
}

TEST(Scaled, SignedCoefficientsUseTheSinglePrecisionLoop) {
    // 0.852698684 as a float: the correctly rounded decimal would give
    // 852698684, the float loop gives 852698573 (0x32D325CD).
    const Scaled32 s = scale_s32(from_bits(0x3F5A4A76));
    // Scale 9 is the largest that fits: another factor of ten would give about 8.5e9, above the
    // 32-bit limit of 4294967295.
    EXPECT_EQ(s.sign, 0);
    EXPECT_EQ(s.scale, 9);
    EXPECT_EQ(s.value, 0x32D325CDu);
    // The sign is split off and the magnitude scaled alone: -0.110624 becomes 1106243994 at scale
    // 10, the same bytes as the third coefficient of kDtt.
    const Scaled32 n = scale_s32(from_bits(0xBDE28F0C));
    EXPECT_EQ(n.sign, 1);
    EXPECT_EQ(n.scale, 10);
    EXPECT_EQ(n.value, 0x41EFF19Au);
}

struct MarkerCase {
    const char *name;
    Bytes bytes;
    int expectation;
    int expected;
    const char *message;
};
class MarkerTest : public testing::TestWithParam<MarkerCase> {};

// On success the marker is the two bytes read high byte first. On refusal the cursor must still be
// at the start, even when both bytes were available and only the marker was wrong.
TEST_P(MarkerTest, AcceptsOnlyWhatIsExpected) {
    const MarkerCase &c = GetParam();
    ReadCursor cur(c.bytes.data(), c.bytes.size());
    unsigned short marker = 0;
    CaptureStderr();
    const int ret = getc_marker_wsq(&marker, c.expectation, cur);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(ret, c.expected);
    if (ret == 0) {
        EXPECT_EQ(marker, (c.bytes[0] << 8) | c.bytes[1]);
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(err, std::string(c.message) + "\n");
        EXPECT_EQ(cur.pos, c.bytes.data());
    }
}

// With expect_any the first byte must be FF (-91) and the marker must then lie in FFA0 to FFA8
// (-92); FFA7 passes there although expect_tables_or_sob refuses it. The first field of each case
// becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Expectations, MarkerTest,
    testing::Values(
        MarkerCase{"empty", {}, expect_soi, -40, "ERROR : getc_bytes : premature End Of Buffer"},
        MarkerCase{"one_byte", {0xFF}, expect_any, -40, "ERROR : getc_bytes : premature End Of Buffer"},
        MarkerCase{"soi", {0xFF, 0xA0}, expect_soi, 0, ""},
        MarkerCase{"not_soi", {0x12, 0xAB}, expect_soi, -88, "ERROR : getc_marker_wsq : No SOI marker. {12AB}"},
        MarkerCase{"sof", {0xFF, 0xA2}, expect_tables_or_sof, 0, ""},
        MarkerCase{"com_before_sof", {0xFF, 0xA8}, expect_tables_or_sof, 0, ""},
        MarkerCase{"sob_before_sof", {0xFF, 0xA3}, expect_tables_or_sof, -89,
                   "ERROR : getc_marker_wsq : No SOF, Table, or comment markers."},
        MarkerCase{"dht_before_sob", {0xFF, 0xA6}, expect_tables_or_sob, 0, ""},
        MarkerCase{"eoi_before_sob", {0xFF, 0xA1}, expect_tables_or_sob, -90,
                   "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA1}"},
        MarkerCase{"unlisted_a7_any", {0xFF, 0xA7}, expect_any, 0, ""},
        MarkerCase{"unlisted_a7_tables", {0xFF, 0xA7}, expect_tables_or_sob, -90,
                   "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA7}"},
        MarkerCase{"no_ff", {0x7F, 0xA0}, expect_any, -91, "ERROR : getc_marker_wsq : no marker found {7FA0}"},
        MarkerCase{"below_range", {0xFF, 0x9F}, expect_any, -92,
                   "ERROR : getc_marker_wsq : {FF9F} not a valid marker"},
        MarkerCase{"above_range", {0xFF, 0xA9}, expect_any, -92,
                   "ERROR : getc_marker_wsq : {FFA9} not a valid marker"},
        MarkerCase{"bad_expectation", {0xFF, 0xA0}, 9, -93, "ERROR : getc_marker_wsq : Invalid marker -> {FFA0}"}),
    [](const testing::TestParamInfo<MarkerCase> &i) { return std::string(i.param.name); });

// The marker appears in decimal in the message: 0xFFA7 is 65447.
TEST(TableDispatch, RefusesAMarkerThatIsNoTable) {
    const Bytes seg = {0x00, 0x02};
    ReadCursor cur(seg.data(), seg.size());
    DecoderTables tables;
    CaptureStderr();
    EXPECT_EQ(getc_table_wsq(0xFFA7, tables, cur), -93);
    EXPECT_EQ(GetCapturedStderr(), "ERROR: getc_table_wsq : Invalid table defined -> {65447}\n");
}

// A DHT segment body (length first) holding the given tables, each
// (id, number of 1-bit... codes spread over lengths) as raw bytes.
Bytes dht_table(unsigned char id, int n) {
    Bytes t = {id};
    // n codes: up to 255 of length 8, the rest of length 9.
    unsigned char bits[16] = {};
    // Entry i counts the codes of length i + 1 in a single byte, hence the split at 255: n = 257
    // gives 255 codes of 8 bits and 2 of 9 bits.
    bits[7] = static_cast<unsigned char>(n > 255 ? 255 : n);
    bits[8] = static_cast<unsigned char>(n > 255 ? n - 255 : 0);
    t.insert(t.end(), bits, bits + 16);
    // The cast wraps, so with 257 values the last one is 0 again.
    for (int i = 0; i < n; ++i) t.push_back(static_cast<unsigned char>(i));
    return t;
}

Bytes dht_segment(const std::vector<Bytes> &tables) {
    Bytes body;
    for (const Bytes &t : tables) body.insert(body.end(), t.begin(), t.end());
    // The length counts its own two bytes: one table with 4 values takes 1 + 16 + 4 = 21 bytes,
    // giving 23.
    const int len = static_cast<int>(body.size()) + 2;
    Bytes seg = {static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
    seg.insert(seg.end(), body.begin(), body.end());
    return seg;
}

struct DhtCase {
    const char *name;
    Bytes segment;
    int expected;
    const char *message;  // nullptr: nothing on stderr
    // Slots that must be defined afterwards, also when the segment is refused; for an accepted
    // segment these must be the only ones.
    std::vector<int> defined;
};
class DhtTest : public testing::TestWithParam<DhtCase> {};

// A refused segment may leave tables behind that were read before the error, so the exact count of
// defined slots and the cursor position are checked only on success.
TEST_P(DhtTest, AcceptsOrRefusesTheSegment) {
    const DhtCase &c = GetParam();
    ReadCursor cur(c.segment.data(), c.segment.size());
    HuffmanTable dht[MAX_DHT_TABLES];
    CaptureStderr();
    EXPECT_EQ(getc_huffman_segment(dht, cur), c.expected);
    EXPECT_EQ(GetCapturedStderr(), c.message ? std::string(c.message) + "\n" : "");
    for (int id : c.defined) EXPECT_TRUE(dht[id].defined) << "slot " << id;
    if (c.expected == 0) {
        int count = 0;
        for (const HuffmanTable &t : dht) count += t.defined;
        EXPECT_EQ(count, static_cast<int>(c.defined.size()));
        EXPECT_EQ(cur.pos, cur.end);
    }
}

// In same_id_twice the second table is refused without a message and the first stays defined. In
// values_beyond_length the length 19 = 2 + 1 + 16 has no room for the one declared value, yet slot
// 0 ends up defined before the shortfall is reported. In values_truncated the buffer holds one of
// four declared values, so the read itself fails and gives -40.
INSTANTIATE_TEST_SUITE_P(
    Segments, DhtTest,
    testing::Values(
        DhtCase{"one_table", dht_segment({dht_table(3, 4)}), 0, nullptr, {3}},
        DhtCase{"two_tables", dht_segment({dht_table(0, 4), dht_table(1, 2)}), 0, nullptr, {0, 1}},
        DhtCase{"same_id_twice", dht_segment({dht_table(0, 4), dht_table(0, 2)}), -2, nullptr, {0}},
        DhtCase{"257_values", dht_segment({dht_table(1, 257)}), 0, nullptr, {1}},
        DhtCase{"258_values", dht_segment({dht_table(1, 258)}), -4,
                "ERROR : getc_huffman_table : num_hufvals (258) is largerthan MAX_HUFFCOUNTS (257)", {}},
        DhtCase{"no_bytes", Bytes{0x00, 0x02}, -2,
                "ERROR : getc_huffman_table : no huffman table bytes remaining", {}},
        DhtCase{"id_8", dht_segment({dht_table(8, 1)}), -6,
                "ERROR : getc_huffman_segment : huffman table id 8 out of range (0 to 7)", {}},
        DhtCase{"values_beyond_length", Bytes{0x00, 0x13, 0x00, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5},
                -2, "ERROR : getc_huffman_table : no huffman table bytes remaining", {0}},
        DhtCase{"values_truncated", Bytes{0x00, 0x16, 0x00, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5},
                -40, "ERROR : getc_bytes : premature End Of Buffer", {}}),
    [](const testing::TestParamInfo<DhtCase> &i) { return std::string(i.param.name); });

// A repeated id is an error only within one segment, as same_id_twice shows. Across segments the
// later table wins: the count of 8-bit codes goes from 4 to 2.
TEST(Dht, FirstTableOfALaterSegmentReplacesTheSlot) {
    Bytes both = dht_segment({dht_table(0, 4)});
    const Bytes second = dht_segment({dht_table(0, 2)});
    both.insert(both.end(), second.begin(), second.end());
    ReadCursor cur(both.data(), both.size());
    HuffmanTable dht[MAX_DHT_TABLES];
    ASSERT_EQ(getc_huffman_segment(dht, cur), 0);
    ASSERT_EQ(getc_huffman_segment(dht, cur), 0);
    EXPECT_EQ(dht[0].bits[7], 2);
}

// One code each of lengths 1, 2 and 3 makes three values, so the length is 2 + 1 + 16 + 3 = 22 =
// 0x16. Entries past the last value must read as zero.
TEST(Dht, WriterAndReaderAgree) {
    unsigned char bits[16] = {1, 1, 1};
    const unsigned char values[3] = {185, 3, 179};
    const Bytes seg = written([&](OutputBuffer &o) { return putc_huffman_table(DHT_WSQ, 0, bits, values, o); });
    const Bytes expected = {0xFF, 0xA6, 0x00, 0x16, 0x00, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 185, 3, 179};
    EXPECT_EQ(seg, expected);
    ReadCursor cur(seg.data() + 2, seg.size() - 2);
    HuffmanTable dht[MAX_DHT_TABLES];
    ASSERT_EQ(getc_huffman_segment(dht, cur), 0);
    EXPECT_EQ(dht[0].values[2], 179);
    EXPECT_EQ(dht[0].values[3], 0);
}

// The length 17 is made up of itself (2), black and white (2), height and width (4), two scaled
// values of 3 bytes each (6), the encoder number (1) and the software number (2).
TEST(FrameHeader, RoundTrips) {
    const Bytes seg = written([](OutputBuffer &o) { return putc_frame_header(545, 622, 127.34f, 1.5f, o); });
    ASSERT_EQ(seg.size(), 19u);
    EXPECT_EQ(Bytes(seg.begin(), seg.begin() + 8), (Bytes{0xFF, 0xA2, 0x00, 0x11, 0x00, 0xFF, 0x02, 0x6E}))
        << "height comes before width";
    ReadCursor cur(seg.data() + 2, seg.size() - 2);
    FrameHeader f;
    ASSERT_EQ(getc_frame_header(f, cur), 0);
    EXPECT_EQ(f.black, 0);
    EXPECT_EQ(f.white, 255);
    EXPECT_EQ(f.width, 545);
    EXPECT_EQ(f.height, 622);
    // 12734 / 10 / 10 in single precision need not give the float 127.34f, so the expected value
    // takes the reader's route. 1.5 needs no such care: 15000 divided by ten four times is exact
    // at each step.
    EXPECT_EQ(f.m_shift, unscale(0, 2, 12734));
    EXPECT_EQ(f.r_scale, 1.5f);
    EXPECT_EQ(f.wsq_encoder, 2);
    EXPECT_EQ(f.software, vendor_implementation_number());
}

TEST(BlockHeader, RoundTripsAndRefusesIdsBeyondTheSlots) {
    const Bytes seg = written([](OutputBuffer &o) { return putc_block_header(1, o); });
    EXPECT_EQ(seg, (Bytes{0xFF, 0xA3, 0x00, 0x03, 0x01}));
    // Starts at a value the segment doesn't hold, so the check below can't pass unless the reader
    // stores the id.
    unsigned char id = 9;
    ReadCursor cur(seg.data() + 2, seg.size() - 2);
    ASSERT_EQ(getc_block_header(&id, cur), 0);
    EXPECT_EQ(id, 1);

    const Bytes bad = {0x00, 0x03, 0x08};
    ReadCursor bcur(bad.data(), bad.size());
    CaptureStderr();
    EXPECT_EQ(getc_block_header(&id, bcur), -54);
    EXPECT_EQ(GetCapturedStderr(), "ERROR : getc_block_header : huffman table id 8 out of range (0 to 7)\n");
}

// The segment takes 2 marker bytes plus the length 0x0185 = 389, which is 2 for itself, 3 for the
// bin centre and 64 subbands of 6 bytes. The bin centre is written as 44 at scale 2, not as the
// 44000 at scale 5 that scale_u16 would choose for 0.44. A subband counts as uncoded when its Q is
// zero, and its Z is then written as zero whatever it holds.
TEST(QuantizationTable, WritesZeroForUncodedSubbandsAndRoundTrips) {
    QuantValues qv;
    qv.Q[0] = 1.5f;
    qv.Z[0] = 1.8f;
    qv.Q[5] = 0.0f;
    qv.Z[5] = 7.0f;   // ignored: subband not coded
    qv.Q[61] = 3.0f;  // ignored: never coded
    qv.Z[61] = 3.6f;
    const Bytes seg = written([&](OutputBuffer &o) { return putc_quantization_table(qv, o); });
    ASSERT_EQ(seg.size(), 391u);
    EXPECT_EQ(Bytes(seg.begin(), seg.begin() + 7), (Bytes{0xFF, 0xA5, 0x01, 0x85, 0x02, 0x00, 0x2C}));

    QuantTable dqt;
    ReadCursor cur(seg.data() + 2, seg.size() - 2);
    ASSERT_EQ(getc_quantization_table(dqt, cur), 0);
    EXPECT_TRUE(dqt.dqt_def);
    EXPECT_EQ(dqt.C, unscale(0, 2, 44));
    EXPECT_EQ(dqt.Q[0], 1.5f);
    EXPECT_EQ(dqt.Z[0], unscale(0, 4, 18000));
    EXPECT_EQ(dqt.Z[5], 0.0f);
    EXPECT_EQ(dqt.Q[61], 0.0f);

    // A second table replaces the first.
    qv.Q[0] = 2.0f;
    const Bytes again = written([&](OutputBuffer &o) { return putc_quantization_table(qv, o); });
    ReadCursor cur2(again.data() + 2, again.size() - 2);
    ASSERT_EQ(getc_quantization_table(dqt, cur2), 0);
    EXPECT_EQ(dqt.Q[0], 2.0f);
}

// 65535 is the first value refused, in line with scale_u16, where 65534 is the highest example. Q
// is reported with -86 and Z with -87, and the Q refusal comes before any byte is written, marker
// included.
TEST(QuantizationTable, RefusesWidthsThatCannotBeScaled) {
    QuantValues qv;
    qv.Q[3] = 70000.0f;
    Bytes buf(400);
    OutputBuffer out(buf.data(), 400);
    CaptureStderr();
    EXPECT_EQ(putc_quantization_table(qv, out), -86);
    EXPECT_EQ(GetCapturedStderr(), "ERROR : putc_quantization_table : Q[3] to high at 70000.000000\n");
    EXPECT_EQ(out.num, 0);
    // Q must be non-zero and in range here, otherwise the subband would be skipped as uncoded or
    // refused for Q before Z is looked at.
    qv.Q[3] = 2.0f;
    qv.Z[3] = 65535.0f;
    CaptureStderr();
    EXPECT_EQ(putc_quantization_table(qv, out), -87);
    EXPECT_EQ(GetCapturedStderr(), "ERROR : putc_quantization_table : Z[3] to high at 65535.000000\n");
}

struct CommentCase {
    const char *name;
    Bytes bytes;  // after the marker
    int expected;
    std::string text;
};
class CommentTest : public testing::TestWithParam<CommentCase> {};

// A failed read must leave both the caller's string and the cursor as they were, so the string
// starts with a text that no case contains.
TEST_P(CommentTest, ReadsTheTextOfTheSegment) {
    const CommentCase &c = GetParam();
    ReadCursor cur(c.bytes.data(), c.bytes.size());
    std::string text = "unchanged";
    CaptureStderr();
    EXPECT_EQ(getc_comment(&text, cur), c.expected);
    const std::string err = GetCapturedStderr();
    if (c.expected == 0) {
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(cur.pos, cur.end);
    } else {
        EXPECT_EQ(text, "unchanged");
        EXPECT_EQ(cur.pos, c.bytes.data());
        EXPECT_NE(err, "");
    }
}

// The length includes its own two bytes: 4 means two characters, 2 an empty comment, and 1 is
// impossible and gives -37. The text field is not used for the refused cases.
INSTANTIATE_TEST_SUITE_P(
    Comments, CommentTest,
    testing::Values(CommentCase{"empty", {0x00, 0x02}, 0, ""},
                    CommentCase{"text", {0x00, 0x04, 'h', 'i'}, 0, "hi"},
                    CommentCase{"length_below_two", {0x00, 0x01}, -37, ""},
                    CommentCase{"truncated", {0x00, 0x05, 'h', 'i'}, -40, ""}),
    [](const testing::TestParamInfo<CommentCase> &i) { return std::string(i.param.name); });

TEST(Comment, WriterFramesTextAndRefusesWhatCannotBeFramed) {
    EXPECT_EQ(written([](OutputBuffer &o) { return putc_comment(COM_WSQ, nullptr, 0, o); }),
              (Bytes{0xFF, 0xA8, 0x00, 0x02}));
    const std::string longest(MAX_COMMENT_LENGTH, 'x');
    // The largest 16-bit length is 65535, which leaves 65533 bytes of text after its own two. With
    // the marker the segment has 65537 bytes, hence the capacity of 70000.
    const Bytes seg = written(
        [&](OutputBuffer &o) {
            return putc_comment(COM_WSQ, reinterpret_cast<const unsigned char *>(longest.data()),
                                MAX_COMMENT_LENGTH, o);
        },
        70000);
    EXPECT_EQ(seg.size(), 65537u);
    EXPECT_EQ(seg[2], 0xFF);
    EXPECT_EQ(seg[3], 0xFF);

    const std::string too_long(MAX_COMMENT_LENGTH + 1, 'x');
    Bytes buf(70000);
    OutputBuffer out(buf.data(), 70000);
    CaptureStderr();
    EXPECT_EQ(putc_comment(COM_WSQ, reinterpret_cast<const unsigned char *>(too_long.data()),
                           MAX_COMMENT_LENGTH + 1, out),
              -34);
    EXPECT_EQ(GetCapturedStderr(),
              "ERROR : putc_comment : comment of 65534 bytes does not fit a segment (at most 65533)\n");
    // The length is checked before the marker goes out, so a refused comment leaves no partial
    // segment.
    EXPECT_EQ(out.num, 0);
}

struct SkipCase {
    const char *name;
    Bytes bytes;  // after the marker
    int expected;
    // Bytes the cursor moved, counting the two length bytes; 0 for each refusal.
    int consumed;
    const char *message;
};
class SkipTest : public testing::TestWithParam<SkipCase> {};

// The marker is passed only for the messages, which print it in decimal: 0xFFA5 is 65445.
TEST_P(SkipTest, MovesOnOnlyInsideTheBuffer) {
    const SkipCase &c = GetParam();
    ReadCursor cur(c.bytes.data(), c.bytes.size());
    CaptureStderr();
    EXPECT_EQ(getc_skip_marker_segment(0xFFA5, cur), c.expected);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(cur.pos - c.bytes.data(), c.consumed);
    EXPECT_EQ(err, c.message ? std::string(c.message) + "\n" : "");
}

// A skip must leave at least one byte behind it. Length 4 means two bytes after the length: with
// five bytes in the buffer one remains and the skip succeeds, with four it would land on the end
// and is refused. The length in the message excludes the length field, so 9 is reported as 7.
INSTANTIATE_TEST_SUITE_P(
    Skips, SkipTest,
    testing::Values(
        SkipCase{"leaves_one_byte", {0x00, 0x04, 1, 2, 3}, 0, 4, nullptr},
        SkipCase{"exactly_to_end", {0x00, 0x04, 1, 2}, -2, 0,
                 "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker 65445 segment "
                 "of length 2"},
        SkipCase{"past_end", {0x00, 0x09, 1, 2}, -2, 0,
                 "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker 65445 segment "
                 "of length 7"},
        SkipCase{"length_below_two", {0x00, 0x01, 1, 2}, -2, 0,
                 "ERROR : getc_skip_marker_segment : invalid length 1 of marker 65445 segment"},
        SkipCase{"no_length", {0x00}, -40, 0, "ERROR : getc_bytes : premature End Of Buffer"}),
    [](const testing::TestParamInfo<SkipCase> &i) { return std::string(i.param.name); });

// The buffer is larger than the capacity given and filled with 0xEE, so a write past the limit
// would show. With capacity 5 the marker, length and black byte fit, and the white byte fails in
// putc_byte.
TEST(Writers, StopAtTheCapacityAndReportIt) {
    Bytes buf(10, 0xEE);
    OutputBuffer out(buf.data(), 5);
    CaptureStderr();
    EXPECT_EQ(putc_frame_header(100, 100, 1.0f, 1.0f, out), -32);
    EXPECT_EQ(GetCapturedStderr(), "ERROR : putc_byte : buffer overlow : alloc = 5, request = 5\n");
    EXPECT_EQ(out.num, 5);
    EXPECT_EQ(buf[5], 0xEE);

    // Now six bytes fit and the two-byte height would need eight. putc_bytes refuses it whole, so
    // num stays at 6 although one more byte was free.
    OutputBuffer out2(buf.data(), 7);
    CaptureStderr();
    EXPECT_EQ(putc_frame_header(100, 100, 1.0f, 1.0f, out2), -33);
    EXPECT_EQ(GetCapturedStderr(), "ERROR : putc_bytes : buffer overlow : alloc = 7, request = 8\n");
    EXPECT_EQ(out2.num, 6);
    EXPECT_EQ(buf[7], 0xEE);
}

}  // namespace
