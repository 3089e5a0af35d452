// The load dispatch with the branch named by the caller rather than taken
// from the path: the program reads files whose extension is another name of
// a format the library knows (".fli" and ".flc" are CEL, ".lbm" is IFF).
#pragma once

#include <string>

namespace imagelib {

// load_image_file with `key` (an extension key such as "WSQ" or "CEL") in
// place of the path's own.
int load_image_as(const char *path, const std::string &key, int *width, int *height,
                  unsigned char **planar);

// The raster code the raster reader of the calling thread's last
// load_image_file or load_image_as call returned: RASTER_NO_ERROR when it
// succeeded or when no raster reader ran. The load's own last error tells
// only that the record stayed empty.
int last_raster_read_code();

}  // namespace imagelib
