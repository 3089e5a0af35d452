#include "app/save_choices.h"

#include "imageio/save.h"

#include <array>

namespace lorimel {

namespace {

const char *const kRatioPrefix = "Compression ratio (approximately) is ";

struct SaveFilterEntry {
    const char *description;
    const char *mask;
};

constexpr std::array<SaveFilterEntry, 14> kSaveFilter{{
    {"WSQ - FBI's Wavelet Scalar Quantization (*.wsq)", "*.wsq"},
    {"BMP - Windows Bitmap Graphics (*.bmp)", "*.bmp"},
    {"TIF - Tagged Information File Format (*.tif)", "*.tif"},
    {"PNG - Portable Network Graphics (*.png)", "*.png"},
    {"JPG - Joint Photographic Experts Group (*.jpg)", "*.jpg"},
    {"RGB - Silicon Graphics International true color (*.rgb)", "*.rgb"},
    {"TGA - Truevision Targa Graphic (*.tga)", "*.tga"},
    {"JP2 - JPEG-2000 Part-1 (*.jp2)", "*.jp2"},
    {"JPC - JPEG-2000 Code Stream (*.jpc)", "*.jpc"},
    {"PBM - Portable Bitmap Format (*.pbm)", "*.pbm"},
    {"PGM - Portable Graymap Format (*.pgm)", "*.pgm"},
    {"PPM - Portable Pixmap Format (*.ppm)", "*.ppm"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data) (*.bin)", "*.bin"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression) (*.bin)", "*.bin"},
}};

}  // namespace

QString save_filter_string() {
    QStringList parts;
    for (const SaveFilterEntry &e : kSaveFilter)
        parts << QString::fromLatin1(e.description) << QString::fromLatin1(e.mask);
    return parts.join(u'|');
}

QString replace_extension(const QString &path, const QString &extension) {
    if (path.isEmpty()) return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return (dot > slash ? path.left(dot) : path) + extension;
}

QString suggested_save_name(const QString &lastFileName, int filterPosition) {
    const QString extension = imageio::save_type_extension(filterPosition);
    return replace_extension(lastFileName, extension.isEmpty() ? QStringLiteral(".wsq") : extension);
}

double read_bitrate(const QString &text, const QLocale &locale) {
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    return ok ? value : kDefaultBitrate;
}

int read_ppi(const QString &text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : kDefaultPpi;
}

QString compression_ratio_caption(double bitrate, const QLocale &locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return QLatin1String(kRatioPrefix) + plain.toString(8.0 / bitrate, 'f', 3) + QStringLiteral(" : 1");
}

QString compression_ratio_caption_for(const QString &bitrateText, const QString &current, const QLocale &locale) {
    if (bitrateText.isEmpty()) return QLatin1String(kRatioPrefix) + QStringLiteral("unknown");
    const double bitrate = read_bitrate(bitrateText, locale);
    return bitrate != 0.0 ? compression_ratio_caption(bitrate, locale) : current;
}

}  // namespace lorimel
