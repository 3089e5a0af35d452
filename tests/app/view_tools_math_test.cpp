// The arithmetic of the examiner's view tools, without a window: the zoom
// ladder and zoom around a point, the fit mode through a resize, wheel pans,
// millimetres from the file's resolution, the measuring line, tone tables,
// turns and mirrors, the histogram and the area-filter shrink.
#include "app/area_shrink.h"
#include "app/measure.h"
#include "app/view_adjust.h"
#include "app/zoom_math.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <vector>

using namespace lorimel;

namespace {

struct LadderCase {
    double scale;
    bool in;
    double next;
};

class ZoomLadder : public testing::TestWithParam<LadderCase> {};

TEST_P(ZoomLadder, GoesToTheNextRoundStop) {
    EXPECT_DOUBLE_EQ(next_zoom_scale(GetParam().scale, GetParam().in), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(Stops, ZoomLadder,
                         testing::Values(LadderCase{1.0, true, 1.33}, LadderCase{1.0, false, 0.75},
                                         // A fitted view close to a stop moves past it.
                                         LadderCase{0.997, true, 1.33}, LadderCase{1.003, false, 0.75},
                                         LadderCase{0.6, true, 0.67}, LadderCase{0.6, false, 0.5},
                                         LadderCase{0.68, false, 0.5}, LadderCase{0.66, true, 0.75},
                                         LadderCase{32.0, true, 32.0}, LadderCase{0.02, false, 0.02},
                                         LadderCase{40.0, false, 32.0}, LadderCase{0.001, true, 0.02}));

struct AboutCase {
    Point picture;
    Size from;
    Size to;
    Point anchor;
    Point expected;
};

class ZoomAbout : public testing::TestWithParam<AboutCase> {};

TEST_P(ZoomAbout, KeepsThePointUnderTheAnchor) {
    const AboutCase c = GetParam();
    const Point p = zoom_about(c.picture, c.from, c.to, c.anchor);
    EXPECT_EQ(p, c.expected);
    // The image point under the anchor is the same before and after (to
    // within the rounding of one screen pixel).
    const double before = static_cast<double>(c.anchor.x - c.picture.x) / c.from.width;
    const double after = static_cast<double>(c.anchor.x - p.x) / c.to.width;
    EXPECT_NEAR(before, after, 1.0 / c.to.width);
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, ZoomAbout,
    testing::Values(
        // Doubling around the picture's corner keeps the corner.
        AboutCase{{10, 20}, {100, 100}, {200, 200}, {10, 20}, {10, 20}},
        // Doubling around its middle moves the corner out by half the size.
        AboutCase{{0, 0}, {100, 100}, {200, 200}, {50, 50}, {-50, -50}},
        // Halving around a point right of the picture pulls it in.
        AboutCase{{0, 0}, {400, 300}, {200, 150}, {600, 0}, {300, 0}},
        // A 1600-wide picture at 25 % zoomed to 100 % around the cursor.
        AboutCase{{20, 10}, {400, 375}, {1600, 1500}, {220, 110}, {-580, -290}}));

TEST(ZoomPercent, RoundsForTheStatusLine) {
    EXPECT_EQ(zoom_percent_text(1.0), "100 %");
    EXPECT_EQ(zoom_percent_text(0.3333), "33 %");
    EXPECT_EQ(zoom_percent_text(0.05), "5.0 %");
    EXPECT_EQ(zoom_percent_text(32.0), "3200 %");
    EXPECT_EQ(scaled_size({1600, 1500}, 0.02), (Size{32, 30}));
    EXPECT_EQ(scaled_size({3, 2}, 0.02), (Size{1, 1}));
    EXPECT_DOUBLE_EQ(display_scale({400, 375}, {1600, 1500}), 0.25);
}

struct ResizeCase {
    ZoomMode mode;
    Size box;
    Size shown;
    Size display;
    FitView expected;
};

class FitThroughResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(FitThroughResize, RefitsOnlyInFitMode) {
    const ResizeCase c = GetParam();
    const FitView v = view_after_resize(c.mode, c.box, c.shown, c.display);
    EXPECT_EQ(v.size, c.expected.size);
    EXPECT_EQ(v.position, c.expected.position);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FitThroughResize,
    testing::Values(
        // Fit follows the box, shrinking and growing (maximised).
        ResizeCase{ZoomMode::Fit, {636, 558}, {545, 622}, {471, 538}, {{471, 538}, {82, 10}}},
        ResizeCase{ZoomMode::Fit, {1280, 950}, {545, 622}, {471, 538}, {{814, 930}, {233, 10}}},
        ResizeCase{ZoomMode::Fit, {400, 300}, {1600, 1500}, {100, 100}, {{298, 280}, {51, 10}}},
        // A turned picture fits with its sides swapped.
        ResizeCase{ZoomMode::Fit, {636, 558}, {622, 545}, {471, 538}, {{614, 538}, {11, 10}}},
        // Free keeps the size and centres it (toward zero when larger).
        ResizeCase{ZoomMode::Free, {900, 700}, {545, 622}, {419, 478}, {{419, 478}, {240, 111}}},
        ResizeCase{ZoomMode::Free, {300, 200}, {545, 622}, {545, 622}, {{545, 622}, {-122, -211}}}));

TEST(WheelPan, MovesOnlyAlongLargerSidesAndStopsAtTheEdges) {
    const Size area{600, 400};
    // Larger both ways: moves, clamped so no gap opens at either edge.
    EXPECT_EQ(pan_within({-100, -100}, {80, -80}, {1600, 1500}, area), (Point{-20, -180}));
    EXPECT_EQ(pan_within({-100, -100}, {200, 0}, {1600, 1500}, area), (Point{0, -100}));
    EXPECT_EQ(pan_within({-990, -1090}, {-80, -80}, {1600, 1500}, area), (Point{-1000, -1100}));
    // Smaller than the area: stays where it is.
    EXPECT_EQ(pan_within({50, 20}, {80, 80}, {400, 300}, area), (Point{50, 20}));
}

struct LineCase {
    QPointF from;
    QPointF to;
    int ppi;
    double pixels;
    double degrees;
    double mm;  // negative: no resolution
};

class MeasureLine : public testing::TestWithParam<LineCase> {};

TEST_P(MeasureLine, GivesLengthAngleAndMillimetres) {
    const LineCase c = GetParam();
    const Measurement m = measure_line(c.from, c.to, c.ppi);
    EXPECT_NEAR(m.pixels, c.pixels, 1e-9);
    EXPECT_NEAR(m.degrees, c.degrees, 1e-9);
    if (c.mm < 0) {
        EXPECT_FALSE(m.mm.has_value());
        EXPECT_FALSE(m.inches.has_value());
    } else {
        ASSERT_TRUE(m.mm.has_value());
        EXPECT_NEAR(*m.mm, c.mm, 1e-9);
        EXPECT_NEAR(*m.inches, c.mm / 25.4, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MeasureLine,
    testing::Values(
        // 500 pixels at 500 ppi are one inch.
        LineCase{{0, 0}, {500, 0}, 500, 500, 0, 25.4},
        // Screen y grows downwards: up and to the right is +45 degrees.
        LineCase{{10, 10}, {110, -90}, 1000, std::hypot(100, 100), 45, std::hypot(100, 100) * 25.4 / 1000},
        LineCase{{0, 0}, {0, 197}, 500, 197, -90, 197 * 25.4 / 500},
        LineCase{{100, 0}, {0, 0}, 500, 100, 180, 5.08},
        LineCase{{5, 5}, {5, 5}, 500, 0, 0, 0},
        // No resolution in the file: pixels and angle only, no invented 500.
        LineCase{{0, 0}, {300, 400}, 0, 500, std::atan2(-400, 300) * 180 / 3.141592653589793, -1},
        LineCase{{0, 0}, {300, 400}, -1, 500, std::atan2(-400, 300) * 180 / 3.141592653589793, -1}));

TEST(Readout, SaysWhenTheFileHasNoResolution) {
    EXPECT_EQ(readout_text({123, 456, qRgb(187, 187, 187), true}, 500), "x 123, y 456 px = 6.27, 23.19 mm, gray 187");
    EXPECT_EQ(readout_text({0, 0, qRgb(12, 34, 56), false}, 1000), "x 0, y 0 px = 0.01, 0.01 mm, RGB 12 34 56");
    EXPECT_EQ(readout_text({7, 8, qRgb(9, 9, 9), true}, 0), "x 7, y 8 px (no resolution), gray 9");
    EXPECT_EQ(measurement_text(measure_line({0, 0}, {500, 0}, 500)),
              QString("Line: 500.0 px = 25.40 mm = 1.000 in, angle 0.0") + QChar(0x00B0));
    EXPECT_EQ(measurement_text(measure_line({0, 0}, {0, -30}, 0)),
              QString("Line: 30.0 px (no resolution in the file), angle 90.0") + QChar(0x00B0));
    EXPECT_FALSE(millimetres(10, 0).has_value());
    EXPECT_DOUBLE_EQ(*millimetres(1000, 1000), 25.4);
}

TEST(ToneTable, IdentityAndEachControl) {
    const ToneTable same = tone_table({});
    for (int i = 0; i < 256; ++i) EXPECT_EQ(same[static_cast<std::size_t>(i)], i);

    const ToneTable inverted = tone_table({0, 0, 1.0, true});
    EXPECT_EQ(inverted[0], 255);
    EXPECT_EQ(inverted[255], 0);
    EXPECT_EQ(inverted[100], 155);

    const ToneTable brighter = tone_table({50, 0, 1.0, false});
    EXPECT_EQ(brighter[0], 64);    // + a quarter of the range
    EXPECT_EQ(brighter[255], 255);  // clipped
    const ToneTable steeper = tone_table({0, 100, 1.0, false});
    EXPECT_EQ(steeper[128], 130);  // the middle stays about the middle
    EXPECT_EQ(steeper[100], 17);   // ((100/255 - 0.5) * 4 + 0.5) * 255
    EXPECT_EQ(steeper[40], 0);
    const ToneTable flatter = tone_table({0, -100, 1.0, false});
    EXPECT_EQ(flatter[0], 96);
    EXPECT_EQ(flatter[255], 159);
    const ToneTable lighter = tone_table({0, 0, 2.0, false});
    EXPECT_EQ(lighter[64], 128);  // sqrt(0.251) = 0.501
    EXPECT_EQ(lighter[0], 0);
    EXPECT_EQ(lighter[255], 255);
    // Monotonic for every setting of the sliders' corners.
    for (const ToneAdjust a : {ToneAdjust{100, 100, 5.0, false}, ToneAdjust{-100, -100, 0.1, false}}) {
        const ToneTable t = tone_table(a);
        for (int i = 1; i < 256; ++i) EXPECT_GE(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i - 1)]);
    }
}

QImage numbered(int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.scanLine(y)[x] = static_cast<uchar>(y * w + x);
    return image;
}

TEST(ToneApply, MapsGrayAndColourPixels) {
    const QImage gray = numbered(4, 3);
    const ToneTable inverted = tone_table({0, 0, 1.0, true});
    const QImage out = apply_tone(gray, inverted);
    ASSERT_EQ(out.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(out.scanLine(2)[3], 255 - 11);
    // The identity table shares the picture instead of copying it.
    EXPECT_EQ(apply_tone(gray, tone_table({})).cacheKey(), gray.cacheKey());
    QImage colour(2, 1, QImage::Format_RGB32);
    colour.setPixel(0, 0, qRgb(10, 20, 30));
    colour.setPixel(1, 0, qRgb(200, 100, 0));
    const QImage c = apply_tone(colour, inverted);
    EXPECT_EQ(c.pixel(0, 0), qRgb(245, 235, 225));
    EXPECT_EQ(c.pixel(1, 0), qRgb(55, 155, 255));
}

// Each sequence of steps applied with Qt's own turns and mirrors, one by one,
// must give the picture `oriented` gives for the composed orientation, and
// `source_pixel` must point back at the right pixel of the file.
struct OrientCase {
    std::vector<int> steps;  // 0 clockwise, 1 anticlockwise, 2 left-right, 3 top-bottom
};

class Orientations : public testing::TestWithParam<OrientCase> {};

TEST_P(Orientations, ComposeLikeStepsOnTheShownPicture) {
    const QImage file = numbered(5, 3);
    QImage expected = file;
    Orientation o;
    for (const int s : GetParam().steps) {
        switch (s) {
        case 0:
            o = turned_clockwise(o);
            expected = expected.transformed(QTransform().rotate(90));
            break;
        case 1:
            o = turned_anticlockwise(o);
            expected = expected.transformed(QTransform().rotate(-90));
            break;
        case 2:
            o = flipped_left_right(o);
            expected = expected.mirrored(true, false);
            break;
        default:
            o = flipped_top_bottom(o);
            expected = expected.mirrored(false, true);
            break;
        }
    }
    const QImage shown = oriented(file, o);
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(shown.size(), oriented_size(file.size(), o));
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            ASSERT_EQ(shown.pixelIndex(x, y), expected.pixelIndex(x, y)) << x << "," << y;
            const QPoint back = source_pixel({x, y}, o, file.size());
            EXPECT_EQ(file.pixelIndex(back.x(), back.y()), shown.pixelIndex(x, y)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Steps, Orientations,
                         testing::Values(OrientCase{{}}, OrientCase{{0}}, OrientCase{{0, 0}}, OrientCase{{1}},
                                         OrientCase{{2}}, OrientCase{{3}}, OrientCase{{0, 2}}, OrientCase{{2, 0}},
                                         OrientCase{{0, 3}}, OrientCase{{3, 1, 2}}, OrientCase{{1, 3, 0, 2, 0}},
                                         OrientCase{{0, 0, 0, 0}}));

TEST(Histogram, CountsGrayValuesOfGrayAndColourPictures) {
    const Histogram h = gray_histogram(numbered(16, 16));
    for (int v = 0; v < 256; ++v) EXPECT_EQ(h[static_cast<std::size_t>(v)], 1u);
    QImage colour(3, 2, QImage::Format_RGB32);
    colour.fill(qRgb(255, 0, 0));  // qGray: 255 * 11 / 32 = 87
    colour.setPixel(1, 1, qRgb(40, 40, 40));
    const Histogram c = gray_histogram(colour);
    EXPECT_EQ(c[87], 5u);
    EXPECT_EQ(c[40], 1u);
    std::uint64_t total = 0;
    for (const auto n : c) total += n;
    EXPECT_EQ(total, 6u);
}

TEST(AreaShrink, AveragesFineRidgesInsteadOfAliasingThem) {
    // One-pixel stripes, the worst case for moire: any shrink must come out
    // as an even mid gray, whatever the factor.
    QImage stripes(600, 40, QImage::Format_Grayscale8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 600; ++x) stripes.scanLine(y)[x] = x % 2 ? 255 : 0;
    for (const int width : {300, 200, 173, 97, 41}) {
        const QImage small = area_shrink(stripes, QSize(width, 20));
        ASSERT_EQ(small.size(), QSize(width, 20));
        ASSERT_EQ(small.format(), QImage::Format_Grayscale8);
        int lo = 255, hi = 0;
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x) {
                lo = std::min<int>(lo, small.scanLine(y)[x]);
                hi = std::max<int>(hi, small.scanLine(y)[x]);
            }
        // What a box of k pixels can leave of 0/255 stripes is one stripe in
        // k; nearest sampling would give pure black and white bands.
        EXPECT_LE(hi - lo, 255.0 * width / 600 + 2) << width;
        EXPECT_NEAR((lo + hi) / 2.0, 127.5, 1 + 255.0 * width / 600) << width;
    }
}

TEST(AreaShrink, KeepsFlatAreasAndTheMeanAndWeighsEdgesByCover) {
    QImage flat(7, 5, QImage::Format_RGB32);
    flat.fill(qRgb(10, 120, 250));
    const QImage f = area_shrink(flat, QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(f.pixel(x, y), qRgb(10, 120, 250));
    // 3 pixels into 2: the middle one is split half and half.
    QImage row(3, 1, QImage::Format_Grayscale8);
    row.scanLine(0)[0] = 0;
    row.scanLine(0)[1] = 90;
    row.scanLine(0)[2] = 180;
    const QImage r = area_shrink(row, QSize(2, 1));
    EXPECT_EQ(r.scanLine(0)[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(r.scanLine(0)[1], 150);  // (90 * 0.5 + 180 * 1) / 1.5
    // The mean of a gradient survives the shrink.
    const QImage g = numbered(16, 16);
    const QImage s = area_shrink(g, QSize(5, 5));
    double before = 0, after = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) before += g.scanLine(y)[x];
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) after += s.scanLine(y)[x];
    EXPECT_NEAR(before / 256, after / 25, 0.5);
}

}  // namespace
