// What the Save command offers and how it reads the WSQ properties the user
// typed: the save dialog's filter, the suggested name, the compression-ratio
// caption and the fields' numbers. Free of widgets so it can be checked
// without a screen.
#pragma once

#include <QLocale>
#include <QString>

namespace lorimel {

// What every save of the window applies besides the name and the type.
struct SaveChoices {
    int filterIndex = 1;       // the Save dialog's filter position chosen last time
    bool invertType8 = false;  // Type-8 outputs: black and white swapped
};

// The 14 save types as "description|mask|...|description|mask" (nothing after
// the last mask); position n (from 1) is save type n.
QString save_filter_string();

// `path` with the extension of its file-name part (from the last ".") replaced
// by `extension` (with its dot), or `extension` appended when it has none.
// Empty stays empty.
QString replace_extension(const QString &path, const QString &extension);

// The name the Save dialog suggests: `lastFileName` with the extension of the
// save type at filter position `filterPosition`.
QString suggested_save_name(const QString &lastFileName, int filterPosition);

// Fallbacks for fields that do not hold a number.
constexpr double kDefaultBitrate = 0.75;
constexpr int kDefaultPpi = 500;

// The bitrate field read as a number in the locale's form, 0.75 otherwise.
double read_bitrate(const QString &text, const QLocale &locale = QLocale());
// The resolution field read as an integer, 500 otherwise.
int read_ppi(const QString &text);

// "Compression ratio (approximately) is 10.667 : 1" for bitrate 0.75: 8 bits
// per pixel divided by the bitrate, three decimals in the locale's form.
// Only for a bitrate other than 0.
QString compression_ratio_caption(double bitrate, const QLocale &locale = QLocale());

// The caption for what the bitrate field holds now: "... is unknown" when it
// is empty, the ratio for its value (0.75 when it is not a number), and
// `current` unchanged when that value is 0.
QString compression_ratio_caption_for(const QString &bitrateText, const QString &current,
                                      const QLocale &locale = QLocale());

}  // namespace lorimel
