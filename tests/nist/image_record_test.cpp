// What image records say without decoding: resolution fallbacks, label
// against magic bytes, positions; the writer's length solving; the checks.
#include <gtest/gtest.h>

#include "nist/check.h"
#include "nist/image_record.h"
#include "nist/tables.h"
#include "nist_bytes.h"

namespace nisttest {
namespace {

// Tests what can be told about an image record from its fields and leading bytes, plus the
// writer's length arithmetic and the transaction checks. Most cases go through describe(), which
// writes one record behind a Type-1 record, reads the result back and describes the second record,
// so writer, walk and description all have to agree. The tables pair such a record with the
// expected resolution or encoding, and the remaining tests call the library functions directly.
// The constants hold a few leading bytes each, enough to be recognised but no complete image.
const Bytes kPng{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
const Bytes kJp2{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0};
const Bytes kJ2k{0xFF, 0x4F, 0xFF, 0x51, 0};
const Bytes kJpeg{0xFF, 0xD8, 0xFF, 0xE0};
// RawOfTheRightSize uses the same four bytes as pixel data, so a change here should be mirrored
// there.
const Bytes kWsq{0xFF, 0xA0, 0xFF, 0xA8};

// One image record in a transaction whose Type-1 states NTR (and NSR).
struct Described {
    // Kept beside the transaction because data offsets in the records index into these bytes.
    Bytes bytes;
    nist::Transaction t;
    // Stays default-constructed when the walk does not find exactly two records.
    nist::ImageDescription d;
};
// Wraps the record, walks it and describes it. The record must carry IDC 1, because CNT is written
// with that number and a difference would be a warning. The default 19.69 pixels per millimetre
// corresponds to 500 ppi.
Described describe(const Bytes &record, int type, const std::string &ntr = "19.69", const std::string &nsr = "19.69") {
    nist::Type1Fields one = type1();
    one.ntr = ntr;
    one.nsr = nsr;
    Described out;
    out.bytes = nist::transaction_bytes(one, {{type, 1, record}});
    out.t = nist::read_transaction(out.bytes);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value and does not compile in
    // a function that returns one.
    EXPECT_TRUE(out.t.clean()) << warnings(out.t);
    // Guards records[1]: after a failed walk the test goes on with an empty description instead of
    // indexing past the end.
    if (out.t.records.size() == 2) out.d = nist::describe_image(out.t, out.t.records[1], out.bytes);
    return out;
}

// Records sit in file order: Type-1, Type-2, Type-4, Type-14. The Type-4 record claims 500 x 500
// pixels but holds eight bytes of data, so its size can only come from the header.
TEST(NistImage, DescribesTheExampleWithoutDecoding) {
    const Bytes b = example();
    const nist::Transaction t = nist::read_transaction(b);
    const nist::ImageDescription four = nist::describe_image(t, t.records[2], b);
    EXPECT_TRUE(four.image);
    EXPECT_EQ(four.width, 500);
    EXPECT_EQ(four.height, 500);
    EXPECT_EQ(four.ppi, 500);
    EXPECT_EQ(four.label, "WSQ20");
    EXPECT_EQ(four.encoding, nist::Encoding::Wsq);
    EXPECT_EQ(four.position_name, "right thumb");
    EXPECT_EQ(four.impression_name, "live-scan rolled");
    const nist::ImageDescription fourteen = nist::describe_image(t, t.records[3], b);
    EXPECT_EQ(fourteen.encoding, nist::Encoding::Raw);
    EXPECT_EQ(fourteen.width, 10);
    EXPECT_EQ(fourteen.position, 2);
    EXPECT_EQ(fourteen.position_name, "right index");
    EXPECT_EQ(fourteen.data_length, 100u);
    EXPECT_TRUE(fourteen.notes.empty());
    // The Type-2 record has no picture; describing it is allowed and reports that through the
    // flag.
    EXPECT_FALSE(nist::describe_image(t, t.records[1], b).image);
    const nist::TransactionSummary s = nist::summarise(t);
    EXPECT_EQ(s.version, "0500");
    EXPECT_EQ(s.tcn, "TCN0001");
    EXPECT_EQ(s.ntr, "19.69");
}

// The ntr and nsr texts go into the Type-1 record, and ppi is the result expected once the
// record's own scale fields have been weighed against them.
struct ResolutionCase {
    const char *name;
    Bytes record;
    int type;
    std::string ntr, nsr;
    int ppi;
};
// GoogleTest finds this overload through the namespace of its argument and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const ResolutionCase &c, std::ostream *os) { *os << c.name; }
class NistResolution : public testing::TestWithParam<ResolutionCase> {};

TEST_P(NistResolution, FollowsTheScaleFields) {
    const ResolutionCase &c = GetParam();
    EXPECT_EQ(describe(c.record, c.type, c.ntr, c.nsr).d.ppi, c.ppi);
}

// Results are rounded to whole ppi: 394 pixels per centimetre x 2.54 = 1000.76 gives 1001, and
// 39.37 per millimetre x 25.4 = 999.998 gives 1000. With SLC 0 the HPS value 1 is no resolution,
// so NTR decides; where that is 00.00 the answer is 500. A binary record picks NTR for ISR 0 and
// NSR for ISR 1, which is why those cases give the two different values. The case names become
// part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Nist, NistResolution,
    testing::Values(
        ResolutionCase{"Slc1PixelsPerInch", tagged_image(14, 1, 4, 4, 1, 1000, "PNG", "8", kPng), 14, "19.69", "19.69",
                       1000},
        ResolutionCase{"Slc2PixelsPerCentimetre", tagged_image(13, 1, 4, 4, 2, 394, "PNG", "8", kPng), 13, "19.69",
                       "19.69", 1001},
        ResolutionCase{"Slc0UsesNtr", tagged_image(14, 1, 4, 4, 0, 1, "PNG", "8", kPng), 14, "39.37", "39.37", 1000},
        ResolutionCase{"Slc0WithoutNtrIs500", tagged_image(14, 1, 4, 4, 0, 1, "PNG", "8", kPng), 14, "00.00",
                       "00.00", 500},
        ResolutionCase{"BinaryIsr0UsesNtr", type4(1, 1, 1, 0, 4, 4, 0, Bytes(16)), 4, "19.69", "39.37", 500},
        ResolutionCase{"BinaryIsr1UsesNsr", type4(1, 1, 1, 1, 4, 4, 0, Bytes(16)), 4, "19.69", "39.37", 1000},
        ResolutionCase{"BinaryUnstatedIs500", type4(1, 1, 1, 1, 4, 4, 0, Bytes(16)), 4, "00.00", "00.00", 500},
        ResolutionCase{"SignatureVectorsInThousandths", type8(1, 0, 2, 0, 0, 0, Bytes{0, 1, 0, 1, 9, 0, 0, 0, 0, 255}),
                       8, "19.69", "19.69", 1000}),
    [](const auto &info) { return std::string(info.param.name); });

struct CodecCase {
    const char *name;
    std::string label;
    Bytes data;
    nist::Encoding expected;
    bool note;  // the label and data disagree
};
void PrintTo(const CodecCase &c, std::ostream *os) { *os << c.name; }
class NistCodecChoice : public testing::TestWithParam<CodecCase> {};

// Magic bytes decide when the label disagrees with the data.
TEST_P(NistCodecChoice, MagicFirstLabelSecond) {
    const CodecCase &c = GetParam();
    // The record is always 2 x 2 pixels at 8 bits, so uncompressed data takes exactly four bytes;
    // the two NONE cases depend on that.
    const nist::ImageDescription d = describe(tagged_image(13, 1, 2, 2, 1, 500, c.label, "8", c.data), 13).d;
    EXPECT_EQ(d.encoding, c.expected) << nist::encoding_name(d.encoding);
    // Only the presence of a note is compared, not its wording.
    EXPECT_EQ(!d.notes.empty(), c.note);
}

// Under NONE, four bytes match 2 x 2 pixels and stay raw, while the 12 bytes of kPng do not and
// are recognised by their start. JPEGL keeps its own encoding without a note, since the data is
// JPEG either way and the label is the more specific of the two. An unknown label with unknown
// data has nothing to contradict it, so no note is expected there either.
INSTANTIATE_TEST_SUITE_P(
    Nist, NistCodecChoice,
    testing::Values(CodecCase{"PngLabelledPng", "PNG", kPng, nist::Encoding::Png, false},
                    CodecCase{"Jp2LabelledPng", "PNG", kJp2, nist::Encoding::Jpeg2000, true},
                    CodecCase{"CodestreamLabelledJp2l", "JP2L", kJ2k, nist::Encoding::Jpeg2000, false},
                    CodecCase{"JpegLabelledWsq", "WSQ", kJpeg, nist::Encoding::Jpeg, true},
                    CodecCase{"LowerCasePaddedLabel", " wsq20 ", kWsq, nist::Encoding::Wsq, false},
                    CodecCase{"OldWsqLabel", "WSQ", kWsq, nist::Encoding::Wsq, false},
                    CodecCase{"LosslessJpegIsListedNotDecoded", "JPEGL", kJpeg, nist::Encoding::JpegLossless, false},
                    CodecCase{"UnknownLabelUnknownData", "XYZ", Bytes{1, 2, 3, 4}, nist::Encoding::Unknown, false},
                    CodecCase{"UnknownLabelKnownData", "PNM", kPng, nist::Encoding::Png, true},
                    // Four raw pixels that happen to start like WSQ stay pixels.
                    CodecCase{"RawOfTheRightSize", "NONE", Bytes{0xFF, 0xA0, 0xFF, 0xA8}, nist::Encoding::Raw, false},
                    CodecCase{"RawOfTheWrongSizeWithMagic", "NONE", kPng, nist::Encoding::Png, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The same number means different things by record type: 1 is the right eye in Type-17 but the
// right thumb in the Type-4 record of the example. An unlisted code gives an empty name, not an
// error. Mnemonics depend on the type in the same way.
TEST(NistImage, NamesPositionsOfFingersPalmsAndEyes) {
    EXPECT_EQ(nist::position_name(14, 7), "left index");
    EXPECT_EQ(nist::position_name(15, 21), "right full palm");
    EXPECT_EQ(nist::position_name(17, 1), "right eye");
    EXPECT_EQ(nist::position_name(14, 77), "");
    EXPECT_EQ(nist::field_mnemonic(1, 3), "CNT");
    EXPECT_EQ(nist::field_mnemonic(10, 12), "CSP");
    EXPECT_EQ(nist::field_mnemonic(4, 8), "GCA");
    EXPECT_EQ(nist::field_mnemonic(14, 999), "DATA");
}

// The first record has the Type-4 layout with 16 bytes for 4 x 4 pixels. The second is 22 bytes
// long, enough for an 18-byte header, so it has to be turned down for its contents: read as a
// header, its width would be 0x0909 = 2313.
TEST(NistImage, Type7TakesAnImageHeaderOnlyWhenItIsPlausible) {
    const Bytes with_header = type4(1, 1, 2, 0, 4, 4, 0, Bytes(16));
    const Described a = describe(with_header, 7);
    EXPECT_TRUE(a.t.records[1].type7_with_image_header);
    EXPECT_TRUE(a.d.image);
    EXPECT_EQ(a.d.width, 4);
    const Bytes opaque = nist::binary_record({1}, Bytes{'u', 's', 'e', 'r', 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    const Described b = describe(opaque, 7);
    EXPECT_FALSE(b.t.records[1].type7_with_image_header);
    EXPECT_FALSE(b.d.image);
    ASSERT_NE(b.t.records[1].data(), nullptr);
    // Without an image header, everything after LEN and IDC counts as data: 22 - 4 - 1 = 17.
    EXPECT_EQ(b.t.records[1].data()->data_length, 17u);
}

// base is the record length without the digits of LEN, total the length with them.
struct LengthCase {
    std::size_t base, total;
};
class NistLength : public testing::TestWithParam<LengthCase> {};

// LEN counts its own digits: the answer steps around 9/10, 99/100, 999/1000.
TEST_P(NistLength, CountsItsOwnDigits) { EXPECT_EQ(nist::solve_length(GetParam().base), GetParam().total); }

// Base 8 plus one digit is 9, but 9 + 1 = 10 needs two digits, so the answer jumps to 11 and 10
// never occurs. Likewise 97 gives 99 and 98 gives 101, and 9996 gives 10001.
INSTANTIATE_TEST_SUITE_P(Nist, NistLength,
                         testing::Values(LengthCase{7, 8}, LengthCase{8, 9}, LengthCase{9, 11}, LengthCase{96, 98},
                                         LengthCase{97, 99}, LengthCase{98, 101}, LengthCase{996, 999},
                                         LengthCase{997, 1001}, LengthCase{9995, 9999}, LengthCase{9996, 10001}));

// Without its LEN digits the record takes 23 + n bytes, so the loop crosses both steps: n = 74
// gives 99 and n = 75 gives 101, n = 973 gives 999 and n = 974 gives 1001.
TEST(NistWriter, RecordsOfEveryLengthStepReadBack) {
    for (std::size_t n = 0; n < 1100; ++n) {
        const Bytes record = nist::tagged_record(2, {{2, "00"}, {3, std::string(n, 'x')}});
        const Bytes b = nist::transaction_bytes(type1(), {{2, 0, record}});
        const nist::Transaction t = nist::read_transaction(b);
        // ASSERT stops at the first bad length, which the message names, instead of repeating the
        // failure for the rest.
        ASSERT_TRUE(t.clean()) << n << "\n" << warnings(t);
        ASSERT_EQ(t.records[1].text(3).size(), n);
    }
    EXPECT_EQ(nist::ppmm_text(500), "19.69");
    EXPECT_EQ(nist::ppmm_text(1000), "39.37");
    // 3000 / 25.4 = 118.11 does not fit two digits before the point, so the text for "not stated"
    // is written; reading that back gives 0, not the 500 that describe_image falls back to.
    EXPECT_EQ(nist::ppmm_text(3000), "00.00");
    EXPECT_EQ(nist::ppi_from_ppmm("19.69"), 500);
    EXPECT_EQ(nist::ppi_from_ppmm("39.37"), 1000);
    EXPECT_EQ(nist::ppi_from_ppmm("00.00"), 0);
}

TEST(NistCheck, PassesTheExampleAndNamesEachFault) {
    // The bytes are passed along with the transaction because the records refer to image data by
    // offset.
    EXPECT_TRUE(nist::check_transaction(nist::read_transaction(example()), example()).empty());

    nist::Type1Fields one = type1();
    // This has the right digit pattern and is still reported, so the pattern alone does not make a
    // value pass.
    one.ntr = "25.00";
    one.nsr = "19.7";
    one.dat = "2024-01-15";
    // 10 x 10 pixels at 8 bits need 100 bytes. The writer states the true length of the shorter
    // record, so the shortage shows only when size and data are compared.
    const Bytes short_raw = tagged_image(14, 1, 10, 10, 1, 500, "NONE", "8", Bytes(90));
    const Bytes b = nist::transaction_bytes(one, {{14, 1, short_raw}});
    const std::vector<std::string> faults = nist::check_transaction(nist::read_transaction(b), b);
    // The faults are joined and searched for substrings, so neither their order nor an additional
    // fault makes the test fail.
    std::string all;
    for (const std::string &f : faults) all += f + "\n";
    for (const char *expected :
         {"record 1 (Type-1): NSR (1.011) '19.7' is not dd.dd", "NTR (1.012) '25.00' is not dd.dd",
          "DAT (1.005) '2024-01-15' is not YYYYMMDD",
          "record 2 (Type-14): 90 bytes of uncompressed data where 10 x 10 pixels take 100"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
    EXPECT_TRUE(nist::valid_ntr("39.37"));
    EXPECT_TRUE(nist::valid_nsr("00.00"));
}

}  // namespace
}  // namespace nisttest
