/*
 * Paints the status message itself, so that it ends in an ellipsis before the widgets at the
 * right, and offers the whole message as a tooltip where it was cut. Painting and tooltip both
 * measure with widgets_left and shownText, so they agree on what was cut. Without a message the
 * base class paints the bar.
 */
#include "app/eliding_status_bar.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace lorimel {

ElidingStatusBar::ElidingStatusBar(QWidget *parent) : QStatusBar(parent) {
    connect(this, &QStatusBar::messageChanged, this, [this] { update(); });
}

QString ElidingStatusBar::shownText(int width) const {
    return fontMetrics().elidedText(currentMessage(), Qt::ElideRight, width);
}

namespace {

// Left edge of the widgets the bar holds at its right (permanent ones).
int widgets_left(const QWidget *bar) {
    int left = bar->width();
    for (const QObject *child : bar->children()) {
        const auto *w = qobject_cast<const QWidget *>(child);
        // Widgets starting in the left third do not narrow the room: in a bar 600 wide, widgets at
        // x 450 and 520 give 450, while one at 200 is passed over.
        if (w && w->isVisible() && w->width() > 0 && w->x() > bar->width() / 3) left = std::min(left, w->x());
    }
    return left;
}

}  // namespace

void ElidingStatusBar::paintEvent(QPaintEvent *event) {
    if (currentMessage().isEmpty()) {
        QStatusBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // Draws the panel alone, because the base paintEvent would also draw the uncut message.
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    const int margin = 4;
    const QRect area(margin, 0, std::max(0, widgets_left(this) - 2 * margin), height());
    painter.setPen(palette().windowText().color());
    painter.drawText(area, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shownText(area.width()));
}

bool ElidingStatusBar::event(QEvent *event) {
    // The full message as tooltip, but only when it had to be cut.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The 8 is twice paintEvent's margin; change both together.
        const int width = std::max(0, widgets_left(this) - 8);
        if (!currentMessage().isEmpty() && shownText(width) != currentMessage() && help->pos().x() < width) {
            QToolTip::showText(help->globalPos(), currentMessage(), this);
            return true;
        }
    }
    return QStatusBar::event(event);
}

}  // namespace lorimel
