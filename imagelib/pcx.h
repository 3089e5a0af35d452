// ZSoft PCX: run-length coded 1-, 2-, 4- and 8-bit palette images (single
// or bit-plane) and 24/32-bit three- or four-plane images.
#pragma once

#include "imagelib/raster_read.h"
