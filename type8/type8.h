// Type-8 signature data: conversion between packed or Group 4 coded bilevel
// data and 8-bit gray images (0 black, 255 white; rows top to bottom).
//
// Uncompressed data holds one bit per pixel, rows of ceil(width / 8) bytes,
// leftmost pixel in the most significant bit, 1 = white. Group 4 data is a bare
// T.6 code stream ending with EOFB.
//
// The decoders return an image owned by the library (one per thread), valid
// until the next call of either decoder. The encoders free whatever `*holder`
// points to, store a malloc'd buffer there that the caller frees, and set
// `*out_length` to its size. Gray values above 128 are white, 0-128 black.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

unsigned char *type8_decode_uncompressed(const unsigned char *data, int length, int width,
                                         int height);
unsigned char *type8_decode_group4(const unsigned char *data, int length, int width,
                                   int height);
int type8_encode_uncompressed(const unsigned char *gray, int width, int height,
                              unsigned char **holder, int *out_length);
int type8_encode_group4(const unsigned char *gray, int width, int height,
                        unsigned char **holder, int *out_length);

#ifdef __cplusplus
}
#endif
