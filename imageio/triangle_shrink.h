// Shrinking pixel rows with a triangle filter as wide as two target pixels:
// every source pixel counts, and patterns finer than the target's pixels (the
// ridges of a fingerprint at thumbnail size) fade to their mean instead of
// turning into moire, as a plain box average lets them. No Qt: the
// thumbnailer's WSQ path uses it without loading the toolkit.
#pragma once

#include <cstddef>

namespace imageio {

// The size whose longer side is `max_side`, the aspect ratio kept (each side
// at least 1); a picture already that small keeps its size.
void fit_size(int width, int height, int max_side, int *ow, int *oh);

// Shrinks `channels` interleaved 8-bit channels of width x height pixels
// (rows `src_stride` bytes apart) to out_width x out_height (rows
// `dst_stride` bytes apart). False when memory runs out.
bool triangle_shrink(const unsigned char *src, std::ptrdiff_t src_stride, int width, int height,
                     unsigned char *dst, std::ptrdiff_t dst_stride, int out_width, int out_height, int channels);

}  // namespace imageio
