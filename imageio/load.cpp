#include "imageio/load.h"

#include "imageio/content_type.h"

#include "imageio/qt_messages.h"
#include "imageio/toolkit_check.h"

#include <QFile>
#include <QImageReader>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace imageio {

namespace {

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
    const int wanted_mb = toolkit_allocation_limit_mb(max_pixels);
    std::lock_guard lock(mutex);
    const int current = QImageReader::allocationLimit();
    if (current == 0) return;
    if (wanted_mb == 0 || wanted_mb > current) QImageReader::setAllocationLimit(wanted_mb);
}

int toolkit_ppi(const QImage &image) {
    // Qt gives an image that states no resolution its default of 96 dpi.
    static const int default_dpm = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    const int dpm = image.dotsPerMeterX();
    if (dpm <= 0 || dpm == default_dpm) return 0;
    return static_cast<int>(std::lround(dpm * 0.0254));
}

// Qt opens names through QString, which cannot hold a name that is not
// UTF-8; the file is opened by its bytes and handed over as a device that
// still carries the name, so the reader picks its format by the suffix as it
// would for the name itself.
// `format` names Qt's reader when the content, not the name, chose it.
LoadResult load_with_reader(const std::string &path, LoadResult result, const LoadOptions &options,
                            const std::string &format = {}) {
    raise_toolkit_limit(options.max_pixels);
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    QFile file(name);
    if (fd >= 0) {
        if (std::string why = toolkit::length_field_refusal(fd); !why.empty()) {
            ::close(fd);
            result.status = LoadStatus::ReaderFailed;
            result.reader_message = QString::fromStdString(why);
            result.reason = QStringLiteral("cannot read image: ") + result.reader_message;
            return result;
        }
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) ::close(fd);
    }
    // A file that cannot be opened is left to the reader, which says why in its words.
    QImageReader reader(&file);
    if (!format.empty()) reader.setFormat(QByteArray::fromStdString(format));
    const QSize header = reader.size();
    if (header.isValid() && library::above_limit(header.width(), header.height(), options.max_pixels))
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
    if (library::above_limit(image.width(), image.height(), options.max_pixels))
        return too_large(std::move(result), image.width(), image.height(), options.max_pixels);
    if (file.isOpen() && (format.empty() ? names::toolkit_format(names::file_extension(path)) : format) == "bmp")
        if (std::string w = toolkit::bmp_shortfall(file.handle()); !w.empty())
            result.warnings.push_back(QString::fromStdString(w));
    result.ppi = toolkit_ppi(image);
    result.image = std::move(image);
    result.status = LoadStatus::Ok;
    return result;
}

QString text(const std::string &s) { return QString::fromStdString(s); }

// `key` names the library's branch when the content, not the name, chose it.
LoadResult load_with_library(const std::string &path, LoadResult result, const LoadOptions &options,
                             const std::string &key = {}) {
    result.from_library = true;
    const library::LoadFacts facts =
        key.empty() ? library::load(path, result.kind, options) : library::load_as(path, result.kind, key, options);
    result.status = facts.status;
    result.reason = text(facts.reason);
    for (const std::string &w : facts.warnings) result.warnings.push_back(text(w));
    result.library_status = facts.library_status;
    static_cast<library::FileFacts &>(result) = facts;
    if (!facts.ok()) return result;
    result.image = planar_to_image(facts.planar, facts.width, facts.height);
    if (result.image.isNull()) {
        LoadResult failed;
        failed.kind = result.kind;
        failed.from_library = true;
        failed.library_status = result.library_status;
        failed.side_file_path = result.side_file_path;
        failed.type8_compression = result.type8_compression;
        failed.type8_width = result.type8_width;
        failed.type8_height = result.type8_height;
        failed.status = LoadStatus::Empty;
        failed.reason = QString::fromLatin1(library::kNoMemoryForImage);
        return failed;
    }
    return result;
}

}  // namespace

int toolkit_allocation_limit_mb(std::int64_t max_pixels) {
    if (max_pixels <= 0) return 0;
    // Eight bytes a pixel at most (64-bit colour), divided first so that no
    // limit overflows.
    const std::int64_t mb = max_pixels / (1024 * 1024 / 8) + 1;
    return mb > INT32_MAX ? 0 : static_cast<int>(mb);
}

QString file_extension(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return QString();
    return path.mid(dot);
}

FileKind file_kind(const QString &path) { return names::file_kind(file_extension(path).toStdString()); }

namespace {

// The reader a name's extension selects turned the file down as not its
// format (not for its size, nor for a missing Type-8 side file).
bool refused_as_format(const LoadResult &r, const std::string &path) {
    if (r.kind == FileKind::Type8 || names::file_extension(path).empty()) return false;
    return r.status == LoadStatus::ReaderFailed || r.status == LoadStatus::LibraryFailed ||
           r.status == LoadStatus::Empty;
}

// Whether two extensions select the same reader, which would refuse the
// file a second time.
bool same_reader(const std::string &a, const std::string &b) {
    const std::string ta = names::toolkit_format(a), tb = names::toolkit_format(b);
    if (!ta.empty() || !tb.empty()) return ta == tb;
    return names::library_key("x" + a) == names::library_key("x" + b);
}

LoadResult load_by_name(const std::string &path, const LoadOptions &options) {
    LoadResult result;
    result.kind = names::file_kind(path);
    if (result.kind == FileKind::Toolkit) return load_with_reader(path, std::move(result), options);
    return load_with_library(path, std::move(result), options);
}

}  // namespace

LoadResult load_image(const std::filesystem::path &path, const LoadOptions &options) {
    const std::string &name = path.native();
    LoadResult first = load_by_name(name, options);
    if (!refused_as_format(first, name)) return first;
    const ContentType content = content_type_of_file(name);
    if (!content.known() || same_reader(names::file_extension(name), content.extension)) return first;

    LoadResult second;
    second.kind = names::file_kind("content" + content.extension);
    second = second.kind == FileKind::Toolkit
                 ? load_with_reader(name, std::move(second), options, names::toolkit_format(content.extension))
                 : load_with_library(name, std::move(second), options, names::library_key(content.extension));
    // Data that looked like another format but is not: the name's reader
    // has the last word, and its reason is the one to read.
    if (!second.ok() && second.status != LoadStatus::TooLarge) return first;
    second.content_name = QString::fromStdString(content.name);
    return second;
}

LoadResult load_image(const QString &path, const LoadOptions &options) {
    return load_image(std::filesystem::path(QFile::encodeName(path).toStdString()), options);
}

library::LoadFacts facts_of(const LoadResult &result) {
    library::LoadFacts facts;
    static_cast<library::FileFacts &>(facts) = result;
    facts.status = result.status;
    facts.kind = result.kind;
    facts.reason = result.reason.toStdString();
    for (const QString &w : result.warnings) facts.warnings.push_back(w.toStdString());
    facts.library_status = result.library_status;
    facts.width = result.image.width();
    facts.height = result.image.height();
    return facts;
}

QString too_large_reason(std::int64_t width, std::int64_t height, std::int64_t limit) {
    return QString::fromStdString(library::too_large_reason(width, height, limit));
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
