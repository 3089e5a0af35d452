/*
 * Decides from names and save type numbers alone which reader and writer a conversion uses,
 * without opening any file. One table, indexed by save type, supplies the extensions, names and
 * captions, and the lookups by extension first bring their argument to lower case without its dot.
 * Two notions of extension live side by side: the whole suffix of the file name, and the library's
 * key of at most three characters taken from the full path.
 */
#include "imageio/formats.h"

#include <array>

#include "common/ascii.h"

namespace imageio::names {

namespace {

// The save types in one place: what the program writes, what the library
// calls them, and what the window's lists and dialogs show.
struct TypeInfo {
    const char *extension;  // with its dot
    // Empty for types 13 and 14, which library_output_name() returns from before it compares keys.
    const char *key;        // the library's extension key for types 1-12
    const char *name;       // for messages
    const char *caption;    // the Save dialog's entry and the Converter page's list
};

// The position is the save type, so the order must follow SaveType; the blank entry 0 makes type 1
// land on WSQ. Callers check the range before they index.
constexpr std::array<TypeInfo, 15> kTypes{{
    {"", "", "", ""},
    {".wsq", "WSQ", "WSQ", "WSQ - FBI's Wavelet Scalar Quantization"},
    {".bmp", "BMP", "BMP", "BMP - Windows Bitmap Graphics"},
    {".tif", "TIF", "TIFF", "TIF - Tagged Information File Format"},
    {".png", "PNG", "PNG", "PNG - Portable Network Graphics"},
    {".jpg", "JPG", "JPEG", "JPG - Joint Photographic Experts Group"},
    {".rgb", "RGB", "SGI RGB", "RGB - Silicon Graphics International true color"},
    {".tga", "TGA", "TGA", "TGA - Truevision Targa Graphic"},
    {".jp2", "JP2", "JP2", "JP2 - JPEG-2000 Part-1"},
    {".jpc", "JPC", "JPC", "JPC - JPEG-2000 Code Stream"},
    {".pbm", "PBM", "PBM", "PBM - Portable Bitmap Format"},
    {".pgm", "PGM", "PGM", "PGM - Portable Graymap Format"},
    {".ppm", "PPM", "PPM", "PPM - Portable Pixmap Format"},
    {".bin", "", "Type-8 uncompressed",
     "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data)"},
    {".bin", "", "Type-8 Group 4",
     "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression)"},
}};

// Lower case, without a leading dot. Only ASCII letters fold: every
// extension compared against is ASCII.
std::string bare(const std::string &extension) {
    std::string_view ext = extension;
    // Only one dot goes: ".PNG" and "png" both become "png", while "..png" keeps a dot and matches
    // nothing.
    if (!ext.empty() && ext[0] == '.') ext.remove_prefix(1);
    return common::ascii_lower(ext);
}

}  // namespace

std::string file_extension(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "scans.old/page" has no extension, though
    // it contains a dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

FileKind file_kind(const std::string &path) {
    const std::string ext = bare(file_extension(path));
    static const char *const toolkit[] = {"png", "jpg", "jpeg", "pnm", "bmp", "ico", "tif", "tiff"};
    for (const char *t : toolkit)
        if (ext == t) return FileKind::Toolkit;
    if (ext == "wsq") return FileKind::Wsq;
    if (ext == "bin") return FileKind::Type8;
    return FileKind::Library;
}

std::string save_type_extension(int type) { return is_valid_save_type(type) ? kTypes[type].extension : ""; }

std::string save_type_name(int type) { return is_valid_save_type(type) ? kTypes[type].name : ""; }

std::string save_type_caption(int type) { return is_valid_save_type(type) ? kTypes[type].caption : ""; }

int save_type_for_extension(const std::string &extension) {
    const std::string ext = bare(extension);
    if (ext == "tiff") return SaveTiff;
    if (ext == "jpeg") return SaveJpeg;
    // The loop ends at type 12 because types 13 and 14 share ".bin", which cannot tell them apart
    // and so gives 0. The + 1 steps over the table's dot, since bare() has removed the argument's.
    for (int type = SaveWsq; type <= SavePpm; ++type)
        if (ext == kTypes[type].extension + 1) return type;
    return 0;
}

// Qt has no "pnm" writer; binary PPM is a valid PNM file and keeps every colour.
std::string toolkit_format(const std::string &extension) {
    const std::string ext = bare(extension);
    if (ext == "png") return "png";
    if (ext == "jpg" || ext == "jpeg") return "jpeg";
    if (ext == "bmp") return "bmp";
    if (ext == "ico") return "ico";
    if (ext == "tif" || ext == "tiff") return "tiff";
    if (ext == "pnm") return "ppm";
    return {};
}

// An empty answer is what needs_toolkit() takes to mean that the type has no Qt writer.
std::string toolkit_format_for_type(int type) {
    switch (type) {
    case SaveBmp: return "bmp";
    case SaveTiff: return "tiff";
    case SavePng: return "png";
    case SaveJpeg: return "jpeg";
    default: return {};
    }
}

bool is_toolkit_extension(const std::string &extension) { return !toolkit_format(extension).empty(); }

bool is_read_only_extension(const std::string &extension) {
    const std::string ext = bare(extension);
    static const char *const kReadOnly[] = {"gif", "pcx", "psd", "iff", "lbm", "cel", "fli", "flc"};
    for (const char *r : kReadOnly)
        if (ext == r) return true;
    return false;
}

std::string library_key(const std::string &path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    // A path ending in "." gives an empty key, as substr() accepts a start equal to the length. A
    // dot in a folder name counts here: "a.b/c" gives "B/C".
    const std::string key = common::ascii_upper(path.substr(dot + 1, 3));
    if (key == "FLI" || key == "FLC") return "CEL";
    if (key == "LBM") return "IFF";
    return key;
}

std::string library_output_name(const std::string &path, int type) {
    if (type < SaveWsq || type > SavePpm) return path;
    // The library looks at the characters after the last "." anywhere in the path.
    const std::size_t dot = path.rfind('.');
    const std::string key = dot == std::string::npos ? std::string() : common::ascii_upper(path.substr(dot + 1, 3));
    // Only three characters are compared: for TIFF, "x.tiff" has the key "TIF" and stays as it is,
    // but for JPEG, "x.jpeg" has "JPE" and becomes "x.jpeg.jpg".
    if (key == kTypes[type].key) return path;
    return path + kTypes[type].extension;
}

bool needs_toolkit(const std::string &input, const std::string &output, int type) {
    // One hit is enough: "a.wsq" to "b.jp2" as type 8 needs no Qt, while "a.png" to the same
    // output does because of its input.
    return file_kind(input) == FileKind::Toolkit || is_toolkit_extension(file_extension(output)) ||
           !toolkit_format_for_type(type).empty();
}

}  // namespace imageio::names
