/*
 * Works on a window's outer box, the client area plus its frame. place_window sizes that box, has
 * keep_inside push it into the area, then converts back to client coordinates. title_bar_reachable
 * stands apart and tests a client rectangle.
 */
#include "app/window_placement.h"

#include <algorithm>

namespace lorimel {

QRect place_window(const QRect &available, const QRect &wanted, const QMargins &frame, const QSize &minimum,
                   bool centre) {
    const int roomWidth = available.width() - frame.left() - frame.right();
    const int roomHeight = available.height() - frame.top() - frame.bottom();
    // The minimum beats the room: 780 free, 900 wanted and a minimum of 800 give 800.
    const int width = std::max({1, minimum.width(), std::min(wanted.width(), roomWidth)});
    const int height = std::max({1, minimum.height(), std::min(wanted.height(), roomHeight)});
    const QRect outer(0, 0, width + frame.left() + frame.right(), height + frame.top() + frame.bottom());
    QPoint corner;
    if (centre) {
        corner = QPoint(available.left() + (available.width() - outer.width()) / 2,
                        available.top() + (available.height() - outer.height()) / 2);
        // A window larger than the area (its minimum size) shows its title bar.
        corner = keep_inside(available, outer.translated(corner));
    } else {
        corner = keep_inside(available, outer.translated(wanted.topLeft() - QPoint(frame.left(), frame.top())));
    }
    return QRect(corner + QPoint(frame.left(), frame.top()), QSize(width, height));
}

QPoint keep_inside(const QRect &area, const QRect &box) {
    // The near edges are applied last and so win: a box 1200 wide in an area 1000 wide from 0 goes
    // to -200, then back to 0.
    int x = std::min(box.left(), area.left() + area.width() - box.width());
    int y = std::min(box.top(), area.top() + area.height() - box.height());
    x = std::max(x, area.left());
    y = std::max(y, area.top());
    return {x, y};
}

bool title_bar_reachable(const QRect &available, const QRect &clientArea, const QMargins &frame) {
    // A frame with no top still counts as a strip 10 high, or the height test could not pass.
    const QRect titleBar(clientArea.left() - frame.left(), clientArea.top() - frame.top(),
                         clientArea.width() + frame.left() + frame.right(), std::max(frame.top(), 10));
    const QRect seen = titleBar.intersected(available);
    return seen.width() >= 40 && seen.height() >= 10;
}

}  // namespace lorimel
