// Filter kernels with 16-lane AVX-512 vectors, chosen at run time.
#if defined(__x86_64__)
#include <immintrin.h>

#include "wsq/filter_kernels.h"

#define KERNEL_NS avx512
#define VEC_BYTES 64
#define ROW_TILE 32
#include "wsq/transpose8.inc"
#include "wsq/filter_kernels.inc"
#endif
