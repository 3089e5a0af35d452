// Pixels between NumPy and the codecs: uint8 arrays of H x W (gray) or
// H x W x 3 (RGB), shared without a copy wherever the layout allows.
#pragma once

#include <QImage>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace pylorimel {

// A C-contiguous uint8 view of an array-like; `keep` holds the array (a
// contiguous copy only when the input was not contiguous already).
struct PixelsView {
    pybind11::array keep;
    const unsigned char *data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 1;  // 1 or 3
};

// Raises TypeError for anything but uint8 H x W or H x W x 3.
PixelsView pixels_view(pybind11::handle pixels);

// A QImage over the view's memory (no copy): Grayscale8 or RGB888.
QImage image_over(const PixelsView &view);

// Takes ownership of a malloc'd gray image (freed with the array).
pybind11::array adopt_gray(unsigned char *gray, int width, int height);

// Copies the library's planar image: H x W when the three planes are equal.
pybind11::array from_planar(const unsigned char *planar, int width, int height);

// Copies a picture Qt read: H x W when every pixel is gray, else H x W x 3.
pybind11::array from_image(const QImage &image);

}  // namespace pylorimel
