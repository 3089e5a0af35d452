/*
 * Converts a picture to 8-bit gray or 32-bit colour and, when it exceeds the size asked for,
 * filters it down with triangle_shrink.
 */
#include "imageio/shrink.h"

#include "imageio/triangle_shrink.h"

namespace imageio {

QImage shrink_to_fit(const QImage &image, int size) {
    if (image.isNull() || size < 1) return QImage();
    const bool gray = image.format() == QImage::Format_Grayscale8 || (!image.hasAlphaChannel() && image.allGray());
    // Alpha is premultiplied for the filter, so the hidden colour of transparent pixels does not
    // bleed into their neighbours; the result is turned back to plain ARGB32 at the end.
    QImage source = image.convertToFormat(gray ? QImage::Format_Grayscale8
                                               : image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                         : QImage::Format_RGB32);
    // A picture that already fits is returned in the converted format, so one with alpha stays
    // premultiplied here.
    if (source.isNull() || (source.width() <= size && source.height() <= size)) return source;

    int out_w, out_h;
    fit_size(source.width(), source.height(), size, &out_w, &out_h);
    QImage out(out_w, out_h, source.format());
    if (out.isNull() || !triangle_shrink(source.constBits(), source.bytesPerLine(), source.width(), source.height(),
                                         out.bits(), out.bytesPerLine(), out_w, out_h, gray ? 1 : 4))
        return QImage();
    return out.hasAlphaChannel() ? out.convertToFormat(QImage::Format_ARGB32) : out;
}

}  // namespace imageio
