/*
 * Holds the format tables behind the Open dialog, the converter and the Type-8 page, and turns the
 * Open entries into filter text. The tables are built on first use and handed out by reference, so
 * they last as long as the program. The filter text takes two steps: open_filter_string joins the
 * entries with "|", and to_qt_filter rewrites such a string for Qt's file dialog.
 */
#include "app/format_lists.h"

#include "imageio/formats.h"

namespace lorimel {

const std::vector<FilterEntry> &open_filter_entries() {
    static const std::vector<FilterEntry> entries = {
        {"All",
         "*.wsq;*.jp2;*.jpc;*.jpg;*.jpeg;*.png;*.pnm;*.bmp;*.ico;*.tif;*.tiff;*.gif;*.tga;*.pcx;*.rgb;"
         "*.psd;*.cel;*.iff;*.pbm;*.pgm;*.ppm;*.bin;*.eft;*.an2;*.nist;*.int;*.ebts"},
        {"WSQ - FBI's Wavelet Scalar Quantization (*.wsq)", "*.wsq"},
        {"JP2 - JPEG-2000 Part-1 (*.jp2)", "*.jp2"},
        {"JPC - JPC - JPEG-2000 Code Stream (*.jpc)", "*.jpc"},
        {"JPG - Joint Photographic Experts Group (*.jpg)", "*.jpg"},
        {"PNG - Portable Network Graphics (*.png)", "*.png"},
        {"PNM - Portable Any Map (*.pnm)", "*.pnm"},
        {"BMP - Windows Bitmap Graphics (*.bmp)", "*.bmp"},
        {"ICO - Windows icons (*.ico)", "*.ico"},
        {"TIF - Tagged Information File Format (*.tif)", "*.tif"},
        {"GIF - Compuserve Graphic Interchange Format(*.gif)", "*.gif"},
        {"TGA - Truevision Targa Graphic (*.tga)", "*.tga"},
        {"PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic) (*.pcx)", "*.pcx"},
        {"RGB - Silicon Graphics International true color (*.rgb)", "*.rgb"},
        {"PSD - Photoshop (*.psd)", "*.psd"},
        {"CEL - Autodesk / Animator Graphic (FLC and FLI formats) (*.cel)", "*.cel"},
        {"IFF - Amiga Bitmap Graphic (*.iff)", "*.iff"},
        {"PBM - Portable Bitmap Format (*.pbm)", "*.pbm"},
        {"PGM - Portable Graymap Format (*.pgm)", "*.pgm"},
        {"PPM - Portable Pixmap Format (*.ppm)", "*.ppm"},
        {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (*.bin)", "*.bin"},
        {"EFT, AN2, NIST, INT, EBTS - ANSI/NIST-ITL transaction", "*.eft;*.an2;*.nist;*.int;*.ebts"},
    };
    return entries;
}

QString open_filter_string() {
    QString filter;
    // Each mask is followed by "|" too, so the string ends in a separator. Neither a description
    // nor a mask may contain "|", or to_qt_filter would pair the parts wrongly.
    for (const auto &e : open_filter_entries()) filter += e.description + '|' + e.mask + '|';
    return filter;
}

QString to_qt_filter(const QString &filter) {
    const QStringList parts = filter.split('|');
    QStringList entries;
    // Parts are taken in pairs. "A|*.a|" splits into "A", "*.a" and an empty part, and the bound i
    // + 1 keeps that last part from becoming an entry. An empty filter gives no entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts[i + 1];
        // Qt separates patterns with spaces, and this must happen before the masks are compared
        // with the description below.
        masks.replace(';', ' ');
        QString description = parts[i];
        // Most descriptions already end with their mask in parentheses; Qt
        // reads the patterns from the last parenthesised group.
        if (!description.endsWith('(' + masks + ')')) description += " (" + masks + ')';
        entries << description;
    }
    return entries.join(";;");
}

// The order matters where these groups feed searched_extensions: it drops the last group it is
// given, so "bin" has to stay at the end. Extensions carry no dot because they are compared with
// the text after a file name's last dot.
const std::vector<InputGroup> &input_groups() {
    static const std::vector<InputGroup> groups = {
        {"WSQ - FBI's Wavelet Scalar Quantization", "wsq"},
        {"JP2 - JPEG-2000 Part-1", "jp2"},
        {"JPC - JPC - JPEG-2000 Code Stream", "jpc"},
        {"JPG - Joint Photographic Experts Group", "jpg;jpeg"},
        {"PNG - Portable Network Graphics", "png"},
        {"PNM - Portable Any Map", "pnm"},
        {"BMP - Windows Bitmap Graphics", "bmp"},
        {"ICO - Windows icons", "ico"},
        {"TIF - Tagged Information File Format", "tif;tiff"},
        {"GIF - Compuserve Graphic Interchange Format", "gif"},
        {"TGA - Truevision Targa Graphic", "tga"},
        {"PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)", "pcx"},
        {"RGB - Silicon Graphics International true color", "rgb"},
        {"PSD - Photoshop", "psd"},
        {"CEL - Autodesk / Animator Graphic (FLC and FLI formats)", "cel"},
        {"IFF - Amiga Bitmap Graphic", "iff"},
        {"PBM - Portable Bitmap Format", "pbm"},
        {"PGM - Portable Graymap Format", "pgm"},
        {"PPM - Portable Pixmap Format", "ppm"},
        {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature", "bin"},
    };
    return groups;
}

const std::vector<OutputType> &output_types() {
    static const std::vector<OutputType> types = [] {
        std::vector<OutputType> list;
        // Runs from SaveWsq up to the first value that is not a valid save type, so entry i stands
        // for type SaveWsq + i. A gap in the valid values would end the list there.
        for (int type = imageio::SaveWsq; imageio::is_valid_save_type(type); ++type)
            list.push_back({QString::fromStdString(imageio::names::save_type_caption(type)),
                            QString::fromStdString(imageio::names::save_type_extension(type))});
        return list;
    }();
    return types;
}

// Reordering these names would change which compression value a chosen item stands for.
const QStringList &type8_compression_names() {
    static const QStringList names = {"Uncompressed scanned binary image data",
                                      "ANSI/EIA-538-1988 facsimile compression"};
    return names;
}

}  // namespace lorimel
