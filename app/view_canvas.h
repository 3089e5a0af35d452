// The image control of the Image page. It is sized like the view (its size is
// the shown size, as the window's layout expects) but draws only the part the
// window exposes: above 100 % straight from the picture with each image pixel
// a sharp square, below 100 % from a copy shrunk once per zoom level with an
// area filter. It also draws the measuring line.
#pragma once

#include <QImage>
#include <QLabel>
#include <QLineF>
#include <QString>

#include <optional>

namespace lorimel {

class ViewCanvas : public QLabel {
public:
    explicit ViewCanvas(QWidget *parent = nullptr);

    // Shows `picture` (what the view shows: adjusted and turned) at `size`.
    // The shrunk copy is made here, not at paint time, and only when the
    // size or the picture changed.
    void showPicture(const QImage &picture, QSize size);
    // Drops the picture (the control may still hold a plain pixmap).
    void clearPicture();
    const QImage &picture() const { return picture_; }

    // Conversions between the control's pixels and the shown picture's
    // (continuous: pixel (x, y) spans [x, x + 1)).
    QPointF toPicture(QPointF pos) const;
    QPointF fromPicture(QPointF p) const;

    // The measuring line in picture pixels and its label; none when empty.
    void setLine(std::optional<QLineF> line, const QString &label);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage picture_;
    // The picture shrunk to the control's size, when that is smaller.
    QImage shrunk_;
    // What the control's pixmap was made from.
    qint64 pixmapFrom_ = 0;
    std::optional<QLineF> line_;
    QString lineLabel_;
};

}  // namespace lorimel
