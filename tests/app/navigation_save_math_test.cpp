// The folder list's order and steps, and the Save command's names, numbers
// and key filters, without a window.
#include "app/image_list.h"
#include "app/save_choices.h"
#include "app/wsq_properties.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>

using lorimel::NavigationInput;

namespace {

// The index counts from zero in a list of the given length, and expected is the index after the
// step.
struct StepCase {
    NavigationInput input;
    int index;
    int count;
    int expected;
};

class NavigateIndex : public testing::TestWithParam<StepCase> {};

TEST_P(NavigateIndex, MovesAndWrapsAround) {
    const StepCase c = GetParam();
    EXPECT_EQ(lorimel::navigate_index(c.input, c.index, c.count), c.expected);
}

// With three entries, Next from 2 wraps to 0 and Previous from 0 wraps to 2. An index of 7 goes to
// 0 on Next; plain modulo arithmetic would give 8 % 3 = 2 instead.
INSTANTIATE_TEST_SUITE_P(Steps, NavigateIndex,
                         testing::Values(StepCase{NavigationInput::Next, 0, 3, 1},
                                         StepCase{NavigationInput::Next, 2, 3, 0},
                                         StepCase{NavigationInput::Previous, 1, 3, 0},
                                         StepCase{NavigationInput::Previous, 0, 3, 2},
                                         StepCase{NavigationInput::First, 2, 3, 0},
                                         StepCase{NavigationInput::Last, 0, 3, 2},
                                         // An index left beyond a shorter list.
                                         StepCase{NavigationInput::Next, 7, 3, 0}));

TEST(NaturalOrder, IgnoresCaseAndComparesNumbersAsNumbers) {
    // Names that differ only in case or leading zeros still need a fixed order, since std::sort
    // does not keep equal elements in place. Upper case comes first, so "Scan2" precedes "scan2",
    // and "SCAN02" follows both because of its zero. By value, 10 comes after 2.
    QStringList names{"scan10.wsq", "Scan2.wsq", "scan1.wsq", "SCAN02.wsq", "b.wsq", "A.wsq", "scan2.wsq", "a.wsq"};
    std::sort(names.begin(), names.end(), lorimel::natural_less);
    EXPECT_EQ(names, (QStringList{"A.wsq", "a.wsq", "b.wsq", "scan1.wsq", "Scan2.wsq", "scan2.wsq", "SCAN02.wsq",
                                  "scan10.wsq"}));
    // Long digit runs do not overflow.
    EXPECT_TRUE(lorimel::natural_less("x99999999999999999999999", "x100000000000000000000000"));
    // A name must not be less than itself; std::sort requires this of its comparison.
    EXPECT_FALSE(lorimel::natural_less("a", "a"));
}

TEST(SearchedExtensions, EveryGroupButTheLastInOrder) {
    // A group may hold several extensions separated by semicolons, and these are flattened in
    // order. The last group, "bin", is left out.
    EXPECT_EQ(lorimel::searched_extensions({"wsq", "jpg;jpeg", "tif;tiff", "bin"}),
              (QStringList{"wsq", "jpg", "jpeg", "tif", "tiff"}));
}

// The remainder is carried between calls in the first argument. 120 units make a notch: -120 gives
// -1 and 240 gives 2, then 60 gives 0 and stays pending until the next 60 completes one.
TEST(WheelNotches, SmallStepsAddUpToWholeNotches) {
    int pending = 0;
    EXPECT_EQ(lorimel::wheel_notches(pending, -120), -1);
    EXPECT_EQ(lorimel::wheel_notches(pending, 240), 2);
    EXPECT_EQ(lorimel::wheel_notches(pending, 60), 0);
    EXPECT_EQ(lorimel::wheel_notches(pending, 60), 1);
    EXPECT_EQ(pending, 0);
}

TEST(SaveNames, FilterAndSuggestedName) {
    const QStringList parts = lorimel::save_filter_string().split('|');
    // There are 14 filters, each a label followed by its pattern. Filter n, counted from 1, has
    // its pattern at index 2n - 1: filter 6 is at 11 and filter 14 at 27.
    ASSERT_EQ(parts.size(), 28);
    EXPECT_EQ(parts[0], "WSQ - FBI's Wavelet Scalar Quantization (*.wsq)");
    EXPECT_EQ(parts[11], "*.rgb");
    EXPECT_EQ(parts[26], "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression) (*.bin)");
    EXPECT_EQ(parts[27], "*.bin");

    // The extension follows the filter number and replaces just the last one, so "a.b.png" keeps
    // "a.b". A dot in a folder name is no extension: "card.v2/scan" gains ".tif". With no current
    // file there is no suggestion.
    EXPECT_EQ(lorimel::suggested_save_name("/img/a.jpg", 1), "/img/a.wsq");
    EXPECT_EQ(lorimel::suggested_save_name("/img/a.jpg", 6), "/img/a.rgb");
    EXPECT_EQ(lorimel::suggested_save_name("/img/card.v2/scan", 3), "/img/card.v2/scan.tif");
    EXPECT_EQ(lorimel::suggested_save_name("/img/a.b.png", 14), "/img/a.b.bin");
    EXPECT_EQ(lorimel::suggested_save_name("", 1), "");
}

// The ratio is 8 bits per pixel divided by the bit rate: 8 / 0.75 = 10.667 and 8 / 2.25 = 3.556.
// An empty field gives "unknown", while a zero rate cannot be divided by and leaves the caption as
// it was.
TEST(WsqFields, CompressionRatioCaption) {
    const QLocale c = QLocale::c();
    const QLocale de(QLocale::German, QLocale::Germany);
    // A ratio that none of the inputs below produces, so a caption left unchanged can be told from
    // a computed one.
    const QString was = "Compression ratio (approximately) is 4.000 : 1";
    EXPECT_EQ(lorimel::compression_ratio_caption_for("0.75", was, c), "Compression ratio (approximately) is 10.667 : 1");
    EXPECT_EQ(lorimel::compression_ratio_caption_for("2.25", was, c), "Compression ratio (approximately) is 3.556 : 1");
    EXPECT_EQ(lorimel::compression_ratio_caption_for("", was, c), "Compression ratio (approximately) is unknown");
    EXPECT_EQ(lorimel::compression_ratio_caption_for("0", was, c), was);
    // Not a number: read as 0.75.
    EXPECT_EQ(lorimel::compression_ratio_caption_for(".", was, c), "Compression ratio (approximately) is 10.667 : 1");
    // The locale's decimal comma, and no digit grouping.
    EXPECT_EQ(lorimel::compression_ratio_caption_for("0,75", was, de), "Compression ratio (approximately) is 10,667 : 1");
    // 8 / 0.001 is 8000; with grouping the German form would be "8.000,000".
    EXPECT_EQ(lorimel::compression_ratio_caption_for("0,001", was, de), "Compression ratio (approximately) is 8000,000 : 1");

    EXPECT_DOUBLE_EQ(lorimel::read_bitrate("1,5", de), 1.5);
    EXPECT_DOUBLE_EQ(lorimel::read_bitrate("abc", c), 0.75);
    // -1 is a valid resolution and passes through as it is, while an empty field falls back to
    // 500.
    EXPECT_EQ(lorimel::read_ppi("-1"), -1);
    EXPECT_EQ(lorimel::read_ppi(""), 500);
}

TEST(WsqFields, KeyFilters) {
    using lorimel::bitrate_key_passes;
    using lorimel::ppi_key_passes;
    // The field takes five characters: a digit is accepted after "1234" but refused after "12345",
    // unless the last argument is true. Backspace and Tab pass even when it is full.
    EXPECT_TRUE(ppi_key_passes(Qt::Key_5, "1234", false));
    EXPECT_FALSE(ppi_key_passes(Qt::Key_6, "12345", false));
    EXPECT_TRUE(ppi_key_passes(Qt::Key_6, "12345", true));
    EXPECT_TRUE(ppi_key_passes(Qt::Key_Backspace, "12345", false));
    EXPECT_TRUE(ppi_key_passes(Qt::Key_Tab, "12345", false));
    EXPECT_TRUE(ppi_key_passes(Qt::Key_Minus, "", false));  // -1: unknown
    // A minus sign is accepted in an empty field but not after other text, and a second one is
    // refused even with the last argument true.
    EXPECT_FALSE(ppi_key_passes(Qt::Key_Minus, "5", false));
    EXPECT_FALSE(ppi_key_passes(Qt::Key_Minus, "-", true));
    EXPECT_FALSE(ppi_key_passes(Qt::Key_A, "", false));

    // The separator given as the last argument is the one accepted, and just once. The other
    // character is refused even in a field that has no separator yet.
    EXPECT_TRUE(bitrate_key_passes(Qt::Key_Period, "0", false, u'.'));
    EXPECT_FALSE(bitrate_key_passes(Qt::Key_Period, "0.7", false, u'.'));
    EXPECT_FALSE(bitrate_key_passes(Qt::Key_Comma, "0", false, u'.'));
    EXPECT_TRUE(bitrate_key_passes(Qt::Key_Comma, "0", false, u','));
    EXPECT_FALSE(bitrate_key_passes(Qt::Key_Comma, "0,7", false, u','));
    EXPECT_FALSE(bitrate_key_passes(Qt::Key_Period, "0", false, u','));
    // "0.755" already fills the five places, separator included, so another digit is refused while
    // the cursor keys still work.
    EXPECT_FALSE(bitrate_key_passes(Qt::Key_1, "0.755", false, u'.'));
    EXPECT_TRUE(bitrate_key_passes(Qt::Key_Left, "0.755", false, u'.'));
}

}  // namespace
