/*
 * Carries pixels between Python arrays and the image code, in both directions. On the way in,
 * pixels_view checks an array and holds on to it, and image_over lays a QImage over the same
 * memory, so the view has to outlive the image. On the way out, adopt_gray hands a buffer over
 * without copying, while from_planar and from_image fill a new array and drop to H x W when the
 * three channels agree everywhere. Code that makes or inspects arrays needs the GIL.
 */
#include "arrays.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace py = pybind11;

namespace pylorimel {

PixelsView pixels_view(py::handle pixels) {
    py::array any = py::array::ensure(pixels);
    if (!any) throw py::type_error("pixels must be an array of uint8");
    // Nothing is cast: a float array, or a plain list of ints that NumPy reads as a wider type, is
    // refused rather than wrapped to 8 bits.
    if (!any.dtype().is(py::dtype::of<std::uint8_t>()))
        throw py::type_error("pixels must be uint8, not " + py::str(any.dtype()).cast<std::string>());
    if (any.ndim() != 2 && !(any.ndim() == 3 && any.shape(2) == 3))
        throw py::type_error("pixels must be H x W (gray) or H x W x 3 (RGB)");
    // Width and height become int below, as QImage takes them, so a larger side has to be refused
    // before the casts.
    constexpr auto int_max = static_cast<py::ssize_t>(std::numeric_limits<int>::max());
    if (any.shape(0) > int_max || any.shape(1) > int_max) throw py::value_error("the image is too large");
    PixelsView view;
    // Only a strided or foreign-order array is copied.
    view.keep = py::array_t<std::uint8_t, py::array::c_style>::ensure(any);
    if (!view.keep) throw py::type_error("pixels cannot be read as a contiguous uint8 array");
    // The pointer belongs to `keep` and is valid only while that array lives.
    view.data = static_cast<const unsigned char *>(view.keep.data());
    view.height = static_cast<int>(view.keep.shape(0));
    view.width = static_cast<int>(view.keep.shape(1));
    view.channels = view.keep.ndim() == 3 ? 3 : 1;
    return view;
}

QImage image_over(const PixelsView &view) {
    // Given explicitly because QImage otherwise assumes rows padded to 4 bytes: 5 RGB pixels take
    // 15 bytes here, not 16.
    const auto stride = static_cast<qsizetype>(view.width) * view.channels;
    return QImage(view.data, view.width, view.height, stride,
                  view.channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
}

py::array adopt_gray(unsigned char *gray, int width, int height) {
    // Made before the array, so the buffer is freed even if building the array throws. It is
    // released with free, so it must come from malloc, and the caller must not free it again.
    py::capsule owner(gray, [](void *p) { std::free(p); });
    return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)}, gray,
                                     owner);
}

py::array from_planar(const unsigned char *planar, int width, int height) {
    // Bytes in one plane. For 4 x 2 pixels n is 8, and the planes start at 0, 8 and 16.
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const unsigned char *r = planar, *g = planar + n, *b = planar + 2 * n;
    const bool gray = std::memcmp(r, g, n) == 0 && std::memcmp(r, b, n) == 0;
    if (gray) {
        py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
        std::memcpy(out.mutable_data(), r, n);
        return out;
    }
    py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), py::ssize_t{3}});
    unsigned char *o = out.mutable_data();
    {
        // The output pointer was fetched beforehand, so the loop touches raw memory and no Python
        // object.
        py::gil_scoped_release unlocked;
        for (std::size_t i = 0; i < n; ++i) {
            o[3 * i] = r[i];
            o[3 * i + 1] = g[i];
            o[3 * i + 2] = b[i];
        }
    }
    return out;
}

py::array from_image(const QImage &image) {
    if (image.format() == QImage::Format_Grayscale8) {
        const int w = image.width(), h = image.height();
        py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(h), static_cast<py::ssize_t>(w)});
        unsigned char *o = out.mutable_data();
        // Copied row by row because QImage pads its lines: a width of 5 takes 8 bytes in the image
        // but 5 in the array.
        for (int y = 0; y < h; ++y)
            std::memcpy(o + static_cast<std::size_t>(y) * w, image.constScanLine(y), static_cast<std::size_t>(w));
        return out;
    }
    // The array has no place for alpha or more than 8 bits per channel, so both are lost here.
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    bool gray = true;
    // The break leaves only the inner loop; the `gray` test in this condition stops the outer one
    // at the first coloured pixel.
    for (int y = 0; y < h && gray; ++y) {
        const uchar *row = rgb.constScanLine(y);
        for (int x = 0; x < w; ++x, row += 3)
            if (row[0] != row[1] || row[1] != row[2]) {
                gray = false;
                break;
            }
    }
    if (gray) {
        py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(h), static_cast<py::ssize_t>(w)});
        unsigned char *o = out.mutable_data();
        for (int y = 0; y < h; ++y) {
            const uchar *row = rgb.constScanLine(y);
            for (int x = 0; x < w; ++x) o[static_cast<std::size_t>(y) * w + x] = row[3 * x];
        }
        return out;
    }
    py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(h), static_cast<py::ssize_t>(w), py::ssize_t{3}});
    unsigned char *o = out.mutable_data();
    for (int y = 0; y < h; ++y)
        std::memcpy(o + static_cast<std::size_t>(y) * w * 3, rgb.constScanLine(y), static_cast<std::size_t>(w) * 3);
    return out;
}

}  // namespace pylorimel
