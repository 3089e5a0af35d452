// EA IFF 85 "FORM ILBM" bitmaps: 1-8 interleaved bit planes (palette) or
// 24 planes (true colour), uncompressed or ByteRun1.
#pragma once

#include "imagelib/raster_read.h"

#include <cstddef>

namespace imagelib {

// The size the reader would decode a file's bytes to (the last BMHD before
// the BODY, within the FORM's declared size): a size to check before
// decoding. The BODY itself may run past the bytes given. False when the
// reader would fail before the BODY begins.
bool iff_header_size(const unsigned char *data, std::size_t size, long long *width, long long *height);

}  // namespace imagelib
