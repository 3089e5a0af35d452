// The walk over whole transactions: the worked example, the faults real files
// show (each recovered from with a warning naming the record), and hostile
// bytes that must never lead outside the file.
#include <gtest/gtest.h>

#include "nist_bytes.h"
#include "nist/image_record.h"

namespace nisttest {
namespace {

// Checks how nist::read_transaction splits a file into records, what it warns about and what it
// refuses. Small builders recreate the records of the example, and replaced(), with_byte() and
// with_cnt() then introduce one deviation at a time. The parameter tables split these into faults
// that must give a warning and variants that must be read silently, while the last test damages
// the example systematically and checks only that reported ranges stay in bounds. Offsets and
// lengths in the tables follow from the example's layout, so a change to the fixture or to a
// builder affects many cases at once.
Bytes type2() { return nist::tagged_record(2, {{2, "00"}, {5, "N"}}); }
// The middle bytes equal FS, GS, RS and US, so a reader that looked for separators instead of
// using LEN would cut the data short.
Bytes stand_in_wsq() { return {0xFF, 0xA0, 0x1C, 0x1D, 0x1E, 0x1F, 0xFF, 0xA1}; }
// 18 header bytes and 8 data bytes give the length of 26 that the tests expect.
Bytes type4_stand_in() { return type4(1, 1, 1, 0, 500, 500, 1, stand_in_wsq()); }
// Each byte equals its index, so a shifted start shows at once. Values 28 to 31 are also the
// separators, which puts an FS in the middle of the image data.
Bytes ramp() {
    Bytes p(100);
    for (int i = 0; i < 100; ++i) p[i] = static_cast<std::uint8_t>(i);
    return p;
}
// IDC 2 and finger position 2, as in the example; the whole record takes 252 bytes.
Bytes type14_ramp() { return tagged_image(14, 2, 10, 10, 1, 500, "NONE", "8", ramp(), 2); }

// Type-1 whose CNT lists `listed`, followed by `body` as it is.
Bytes with_cnt(const std::vector<std::pair<int, int>> &listed, const Bytes &body) {
    std::vector<nist::OutRecord> records;
    // The records are listed without bytes, so CNT names them while the actual content comes from
    // `body` and may contradict it.
    for (auto [type, idc] : listed) records.push_back({type, idc, {}});
    return nist::transaction_bytes(type1(), records) + body;
}

// Each record starts where the previous one ends: 0 + 143 = 143, + 26 = 169, + 26 = 195, and 195 +
// 252 = 447 is the file size.
TEST(NistWalk, ReadsTheWorkedExampleByLength) {
    const Bytes b = example();
    // Also catches a missing fixture, which would read as zero bytes.
    ASSERT_EQ(b.size(), 447u);
    const nist::Transaction t = walk(b);
    ASSERT_TRUE(t.readable()) << t.failure;
    EXPECT_TRUE(t.clean()) << warnings(t);
    ASSERT_EQ(t.records.size(), 4u);
    // The Type-1 record has no IDC, which is reported as -1.
    const int types[] = {1, 2, 4, 14}, idcs[] = {-1, 0, 1, 2};
    const std::size_t offsets[] = {0, 143, 169, 195}, lengths[] = {143, 26, 26, 252};
    for (int i = 0; i < 4; ++i) {
        // Positions count from 1, as in the warnings, while the vector counts from 0.
        EXPECT_EQ(t.records[i].position, i + 1);
        EXPECT_EQ(t.records[i].type, types[i]);
        EXPECT_EQ(t.records[i].idc, idcs[i]);
        EXPECT_EQ(t.records[i].offset, offsets[i]);
        EXPECT_EQ(t.records[i].length, lengths[i]);
    }
    EXPECT_EQ(t.records[2].kind, nist::RecordKind::Binary);
    const nist::Field *wsq = t.records[2].data();
    ASSERT_NE(wsq, nullptr);
    // Offsets count from the start of the file: record 169 + header 18 = 187.
    EXPECT_EQ(wsq->data_offset, 187u);
    EXPECT_EQ(wsq->data_length, 8u);
    const nist::Field *pixels = t.records[3].data();
    ASSERT_NE(pixels, nullptr);
    // 447 less the closing FS and 100 pixels leaves 346.
    EXPECT_EQ(pixels->data_offset, 346u);
    ASSERT_EQ(pixels->data_length, 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(b[pixels->data_offset + i], i);
    EXPECT_EQ(t.records[0].text(9), "TCN0001");
    EXPECT_EQ(t.records[3].text(11), "NONE");
}

// Covers LEN, CNT and field order together, since any difference changes the bytes. It also shows
// that the builders match the example, on which the cases mixing both depend.
TEST(NistWalk, WriterRebuildsTheWorkedExampleByteForByte) {
    const Bytes built = nist::transaction_bytes(
        type1(), {{2, 0, type2()}, {4, 1, type4_stand_in()}, {14, 2, type14_ramp()}});
    EXPECT_EQ(str(built), str(example()));
}

// One damaged transaction. `records` includes Type-1 and counts what the walk finds, not what CNT
// claims.
struct Pitfall {
    const char *name;
    Bytes bytes;
    const char *warning;  // expected in one of the warnings
    std::size_t records;  // records the walk still finds
};

void PrintTo(const Pitfall &p, std::ostream *os) { *os << p.name; }

class NistPitfall : public testing::TestWithParam<Pitfall> {};

// Damage must leave the transaction readable; refusing the file is reserved for input that does
// not start as one.
TEST_P(NistPitfall, IsRecoveredWithAWarningNamingIt) {
    const nist::Transaction t = walk(GetParam().bytes);
    ASSERT_TRUE(t.readable()) << t.failure;
    EXPECT_TRUE(has_warning(t, GetParam().warning)) << warnings(t);
    EXPECT_EQ(t.records.size(), GetParam().records) << warnings(t);
    // Whatever went wrong, every image still comes out whole.
    for (const nist::Record &r : t.records) {
        // Every Type-14 record in the table carries the 100-byte ramp, so one fixed length serves
        // all cases. A new case with other image data would need its own expected size.
        if (r.type == 14) {
            ASSERT_NE(r.data(), nullptr);
            EXPECT_EQ(r.data()->data_length, 100u) << warnings(t);
        }
    }
}

// `at` must lie within the bytes; it is not checked.
Bytes with_byte(Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
}

// The Type-4 record starts at 169 with a big-endian LEN of four bytes, 0 0 0 26. Setting byte 172
// to 0x10 gives 16, less than the header; 0x30 gives 48, which ends inside the next record; and
// 0x30 at 171 gives 0x301A = 12314, past the end. In each case the length 26 is recovered from
// where the next record begins. Text replacements of equal length, such as 952 for 252, keep all
// other offsets, so only the intended fault is present. Without CNT nothing gives the type of a
// binary record, and only two records are found.
INSTANTIATE_TEST_SUITE_P(
    Nist, NistPitfall,
    testing::Values(
        Pitfall{"CntCountsType1", replaced(example(), "1<US>3<RS>", "1<US>4<RS>"),
                "record 1 (Type-1): CNT (1.003) says 4 records follow but lists 3", 4},
        Pitfall{"CntLeavesOutABinaryRecord", with_cnt({{2, 0}, {14, 2}}, type2() + type4_stand_in() + type14_ramp()),
                "record 3 (Type-4): CNT (1.003) lists a Type-14 record here, but a binary record starts here", 4},
        Pitfall{"CntLeavesOutATaggedRecord", with_cnt({{2, 0}}, type2() + type14_ramp()),
                "record 3 (Type-14): not listed in CNT", 3},
        Pitfall{"CntListsMoreThanThereAre",
                with_cnt({{2, 0}, {4, 1}, {14, 2}, {14, 3}}, type2() + type4_stand_in() + type14_ramp()),
                "lists 4 records but the file ends after 3", 4},
        Pitfall{"CntListsAnotherType", with_cnt({{2, 0}, {4, 1}, {13, 2}}, type2() + type4_stand_in() + type14_ramp()),
                "record 4 (Type-14): CNT (1.003) lists a Type-13 record here", 4},
        Pitfall{"TaggedLenShort", replaced(example(), "2.001:26", "2.001:25"),
                "record 2 (Type-2): LEN 25 does not end on the record's FS; the record was taken to end at offset 169",
                4},
        Pitfall{"TaggedLenNotANumber", replaced(example(), "2.001:26", "2.001:2x"),
                "record 2 (Type-2): its length (field 2.001) is not a number", 4},
        Pitfall{"ImageLenPastTheEnd", replaced(example(), "14.001:252", "14.001:952"),
                "record 4 (Type-14): LEN 952 runs past the end of the file (252 bytes left); the record was taken "
                "to end at offset 447",
                4},
        Pitfall{"ImageLenInsideTheData", replaced(example(), "14.001:252", "14.001:250"),
                "record 4 (Type-14): LEN 250 does not end on the record's FS", 4},
        Pitfall{"ImageLenShortBeforeAnotherRecord",
                replaced(nist::transaction_bytes(type1(), {{14, 2, type14_ramp()}, {2, 0, type2()}}), "14.001:252",
                         "14.001:240"),
                "record 2 (Type-14): LEN 240 does not end on the record's FS; the record was taken to end", 3},
        Pitfall{"BinaryLenBelowItsHeader", with_byte(example(), 172, 0x10),
                "record 3 (Type-4): LEN 16 is shorter than the record's 18-byte header; the record was taken to be "
                "26 bytes long",
                4},
        Pitfall{"BinaryLenIntoTheNextRecord", with_byte(example(), 172, 0x30),
                "record 3 (Type-4): LEN 48 does not lead to the next record; the record was taken to be 26 bytes", 4},
        Pitfall{"BinaryLenPastTheEnd", with_byte(example(), 171, 0x30),
                "record 3 (Type-4): LEN 12314 runs past the end of the file", 4},
        Pitfall{"IdcDiffersFromCnt", replaced(example(), "2.002:00", "2.002:05"),
                "record 2 (Type-2): IDC 5 differs from the 0 that CNT (1.003) lists", 4},
        Pitfall{"BlankLinesAfterTheEnd", example() + spelled("\r\n\r\n"),
                "4 bytes of blanks or zeros after the last record (ignored)", 4},
        Pitfall{"BytesAfterTheEnd", example() + spelled("junk"),
                "4 bytes after the last record at offset 447 are no record (ignored)", 4},
        Pitfall{"FieldOfAnotherRecordType", replaced(example(), "2.005:N", "3.005:N"),
                "record 2 (Type-2): field 3.5 carries another record type", 4},
        Pitfall{"NoCnt", replaced(example(), "1.003:", "1.033:"),
                "no CNT (1.003)", 2}),
    [](const auto &info) { return std::string(info.param.name); });

// No expected warning is needed: each variant must yield the same four records in silence.
struct CleanCase {
    const char *name;
    Bytes bytes;
};

void PrintTo(const CleanCase &c, std::ostream *os) { *os << c.name; }

class NistTolerated : public testing::TestWithParam<CleanCase> {};

// Variants the standard's editions and agencies allow: read without a word.
TEST_P(NistTolerated, ReadsCleanly) {
    const nist::Transaction t = walk(GetParam().bytes);
    ASSERT_TRUE(t.readable()) << t.failure;
    EXPECT_TRUE(t.clean()) << warnings(t);
    EXPECT_EQ(t.records.size(), 4u);
    // The IDC is compared as a number, so "0" and "00" are the same.
    EXPECT_EQ(t.records[1].idc, 0);
}

// Every variant also corrects the LEN it affects, otherwise the length would cause a warning. One
// IDC digit less turns 26 into 25, three field numbers each shortened by one digit give 23, and
// one digit more gives 27. In the last case the shorter entry is in CNT, so the Type-1 length
// drops from 143 to 142.
INSTANTIATE_TEST_SUITE_P(
    Nist, NistTolerated,
    testing::Values(
        CleanCase{"OneDigitIdc", replaced(example(), "2.001:26<GS>2.002:00", "2.001:25<GS>2.002:0")},
        CleanCase{"TwoDigitFieldNumbers",
                  replaced(example(), "2.001:26<GS>2.002:00<GS>2.005:N", "2.01:23<GS>2.02:00<GS>2.05:N")},
        CleanCase{"LongFieldNumbers", replaced(example(), "2.001:26<GS>2.002:00", "2.0001:27<GS>2.002:00")},
        CleanCase{"OneDigitIdcInCnt", replaced(replaced(example(), "1.001:143", "1.001:142"), "2<US>00", "2<US>0")}),
    [](const auto &info) { return std::string(info.param.name); });

// Contains line ends, US and RS but no GS or FS, which would end the field or the record.
std::string spelled_text() { return str(spelled("line one\r\nline two<US>item<RS>second")); }

TEST(NistWalk, KeepsLineEndsAndSeparatorsInsideText) {
    const Bytes b = nist::transaction_bytes(
        type1(), {{2, 0, nist::tagged_record(2, {{2, "00"}, {20, spelled_text()}})}});
    const nist::Transaction t = walk(b);
    EXPECT_TRUE(t.clean()) << warnings(t);
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[1].text(20), spelled_text());
    // The text is split at RS first and each part then at US: two parts, the first with two items.
    // The line end is ordinary text and stays in the first item.
    const auto parts = nist::split_value(t.records[1].text(20));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (std::vector<std::string>{"line one\r\nline two", "item"}));
}

// An image type without field 999 is not a fault. data() then returns null, so callers have to
// test it before use, and the description reports no image.
TEST(NistWalk, ReadsAnImageRecordWithoutData) {
    const Bytes b = nist::transaction_bytes(
        type1(), {{14, 1, nist::tagged_record(14, {{2, "01"}, {3, "1"}, {13, "2"}})}});
    const nist::Transaction t = walk(b);
    EXPECT_TRUE(t.clean()) << warnings(t);
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[1].data(), nullptr);
    EXPECT_FALSE(nist::describe_image(t, t.records[1], b).image);
}

// Refusal shows as an unreadable transaction without records, not as an exception. The last text
// is well formed but starts with 1.002, and a transaction has to begin with field 1.001.
TEST(NistWalk, RefusesWhatIsNoTransaction) {
    for (const std::string text : {"", "1", "1.001", "2.001:26", "\x89PNG\r\n", "1.002:0500"}) {
        const nist::Transaction t = walk(Bytes(text.begin(), text.end()));
        EXPECT_FALSE(t.readable()) << text;
        EXPECT_TRUE(t.records.empty());
    }
    // The test looks only at the opening field number, so no valid length is needed; the two-digit
    // form 1.01 counts as well.
    EXPECT_TRUE(nist::looks_like_transaction(spelled("1.01:9")));
    EXPECT_TRUE(nist::looks_like_transaction(spelled("1.001:")));
    // Ends in the same field number but belongs to Type-14, and only Type-1 can open a
    // transaction.
    EXPECT_FALSE(nist::looks_like_transaction(spelled("14.001:")));
}

// CNT claims 2000 records and one follows. The list is cut off with a warning, and entries without
// bytes behind them do not become records, which leaves Type-1 and Type-2.
TEST(NistWalk, CapsTheCntList) {
    std::string cnt = "1<US>2000";
    for (int i = 0; i < 2000; ++i) cnt += "<RS>2<US>00";
    // Type-1 is built as a plain tagged record because transaction_bytes would write a CNT of its
    // own that matches the records.
    const Bytes b = nist::tagged_record(1, {{2, "0500"}, {3, str(spelled(cnt))}}) + type2();
    const nist::Transaction t = walk(b);
    EXPECT_TRUE(has_warning(t, "lists more than 999 records")) << warnings(t);
    EXPECT_EQ(t.records.size(), 2u);
}

// Every prefix of the example and every byte of it changed: the walk ends,
// and nothing it reports lies outside the bytes.
TEST(NistWalk, StaysInsideDamagedFiles) {
    const Bytes good = example();
    // Makes no demand on warnings or on how many records are found; an unreadable result has none
    // and passes.
    auto check = [](const Bytes &b) {
        const nist::Transaction t = walk(b);
        std::size_t end = 0;
        for (const nist::Record &r : t.records) {
            // Records must come in file order without overlapping; gaps are allowed.
            EXPECT_GE(r.offset, end);
            EXPECT_LE(r.offset + r.length, b.size());
            end = r.offset + r.length;
            for (const nist::Field &f : r.fields) {
                // Only binary fields are checked for their data range here.
                if (f.binary) {
                    // Stricter than staying inside the file: the data may not reach into the next
                    // record.
                    EXPECT_LE(f.data_offset + f.data_length, r.offset + r.length);
                }
            }
            (void)nist::describe_image(t, r, b);
        }
    };
    // Includes the empty prefix and the complete file, so 448 inputs for 447 bytes.
    for (std::size_t n = 0; n <= good.size(); ++n) check(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
    // The values are a zero byte, FS, GS, the digit 9 and 0xFF. A separator moves field and record
    // ends, and a 9 written over a digit changes lengths, counts or field numbers while leaving
    // them readable.
    for (std::size_t i = 0; i < good.size(); ++i)
        for (std::uint8_t v : {0x00, 0x1C, 0x1D, 0x39, 0xFF}) check(with_byte(good, i, v));
}

}  // namespace
}  // namespace nisttest
