/*
 * Encodes a QImage in the format chosen by its file extension or save type and writes it under the
 * given name. save_image checks the type and the size, then looks for a format Qt writes, first by
 * extension and then by type; what is left goes to the library as separate colour planes. Qt's
 * output is encoded in memory and passed to put_bytes, whereas library::save is given the path
 * itself. Both ways end in from_library, so callers get one kind of SaveResult.
 */
#include "imageio/save.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "imageio/load.h"
#include "type8/side_file.h"

namespace imageio {

namespace {

QByteArray toolkit_format(const QString &ext) {
    return QByteArray::fromStdString(names::toolkit_format(ext.toStdString()));
}

SaveResult failure(SaveError error, const QString &reason) {
    SaveResult r;
    r.error = error;
    r.reason = reason;
    return r;
}

SaveResult from_library(const library::SaveOutcome &outcome) {
    SaveResult r;
    r.error = outcome.error;
    r.reason = QString::fromStdString(outcome.reason);
    r.side_file = QFile::decodeName(QByteArray::fromStdString(outcome.side_file));
    return r;
}

// Every save ends here: the bytes go through one PendingFile.
SaveResult put_bytes(const std::string &path, const unsigned char *data, std::size_t n) {
    return from_library(library::put_bytes(path, data, n));
}

// An image with an alpha channel counts as not gray even when its colours are, because 8-bit gray
// would drop the transparency. Other formats are compared as RGB888, and the first pixel with
// unequal samples ends the search.
bool all_gray(const QImage &image) {
    if (image.format() == QImage::Format_Grayscale8) return true;
    if (image.hasAlphaChannel()) return false;
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, row += 3)
            if (row[0] != row[1] || row[1] != row[2]) return false;
    }
    return true;
}

// The gray values taken as they are (a gray pixel's three equal samples),
// not through a weighted conversion that could move them.
QImage to_grayscale8(const QImage &image, bool indexed) {
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    QImage gray(rgb.width(), rgb.height(), indexed ? QImage::Format_Indexed8 : QImage::Format_Grayscale8);
    // Null means no memory for the copy; save_with_qt then goes on with the image it already has.
    if (gray.isNull()) return gray;
    if (indexed) {
        // An identity palette: index i shows gray i, so the pixel bytes are the same in both
        // output formats.
        QList<QRgb> ramp(256);
        for (int i = 0; i < 256; ++i) ramp[i] = qRgb(i, i, i);
        gray.setColorTable(ramp);
    }
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *in = rgb.constScanLine(y);
        uchar *out = gray.scanLine(y);
        // The first sample stands for all three, which holds only for images that passed all_gray.
        for (int x = 0; x < rgb.width(); ++x) out[x] = in[3 * x];
    }
    return gray;
}

SaveResult save_with_qt(const QImage &source, const std::string &path, const QByteArray &format, int ppi) {
    QImage image = source;
    // BMP, TIFF, PNG and JPEG hold 8-bit gray: a third of the size, and the
    // reader sees one channel. Qt's BMP writer keeps 8 bits only with a palette.
    if ((format == "png" || format == "jpeg" || format == "tiff" || format == "bmp") && all_gray(image)) {
        QImage gray = to_grayscale8(image, format == "bmp");
        if (!gray.isNull()) image = std::move(gray);
    }
    if (ppi > 0) {
        // Qt keeps resolution in dots per metre and an inch is 0.0254 m: 500 ppi gives 19685.04,
        // rounded to 19685. With ppi at 0 or below, the image keeps the resolution it came with.
        const int dpm = static_cast<int>(std::lround(ppi / 0.0254));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
    }
    // The whole file is encoded into memory first, so an encoder that fails has not touched the
    // target.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image) || bytes.isEmpty()) {
        QString why = writer.errorString();
        // Qt's text for an unknown error tells the user nothing, so a plain reason replaces it.
        if (writer.error() == QImageWriter::UnknownError || why.isEmpty())
            why = QStringLiteral("the encoder refused the image");
        return failure(SaveError::Encoder,
                       QStringLiteral("cannot write %1 data: %2").arg(QString::fromLatin1(format).toUpper(), why));
    }
    buffer.close();
    return put_bytes(path, reinterpret_cast<const unsigned char *>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size()));
}

// Red, green and blue planes of the image, one after the other, plus the
// spare byte the library's buffers have always carried. Throws bad_alloc when
// there is no memory for them.
library::Planes to_planes(const QImage &image) {
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) throw std::bad_alloc();  // Qt's way of saying it had no memory for the copy
    const int w = rgb.width();
    const int h = rgb.height();
    // Both factors are widened before multiplying, so the product is not formed in int.
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    library::Planes planes{w, h, std::vector<unsigned char>(3 * plane + 1)};
    for (int y = 0; y < h; ++y) {
        const uchar *row = rgb.constScanLine(y);
        // Index of the row's first pixel within a plane. In a 4 x 2 image a plane is 8 bytes; the
        // pixel at x = 1, y = 1 has i0 = 4 and lands at 5 (red), 13 (green) and 21 (blue).
        const std::size_t i0 = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            planes.bytes[i0 + x] = row[3 * x];
            planes.bytes[plane + i0 + x] = row[3 * x + 1];
            planes.bytes[2 * plane + i0 + x] = row[3 * x + 2];
        }
    }
    return planes;
}

}  // namespace

QString save_type_extension(int type) { return QString::fromStdString(names::save_type_extension(type)); }

int save_type_for_extension(const QString &extension) {
    return names::save_type_for_extension(extension.toStdString());
}

bool is_toolkit_extension(const QString &extension) {
    return names::is_toolkit_extension(extension.toStdString());
}

bool is_read_only_extension(const QString &extension) {
    return names::is_read_only_extension(extension.toStdString());
}

QString library_output_name(const QString &path, int type) {
    return QString::fromStdString(names::library_output_name(path.toStdString(), type));
}

QString type8_side_file_name(const QString &path) {
    return QFile::decodeName(QByteArray::fromStdString(type8::side_file_name(QFile::encodeName(path).toStdString())));
}

SaveResult save_image(const QImage &image, const QString &path, int type, const SaveOptions &options) {
    return save_image(image, std::filesystem::path(QFile::encodeName(path).toStdString()), type, options);
}

SaveResult save_image(const QImage &image, const std::filesystem::path &file, int type, const SaveOptions &options) {
    if (!is_valid_save_type(type))
        return failure(SaveError::UnknownType, QStringLiteral("unknown save type %1").arg(type));
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return failure(SaveError::EmptyImage, QStringLiteral("the image is empty"));

    // The native bytes are used rather than a QString, which could not carry every file name
    // unchanged.
    const std::string &path = file.native();
    // Extensions are ASCII: the bytes before them may be any.
    const QString ext = QString::fromLatin1(names::file_extension(path)).mid(1).toLower();
    // This comes before any look at the type's format: otherwise a name ending in .gif with save
    // type 4 would receive PNG data.
    if (is_read_only_extension(ext))
        return failure(SaveError::UnknownType,
                       QStringLiteral("%1 files can be read but not written").arg(ext.toUpper()));
    if (ext == u"ico" && (image.width() > 256 || image.height() > 256))
        return failure(SaveError::TooLarge, QStringLiteral("an ICO image can be at most 256 x 256 pixels; this one "
                                                           "is %1 x %2")
                                                .arg(image.width())
                                                .arg(image.height()));
    // The extension wins over the type: "a.png" with type 5 is written as PNG. The type decides
    // only for names whose extension Qt has no format for, so "a.dat" with type 5 becomes JPEG.
    if (const QByteArray format = toolkit_format(ext); !format.isEmpty())
        return save_with_qt(image, path, format, options.ppi);
    if (const QByteArray format = QByteArray::fromStdString(names::toolkit_format_for_type(type));
        !format.isEmpty())
        return save_with_qt(image, path, format, options.ppi);
    // The library's planar images index with 32-bit integers: refused before
    // a copy is made.
    if (3 * static_cast<std::int64_t>(image.width()) * image.height() >= (std::int64_t{1} << 31))
        return failure(SaveError::TooLarge, QStringLiteral("the image is too large (%1 x %2)")
                                                .arg(image.width())
                                                .arg(image.height()));
    library::Planes planes;
    try {
        // A failed Qt conversion and a failed vector allocation both arrive as bad_alloc, so one
        // catch turns either into a SaveResult.
        planes = to_planes(image);
    } catch (const std::bad_alloc &) {
        return failure(SaveError::TooLarge, QString::fromLatin1(library::kNoMemoryForImage));
    }
    return from_library(library::save(planes, path, type, options));
}

}  // namespace imageio
