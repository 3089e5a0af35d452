// JPEG 2000 (JP2 files and bare JPC codestreams) through OpenJPEG, in memory.
#pragma once

#include "imagelib/result_slot.h"

namespace imagelib {

// Decodes a JP2 file or JPC codestream ("jp2" / "jpc") into a planar image in
// the slot. Gray images fill all three planes; RGB images give red, green and
// blue. Refused (-1): other colour spaces (YCbCr, CMYK, ...), signed,
// subsampled or offset components, sizes the library cannot hold, and any
// decoding failure. 0 on success.
int jpeg2000_decode_mem(const unsigned char *data, int length, ResultSlot &slot, int *width,
                        int *height, const char *format);

// The picture size the main header of a JP2 file or JPC codestream gives, read
// by the decoder itself with no sample decoded: a size to check before
// decoding. 0, or -1 when the decoder cannot read the header.
int jpeg2000_header_size(const unsigned char *data, int length, const char *format, long long *width,
                         long long *height);

// Encodes a planar image as sRGB, 8 bits a component, reversible 5/3 wavelet,
// at the size-dependent rate of jpeg2000_rate. 0 on success, -1 when the
// codec or image cannot be set up, -2 when the encoder fails. On 0 and -2
// *out holds a new malloc'd buffer (the caller frees it) of *length bytes.
int jpeg2000_encode_mem(const unsigned char *planar, int width, int height, unsigned char **out,
                        int *length, const char *format);

// Target size as a fraction of the raw size for an image of this size; 1 means
// lossless. Small images (up to 2500 pixels) are kept lossless; above that a
// fixed overhead is spread over the raw size.
double jpeg2000_rate(int width, int height);

}  // namespace imagelib
