// Shrinking a picture for previews and thumbnails.
#pragma once

#include <QImage>

namespace imageio {

// Shrinks the image so its longer side is `max_side`, keeping the aspect
// ratio; smaller images keep their size. Gray pictures come back as 8-bit
// gray, others as 32-bit (with alpha when they have it). The filter is a
// triangle as wide as two target pixels: every source pixel counts, and
// patterns finer than the target's pixels (the ridges of a fingerprint at
// thumbnail size) fade to their mean instead of turning into moire, as a
// plain box average lets them. A null image when memory runs out.
QImage shrink_to_fit(const QImage &image, int max_side);

}  // namespace imageio
