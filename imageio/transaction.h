// The image records of an ANSI/NIST-ITL transaction as pictures, through the
// decoders the open path uses: WSQ and JPEG 2000 by the library, JPEG and PNG
// by Qt, uncompressed pixels by BPX (and, for Type-10, the colour space),
// Type-8 signatures by the Type-8 decoders, signature vectors drawn in black
// on white. The data's magic bytes choose the decoder before the label does.
#pragma once

#include <QImage>

#include <string>
#include <vector>

#include "imageio/library_io.h"
#include "imageio/transaction_file.h"

namespace imageio {

struct RecordPicture {
    QImage image;     // Format_Grayscale8 or Format_RGB888; null on failure
    int ppi = 0;      // carried in the image's dots per metre too
    std::string reason;  // why there is no picture: one line for the user
    std::vector<std::string> warnings;  // problems it was decoded despite
    nist::ImageDescription description;
    bool ok() const { return !image.isNull(); }
};

// "unsupported compression (JPEGL)" and the like start the reason of a
// record that is listed but not decoded.
inline constexpr const char *kUnsupportedCompression = "unsupported compression";

// Decodes record `r` of `file` into a picture, refusing it before decoding
// when its size is above options.max_pixels.
RecordPicture decode_record(const TransactionFile &file, const nist::Record &r, const LoadOptions &options = {});

// Black strokes on white between consecutive pen-down positions, y turned
// so the picture's top row is the highest position; 3 pixels wide.
QImage draw_pen_points(const std::vector<PenPoint> &points, int width, int height);

}  // namespace imageio
