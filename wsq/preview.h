// Reduced decoding: a WSQ picture at 1/2, 1/4 ... 1/32 of its size, rebuilt
// from the low bands alone.
//
// The split tree halves the image five times along one chain of nodes
// (0 -> 1 -> 14 -> 15 -> 19 -> subband 0), each time keeping the low band of
// both directions in the top-left corner. The picture at level k is that
// corner after k halvings: it is rebuilt by running the synthesis only over
// the nodes inside it, from the leading subbands only (level 1: subbands 0 to
// 51, the first two blocks; level 2: 0 to 18, block 1; level 3: 0 to 6;
// level 4: 0 to 3; level 5: subband 0, no synthesis at all). Coefficients
// past those are not decoded: the rest of the data is passed over block by
// block to each block's end marker, while the tables between blocks are
// still read, so the picture uses the same tables the full decode uses.
//
// What it matches: the full decode shrunk by the file's own analysis lowpass
// (k row-and-column lowpass passes over the decoded pixels, normalised by the
// frame's shift and scale, divided by the filters' gain, turned back into
// pixels). Both are the same low band of the same coefficients; they differ
// by the full decode's rounding to 8 bits and its clipping to 0-255, which
// the low band does not see. tests/wsq/preview_test.cpp pins the tolerance.
#pragma once

#include <vector>

namespace wsq {

constexpr int MAX_REDUCTION_LEVEL = 5;

// Size of the picture at a level (0: full size): each level halves both
// sides, an odd side keeping the larger half.
int reduced_side(int side, int level);

// The deepest level (0 to MAX_REDUCTION_LEVEL) whose picture still has a
// longer side of at least `min_side` pixels (0 when the picture itself is
// smaller): the cheapest picture that shrinks to that size.
int reduction_level(int width, int height, int min_side);

struct ReducedImage {
    std::vector<unsigned char> pixels;  // width x height, rows top to bottom
    int width = 0;
    int height = 0;
    int level = 0;                      // the picture is the full one halved `level` times
    int full_width = 0;                 // from the frame header
    int full_height = 0;
    int ppi = -1;                       // from the NISTCOM text, as wsq_decode_mem gives it
    int encoder = 0;
    int software = 0;
};

// Decodes the picture at `level` (0 to MAX_REDUCTION_LEVEL; 0 is the full
// decode, byte for byte). Fails, with a line on stderr, where the full
// decode fails on the parts read, and also (-99) when the file changes its
// quantization table after the first block in a way that moves the leading
// coefficients. 0 or a negative code; `out` untouched on failure.
int wsq_decode_reduced(ReducedImage &out, const unsigned char *idata, int ilen, int level);

// The smallest reduced picture whose longer side is still at least
// `min_side` (see reduction_level).
int wsq_decode_preview(ReducedImage &out, const unsigned char *idata, int ilen, int min_side);

}  // namespace wsq
