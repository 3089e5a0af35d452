/*
 * Checks how image facts such as size, resolution, lossiness and bitrate are kept as a list of
 * named text entries and carried in WSQ comment segments. The list is tested by itself (parsing,
 * writing back, lookup, growth) and through the code that merges fresh facts into it and writes it
 * out. Small byte streams built in memory then drive the search for the resolution from the other
 * side. Most groups are tables of cases run by one parameterized body, which compares the status,
 * the result and often the exact text sent to stderr. The last test switches the process-wide
 * numeric locale and puts it back.
 */
#include "wsq/nistcom.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wsq/fet.h"
#include "wsq/syntax.h"

namespace {

using namespace wsq;
using Bytes = std::vector<unsigned char>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The number after NIST_COM counts its own line too: eight entries follow it here, hence 9.
const char *kFresh500 =
    "NIST_COM 9\nPIX_WIDTH 500\nPIX_HEIGHT 500\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
    "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000";

// Texts of the comment segments at the start of buf (stops at the first
// other marker).
std::vector<std::string> comment_segments(const Bytes &buf) {
    std::vector<std::string> texts;
    ReadCursor cur(buf.data(), buf.size());
    unsigned short marker;
    // A marker takes two bytes, so the size check ends the loop at the end of the buffer before
    // another marker is read.
    while (cur.remaining() >= 2 && getc_marker_wsq(&marker, expect_any, cur) == 0 && marker == COM_WSQ) {
        std::string text;
        EXPECT_EQ(getc_comment(&text, cur), 0);
        texts.push_back(text);
    }
    EXPECT_EQ(cur.pos, cur.end) << "only comment segments expected";
    return texts;
}

// One call of putc_nistcom and the comment texts it must leave in the buffer, in file order.
struct PutCase {
    const char *name;
    const char *comment;  // nullptr: none given
    int ppi;
    std::vector<std::string> segments;
};
class PutNistcom : public testing::TestWithParam<PutCase> {};

TEST_P(PutNistcom, WritesTheMergedCommentSegments) {
    const PutCase &c = GetParam();
    Bytes buf(4096);
    OutputBuffer out(buf.data(), 4096);
    CaptureStderr();
    ASSERT_EQ(putc_nistcom(c.comment, 500, 500, 8, c.ppi, 1, 0.75f, out), 0);
    EXPECT_EQ(GetCapturedStderr(), "") << "asking for lossy 1 never warns";
    // out.num is the count of bytes written. Without the cut, the unused rest of the 4096 bytes
    // would break the check that the cursor reaches the end.
    buf.resize(static_cast<std::size_t>(out.num));
    EXPECT_EQ(comment_segments(buf), c.segments);
}

// A general comment becomes a second segment, and an empty string still gives one while nullptr
// gives none. Text starting with NIST_COM is merged instead: entries already there keep their
// place and take the new value, unknown ones stay, and missing ones are appended. With LOSSY and
// SOURCE given, seven more are added, so the count goes from 3 to 10.
INSTANTIATE_TEST_SUITE_P(
    Comments, PutNistcom,
    testing::Values(
        PutCase{"none", nullptr, 500, {kFresh500}},
        PutCase{"general", "hello", 500, {kFresh500, "hello"}},
        PutCase{"empty_general", "", 500, {kFresh500, ""}},
        PutCase{"no_ppi", nullptr, -1,
                {"NIST_COM 9\nPIX_WIDTH 500\nPIX_HEIGHT 500\nPIX_DEPTH 8\nPPI -1\nLOSSY 1\n"
                 "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000"}},
        PutCase{"nistcom_ppi_keeps_place",
                "NIST_COM 2\nPPI 300",
                500,
                {"NIST_COM 9\nPPI 500\nPIX_WIDTH 500\nPIX_HEIGHT 500\nPIX_DEPTH 8\nLOSSY 1\n"
                 "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000"}},
        PutCase{"nistcom_lossy_0_and_extra_entry",
                "NIST_COM 3\nLOSSY 0\nSOURCE scanner",
                500,
                {"NIST_COM 10\nLOSSY 1\nSOURCE scanner\nPIX_WIDTH 500\nPIX_HEIGHT 500\nPIX_DEPTH 8\nPPI 500\n"
                 "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000"}}),
    [](const testing::TestParamInfo<PutCase> &i) { return std::string(i.param.name); });

TEST(Nistcom, RefusesAGeneralCommentTooLongForASegment) {
    const std::string comment(MAX_COMMENT_LENGTH + 1, 'c');
    // Larger than a 16-bit segment length can describe, so the refusal comes from the comment's
    // length and not from a full buffer.
    Bytes buf(200000);
    OutputBuffer out(buf.data(), 200000);
    CaptureStderr();
    EXPECT_EQ(putc_nistcom(comment.c_str(), 500, 500, 8, 500, 1, 0.75f, out), -34);
    EXPECT_NE(GetCapturedStderr(), "");
}

TEST(Nistcom, UnsettingLossyIsIgnoredWithAWarning) {
    FetPtr fet;
    ASSERT_EQ(string2fet(&fet, "NIST_COM 2\nLOSSY 1"), 0);
    CaptureStderr();
    ASSERT_EQ(combine_nistcom(&fet, 10, 20, 8, 500, 0), 0);
    EXPECT_EQ(GetCapturedStderr(), "WARNING : combine_nistcom : request to unset lossy flag ignored\n");
    std::string text;
    ASSERT_EQ(fet2string(&text, *fet), 0);
    // LOSSY keeps both its value and its first place; the four other facts are appended, taking
    // the count from 2 to 6.
    EXPECT_EQ(text, "NIST_COM 6\nLOSSY 1\nPIX_WIDTH 10\nPIX_HEIGHT 20\nPIX_DEPTH 8\nPPI 500");

    // A fresh list may be marked lossless.
    FetPtr fresh;
    ASSERT_EQ(combine_nistcom(&fresh, 10, 20, 8, 500, 0), 0);
    ASSERT_EQ(fet2string(&text, *fresh), 0);
    EXPECT_EQ(text, "NIST_COM 6\nPIX_WIDTH 10\nPIX_HEIGHT 20\nPIX_DEPTH 8\nPPI 500\nLOSSY 0");
}

// Starting from 6 slots, the 7th entry forces growth to 16 and the 17th to 26. The names must
// differ, since a repeated name replaces its entry and takes no new slot.
TEST(Fet, GrowsByAtLeastTenSlots) {
    FetPtr fet;
    ASSERT_EQ(allocfet_ret(&fet, 6), 0);
    std::vector<int> capacities;
    for (int i = 0; i < 17; ++i) {
        ASSERT_EQ(updatefet_ret("N" + std::to_string(i), "v", *fet), 0);
        if (capacities.empty() || capacities.back() != fet->alloc) capacities.push_back(fet->alloc);
    }
    EXPECT_EQ(capacities, (std::vector<int>{6, 16, 26}));
    EXPECT_EQ(fet->num, 17);

    // Large lists grow by a tenth.
    FetPtr big;
    ASSERT_EQ(allocfet_ret(&big, 200), 0);
    // The 201st entry overflows 200 slots; a tenth of 200 is 20, which is more than the minimum of
    // ten, giving 220.
    for (int i = 0; i < 201; ++i) ASSERT_EQ(updatefet_ret("N" + std::to_string(i), std::nullopt, *big), 0);
    EXPECT_EQ(big->alloc, 220);

    FetPtr empty;
    ASSERT_EQ(reallocfet_ret(&empty, 4), 0) << "an absent list is allocated afresh";
    EXPECT_EQ(empty->alloc, 4);
}

struct ParseCase {
    const char *name;
    // A std::string and not a char pointer, so that a case can hold a zero byte inside its text.
    std::string text;
    int expected;
    std::string round_trip;  // fet2string of the parsed list
};
class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ParsesNamesAndValues) {
    const ParseCase &c = GetParam();
    FetPtr fet;
    CaptureStderr();
    EXPECT_EQ(string2fet(&fet, c.text), c.expected);
    // Ends the capture before the list is written back, so err holds the parser's messages alone.
    const std::string err = GetCapturedStderr();
    if (c.expected == 0) {
        std::string text;
        ASSERT_EQ(fet2string(&text, *fet), 0);
        EXPECT_EQ(text, c.round_trip);
        EXPECT_EQ(err, "");
    } else {
        // A failed parse must leave the caller's pointer empty. Every failing case is expected to
        // give this one message, so a case failing for another reason needs a message field of its
        // own.
        EXPECT_FALSE(fet);
        EXPECT_EQ(err, "ERROR : string2fet : empty name string found\n");
    }
}

// Blanks between name and value shrink to one space, but the value runs to the newline, so a
// carriage return stays in it. Names and values are each cut to 511 characters, and the next line
// is still parsed. The zero-byte case passes its length, 7, because a plain literal would end at
// the zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    testing::Values(
        ParseCase{"blanks_between", "A \t 1\nB\t\t2 x\r\n\n  ", 0, "A 1\nB 2 x\r"},
        ParseCase{"absent_value", "PPI \nLOSSY 1", 0, "PPI \nLOSSY 1"},
        ParseCase{"repeat_keeps_place_takes_last", "A 1\nB 2\nA 3", 0, "A 3\nB 2"},
        ParseCase{"empty_text", "", 0, ""},
        ParseCase{"ends_at_zero_byte", std::string("A 1\0B 2", 7), 0, "A 1"},
        ParseCase{"long_tokens_cut", std::string(600, 'n') + " " + std::string(700, 'v') + "\nB 2", 0,
                  std::string(511, 'n') + " " + std::string(511, 'v') + "\nB 2"},
        ParseCase{"empty_name", " A 1", -2, ""}),
    [](const testing::TestParamInfo<ParseCase> &i) { return std::string(i.param.name); });

TEST(Fet, LookupAndExtract) {
    FetPtr fet;
    ASSERT_EQ(string2fet(&fet, "PPI 500\nEMPTY "), 0);
    std::optional<std::string> v;
    EXPECT_EQ(lookupfet(&v, "PPI", *fet), 1);
    EXPECT_EQ(v, "500");
    // Being found and having a value are separate: the entry exists, so the result is 1, yet the
    // value is nullopt.
    EXPECT_EQ(lookupfet(&v, "EMPTY", *fet), 1);
    EXPECT_EQ(v, std::nullopt);
    EXPECT_EQ(lookupfet(&v, "ppi", *fet), 0) << "names are case-sensitive";
    EXPECT_EQ(extractfet_ret(&v, "PPI", *fet), 0);
    EXPECT_EQ(v, "500");
    CaptureStderr();
    // The two calls report differently: lookupfet gives 1 or 0 in silence, extractfet_ret gives 0
    // for success and an error with a message for a missing name.
    EXPECT_EQ(extractfet_ret(&v, "SOURCE", *fet), -2);
    EXPECT_EQ(GetCapturedStderr(), "ERROR : extractfet_ret : feature SOURCE not found\n");
}

// A file head: SOI, a DTT-like segment, the given comments, SOF, SOB and
// optionally a comment after the block header.
Bytes file_with(const std::vector<std::string> &comments, const char *after_sob = nullptr) {
    Bytes buf(8192);
    OutputBuffer out(buf.data(), 8192);
    EXPECT_EQ(putc_u16(SOI_WSQ, out), 0);
    const unsigned char dqt_body[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(putc_u16(DQT_WSQ, out), 0);
    // A segment's length counts its own two bytes: 2 + 5 = 7.
    EXPECT_EQ(putc_u16(7, out), 0);
    EXPECT_EQ(putc_bytes(dqt_body, 5, out), 0);
    for (const std::string &c : comments) {
        EXPECT_EQ(putc_comment(COM_WSQ, reinterpret_cast<const unsigned char *>(c.data()),
                               static_cast<int>(c.size()), out),
                  0);
    }
    EXPECT_EQ(putc_frame_header(100, 100, 1.0f, 1.0f, out), 0);
    EXPECT_EQ(putc_block_header(0, out), 0);
    if (after_sob) {
        EXPECT_EQ(putc_comment(COM_WSQ, reinterpret_cast<const unsigned char *>(after_sob),
                               static_cast<int>(std::strlen(after_sob)), out),
                  0);
    }
    EXPECT_EQ(putc_byte(0x8D, out), 0);
    EXPECT_EQ(putc_u16(EOI_WSQ, out), 0);
    buf.resize(static_cast<std::size_t>(out.num));
    return buf;
}

// The ppi field is compared only when expected is 0. A null message means nothing may be printed;
// otherwise the test adds the final newline.
struct PpiCase {
    const char *name;
    Bytes file;
    int expected;
    int ppi;
    const char *message;
};
class PpiTest : public testing::TestWithParam<PpiCase> {};

TEST_P(PpiTest, FindsTheResolution) {
    const PpiCase &c = GetParam();
    // A value no case expects, so a call that returns 0 without setting ppi is caught.
    int ppi = 12345;
    CaptureStderr();
    EXPECT_EQ(getc_ppi_from_nistcom(&ppi, c.file.data(), static_cast<int>(c.file.size())), c.expected);
    EXPECT_EQ(GetCapturedStderr(), c.message ? std::string(c.message) + "\n" : "");
    if (c.expected == 0) {
        EXPECT_EQ(ppi, c.ppi);
    }
}

// Status 0 with -1 means no resolution is known: no NIST_COM comment before the block header, or a
// PPI entry without a value. A NIST_COM comment lacking the PPI entry is an error instead. Values
// are read as a leading integer, so " -19.7dpi" gives -19 and "dpi" gives 0. In the truncated case
// marker 0xFFA5 is 65445, and its length 9 less the length field leaves 7 bytes, of which one is
// present.
INSTANTIATE_TEST_SUITE_P(
    Files, PpiTest,
    testing::Values(
        PpiCase{"ppi_1000", file_with({"NIST_COM 2\nPPI 1000"}), 0, 1000, nullptr},
        PpiCase{"after_general_comment", file_with({"hello", "NIST_COM 2\nPPI 300"}), 0, 300, nullptr},
        PpiCase{"first_nistcom_wins", file_with({"NIST_COM 2\nPPI 300", "NIST_COM 2\nPPI 600"}), 0, 300, nullptr},
        PpiCase{"leading_integer", file_with({"NIST_COM 2\nPPI  -19.7dpi"}), 0, -19, nullptr},
        PpiCase{"no_digits", file_with({"NIST_COM 2\nPPI dpi"}), 0, 0, nullptr},
        PpiCase{"empty_value", file_with({"NIST_COM 2\nPPI "}), 0, -1, nullptr},
        PpiCase{"no_nistcom", file_with({"hello"}), 0, -1, nullptr},
        PpiCase{"nistcom_after_block", file_with({}, "NIST_COM 2\nPPI 300"), 0, -1, nullptr},
        PpiCase{"no_ppi_line", file_with({"NIST_COM 2\nPIX_DEPTH 8"}), -2, 0,
                "ERROR : extractfet_ret : feature PPI not found"},
        PpiCase{"not_wsq", Bytes{0x00, 0x01}, -88, 0, "ERROR : getc_marker_wsq : No SOI marker. {0001}"},
        PpiCase{"truncated_segment", Bytes{0xFF, 0xA0, 0xFF, 0xA5, 0x00, 0x09, 0x00}, -2, 0,
                "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker 65445 segment "
                "of length 7"}),
    [](const testing::TestParamInfo<PpiCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

std::string written_bitrate(float r) {
    wsq::FetPtr fet;
    EXPECT_EQ(wsq::combine_nistcom_wsq(&fet, 500, 500, 8, 500, 1, r), 0);
    std::string text;
    EXPECT_EQ(wsq::fet2string(&text, *fet), 0);
    const std::size_t at = text.find("WSQ_BITRATE ");
    // "WSQ_BITRATE " is 12 characters long, and the entry is the last in a fresh list, so the rest
    // of the text is the number. A missing entry gives an empty string, which matches no expected
    // value.
    return at == std::string::npos ? std::string() : text.substr(at + 12);
}

}  // namespace

// The bitrate is written as "%f" would write it in the C locale, and stays so
// under a locale with a decimal comma (a Qt program runs in the user's).
TEST(NistcomBitrate, WrittenWithADecimalPointInAnyLocale) {
    for (float r : {0.75f, 2.25f, 0.0f, 1e-7f, 123456.5f, 3.0e38f}) {
        // 3.0e38 needs 39 digits before the point, one for the point and six after it, 46 in all.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", static_cast<double>(r));
        EXPECT_EQ(written_bitrate(r), expected);
    }
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    bool comma = false;
    // Systems spell and install locales differently; the first one that can be set is enough.
    for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = true;
            break;
        }
    }
    if (comma) {
        // Compared with a literal, since snprintf itself would now write a comma.
        EXPECT_EQ(written_bitrate(0.75f), "0.750000");
    }
    // Restored before the skip, which returns from the test at once; the locale is shared by the
    // whole process and would otherwise leak into later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
}
