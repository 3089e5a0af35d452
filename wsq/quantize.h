// Subband variances, bit allocation and scalar quantization of the encoder,
// and the decoder's dequantization.
#pragma once

#include <cstdint>

#include "wsq/transform.h"

namespace wsq {

constexpr double VARIANCE_THRESH = 1.01;  // a subband below it is not coded
constexpr float BIN_CENTER = 0.44f;       // C written to and used from the table

void subband_variances(QuantValues &qv, const Subband *q_tree, const float *fdata, int width);

// Fills Q and Z and quantizes every coded subband into a new zero-filled array
// of width x height values (calloc; the caller frees it), of which the first
// *count are used. 0 or -90 (no memory).
int quantize_wsq(QuantValues &qv, const Subband *q_tree, const float *fdata, int width, int height,
                 std::int16_t **sip, int *count);

// The same into a zero-filled array of width x height values.
void quantize_into(QuantValues &qv, const Subband *q_tree, const float *fdata, int width,
                   std::int16_t *sip, int *count);

// Lengths of the three coded blocks.
void block_sizes(int *size1, int *size2, int *size3, const QuantValues &qv, const SplitNode *w_tree,
                 const Subband *q_tree);

// Dequantizes the coefficients of the subbands whose bin width is not 0, read
// in order from `sip` (which holds at least the sum of their areas), into a new
// zero-filled width x height image (calloc; the caller frees it).
// 0, -91 (no memory) or -92 (the file defined no quantization table).
int unquantize(float **fip, bool table_defined, const float *qbss, const float *qzbs,
               float bin_center, const Subband *q_tree, const std::int16_t *sip, int width,
               int height);

// Sets to zero the parts of a width x height image that unquantize_into
// leaves alone: the subbands with a zero bin width and entries 60 to 63.
void zero_uncoded(float *fip, const float *qbss, const Subband *q_tree, int width);

// The same into a zero-filled width x height image. 0 or -92.
int unquantize_into(float *fip, bool table_defined, const float *qbss, const float *qzbs,
                    float bin_center, const Subband *q_tree, const std::int16_t *sip, int width);

// One quantizer / dequantizer step, exposed for tests.
std::int16_t quantize_value(float v, float q, float z);
float dequantize_value(std::int16_t s, float q, float z, float c);

}  // namespace wsq
