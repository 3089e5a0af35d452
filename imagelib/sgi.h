// SGI image files (".rgb"): reading 8-bit-per-channel images, verbatim or
// run-length; writing verbatim 3- or 4-channel files.
#pragma once

#include "imagelib/raster_read.h"
