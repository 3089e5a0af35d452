/*
 * Builds the texts shown on the About page and in the help message as pure string work: input
 * arrives as arguments, and no widget, file or system call is touched. system_information_lines is
 * where the parsers meet: it takes the raw memory, os-release and kernel texts from SystemFacts,
 * passes each to its own parser and sets the results into ready sentences. Input that cannot be
 * parsed gives a fallback such as "unknown", "Linux" or 0, so no error path leads out to the page.
 */
#include "app/pages/about_lines.h"

#include <QRegularExpression>

namespace lorimel {

namespace {

// One os-release value: quoted with "..." (backslash escapes $ " \ `) or
// '...', or bare.
QString unquote(const QString &raw) {
    // Trimming comes first so that blanks around the value cannot hide the quotes from the tests
    // below.
    const QString v = raw.trimmed();
    // Single quotes take everything between them literally, backslashes included. The size test
    // keeps a lone quote character from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return v.mid(1, v.size() - 2);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        QString out;
        const QString inner = v.mid(1, v.size() - 2);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            // Only a backslash before one of the four listed characters is dropped: a\$b becomes
            // a$b, while a\nb keeps its backslash. The bound on i + 1 leaves a backslash at the
            // very end in place and avoids reading past the text.
            if (inner[i] == '\\' && i + 1 < inner.size() && QStringLiteral("$\"\\`").contains(inner[i + 1]))
                ++i;
            out += inner[i];
        }
        return out;
    }
    return v;
}

// Scans line by line and returns the first entry whose key matches. A missing key and an empty
// value both come back as an empty string, which os_pretty_name relies on to move on to its next
// choice.
QString os_release_value(const QString &text, const QString &key) {
    const QStringList lines = text.split('\n');
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith('#')) continue;
        const qsizetype eq = t.indexOf('=');
        // Lines without "=" or with nothing before it are skipped. The whole key is compared, so
        // asking for NAME does not pick up the PRETTY_NAME line.
        if (eq <= 0 || t.left(eq) != key) continue;
        // Only the first "=" splits the line; later ones belong to the value.
        return unquote(t.mid(eq + 1));
    }
    return QString();
}

// Pads with a zero on the left, so 7 gives "07"; longer numbers are not cut.
QString two_digits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

// Each list element becomes one line of the page. Neighbouring literals with no comma between them
// are joined by the compiler into one long line, so a comma added or lost inside a paragraph
// changes where its lines break.
QStringList about_description_lines(const QString &webAddress) {
    return {
        "Views and converts between WSQ and other graphic file formats.",
        "WSQ (FBI's Wavelet Scalar Quantization) library add-on available as SDK for software developers.",
        "",
        "For latest version and more information please visit:",
        webAddress,
        "",
        "Supported image formats:",
        "WSQ - FBI's Wavelet Scalar Quantization",
        "JP2 - JPEG-2000 Part-1",
        "JPC - JPEG-2000 Code Stream",
        "JPG - Joint Photographic Experts Group",
        "PNG - Portable Network Graphics",
        "PNM - Portable Any Map",
        "BMP - Windows Bitmap Graphics",
        "ICO - Windows icons",
        "TIF - Tagged Information File Format",
        "GIF - Compuserve Graphic Interchange Format",
        "TGA - Truevision Targa Graphic",
        "PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)",
        "RGB - Silicon Graphics International true color",
        "PSD - Photoshop",
        "CEL - Autodesk / Animator Graphic (FLC and FLI formats)",
        "IFF - Amiga Bitmap Graphic (8 bits)",
        "PBM - Portable Bitmap Format",
        "PGM - Portable Graymap Format",
        "PPM - Portable Pixmap Format",
        "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature",
        "",
        "WSQ format description",
        "",
        "In the USA, fingerprints have traditionally been collected on cards: ten inked impressions, "
        "rolled one finger at a time by an officer at booking, mailed to the FBI and filed by hand in its "
        "identification division, which has kept such cards since the 1920s.",
        "In 1995 this collection was contained on over 200 million cards that filled whole buildings, and "
        "tens of thousands of new cards arrived every working day. The FBI set out to digitise it: each "
        "print is scanned at 500 pixels per inch with 256 levels of gray, some 10 megabytes for a single "
        "card, thousands of terabytes for the archive.",
        "The need for an effective compression technique was then very urgent. General-purpose methods "
        "built for photographs smear exactly what matters in a fingerprint: ridge endings, bifurcations "
        "and the fine spacing between ridges that examiners and automated matchers compare, and at high "
        "ratios their square blocks break the ridge flow apart.",
        "WSQ is a lossy compression method that splits the image into 64 frequency subbands with a "
        "discrete wavelet transform, quantizes each subband according to its own variance and packs the "
        "result with Huffman coding. It typically reaches ratios of 12:1 to 15:1 while keeping the ridge "
        "detail identification relies on, and has been the FBI's standard for gray-scale fingerprint "
        "images since 1993.",
        "",
        "WSQ file format specifications",
        "",
        "Name: FBI's Wavelet Scalar Quantization file format.",
        "Also known as: FBI Fingerprint Format or FBI WSQ",
        "Application: The standard file format used by the FBI for storage and interchange of grayscale "
        "fingerprint images",
        "Originator: FBI (U.S. Federal Bureau of Investigation)",
        "Type: Bitmap",
        "Colors: 8 bit grayscale",
        "Compression: Wavelet Scalar Quantization",
        "Minimum image size: 96 x 96",
        "Maximum image size: 64K x 64K",
        "Multiple images per file: No",
        "",
        "Importance of WSQ format",
        "",
        "Electronic fingerprints submitted to the FBI either through Integrated Automated Fingerprint "
        "Identification System (IAFIS), or Electronic Fingerprint Image Print System (EFIPS) may not be "
        "compressed with any technique other than WSQ.",
    };
}

// The curly quotes lie outside ASCII, hence the explicit UTF-8 decoding.
QString help_contents_text() {
    return QString::fromUtf8(
        "To open image press \u201CO\u201D key.\r\nTo save image press \u201CS\u201D key.\r\n\r\n"
        "To navigate through images in current directory please use keyboard keys:\r\n"
        "Page Down, Page Up, right arrow, left arrow,\r\nor use mouse wheel up and down.\r\n\r\n"
        "To maximize window press Enter.\r\nTo close Lorimel press ESC.");
}

QString product_label(const QString &version) { return "Lorimel v. " + version; }

std::optional<quint64> available_memory_bytes(const QString &meminfo) {
    // Looks up one "Name: number kB" line and gives its value in bytes, or nothing when the line
    // is absent, has another unit or does not fit.
    auto field = [&](const char *name) -> std::optional<quint64> {
        // MultilineOption makes ^ and $ match at every line; without it only a field that is the
        // entire text could match.
        const QRegularExpression re(QStringLiteral("^%1:\\s*(\\d+)\\s*kB\\s*$").arg(QLatin1String(name)),
                                    QRegularExpression::MultilineOption);
        const auto m = re.match(meminfo);
        if (!m.hasMatch()) return std::nullopt;
        bool ok = false;
        const quint64 kib = m.captured(1).toULongLong(&ok);
        // The limit is the largest count that can be multiplied by 1024 within 64 bits. A number
        // too long for toULongLong clears ok instead and is refused the same way.
        if (!ok || kib > (~quint64(0) >> 10)) return std::nullopt;
        // For example, 2048 kB gives 2097152 bytes.
        return kib * 1024;
    };
    if (auto available = field("MemAvailable")) return available;
    // Also reached when MemAvailable is present but unreadable. MemFree leaves out reclaimable
    // cache, so it usually gives a lower figure.
    return field("MemFree");
}

QString os_pretty_name(const QString &osRelease) {
    QString name = os_release_value(osRelease, "PRETTY_NAME");
    // An entry that is present but empty counts as missing here.
    if (name.isEmpty()) name = os_release_value(osRelease, "NAME");
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

KernelVersion kernel_version(const QString &release) {
    // Anchored at the start only, so a suffix after the numbers is ignored. The second and third
    // numbers are optional: "5.15" leaves the last group uncaptured, its text is empty, and toInt
    // turns that into 0.
    static const QRegularExpression re(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto m = re.match(release.trimmed());
    KernelVersion v;
    if (!m.hasMatch()) return v;
    v.major = m.captured(1).toInt();
    v.minor = m.captured(2).toInt();
    v.patch = m.captured(3).toInt();
    return v;
}

QStringList system_information_lines(const SystemFacts &facts, const QLocale &locale) {
    const QStringList date = facts.buildDate.split('-');
    const QStringList time = facts.buildTime.split(':');
    // A date that does not split into exactly three parts is shown as it came.
    const QString shownDate = date.size() == 3 ? date.join('/') : facts.buildDate;
    // Seconds are dropped and both parts padded: "9:5:30" is shown as "09:05". Text without a
    // colon is shown unchanged.
    const QString shownTime =
        time.size() >= 2 ? two_digits(time[0].toInt()) + ':' + two_digits(time[1].toInt()) : facts.buildTime;

    // Stays in place when neither memory field can be read.
    QString memory = QStringLiteral("unknown");
    if (const auto bytes = available_memory_bytes(facts.meminfo)) {
        // Shifting by 20 bits turns bytes into whole units of 1048576, rounding down.
        const qlonglong mib = static_cast<qlonglong>(*bytes >> 20);
        memory = locale.toString(mib - 1);
    }
    const KernelVersion k = kernel_version(facts.kernelRelease);

    return {
        "FBI certified WSQ implementation number: " + QString::number(facts.implementationNumber),
        "Lorimel compiled for " + facts.buildTarget + ", compilation date: " + shownDate + ", time: " + shownTime,
        "INI file location:",
        facts.settingsFile,
        "Available memory: " + memory + " Mb",
        "Operating system: " + os_pretty_name(facts.osRelease) + " (Version: " + QString::number(k.major) + "." +
            QString::number(k.minor) + ", Build: " + QString::number(k.patch) + ", " +
            QString::number(facts.wordSize) + "-bit Edition)",
    };
}

}  // namespace lorimel
