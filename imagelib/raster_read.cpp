#include "imagelib/raster_read.h"

#include <cstring>
#include <string>

namespace imagelib {
namespace {

// Up to three characters after the last ".", ASCII upper-cased.
std::string extension_key(const char *dot) {
    std::string key;
    for (const char *p = dot + 1; *p != '\0' && key.size() < 3; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        key += c;
    }
    return key;
}

}  // namespace

int read_raster_file(const char *path, raster_image *image) {
    set_raster_last_error(RASTER_NO_ERROR);
    if (path == nullptr) return RASTER_NO_ERROR;
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr) {
        set_raster_last_error(RASTER_UNSUPPORTED);
        return RASTER_UNSUPPORTED;
    }
    const std::string key = extension_key(dot);
    // Decoded elsewhere, or not by the library at all.
    for (const char *other : {"TIF", "JP2", "JPC", "PNG", "JPG", "BMP"})
        if (key == other) return RASTER_NO_ERROR;
    if (key == "TGA") return read_tga(path, image);
    if (key == "CEL") return read_cel(path, image);
    if (key == "RGB") return read_sgi_rgb(path, image);
    if (key == "GIF") return read_gif(path, image);
    if (key == "PSD") return read_psd(path, image);
    if (key == "IFF") return read_iff(path, image);
    if (key == "PCX") return read_pcx(path, image);
    set_raster_last_error(RASTER_BAD_EXTENSION);
    return RASTER_BAD_EXTENSION;
}

}  // namespace imagelib
