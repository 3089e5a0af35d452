// Shrinking a picture by averaging over the area each new pixel covers (a box
// filter with fractional edges). Ridges finer than the new pixel grid blend to
// their mean gray instead of folding into moire, as skipping or
// nearest-neighbour sampling makes them.
#pragma once

#include <QImage>
#include <QSize>

namespace lorimel {

// `picture` at `size`. Gray pictures (Format_Grayscale8) stay gray; others
// come back as Format_RGB32. Meant for shrinking; an axis that grows gets a
// box-weighted blend of its neighbours.
QImage area_shrink(const QImage &picture, QSize size);

}  // namespace lorimel
