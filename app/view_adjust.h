// Adjusting how the picture is shown, never the file's pixels: brightness,
// contrast, gamma and inversion through one 256-entry table, turns by 90
// degrees and mirroring, and the histogram of what is shown.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <array>
#include <cstdint>

namespace lorimel {

struct ToneAdjust {
    int brightness = 0;  // -100 .. 100: shifts every value by up to half the range
    int contrast = 0;    // -100 .. 100: slope around the middle gray, 1/4 .. 4
    double gamma = 1.0;  // 0.1 .. 5: above 1 lightens the middle tones
    bool invert = false;
    bool identity() const { return brightness == 0 && contrast == 0 && gamma == 1.0 && !invert; }
    bool operator==(const ToneAdjust &) const = default;
};

using ToneTable = std::array<std::uint8_t, 256>;

// The value each input value is shown as.
ToneTable tone_table(const ToneAdjust &adjust);

// `picture` with the table applied to each channel. Gray pictures stay gray
// (Format_Grayscale8); others come back as Format_RGB32. The identity table
// returns `picture` itself.
QImage apply_tone(const QImage &picture, const ToneTable &table);

// A turn and mirror of the picture: the shown picture is the file's picture
// mirrored left to right (when `mirrored`), then turned `turns` quarter turns
// clockwise. The eight values are all the ways a print can lie.
struct Orientation {
    int turns = 0;  // 0 .. 3
    bool mirrored = false;
    bool identity() const { return turns == 0 && !mirrored; }
    bool operator==(const Orientation &) const = default;
};

// The orientation after one more step applied to what is shown now.
Orientation turned_clockwise(Orientation o);
Orientation turned_anticlockwise(Orientation o);
Orientation flipped_left_right(Orientation o);
Orientation flipped_top_bottom(Orientation o);

QSize oriented_size(QSize source, Orientation o);
QImage oriented(const QImage &picture, Orientation o);
// The pixel of the file's picture (of size `source`) shown at `shown`.
QPoint source_pixel(QPoint shown, Orientation o, QSize source);

// How many pixels of the picture have each gray value (qGray of colour ones).
using Histogram = std::array<std::uint32_t, 256>;
Histogram gray_histogram(const QImage &picture);

}  // namespace lorimel
