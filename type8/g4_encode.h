// Group 4 (two-dimensional, T.6) facsimile coder.
#pragma once

namespace type8 {

// Codes `height` rows of `width` pixels from a packed bilevel image (1 = black,
// 0 = white; each row ceil(width / 8) bytes, leftmost pixel in the most
// significant bit, pad bits ignored; rows missing from `length` count as white).
// The first row is coded against an all-white line; the code stream ends with
// EOFB and zero bits up to the next byte boundary.
//
// Writes at most `capacity` bytes into `output`. Returns true and stores the
// number of bytes written in `*out_length`; returns false, with `*out_length`
// 0, when the code stream would not fit or the size is out of range.
bool grp4_compress(const unsigned char *packed, int length, int width, int height,
                   unsigned char *output, int capacity, int *out_length);

}  // namespace type8
