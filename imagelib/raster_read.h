// Reading raster files into a raster_image by extension, and the raster
// readers and writers themselves. Paths are UTF-8. Each function returns a
// raster code (0 on success) and leaves it as the raster last error; a reader
// that fails leaves the record released.
#pragma once

#include <string>

#include "imagelib/raster_image.h"

namespace imagelib {

// Picks the reader from the extension key. No "." in the path: 8. Keys TIF,
// JP2, JPC, PNG, JPG and BMP: 0 with the record untouched. Unknown key: 10.
int read_raster_file(const char *path, raster_image *image);
// The same with the reader chosen by `key` rather than the path's extension.
int read_raster_as(const char *path, const std::string &key, raster_image *image);

int read_tga(const char *path, raster_image *image);
int read_sgi_rgb(const char *path, raster_image *image);
int read_pcx(const char *path, raster_image *image);
int read_psd(const char *path, raster_image *image);
int read_gif(const char *path, raster_image *image);
int read_iff(const char *path, raster_image *image);
int read_cel(const char *path, raster_image *image);

// Writers of 24-bit (or 32-bit) records.
int write_tga(const char *path, const raster_image *image);
int write_sgi_rgb(const char *path, const raster_image *image);

}  // namespace imagelib
