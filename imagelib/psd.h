// Adobe Photoshop (".psd"): the merged image of 8-bit RGB, grayscale,
// indexed and duotone documents, raw or PackBits-compressed.
#pragma once

#include "imagelib/raster_read.h"
