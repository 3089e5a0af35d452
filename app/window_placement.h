// Where the window and the floating zoom panel go: inside what the screen
// offers, whatever the scale factor made of the designed sizes. Plain
// rectangle arithmetic, checked without a screen.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace lorimel {

// The window's client area (what QWidget::setGeometry takes) for a window
// that wants `wanted` (size, and position unless `centre`), inside
// `available` (the screen less its panels), with `frame` the title bar and
// borders the window manager adds around the client area. The size shrinks
// to fit, never below `minimum`; a centred window goes to the middle of the
// area, a placed one keeps its position but is moved back inside the area.
QRect place_window(const QRect &available, const QRect &wanted, const QMargins &frame, const QSize &minimum,
                   bool centre);

// The top-left corner that keeps `box` inside `area`, moving it as little as
// possible; a box larger than the area is aligned with the area's top-left.
QPoint keep_inside(const QRect &area, const QRect &box);

// A remembered geometry is worth restoring when enough of its title bar
// would show on one of the screens to grab it (at least 40 x 10 pixels).
bool title_bar_reachable(const QRect &available, const QRect &clientArea, const QMargins &frame);

}  // namespace lorimel
