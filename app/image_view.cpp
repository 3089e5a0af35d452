/*
 * Records a new picture's size and ratio or resets them; zoom targets, offsets and fit mode stay
 * as they are.
 */
#include "app/image_view.h"

#include "app/view_math.h"

namespace lorimel {

void ImageView::showOriginal(int width, int height) {
    imageWidth = displayWidth = width;
    imageHeight = displayHeight = height;
    aspectRatio = aspect_ratio(width, height);
}

void ImageView::clear() {
    rendered = QPixmap();
    imageWidth = imageHeight = 0;
    aspectRatio = 1.0;
}

}  // namespace lorimel
