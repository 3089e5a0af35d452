// Arithmetic of the free zoom (wheel, +/- keys, the fit mode): which zoom
// levels exist, where the picture goes so the point under the cursor stays
// put, and what a resize or the next picture does to a fitted view. Kept free
// of widgets so it can be checked without a screen.
#pragma once

#include "app/view_math.h"

namespace lorimel {

// How the view follows the window and the next picture: Fit refits on every
// resize and every new picture until the user zooms; Free keeps the size.
enum class ZoomMode { Free, Fit };

// Smallest and largest scale the free zoom goes to.
inline constexpr double kMinZoomScale = 0.02;
inline constexpr double kMaxZoomScale = 32.0;

// The next stop of the zoom ladder above (in) or below `scale`. The ladder
// holds round percentages (100, 200, 400 ... show whole screen pixels per
// image pixel). Stays at the ends of the ladder.
double next_zoom_scale(double scale, bool in);

// The scale a view shows `image` at when it draws it `display` wide.
double display_scale(Size display, Size image);

// `image` drawn at `scale`, at least one pixel each way.
Size scaled_size(Size image, double scale);

// Zoom percentage for the status line, rounded to a whole percent (one
// decimal below 10 %).
QString zoom_percent_text(double scale);

// Where a picture at `picture` (top-left corner, drawn at `from`) goes when it
// is drawn at `to` so that the image point under `anchor` stays under it.
Point zoom_about(Point picture, Size from, Size to, Point anchor);

// The view after the scroll box became `box`: refitted in Fit mode, else the
// same size centred (as a resize always did).
FitView view_after_resize(ZoomMode mode, Size box, Size picture_shown, Size display);

}  // namespace lorimel

namespace lorimel {

// A pan by `delta` (wheel) of a picture at `picture` of size `shown` in a
// visible area of size `area`: along an axis where the picture is larger it
// moves, but no further than to show its edge at the area's edge; along an
// axis where it fits it stays.
Point pan_within(Point picture, Point delta, Size shown, Size area);

}  // namespace lorimel
