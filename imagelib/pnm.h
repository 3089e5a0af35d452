// Binary PBM (P4), PGM (P5) and PPM (P6) files in memory.
#pragma once

#include <string>
#include <vector>

#include "imagelib/result_slot.h"

namespace imagelib {

// Readers: the whole file's bytes in, a planar image in the slot out.
// 1 on success, -1 when the data is refused (wrong magic, a malformed header,
// a size that cannot be held, or fewer pixel bytes than the header claims).
// A header with a zero width or height gives an empty image and status 1.
int pbm_decode_mem(const unsigned char *data, int length, ResultSlot &slot, int *width,
                   int *height);
int pgm_decode_mem(const unsigned char *data, int length, ResultSlot &slot, int *width,
                   int *height);
int ppm_decode_mem(const unsigned char *data, int length, ResultSlot &slot, int *width,
                   int *height);

// The gray plane of a binary PGM file, by pgm_decode_mem's rules, without the
// three planes: a view into `data` itself when the samples are bytes of
// 0..255, else the samples scaled into `scaled`. 1 with *plane set, or -1 when
// pgm_decode_mem would refuse the data or give an empty image.
int pgm_gray_plane(const unsigned char *data, int length, std::vector<unsigned char> &scaled,
                   const unsigned char **plane, int *width, int *height);

// The size a binary PBM, PGM or PPM header gives ('4', '5' or '6' after the
// "P"), read by the readers' own rules for tokens: a size to check before
// decoding. False when the two numbers cannot be read.
bool pnm_header_size(const unsigned char *data, int length, char digit, long long *width, long long *height);

// Writers: a planar image in, the complete file in a new malloc'd buffer out.
// *out is null and *length 0 when the image cannot be encoded (negative or
// too large a size, or no memory).
void pbm_encode_mem(const unsigned char *planar, int width, int height, unsigned char **out,
                    int *length);
void pgm_encode_mem(const unsigned char *planar, int width, int height, unsigned char **out,
                    int *length);
// The header pgm_encode_mem writes in front of the gray values of an image of
// this size; false when that image cannot be written as one buffer.
bool pgm_header(int width, int height, std::string *header);

void ppm_encode_mem(const unsigned char *planar, int width, int height, unsigned char **out,
                    int *length);

}  // namespace imagelib
