// GIF87a/GIF89a: the first image of the file, placed on its logical screen.
#pragma once

#include "imagelib/raster_read.h"
