#include "imageio/save.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/pending_file.h"
#include "imagelib/imagelib.h"
#include "imagelib/write_capture.h"
#include "imageio/load.h"
#include "type8/side_file.h"

namespace imageio {

namespace {

struct TypeInfo {
    const char *extension;  // with its dot
    const char *key;        // the library's extension key for types 1-12
    const char *name;       // for messages
};

constexpr std::array<TypeInfo, 15> kTypes{{
    {"", "", ""},
    {".wsq", "WSQ", "WSQ"},
    {".bmp", "BMP", "BMP"},
    {".tif", "TIF", "TIFF"},
    {".png", "PNG", "PNG"},
    {".jpg", "JPG", "JPEG"},
    {".rgb", "RGB", "SGI RGB"},
    {".tga", "TGA", "TGA"},
    {".jp2", "JP2", "JP2"},
    {".jpc", "JPC", "JPC"},
    {".pbm", "PBM", "PBM"},
    {".pgm", "PGM", "PGM"},
    {".ppm", "PPM", "PPM"},
    {".bin", "", "Type-8 uncompressed"},
    {".bin", "", "Type-8 Group 4"},
}};

// Qt writer format for a toolkit extension (lower case, no dot). Qt has no
// "pnm" writer; binary PPM is a valid PNM file and keeps every colour.
QByteArray toolkit_format(const QString &ext) {
    if (ext == u"png") return "png";
    if (ext == u"jpg" || ext == u"jpeg") return "jpeg";
    if (ext == u"bmp") return "bmp";
    if (ext == u"ico") return "ico";
    if (ext == u"tif" || ext == u"tiff") return "tiff";
    if (ext == u"pnm") return "ppm";
    return {};
}

QByteArray qt_format_for_type(int type) {
    switch (type) {
    case SaveBmp: return "bmp";
    case SaveTiff: return "tiff";
    case SavePng: return "png";
    case SaveJpeg: return "jpeg";
    default: return {};
    }
}

SaveResult failure(SaveError error, const QString &reason) {
    SaveResult r;
    r.error = error;
    r.reason = reason;
    return r;
}

QString errno_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString cannot_create(const QString &path, int err) {
    return QStringLiteral("cannot create %1: %2").arg(path, errno_text(err));
}

// Every save ends here: the bytes go through one PendingFile.
SaveResult put_bytes(const QString &path, const unsigned char *data, std::size_t n) {
    common::PendingFile file(QFile::encodeName(path).toStdString());
    if (!file.created()) return failure(SaveError::Write, cannot_create(path, file.error()));
    if (file.write_all(data, n) != n)
        return failure(SaveError::Write, QStringLiteral("cannot write %1: %2").arg(path, errno_text(file.error())));
    if (!file.commit()) return failure(SaveError::Write, cannot_create(path, file.error()));
    return {};
}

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
    if (gray.isNull()) return gray;
    if (indexed) {
        QList<QRgb> ramp(256);
        for (int i = 0; i < 256; ++i) ramp[i] = qRgb(i, i, i);
        gray.setColorTable(ramp);
    }
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *in = rgb.constScanLine(y);
        uchar *out = gray.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) out[x] = in[3 * x];
    }
    return gray;
}

SaveResult save_with_qt(const QImage &source, const QString &path, const QByteArray &format, int ppi) {
    QImage image = source;
    // BMP, TIFF, PNG and JPEG hold 8-bit gray: a third of the size, and the
    // reader sees one channel. Qt's BMP writer keeps 8 bits only with a palette.
    if ((format == "png" || format == "jpeg" || format == "tiff" || format == "bmp") && all_gray(image)) {
        QImage gray = to_grayscale8(image, format == "bmp");
        if (!gray.isNull()) image = std::move(gray);
    }
    if (ppi > 0) {
        const int dpm = static_cast<int>(std::lround(ppi / 0.0254));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image) || bytes.isEmpty()) {
        QString why = writer.errorString();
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
// spare byte the library's buffers have always carried.
std::vector<unsigned char> to_planes(const QImage &image) {
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width();
    const int h = rgb.height();
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<unsigned char> planes(3 * plane + 1);
    for (int y = 0; y < h; ++y) {
        const uchar *row = rgb.constScanLine(y);
        const std::size_t i0 = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            planes[i0 + x] = row[3 * x];
            planes[plane + i0 + x] = row[3 * x + 1];
            planes[2 * plane + i0 + x] = row[3 * x + 2];
        }
    }
    return planes;
}

SaveResult save_with_library(const QImage &image, const QString &path, int type) {
    const std::vector<unsigned char> planes = to_planes(image);
    // The library encodes into memory; the name it is given only needs the
    // type's extension, and an SGI RGB header records the real output path.
    imagelib::WriteCapture capture(QFile::encodeName(path).toStdString());
    const QByteArray name = QFile::encodeName(library_output_name(path, type));
    const int status = save_image_file(name.constData(), type, image.width(), image.height(), planes.data());
    // Some writers report success without writing: nothing written is a failure too.
    if (status != 1 || !capture.written() || capture.bytes().empty()) {
        return failure(SaveError::Encoder,
                       status != 1 ? QStringLiteral("the %1 encoder failed (status %2)")
                                         .arg(QString::fromLatin1(kTypes[type].name))
                                         .arg(status)
                                   : QStringLiteral("the %1 encoder wrote nothing")
                                         .arg(QString::fromLatin1(kTypes[type].name)));
    }
    return put_bytes(path, capture.bytes().data(), capture.bytes().size());
}

std::vector<unsigned char> to_gray(const QImage &image, bool invert) {
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width();
    const int h = rgb.height();
    std::vector<unsigned char> gray(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uchar *row = rgb.constScanLine(y);
        unsigned char *out = gray.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            const int v = (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3;
            out[x] = static_cast<unsigned char>(invert ? (v == 0 ? 255 : 0) : v);
        }
    }
    return gray;
}

struct MallocBuffer {
    unsigned char *data = nullptr;
    ~MallocBuffer() { std::free(data); }
};

SaveResult save_type8(const QImage &image, const QString &path, int type, bool invert) {
    const std::vector<unsigned char> gray = to_gray(image, invert);
    const int compression = type == SaveType8Group4 ? 1 : 0;
    MallocBuffer encoded;
    int length = 0;
    const int status = compression == 1
                           ? type8_encode_group4(gray.data(), image.width(), image.height(), &encoded.data, &length)
                           : type8_encode_uncompressed(gray.data(), image.width(), image.height(), &encoded.data,
                                                       &length);
    if (status != 1 || encoded.data == nullptr || length <= 0)
        return failure(SaveError::Encoder,
                       QStringLiteral("the %1 encoder failed").arg(QString::fromLatin1(kTypes[type].name)));

    const QString side_path = type8_side_file_name(path);
    common::PendingFile data(QFile::encodeName(path).toStdString());
    if (!data.created()) return failure(SaveError::Write, cannot_create(path, data.error()));
    if (data.write_all(encoded.data, static_cast<std::size_t>(length)) != static_cast<std::size_t>(length))
        return failure(SaveError::Write, QStringLiteral("cannot write %1: %2").arg(path, errno_text(data.error())));

    char text[48];
    const int text_length = std::snprintf(text, sizeof text, "%d\r\n%d\r\n%d\r\n", compression, image.width(),
                                          image.height());
    common::PendingFile side_file(QFile::encodeName(side_path).toStdString());
    if (!side_file.created()) return failure(SaveError::Write, cannot_create(side_path, side_file.error()));
    if (side_file.write_all(text, static_cast<std::size_t>(text_length)) != static_cast<std::size_t>(text_length))
        return failure(SaveError::Write, QStringLiteral("cannot write %1").arg(side_path));

    // Both files are complete; only putting them in place remains. A data
    // file without its side file cannot be read back, so it does not stay alone.
    const bool data_was_new = !QFileInfo::exists(path);
    if (!data.commit()) return failure(SaveError::Write, cannot_create(path, data.error()));
    if (!side_file.commit()) {
        if (data_was_new && !data.direct()) ::unlink(data.resolved_target().c_str());
        return failure(SaveError::Write, cannot_create(side_path, side_file.error()));
    }
    SaveResult done;
    done.side_file = side_path;
    return done;
}

}  // namespace

QString save_type_extension(int type) {
    return is_valid_save_type(type) ? QString::fromLatin1(kTypes[type].extension) : QString();
}

int save_type_for_extension(const QString &extension) {
    QString ext = extension.toLower();
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    if (ext == u"tiff") return SaveTiff;
    if (ext == u"jpeg") return SaveJpeg;
    for (int type = SaveWsq; type <= SavePpm; ++type)
        if (ext == QLatin1String(kTypes[type].extension + 1)) return type;
    return 0;
}

bool is_toolkit_extension(const QString &extension) {
    QString ext = extension.toLower();
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    return !toolkit_format(ext).isEmpty();
}

bool is_read_only_extension(const QString &extension) {
    QString ext = extension.toLower();
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    static const char *const kReadOnly[] = {"gif", "pcx", "psd", "iff", "lbm", "cel", "fli", "flc"};
    for (const char *r : kReadOnly)
        if (ext == QLatin1String(r)) return true;
    return false;
}

QString library_output_name(const QString &path, int type) {
    if (type < SaveWsq || type > SavePpm) return path;
    // The library looks at the characters after the last "." anywhere in the path.
    const qsizetype dot = path.lastIndexOf(u'.');
    QString key;
    if (dot >= 0) {
        for (QChar c : path.mid(dot + 1, 3)) key += (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
    }
    if (key == QLatin1String(kTypes[type].key)) return path;
    return path + QLatin1String(kTypes[type].extension);
}

QString type8_side_file_name(const QString &path) {
    return QFile::decodeName(QByteArray::fromStdString(type8::side_file_name(QFile::encodeName(path).toStdString())));
}

SaveResult save_image(const QImage &image, const QString &path, int type, const SaveOptions &options) {
    if (!is_valid_save_type(type))
        return failure(SaveError::UnknownType, QStringLiteral("unknown save type %1").arg(type));
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return failure(SaveError::EmptyImage, QStringLiteral("the image is empty"));

    const QString ext = file_extension(path).mid(1).toLower();
    if (is_read_only_extension(ext))
        return failure(SaveError::UnknownType,
                       QStringLiteral("%1 files can be read but not written").arg(ext.toUpper()));
    if (ext == u"ico" && (image.width() > 256 || image.height() > 256))
        return failure(SaveError::TooLarge, QStringLiteral("an ICO image can be at most 256 x 256 pixels; this one "
                                                           "is %1 x %2")
                                                .arg(image.width())
                                                .arg(image.height()));
    if (const QByteArray format = toolkit_format(ext); !format.isEmpty())
        return save_with_qt(image, path, format, options.ppi);
    if (const QByteArray format = qt_format_for_type(type); !format.isEmpty())
        return save_with_qt(image, path, format, options.ppi);

    // The library's planar images index with 32-bit integers.
    if (3 * static_cast<std::int64_t>(image.width()) * image.height() >= (std::int64_t{1} << 31))
        return failure(SaveError::TooLarge, QStringLiteral("the image is too large (%1 x %2)")
                                                .arg(image.width())
                                                .arg(image.height()));
    if (type == SaveType8Uncompressed || type == SaveType8Group4)
        return save_type8(image, path, type, options.invert_type8);
    return save_with_library(image, path, type);
}

}  // namespace imageio
