/*
 * Routes a raster file to one reader by a short text key. The path-based function derives the key
 * from the path and hands over to the key-based one, which compares whole strings exactly, so a
 * caller supplying its own key must spell it in upper case. Both reset the raster last error
 * before any early return.
 */
#include "imagelib/raster_read.h"

#include <optional>
#include <string>

#include "imagelib/extension_key.h"

namespace imagelib {
int read_raster_file(const char *path, raster_image *image) {
    set_raster_last_error(RASTER_NO_ERROR);
    if (path == nullptr) return RASTER_NO_ERROR;
    const std::optional<std::string> found = extension_key(path);
    if (!found) {
        set_raster_last_error(RASTER_UNSUPPORTED);
        return RASTER_UNSUPPORTED;
    }
    return read_raster_as(path, *found, image);
}

int read_raster_as(const char *path, const std::string &key, raster_image *image) {
    set_raster_last_error(RASTER_NO_ERROR);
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
    // No reader has run here, so the record keeps what it held.
    set_raster_last_error(RASTER_BAD_EXTENSION);
    return RASTER_BAD_EXTENSION;
}

}  // namespace imagelib
