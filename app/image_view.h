// How the Image page shows the document: the picture's size, the size it is
// drawn at, the step of the zoom buttons and the zoom in progress. The
// arithmetic that moves these numbers lives in view_math.h; the window only
// applies them to its widgets.
#pragma once

#include <QPixmap>

namespace lorimel {

struct ImageView {
    // The shown picture's size and its width-to-height ratio.
    int imageWidth = 0;
    int imageHeight = 0;
    double aspectRatio = 1.0;
    // The size the picture is drawn at now, and the one the next zoom draws.
    int displayWidth = 0;
    int displayHeight = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    // Where the zoom in progress keeps its point of interest.
    int zoomOffsetX = 0;
    int zoomOffsetY = 0;
    // Factor of one zoom step (1.0 to 2.0), and the one kept while the zoom
    // settings are open.
    double zoomStep = 1.3;
    double savedZoomStep = 0.0;
    // The picture as drawn at the display size (above 100 %: the picture
    // itself, drawn enlarged); null when nothing is shown.
    QPixmap rendered;
    // Fit mode: the view refits on every resize and every new picture until
    // the user zooms.
    bool fitMode = false;

    // A picture of this size is shown at its original size.
    void showOriginal(int width, int height);
    // Nothing is shown.
    void clear();
};

}  // namespace lorimel
