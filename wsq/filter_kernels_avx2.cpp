// Filter kernels with 8-lane AVX2 vectors, chosen at run time.
#if defined(__x86_64__)
#include <immintrin.h>

#include "wsq/filter_kernels.h"

#define KERNEL_NS avx2
#define VEC_BYTES 32
#define ROW_TILE 32
#include "wsq/transpose8.inc"
#include "wsq/filter_kernels.inc"
#endif
