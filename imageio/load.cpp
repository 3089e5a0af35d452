#include "imageio/load.h"

#include "imagelib/imagelib.h"
#include "imagelib/raster_image.h"
#include "imageio/image_header.h"
#include "imageio/qt_messages.h"
#include "type8/g4_decode.h"
#include "type8/side_file.h"

#include <QFile>
#include <QImageReader>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <vector>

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

// Header sizes may be any 64-bit figures (a PNM header holds decimal text of
// any length), so the test divides instead of multiplying.
bool above_limit(std::int64_t width, std::int64_t height, std::int64_t limit) {
    return limit > 0 && width > 0 && height > 0 && width > limit / height;
}

LoadResult too_large(LoadResult result, std::int64_t width, std::int64_t height, std::int64_t limit) {
    result.status = LoadStatus::TooLarge;
    result.reason = too_large_reason(width, height, limit);
    result.image = QImage();
    return result;
}

// Qt refuses images above its own allocation limit (256 MB by default, less
// than 128 Mpixel of 32-bit pixels); ours decides, so Qt's follows it.
void raise_toolkit_limit(std::int64_t max_pixels) {
    static std::mutex mutex;
    const std::int64_t wanted_mb = max_pixels <= 0 ? 0 : max_pixels * 8 / (1024 * 1024) + 1;
    std::lock_guard lock(mutex);
    const int current = QImageReader::allocationLimit();
    if (current == 0) return;
    if (wanted_mb == 0 || wanted_mb > current)
        QImageReader::setAllocationLimit(wanted_mb > INT32_MAX ? 0 : static_cast<int>(wanted_mb));
}

// Qt's BMP reader fills what a short file lacks without a word.
std::optional<QString> short_bmp(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray h = file.read(54);
    if (h.size() < 54 || h[0] != 'B' || h[1] != 'M') return std::nullopt;
    auto le32 = [&](int at) {
        return static_cast<std::uint32_t>(static_cast<uchar>(h[at])) |
               static_cast<std::uint32_t>(static_cast<uchar>(h[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<uchar>(h[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<uchar>(h[at + 3])) << 24;
    };
    const std::int64_t offset = le32(10), width = static_cast<std::int32_t>(le32(18));
    const std::int64_t height = std::llabs(static_cast<std::int32_t>(le32(22)));
    const unsigned bits = static_cast<uchar>(h[28]) | static_cast<uchar>(h[29]) << 8;
    const std::uint32_t compression = le32(30);
    if (compression != 0 && compression != 3) return std::nullopt;  // run-length data has no fixed size
    const std::int64_t needed = offset + (width * bits + 31) / 32 * 4 * height;
    if (file.size() >= needed) return std::nullopt;
    return QStringLiteral("the BMP data ends early (%1 of %2 bytes)").arg(file.size()).arg(needed);
}

int toolkit_ppi(const QImage &image) {
    // Qt gives an image that states no resolution its default of 96 dpi.
    static const int default_dpm = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    const int dpm = image.dotsPerMeterX();
    if (dpm <= 0 || dpm == default_dpm) return 0;
    return static_cast<int>(std::lround(dpm * 0.0254));
}

LoadResult load_with_reader(const QString &path, LoadResult result, const LoadOptions &options) {
    raise_toolkit_limit(options.max_pixels);
    QImageReader reader(path);
    const QSize header = reader.size();
    if (header.isValid() && above_limit(header.width(), header.height(), options.max_pixels))
        return too_large(std::move(result), header.width(), header.height(), options.max_pixels);
    QtMessageCollector messages;
    QImage image = reader.read();
    result.warnings = messages.take();
    if (image.isNull()) {
        result.status = LoadStatus::ReaderFailed;
        result.reader_message = reader.errorString();
        result.reason = QStringLiteral("cannot read image: ") + reader.errorString();
        for (const QString &w : result.warnings) result.reason += QStringLiteral(" (") + w + u')';
        result.warnings.clear();
        return result;
    }
    if (above_limit(image.width(), image.height(), options.max_pixels))
        return too_large(std::move(result), image.width(), image.height(), options.max_pixels);
    if (file_extension(path).toLower() == u".bmp")
        if (auto w = short_bmp(path)) result.warnings.push_back(*w);
    result.ppi = toolkit_ppi(image);
    result.image = std::move(image);
    result.status = LoadStatus::Ok;
    return result;
}

QString format_name(const std::string &key) {
    if (key == "JP2" || key == "JPC") return QStringLiteral("JPEG 2000");
    if (key == "RGB") return QStringLiteral("SGI RGB");
    if (key == "CEL" || key == "FLI" || key == "FLC") return QStringLiteral("CEL/FLI/FLC");
    return QString::fromStdString(key);
}

std::string extension_key_of(const std::string &path) {
    const std::size_t dot = path.find_last_of('.');
    std::string key = dot == std::string::npos ? std::string() : path.substr(dot + 1, 3);
    for (char &c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

QString library_failure_reason(const LoadResult &r, const std::string &key, const HeaderInfo &header) {
    const QString name = format_name(key);
    switch (r.library_status) {
    case -2: return QStringLiteral("cannot open the file");
    case -3: return QStringLiteral("not enough memory to read the file");
    case -4: return QStringLiteral("the file could not be read to its end");
    default: break;
    }
    if (key == "WSQ") {
        if (!header.size_known()) return QStringLiteral("not a WSQ file, or its header is malformed");
        return QStringLiteral("truncated or malformed WSQ data (decoder status %1)").arg(r.library_status);
    }
    if (key == "BIN") return QStringLiteral("the Type-8 data cannot be decoded with the side file's values");
    return QStringLiteral("not a %1 file, or its header is malformed").arg(name);
}

QString raster_failure_reason(const std::string &key) {
    const QString name = format_name(key);
    switch (imagelib::raster_last_error()) {
    case imagelib::RASTER_OPEN_FAILED: return QStringLiteral("cannot open the file");
    case imagelib::RASTER_READ_ERROR: return QStringLiteral("truncated %1 data").arg(name);
    case imagelib::RASTER_UNSUPPORTED:
        return QStringLiteral("not a %1 file, or a variant of it that cannot be read").arg(name);
    case imagelib::RASTER_NO_MEMORY: return QStringLiteral("not enough memory to read the file");
    case imagelib::RASTER_BAD_SIZE: return QStringLiteral("malformed %1 header (image size)").arg(name);
    case imagelib::RASTER_BAD_BITS_PER_PIXEL:
        return QStringLiteral("unsupported %1 variant (bits per pixel)").arg(name);
    case imagelib::RASTER_BAD_EXTENSION: return QStringLiteral("no reader for this file extension");
    case imagelib::RASTER_CORRUPTED:
    case imagelib::RASTER_CORRUPT_FILE: return QStringLiteral("corrupted %1 data").arg(name);
    default: return QStringLiteral("the decoded image is empty");
    }
}

// Rows a Group 4 stream delivers before it ends or breaks; the decoder fills
// the rest white without a word.
int group4_rows(const std::string &path, int width, int height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (data.size() > INT32_MAX) return height;
    std::vector<unsigned char> out((static_cast<std::size_t>(width) * height + 7) / 8);
    int length = 0;
    return type8::grp4_decompress(data.data(), static_cast<int>(data.size()), width, height, out.data(), &length);
}

LoadResult load_with_library(const QString &path, LoadResult result, const LoadOptions &options) {
    result.from_library = true;
    const std::string utf8 = path.toUtf8().toStdString();

    if (result.kind == FileKind::Type8) {
        result.side_file_path = type8::side_file_name(utf8);
        int compression = 0, width = 0, height = 0;
        switch (read_side(result.side_file_path, compression, width, height)) {
        case SideFile::Missing:
            result.status = LoadStatus::SideFileMissing;
            result.reason = QStringLiteral("side file %1 not found").arg(QString::fromStdString(result.side_file_path));
            return result;
        case SideFile::Bad:
            result.status = LoadStatus::SideFileBad;
            result.reason = QStringLiteral("side file %1 does not hold three numbers (compression, width, height)")
                                .arg(QString::fromStdString(result.side_file_path));
            return result;
        case SideFile::Ok: break;
        }
        result.type8_compression = compression;
        result.type8_width = width;
        result.type8_height = height;
        if (above_limit(width, height, options.max_pixels))
            return too_large(std::move(result), width, height, options.max_pixels);
        set_type8_params(width, height, compression);
    }

    // Without an extension the library has no reader to choose; it would
    // answer with an empty image.
    if (file_extension(path).isEmpty()) {
        result.status = LoadStatus::Empty;
        result.reason = QStringLiteral("the file name has no extension to tell its format");
        return result;
    }
    const std::string key = extension_key_of(utf8);
    const HeaderInfo header = read_library_header(utf8);
    if (header.size_known() && above_limit(header.width, header.height, options.max_pixels))
        return too_large(std::move(result), header.width, header.height, options.max_pixels);
    int width = 0, height = 0;
    unsigned char *planar = nullptr;
    result.library_status = load_image_file(utf8.c_str(), &width, &height, &planar);
    if (result.library_status < 0) {
        result.status = LoadStatus::LibraryFailed;
        result.reason = library_failure_reason(result, key, header);
        return result;
    }
    // The library reports success with an empty image when a raster reader
    // could not make sense of the file, and leaves everything untouched for a
    // name without extension.
    if (width <= 0 || height <= 0 || planar == nullptr) {
        result.status = LoadStatus::Empty;
        result.reason = raster_failure_reason(key);
        return result;
    }
    if (above_limit(width, height, options.max_pixels))
        return too_large(std::move(result), width, height, options.max_pixels);
    result.image = planar_to_image(planar, width, height);
    if (result.image.isNull()) {
        result.status = LoadStatus::Empty;
        result.reason = QStringLiteral("not enough memory for the image");
        return result;
    }
    if (result.kind == FileKind::Type8 && result.type8_compression == 1) {
        const int rows = group4_rows(utf8, width, height);
        if (rows < height)
            result.warnings.push_back(
                QStringLiteral("the Group 4 data ends or breaks after %1 of %2 rows; the rest is white")
                    .arg(rows)
                    .arg(height));
    }
    if (result.kind == FileKind::Wsq) {
        result.wsq_ppi = get_wsq_ppi();
        const char *comment = get_wsq_comment();
        result.wsq_comment = comment ? comment : "";
        result.wsq_has_comment = comment != nullptr;
        result.wsq_implementation_number = get_wsq_implementation_number();
        if (result.wsq_ppi > 0) result.ppi = result.wsq_ppi;
        if (header.wsq_bitrate && *header.wsq_bitrate > 0) result.wsq_bitrate = *header.wsq_bitrate;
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

LoadResult load_image(const QString &path, const LoadOptions &options) {
    LoadResult result;
    result.kind = file_kind(path);
    if (result.kind == FileKind::Toolkit) return load_with_reader(path, std::move(result), options);
    return load_with_library(path, std::move(result), options);
}

QString too_large_reason(std::int64_t width, std::int64_t height, std::int64_t limit) {
    return QStringLiteral("the image is %1 x %2 pixels (%3 Mpixel), above the limit of %4 Mpixel")
        .arg(width)
        .arg(height)
        .arg(static_cast<double>(width) * static_cast<double>(height) / 1e6, 0, 'f', 1)
        .arg(static_cast<double>(limit) / 1e6, 0, 'g', 6);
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
