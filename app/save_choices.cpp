/*
 * Builds the Save dialog's filter and suggested name, and turns the typed WSQ fields into numbers
 * and a caption. Filter positions double as save type numbers, so the order of the entries
 * matters. Text that does not parse falls back to a default instead of failing.
 */
#include "app/save_choices.h"

#include "imageio/formats.h"
#include "imageio/save.h"

#include <QStringList>

namespace lorimel {

namespace {

const char *const kRatioPrefix = "Compression ratio (approximately) is ";

}  // namespace

QString save_filter_string() {
    QStringList parts;
    // The loop ends at the first invalid type, so the type numbers must run without gaps.
    for (int type = imageio::SaveWsq; imageio::is_valid_save_type(type); ++type) {
        const QString mask = "*" + QString::fromStdString(imageio::names::save_type_extension(type));
        parts << QString::fromStdString(imageio::names::save_type_caption(type)) + " (" + mask + ")" << mask;
    }
    return parts.join(u'|');
}

QString replace_extension(const QString &path, const QString &extension) {
    if (path.isEmpty()) return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot counts only after the last slash: "/a.b/scan" has its dot at 2 and its last slash at
    // 4, so the extension is appended.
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
    // A bitrate of 0.005 gives 1600.000, which many locales would otherwise write with a group
    // separator.
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return QLatin1String(kRatioPrefix) + plain.toString(8.0 / bitrate, 'f', 3) + QStringLiteral(" : 1");
}

QString compression_ratio_caption_for(const QString &bitrateText, const QString &current, const QLocale &locale) {
    // Tested first, because read_bitrate would turn empty text into 0.75.
    if (bitrateText.isEmpty()) return QLatin1String(kRatioPrefix) + QStringLiteral("unknown");
    const double bitrate = read_bitrate(bitrateText, locale);
    // A 0 typed on the way to 0.5 keeps the old caption and avoids a division by zero.
    return bitrate != 0.0 ? compression_ratio_caption(bitrate, locale) : current;
}

}  // namespace lorimel
