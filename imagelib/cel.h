// Autodesk Animator pictures: the original cel/pic files (magic 0x9119) and
// the first frame of FLI (0xAF11) and FLC (0xAF12) animations, including
// Animator Pro cels, which are FLC files.
#pragma once

#include "imagelib/raster_read.h"
