// Filter passes compiled for one instruction set each. A pass is given as a
// program: for output sample j, taps first[j] to first[j+1]-1, each an input
// sample index and a tap value; the output is tap 0's product, then each
// further product added in order (no taps: 0). Every lane runs exactly the
// scalar sequence of single-precision operations of its line.
#pragma once

namespace wsq::kernels {

// Output samples out0 + out_step * k, k = 0 .. count-1, of a pass. Members k0
// to k1-1 all take the same taps at positions moving along with k: tap t of
// member k reads sample off[t] + k of source src[t] (0: the input line, 1:
// its even samples, 2: its odd samples).
struct Regular {
    int out0 = 0, out_step = 1, count = 0;
    int k0 = 0, k1 = 0;
    int taps = 0;
    const int *src = nullptr;
    const int *off = nullptr;
    const float *c = nullptr;
};

// Taps of a regular run a row kernel takes at most.
constexpr int MAX_REGULAR_TAPS = 32;

struct Program {
    int n = 0;               // samples per line (input and output)
    const int *first = nullptr;
    const int *in = nullptr;
    const float *c = nullptr;
    // Rows run along the line when set: 1 for merge passes (classes: even and
    // odd outputs), 2 for split passes (classes: low and high outputs).
    int in_step = 0;
    Regular cls[2];
};

// Lines adjacent in memory (columns): sample j of line l at j * stride + l,
// written at j * out_stride + l; out and in do not overlap.
using ColumnPass = void (*)(float *out, long out_stride, const float *in, long stride, int lines,
                            const Program &p);
// Columns filtered in place, COLUMN_BLOCK lines at a time through `tile`
// (n * COLUMN_BLOCK floats).
constexpr int COLUMN_BLOCK = 128;  // a multiple of every vector width
using ColumnPassInPlace = void (*)(float *base, long stride, int lines, const Program &p,
                                   float *tile);
// Lines `pitch` apart with adjacent samples (rows); out is either in (the
// pass runs in place) or does not overlap it. `tile` holds 2 * n * row_tile
// floats (at least 2 * n + 2 * row_tile).
using RowPass = void (*)(float *out, const float *in, int lines, long pitch, const Program &p,
                         float *tile);

// float_to_pixels over `count` values.
using ToPixels = void (*)(unsigned char *px, const float *v, long count, float r_scale,
                          float m_shift);
// One row of a subband: `count` stored values to their dequantized values.
using Dequantize = void (*)(float *out, const short *s, int count, float q, float c,
                            double half_z);

// One row of a subband: values to stored values with bin width q, zero bin z.
using Quantize = void (*)(short *out, const float *v, int count, float q, float z);
// Pixels to normalised values.
using Normalize = void (*)(float *out, const unsigned char *px, long count, float mean,
                           float scale);

// A row pass whose input lines are pixels, normalised as Normalize does
// (lines of n pixels px_pitch apart). Only for programs with regular runs;
// `tile` holds 3 * n floats.
using RowsFromPixels = void (*)(float *out, long pitch, const unsigned char *px, long px_pitch,
                                int lines, const Program &p, float *tile, float mean, float scale);

// Largest of *peak and the magnitudes of `count` values (NaN never wins).
using PeakAbs = void (*)(float *peak, const float *v, int count);

// Sum, lowest and highest value of the pixels.
using PixelStats = void (*)(const unsigned char *px, long count, unsigned long long *sum, int *lo,
                            int *hi);

// A row pass whose results go straight to pixels (as ToPixels converts).
using RowsToPixels = void (*)(unsigned char *px, long px_pitch, const float *in, int lines,
                              long pitch, const Program &p, float *tile, float r_scale,
                              float m_shift);

struct Set {
    ColumnPass columns;
    ColumnPassInPlace columns_in_place;
    RowPass rows;
    int row_tile;  // lines handled together by `rows`
    ToPixels to_pixels;
    Dequantize dequantize;
    Quantize quantize;
    Normalize normalize;
    PixelStats pixel_stats;
    RowsToPixels rows_to_pixels;
    PeakAbs peak_abs;
    RowsFromPixels rows_from_pixels;
};

// The set of the active code path; null for the scalar reference.
const Set *active_set();

#if defined(__x86_64__)
namespace sse2 { extern const Set set; }
namespace avx2 { extern const Set set; }
namespace avx512 { extern const Set set; }
#endif

}  // namespace wsq::kernels
