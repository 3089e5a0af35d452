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

// The WSQ branch of load_image_file without the planar copy, for callers that
// keep the picture gray: the file's bytes in, its pixels in a new malloc'ed
// array (the caller frees it) out, and the stored resolution, comment and
// implementation number set as that branch sets them. 1 or the decoder's
// negative status (nothing set but the implementation number, as there).
int load_wsq_gray(const unsigned char *data, int length, unsigned char **gray, int *width,
                  int *height);

}  // namespace imagelib
