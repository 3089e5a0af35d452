// EA IFF 85 "FORM ILBM" bitmaps: 1-8 interleaved bit planes (palette) or
// 24 planes (true colour), uncompressed or ByteRun1.
#pragma once

#include "imagelib/raster_read.h"
