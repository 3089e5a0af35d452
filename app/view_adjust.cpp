/*
 * Computes what the view displays from the file's picture without altering it. Tone settings
 * become a 256-entry table applied to each channel, and turns and mirrors are folded into one
 * orientation value, so a series of steps is drawn as one mirror and one rotation. Point lookups
 * run the orientation backwards to find the file pixel behind a shown one. The functions keep no
 * state between calls.
 */
#include "app/view_adjust.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace lorimel {

ToneTable tone_table(const ToneAdjust &a) {
    // The power makes the slope symmetric: contrast 100 gives 4, -100 gives 1/4 and 50 gives 2.
    const double slope = std::pow(4.0, std::clamp(a.contrast, -100, 100) / 100.0);
    const double shift = std::clamp(a.brightness, -100, 100) / 200.0;
    const double gamma = std::clamp(a.gamma, 0.1, 5.0);
    ToneTable table{};
    for (int i = 0; i < 256; ++i) {
        double v = (i / 255.0 - 0.5) * slope + 0.5 + shift;
        // Clamping must come before the gamma power, since a negative base with a fractional
        // exponent gives NaN. With brightness 100 alone, input 0 becomes 0.5 and is stored as 128.
        v = std::clamp(v, 0.0, 1.0);
        if (gamma != 1.0) v = std::pow(v, 1.0 / gamma);
        if (a.invert) v = 1.0 - v;
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(v * 255.0));
    }
    return table;
}

QImage apply_tone(const QImage &picture, const ToneTable &table) {
    bool identity = true;
    for (int i = 0; i < 256 && identity; ++i) identity = table[static_cast<std::size_t>(i)] == i;
    // Hands back the same shared image, so its cacheKey stays and code that compares keys sees no
    // change.
    if (identity || picture.isNull()) return picture;
    if (picture.format() == QImage::Format_Grayscale8) {
        QImage out(picture.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < picture.height(); ++y) {
            const uchar *in = picture.constScanLine(y);
            uchar *to = out.scanLine(y);
            for (int x = 0; x < picture.width(); ++x) to[x] = table[in[x]];
        }
        return out;
    }
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgb(table[static_cast<std::size_t>(qRed(p))], table[static_cast<std::size_t>(qGreen(p))],
                           table[static_cast<std::size_t>(qBlue(p))]);
        }
    }
    return out;
}

// The shown picture is R^turns(M^mirrored(file)), R a clockwise quarter turn
// and M a left-right mirror. A mirror taken after a turn swaps the turn's
// sense (M R = R^-1 M), and a top-bottom mirror is R^2 M.
Orientation turned_clockwise(Orientation o) { return {(o.turns + 1) % 4, o.mirrored}; }
Orientation turned_anticlockwise(Orientation o) { return {(o.turns + 3) % 4, o.mirrored}; }
// Turned once and then mirrored equals mirrored and then turned three times: turns 1 becomes 3,
// while 0 and 2 stay.
Orientation flipped_left_right(Orientation o) { return {(4 - o.turns) % 4, !o.mirrored}; }
Orientation flipped_top_bottom(Orientation o) { return {(6 - o.turns) % 4, !o.mirrored}; }

QSize oriented_size(QSize source, Orientation o) { return o.turns % 2 ? source.transposed() : source; }

QImage oriented(const QImage &picture, Orientation o) {
    if (o.identity() || picture.isNull()) return picture;
    QImage out = o.mirrored ? picture.mirrored(true, false) : picture;
    if (o.turns != 0) out = out.transformed(QTransform().rotate(90.0 * o.turns));
    return out;
}

// `shown` is not checked; a point outside the shown picture gives one outside `source`. For a 4 x
// 3 file turned once, the shown size is 3 x 4 and shown (2, 0) leads back to (0, 0).
QPoint source_pixel(QPoint shown, Orientation o, QSize source) {
    int x = shown.x();
    int y = shown.y();
    QSize size = oriented_size(source, o);
    // Undo the turns one at a time: a clockwise turn sends (x, y) of a w x h
    // picture to (h - 1 - y, x).
    for (int i = 0; i < o.turns; ++i) {
        const int before_x = y;
        const int before_y = size.width() - 1 - x;
        x = before_x;
        y = before_y;
        size.transpose();
    }
    // The mirror was applied first, so it is undone last, when size is the file's own again.
    if (o.mirrored) x = size.width() - 1 - x;
    return {x, y};
}

Histogram gray_histogram(const QImage &picture) {
    Histogram h{};
    if (picture.isNull()) return h;
    if (picture.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < picture.height(); ++y) {
            const uchar *line = picture.constScanLine(y);
            for (int x = 0; x < picture.width(); ++x) ++h[line[x]];
        }
        return h;
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) ++h[static_cast<std::size_t>(qGray(line[x]))];
    }
    return h;
}

}  // namespace lorimel
