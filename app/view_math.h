// View arithmetic of the Image page, kept free of widgets so it can be checked
// without a screen.
#pragma once

#include <QString>

namespace lorimel {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size &) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point &) const = default;
};

// Integer division rounding toward zero, as the layout rules are written.
inline int div0(int a, int b) { return a / b; }

double aspect_ratio(int width, int height);

// Fit view: the largest size of the image's aspect ratio that leaves a 10-pixel
// margin on each side of the scroll box, and where it goes.
struct FitView {
    Size size;
    Point position;
};
FitView fit_view(Size scroll_box, double aspect);

// One zoom step from the current view. `left`/`top` are the picture's position
// in the scroll box; the offsets place the new picture relative to the box's
// centre so that the point under the centre stays there.
struct ZoomRequest {
    Size target;
    Point offset;
};
ZoomRequest zoom_in_request(Size display, Point picture, Size scroll_box, double step);
ZoomRequest zoom_out_request(Size display, Point picture, Size scroll_box, double step);

// Zoomed views are kept strictly between 100 and 4084 pixels on each side.
bool zoom_size_allowed(Size target);
Point zoomed_position(Size scroll_box, Point offset);

// Centre a picture of `picture` size in an area of `area` size.
Point centred_position(Size area, Size picture);

// Top-left corner that puts a dialog of `dialog` size over the middle of a
// parent window whose frame starts at `parent_origin`.
Point centred_on(Point parent_origin, Size parent, Size dialog);

// Zoom factor controls: track-bar position <-> factor.
double trackbar_factor(int position);
int trackbar_position(double factor);

// Numbers in the general format of the given locale (no digit grouping,
// up to 15 significant digits, no trailing zeros).
QString general_float(double value);

// Loading time in milliseconds rounded to 0.001 (halfway cases to even).
double round_milliseconds(double ms);

}  // namespace lorimel
