// Pixel readout and the measuring line: image coordinates, millimetres from
// the file's resolution, and the texts the status line shows. A picture
// whose file states no resolution gets no millimetres: its readout says so
// instead of assuming a scanner's usual 500 ppi.
#pragma once

#include <QPointF>
#include <QRgb>
#include <QString>

#include <optional>

namespace lorimel {

// Millimetres spanned by `pixels` at `ppi`; empty when the resolution is
// unknown (0 or negative).
std::optional<double> millimetres(double pixels, int ppi);

struct Measurement {
    double pixels = 0;
    // Degrees from the screen's horizontal, counter-clockwise positive, in
    // (-180, 180]. Screen y grows downwards.
    double degrees = 0;
    std::optional<double> mm;
    std::optional<double> inches;
};

// The line from `from` to `to`, both in image pixels.
Measurement measure_line(QPointF from, QPointF to, int ppi);

// "Line: 245.3 px = 12.46 mm = 0.491 in, angle 32.5°", or without a
// resolution "Line: 245.3 px (no resolution in the file), angle 32.5°".
QString measurement_text(const Measurement &m);

// Short form drawn beside the line: "12.46 mm, 32.5°" or "245.3 px, 32.5°".
QString measurement_label(const Measurement &m);

// What is under the cursor: the pixel (column, row) of the file's picture and
// its value. `gray` says the picture has only gray values.
struct PixelUnderCursor {
    int x = 0;
    int y = 0;
    QRgb value = 0;
    bool gray = true;
};

// "x 123, y 456 px = 6.25, 23.16 mm, gray 187", or "..., RGB 12 34 56";
// without a resolution "x 123, y 456 px (no resolution), gray 187".
// Millimetres are measured to the pixel's centre.
QString readout_text(const PixelUnderCursor &pixel, int ppi);

}  // namespace lorimel
