/*
 * Works out sizes and positions for fitting, zooming and centring, plus the number formats of the
 * status line. Results are whole pixels: scaled values round down, halvings round toward zero. A
 * zoom takes two steps: a request gives the new size and an offset from the box's centre, and
 * zoomed_position turns that offset back into a corner.
 */
#include "app/view_math.h"

#include <QLocale>

#include <cfenv>
#include <cmath>

namespace lorimel {

double aspect_ratio(int width, int height) {
    return height != 0 ? static_cast<double>(width) / static_cast<double>(height) : 1.0;
}

FitView fit_view(Size scroll_box, double aspect) {
    FitView view;
    // Tries the full width first and falls back to the full height when the result is too tall;
    // `aspect` must not be zero. In a 520 x 420 box, aspect 2 gives 500 x 250 at (10, 85), while
    // aspect 1 gives 400 x 400 at (60, 10).
    view.size.width = scroll_box.width - 20;
    view.size.height = static_cast<int>(std::floor(view.size.width / aspect));
    if (scroll_box.height - 20 < view.size.height) {
        view.size.height = scroll_box.height - 20;
        view.size.width = static_cast<int>(std::floor(view.size.height * aspect));
    }
    view.position = {div0(scroll_box.width - view.size.width, 2),
                     div0(scroll_box.height - view.size.height, 2)};
    return view;
}

namespace {

ZoomRequest zoom_request(Size display, Point picture, Size scroll_box, double step, bool in) {
    // The corner's distance from the box's centre scales together with the size. In a 600-wide
    // box, a 400-wide picture at x = 100 zoomed in by 2 gets width 800 and offset -400, so it
    // lands at x = -100 and its middle stays at the centre.
    const double rx = picture.x - div0(scroll_box.width, 2);
    const double ry = picture.y - div0(scroll_box.height, 2);
    auto apply = [&](double v) { return static_cast<int>(std::floor(in ? v * step : v / step)); };
    return {{apply(display.width), apply(display.height)}, {apply(rx), apply(ry)}};
}

}  // namespace

ZoomRequest zoom_in_request(Size display, Point picture, Size scroll_box, double step) {
    return zoom_request(display, picture, scroll_box, step, true);
}

ZoomRequest zoom_out_request(Size display, Point picture, Size scroll_box, double step) {
    return zoom_request(display, picture, scroll_box, step, false);
}

bool zoom_size_allowed(Size t) {
    return t.width > 100 && t.width < 4084 && t.height > 100 && t.height < 4084;
}

Point zoomed_position(Size scroll_box, Point offset) {
    return {div0(scroll_box.width, 2) + offset.x, div0(scroll_box.height, 2) + offset.y};
}

Point centred_position(Size area, Size picture) {
    // A picture larger than the area gets a negative corner: 600 - 801 halves to -100.
    return {div0(area.width - picture.width, 2), div0(area.height - picture.height, 2)};
}

Point centred_on(Point parent_origin, Size parent, Size dialog) {
    const Point offset = centred_position(parent, dialog);
    return {parent_origin.x + offset.x, parent_origin.y + offset.y};
}

double trackbar_factor(int position) { return position / 10.0 + 1.0; }

int trackbar_position(double factor) { return static_cast<int>(std::floor((factor - 1.0) * 10.0)); }

QString general_float(double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

double round_milliseconds(double ms) {
    // nearbyint follows the current rounding mode, which is to-nearest-even
    // unless someone changed it; make sure.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(ms * 1000.0) / 1000.0;
    // Puts the caller's rounding mode back, since later arithmetic would otherwise run under the
    // one set here.
    std::fesetround(saved);
    return rounded;
}

}  // namespace lorimel
