// Truevision TGA: reading types 1, 2, 3 and their run-length forms 9, 10,
// 11; writing uncompressed true-colour files.
#pragma once

#include "imagelib/raster_read.h"
