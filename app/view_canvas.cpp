/*
 * Draws the view's picture at its zoomed size while repainting only the exposed rectangle.
 * showPicture does the costly work up front, caching by image key and size, and paintEvent picks
 * between three sources: the label's plain pixmap when no picture is set, an image that matches
 * the control pixel for pixel, or the picture itself enlarged. The measuring line is stored in
 * picture pixels, so it keeps its place when the zoom changes.
 */
#include "app/view_canvas.h"

#include "app/area_shrink.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lorimel {

ViewCanvas::ViewCanvas(QWidget *parent) : QLabel(parent) {
    // The control paints every pixel it covers.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ViewCanvas::showPicture(const QImage &picture, QSize size) {
    // Compared before picture_ is replaced; equal cache keys mean the same image data, so the
    // shrunk copy can be kept.
    const bool samePicture = picture.cacheKey() == picture_.cacheKey();
    picture_ = picture;
    const bool shrinks = size.width() < picture.width() || size.height() < picture.height();
    if (!shrinks) {
        shrunk_ = QImage();
    } else if (!samePicture || shrunk_.size() != size) {
        shrunk_ = area_shrink(picture, size);
    }
    // The pixmap stands for "a picture is shown" and is what a plain image
    // control would hold: the picture as drawn, or itself above 100 %.
    const QImage &drawn = shrinks ? shrunk_ : picture;
    // Skips the conversion when the same image was converted last time, for instance when an
    // enlarged picture is only zoomed further.
    if (drawn.cacheKey() != pixmapFrom_ || pixmap().isNull()) {
        setPixmap(QPixmap::fromImage(drawn));
        pixmapFrom_ = drawn.cacheKey();
    }
    resize(size);
    update();
}

// The label's pixmap is left alone; key 0 makes the next showPicture convert afresh.
void ViewCanvas::clearPicture() {
    picture_ = QImage();
    shrunk_ = QImage();
    pixmapFrom_ = 0;
    line_.reset();
}

// Each axis scales on its own: with a 500-pixel-wide picture in a 1000-pixel-wide control, x = 250
// gives 125. Without a picture the position comes back unchanged.
QPointF ViewCanvas::toPicture(QPointF pos) const {
    if (picture_.isNull() || width() <= 0 || height() <= 0) return pos;
    return {pos.x() * picture_.width() / width(), pos.y() * picture_.height() / height()};
}

QPointF ViewCanvas::fromPicture(QPointF p) const {
    if (picture_.isNull() || picture_.width() <= 0 || picture_.height() <= 0) return p;
    return {p.x() * width() / picture_.width(), p.y() * height() / picture_.height()};
}

void ViewCanvas::setLine(std::optional<QLineF> line, const QString &label) {
    line_ = line;
    lineLabel_ = label;
    update();
}

void ViewCanvas::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    const QRect exposed = event->rect();
    if (picture_.isNull()) {
        // A picture put into the control directly (the Type-8 page's preview).
        const QPixmap pm = pixmap();
        // The control is marked opaque, so Qt clears nothing behind a missing or smaller pixmap.
        painter.fillRect(exposed, palette().window());
        if (!pm.isNull()) painter.drawPixmap(exposed, pm, exposed);
        return;
    }
    if (!shrunk_.isNull() || picture_.size() == size()) {
        const QImage &image = shrunk_.isNull() ? picture_ : shrunk_;
        // Image and control are the same size here, so one rectangle serves as source and target.
        painter.drawImage(exposed, image, exposed);
    } else {
        // Whole image pixels covering the exposed part, drawn as squares.
        const double sx = static_cast<double>(width()) / picture_.width();
        const double sy = static_cast<double>(height()) / picture_.height();
        // Rounds outward to whole image pixels and leaves the excess to the clip. At 400 %,
        // exposing columns 10 to 21 gives x0 = 2 and x1 = 6, drawn over 8 to 24.
        const int x0 = std::max(0, static_cast<int>(std::floor(exposed.left() / sx)));
        const int y0 = std::max(0, static_cast<int>(std::floor(exposed.top() / sy)));
        const int x1 = std::min(picture_.width(), static_cast<int>(std::ceil((exposed.right() + 1) / sx)));
        const int y1 = std::min(picture_.height(), static_cast<int>(std::ceil((exposed.bottom() + 1) / sy)));
        if (x1 > x0 && y1 > y0) {
            const QRectF target(x0 * sx, y0 * sy, (x1 - x0) * sx, (y1 - y0) * sy);
            painter.setClipRect(exposed);
            painter.drawImage(target, picture_, QRectF(x0, y0, x1 - x0, y1 - y0));
        }
    }
    if (line_) {
        painter.setClipRect(exposed);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF a = fromPicture(line_->p1());
        const QPointF b = fromPicture(line_->p2());
        // A dark casing under a bright line keeps it visible over ridges and
        // valleys alike.
        painter.setPen(QPen(QColor(0, 0, 0, 200), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(a, b);
        painter.setPen(QPen(QColor(255, 210, 0), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(a, b);
        for (const QPointF &end : {a, b}) painter.drawEllipse(end, 3.5, 3.5);
        if (!lineLabel_.isEmpty()) {
            const QFontMetrics fm = painter.fontMetrics();
            QRectF box = fm.boundingRect(lineLabel_).adjusted(-4, -2, 4, 2);
            // Lifts the label by its own height so it stands clear of the line's middle.
            box.moveCenter((a + b) / 2 + QPointF(0, -box.height()));
            painter.fillRect(box, QColor(0, 0, 0, 190));
            painter.setPen(QColor(255, 230, 120));
            painter.drawText(box, Qt::AlignCenter, lineLabel_);
        }
    }
}

}  // namespace lorimel
