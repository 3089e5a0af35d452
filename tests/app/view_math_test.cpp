/*
 * Checks the window-independent arithmetic behind zooming, fitting and centring a picture, and the
 * texts built for factors, loading times and the open dialog. Each test passes plain sizes and
 * numbers and compares exact integers or strings, so a change in rounding direction shows at once.
 * A zoom request is computed first and judged afterwards by a separate size test. The filter
 * string is built once and then converted to Qt's form.
 */
#include "app/format_lists.h"
#include "app/view_math.h"

#include <gtest/gtest.h>

using namespace lorimel;

TEST(ZoomMath, StepsFromTheCurrentView) {
    // Picture centred in a 636 x 558 box.
    const Size box{636, 558};
    const Point picture{45, -32};
    const ZoomRequest in = zoom_in_request({545, 622}, picture, box, 1.3);
    // Both sides round down: 545 * 1.3 = 708.5 gives 708 and 622 * 1.3 = 808.6 gives 808. The
    // offset is the picture's corner seen from the middle of the box, 45 - 318 = -273 across,
    // scaled by the same factor.
    EXPECT_EQ(in.target, (Size{708, 808}));
    EXPECT_EQ(in.offset, (Point{-355, -405}));  // floor(-273 * 1.3), floor(-311 * 1.3)
    const ZoomRequest out = zoom_out_request({545, 622}, {44, -32}, box, 1.3);
    EXPECT_EQ(out.target, (Size{419, 478}));
    EXPECT_EQ(out.offset, (Point{-211, -240}));  // floor(-274 / 1.3), floor(-311 / 1.3)
}

struct BoundCase {
    Size target;
    bool allowed;
};

class ZoomBounds : public testing::TestWithParam<BoundCase> {};

// Both ends are excluded, and one side out of range is enough to refuse the size, as 100 x 500 and
// 4084 x 200 show.
TEST_P(ZoomBounds, KeepsSidesStrictlyBetween100And4084) {
    EXPECT_EQ(zoom_size_allowed(GetParam().target), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZoomBounds,
                         testing::Values(BoundCase{{92, 92}, false}, BoundCase{{100, 500}, false},
                                         BoundCase{{101, 101}, true}, BoundCase{{4083, 4083}, true},
                                         BoundCase{{4084, 200}, false}, BoundCase{{200, 4084}, false}));

TEST(ZoomMath, SmallViewCannotShrinkFurther) {
    const ZoomRequest out = zoom_out_request({120, 120}, {0, 0}, {636, 558}, 1.3);
    // 120 / 1.3 = 92.3 becomes 92. The request is not clamped to the limits, so a caller has to
    // ask zoom_size_allowed before using the target.
    EXPECT_EQ(out.target, (Size{92, 92}));
    EXPECT_FALSE(zoom_size_allowed(out.target));
}

TEST(FitMath, HeightDecidesForTallImages) {
    const FitView view = fit_view({636, 558}, 545.0 / 622.0);
    // A margin of 10 on each side leaves 616 x 538. The height fills it, the width is 538 * 545 /
    // 622 = 471.4, cut to 471, and (636 - 471) / 2 gives 82.
    EXPECT_EQ(view.size, (Size{471, 538}));
    EXPECT_EQ(view.position, (Point{82, 10}));
}

TEST(FitMath, WidthDecidesForWideImages) {
    const FitView view = fit_view({636, 558}, 2.0);
    EXPECT_EQ(view.size, (Size{616, 308}));
    EXPECT_EQ(view.position, (Point{10, 125}));
}

TEST(Centring, DividesTowardZero) {
    EXPECT_EQ(centred_position({636, 558}, {545, 622}), (Point{45, -32}));
    // (10 - 13) / 2 is -1.5 and must become -1; rounding down would give -2.
    EXPECT_EQ(centred_position({10, 10}, {13, 13}), (Point{-1, -1}));
    // Dialogs go over the middle of the main window, wherever it is.
    EXPECT_EQ(centred_on({700, 40}, {644, 629}, {300, 120}), (Point{872, 294}));
}

TEST(ZoomFactor, TrackBarAndFieldAgree) {
    // Position n stands for the factor 1 + n / 10, so 3 and 1.3 convert into each other.
    EXPECT_EQ(trackbar_position(1.3), 3);
    EXPECT_EQ(general_float(trackbar_factor(3)), "1.3");
    EXPECT_EQ(general_float(trackbar_factor(1)), "1.1");
    EXPECT_EQ(general_float(trackbar_factor(10)), "2");
    EXPECT_EQ(trackbar_position(2.0), 10);
    EXPECT_EQ(trackbar_position(1.0), 0);
}

TEST(LoadingTime, RoundsToMicrosecondsHalfToEven) {
    EXPECT_EQ(general_float(round_milliseconds(23.4567)), "23.457");
    EXPECT_EQ(general_float(round_milliseconds(120.5)), "120.5");
    EXPECT_EQ(general_float(round_milliseconds(8.0000004)), "8");
    EXPECT_EQ(general_float(round_milliseconds(31.25)), "31.25");
    EXPECT_EQ(general_float(round_milliseconds(0.0005)), "0");  // halfway, to even
    // Nine significant digits have to survive, more than a default six-digit format would keep.
    EXPECT_EQ(general_float(round_milliseconds(123456.789)), "123456.789");
}

TEST(OpenFilter, ListsEveryFormatWithAllFirst) {
    const QString filter = open_filter_string();
    EXPECT_TRUE(filter.startsWith(
        "All|*.wsq;*.jp2;*.jpc;*.jpg;*.jpeg;*.png;*.pnm;*.bmp;*.ico;*.tif;*.tiff;*.gif;*.tga;*.pcx;*.rgb;"
        "*.psd;*.cel;*.iff;*.pbm;*.pgm;*.ppm;*.bin;*.eft;*.an2;*.nist;*.int;*.ebts|"
        "WSQ - FBI's Wavelet Scalar Quantization (*.wsq)|*.wsq|"));
    EXPECT_TRUE(filter.endsWith("|BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (*.bin)|*.bin|"
                                "EFT, AN2, NIST, INT, EBTS - ANSI/NIST-ITL transaction|*.eft;*.an2;*.nist;*.int;*.ebts|"));
    // Each of the 22 entries is a label and a pattern, both closed by a bar.
    EXPECT_EQ(filter.count('|'), 2 * 22);

    const QStringList qt = to_qt_filter(filter).split(";;");
    ASSERT_EQ(qt.size(), 22);
    // The patterns are appended, separated by spaces, when the label lacks them; labels that
    // already end in their pattern stay as they are.
    EXPECT_EQ(qt[21], "EFT, AN2, NIST, INT, EBTS - ANSI/NIST-ITL transaction (*.eft *.an2 *.nist *.int *.ebts)");
    EXPECT_TRUE(qt[0].startsWith("All (*.wsq *.jp2 "));
    EXPECT_EQ(qt[1], "WSQ - FBI's Wavelet Scalar Quantization (*.wsq)");
    EXPECT_EQ(qt[10], "GIF - Compuserve Graphic Interchange Format(*.gif)");
}
