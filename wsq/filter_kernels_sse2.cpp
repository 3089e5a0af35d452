// Filter kernels with 4-lane SSE2 vectors (every x86-64 processor has them).
#if defined(__x86_64__)
#include <emmintrin.h>

#include "wsq/filter_kernels.h"

#define KERNEL_NS sse2
#define VEC_BYTES 16
#define ROW_TILE 16
#define TR 4

namespace {

// 4 x 4 block: rows[i][s..s+3] -> dst[k * ROW_TILE + i].
inline void transpose_in4(float *dst, const float *const *rows, int s) {
    __m128 a = _mm_loadu_ps(rows[0] + s), b = _mm_loadu_ps(rows[1] + s);
    __m128 c = _mm_loadu_ps(rows[2] + s), d = _mm_loadu_ps(rows[3] + s);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(dst, a);
    _mm_storeu_ps(dst + ROW_TILE, b);
    _mm_storeu_ps(dst + 2 * ROW_TILE, c);
    _mm_storeu_ps(dst + 3 * ROW_TILE, d);
}

// Inverse of transpose_in4: src[k * ROW_TILE + i] -> rows[i][s + k], so src[18] lands in rows[2][s
// + 1].
inline void transpose_out4(float *const *rows, const float *src, int s) {
    __m128 a = _mm_loadu_ps(src), b = _mm_loadu_ps(src + ROW_TILE);
    __m128 c = _mm_loadu_ps(src + 2 * ROW_TILE), d = _mm_loadu_ps(src + 3 * ROW_TILE);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(rows[0] + s, a);
    _mm_storeu_ps(rows[1] + s, b);
    _mm_storeu_ps(rows[2] + s, c);
    _mm_storeu_ps(rows[3] + s, d);
}

}  // namespace

#define TRANSPOSE_IN transpose_in4
#define TRANSPOSE_OUT transpose_out4
#include "wsq/filter_kernels.inc"
#endif
