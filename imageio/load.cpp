#include "imageio/load.h"

#include "imagelib/imagelib.h"
#include "type8/side_file.h"

#include <QImageReader>

#include <cstdint>

namespace imageio {

namespace {

enum class SideFile { Ok, Missing, Bad };

SideFile read_side(const std::string &path, int &compression, int &width, int &height) {
    switch (type8::read_side_file(path, &compression, &width, &height)) {
    case type8::SideFileResult::ok: return SideFile::Ok;
    case type8::SideFileResult::missing: return SideFile::Missing;
    default: return SideFile::Bad;
    }
}

LoadResult load_with_reader(const QString &path, LoadResult result) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        result.status = LoadStatus::ReaderFailed;
        result.reader_message = reader.errorString();
        return result;
    }
    result.image = std::move(image);
    result.status = LoadStatus::Ok;
    return result;
}

LoadResult load_with_library(const QString &path, LoadResult result) {
    result.from_library = true;
    const std::string utf8 = path.toUtf8().toStdString();

    if (result.kind == FileKind::Type8) {
        result.side_file_path = type8::side_file_name(utf8);
        int compression = 0, width = 0, height = 0;
        switch (read_side(result.side_file_path, compression, width, height)) {
        case SideFile::Missing: result.status = LoadStatus::SideFileMissing; return result;
        case SideFile::Bad: result.status = LoadStatus::SideFileBad; return result;
        case SideFile::Ok: break;
        }
        result.type8_compression = compression;
        result.type8_width = width;
        result.type8_height = height;
        set_type8_params(width, height, compression);
    }

    // Without an extension the library has no reader to choose; it would
    // answer with an empty image.
    if (file_extension(path).isEmpty()) {
        result.status = LoadStatus::Empty;
        return result;
    }
    int width = 0, height = 0;
    unsigned char *planar = nullptr;
    result.library_status = load_image_file(utf8.c_str(), &width, &height, &planar);
    if (result.library_status < 0) {
        result.status = LoadStatus::LibraryFailed;
        return result;
    }
    // The library reports success with an empty image when a raster reader
    // could not make sense of the file, and leaves everything untouched for a
    // name without extension.
    if (width <= 0 || height <= 0 || planar == nullptr) {
        result.status = LoadStatus::Empty;
        return result;
    }
    result.image = planar_to_image(planar, width, height);
    if (result.image.isNull()) {
        result.status = LoadStatus::Empty;
        return result;
    }
    if (result.kind == FileKind::Wsq) {
        result.wsq_ppi = get_wsq_ppi();
        const char *comment = get_wsq_comment();
        result.wsq_comment = comment ? comment : "";
        result.wsq_has_comment = comment != nullptr;
        result.wsq_implementation_number = get_wsq_implementation_number();
    }
    result.status = LoadStatus::Ok;
    return result;
}

}  // namespace

QString file_extension(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return QString();
    return path.mid(dot);
}

FileKind file_kind(const QString &path) {
    const QString ext = file_extension(path).toLower();
    static const char *const toolkit[] = {".png", ".jpg", ".jpeg", ".pnm",
                                          ".bmp", ".ico", ".tif", ".tiff"};
    for (const char *t : toolkit)
        if (ext == QLatin1String(t)) return FileKind::Toolkit;
    if (ext == QLatin1String(".wsq")) return FileKind::Wsq;
    if (ext == QLatin1String(".bin")) return FileKind::Type8;
    return FileKind::Library;
}

LoadResult load_image(const QString &path) {
    LoadResult result;
    result.kind = file_kind(path);
    if (result.kind == FileKind::Toolkit) return load_with_reader(path, std::move(result));
    return load_with_library(path, std::move(result));
}

QImage planar_to_image(const unsigned char *planar, int width, int height) {
    if (planar == nullptr || width <= 0 || height <= 0) return QImage();
    const std::int64_t plane = static_cast<std::int64_t>(width) * height;
    if (plane * 3 >= (std::int64_t(1) << 31)) return QImage();

    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull()) return image;

    const unsigned char *red = planar;
    const unsigned char *green = planar + plane;
    const unsigned char *blue = planar + 2 * plane;
    const qsizetype stride = image.bytesPerLine();
    uchar *row = image.bits();
    for (int y = 0; y < height; ++y, row += stride) {
        uchar *out = row;
        for (int x = 0; x < width; ++x) {
            *out++ = *red++;
            *out++ = *green++;
            *out++ = *blue++;
        }
    }
    return image;
}

QString depth_text(const QImage &image) {
    if (image.isNull()) return QStringLiteral("Unknown");
    // Depth names the bits a pixel carries: 5-5-5 pixels take 16 bits of
    // memory but carry 15, and Qt keeps 24-bit colour (JPEG, RGB PNG) in
    // 32-bit words whose top byte is unused.
    switch (image.format()) {
    case QImage::Format_RGB555: return QStringLiteral("15 bits");
    case QImage::Format_RGB32:
    case QImage::Format_RGBX8888: return QStringLiteral("24 bits");
    default: break;
    }
    switch (image.depth()) {
    case 1: return QStringLiteral("1 bit");
    case 4: return QStringLiteral("4 bits");
    case 8: return QStringLiteral("8 bits");
    case 16: return QStringLiteral("16 bits");
    case 24: return QStringLiteral("24 bits");
    case 32: return QStringLiteral("32 bits");
    default: return QStringLiteral("Unknown");
    }
}

}  // namespace imageio
