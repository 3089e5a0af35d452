/*
 * Steps, sizes and places a zoomed picture by plain arithmetic on scales, sizes and points.
 * Nothing here keeps state between calls, so each result depends on the arguments, the fixed
 * ladder and, for the percentage text, the locale. Positions are worked out per axis by the same
 * small lambda for x and y.
 */
#include "app/zoom_math.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace lorimel {

namespace {

// Percentages of the zoom ladder.
constexpr std::array<double, 24> kLadder = {2,   3,   5,   8,   12,  17,  25,  33,   50,   67,   75,   100,
                                            133, 150, 200, 300, 400, 600, 800, 1000, 1200, 1600, 2400, 3200};

}  // namespace

double next_zoom_scale(double scale, bool in) {
    // A scale within 3 % of a stop counts as that stop, so that a fitted
    // view at 68 % goes on to 50 %, not to 67 %, which would look like no
    // step at all.
    const double percent = scale * 100.0;
    if (in) {
        // The ladder ascends, so the first match is the nearest stop. At 98 % the limit is 100.94,
        // so 100 is passed over and 133 returned.
        for (const double stop : kLadder)
            if (stop > percent * 1.03) return stop / 100.0;
        return kLadder.back() / 100.0;
    }
    for (auto it = kLadder.rbegin(); it != kLadder.rend(); ++it)
        if (*it < percent / 1.03) return *it / 100.0;
    return kLadder.front() / 100.0;
}

double display_scale(Size display, Size image) {
    if (image.width <= 0) return 1.0;
    return static_cast<double>(display.width) / static_cast<double>(image.width);
}

// A 40 x 3 image at 0.02 rounds to 1 x 0, and the lower bound makes it 1 x 1.
Size scaled_size(Size image, double scale) {
    return {std::max(1, static_cast<int>(std::lround(image.width * scale))),
            std::max(1, static_cast<int>(std::lround(image.height * scale)))};
}

QString zoom_percent_text(double scale) {
    const double percent = scale * 100.0;
    // From 9.95 up, one decimal would print 10.0, so the whole-number form takes over there.
    if (percent < 9.95) return QLocale().toString(percent, 'f', 1) + " %";
    return QString::number(std::lround(percent)) + " %";
}

Point zoom_about(Point picture, Size from, Size to, Point anchor) {
    auto axis = [](int pos, int before, int after, int a) {
        if (before <= 0) return pos;
        // The anchor's distance from the picture's edge grows with the picture: with pos 10,
        // anchor 60 and width 100 to 200, 50 becomes 100 and the edge moves to -40.
        const double kept = static_cast<double>(a - pos) * after / before;
        return a - static_cast<int>(std::lround(kept));
    };
    return {axis(picture.x, from.width, to.width, anchor.x), axis(picture.y, from.height, to.height, anchor.y)};
}

FitView view_after_resize(ZoomMode mode, Size box, Size picture_shown, Size display) {
    if (mode == ZoomMode::Fit) return fit_view(box, aspect_ratio(picture_shown.width, picture_shown.height));
    return {display, centred_position(box, display)};
}

}  // namespace lorimel

namespace lorimel {

Point pan_within(Point picture, Point delta, Size shown, Size area) {
    auto axis = [](int pos, int d, int size, int room) {
        // Returning here also keeps room - size negative below, as std::clamp needs its lower
        // bound not above the upper. Size 500 in room 300 gives the range -200 to 0.
        if (size <= room) return pos;
        return std::clamp(pos + d, room - size, 0);
    };
    return {axis(picture.x, delta.x, shown.width, area.width), axis(picture.y, delta.y, shown.height, area.height)};
}

}  // namespace lorimel
