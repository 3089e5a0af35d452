// Group 4 (two-dimensional, T.6) facsimile decoder.
#pragma once

namespace type8 {

// Decodes a code stream of `length` bytes into `output` as rows of `width`
// pixels written one after another as a continuous bit string (1 = black,
// most significant bit first, no padding between rows). `output` must hold
// ceil(width * height / 8) bytes and be zero-filled (all white): the decoder
// writes only black pixels.
//
// Decoding ends at EOFB. It also ends, keeping the rows decoded so far, when
// the stream runs out, after `height` rows, or at a code that cannot belong to
// a valid stream (a run or vertical step past the end of the line or back
// behind a0, a bit pattern that is no run-length code). Nothing is read past
// `length` bytes nor written past the output rows. `*out_length` receives
// ceil(width * height / 8). Returns the number of rows decoded completely.
int grp4_decompress(const unsigned char *data, int length, int width, int height,
                    unsigned char *output, int *out_length);

}  // namespace type8
