// Wavelet side of the codec: pixel normalisation (pixel_scale.cpp), the split
// tree and subband table of an image size (split_tree.cpp), and the
// two-channel filter bank that decomposes an image into 64 subbands
// (analysis.cpp) and rebuilds it (synthesis.cpp). The filter passes both
// directions run are planned, compiled and cached in filter_*.
//
// Every operation on image values is single precision, one rounding per
// operation, in a fixed order: written files depend on it bit for bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "wsq/tables.h"

namespace wsq {

// Split tree (20 nodes) and subband table (64 entries; 60 to 63 are the part
// of the image that is never coded) of one image size.
struct SplitTrees {
    std::array<SplitNode, W_TREELEN> w;
    std::array<Subband, Q_TREELEN> q;
};

// Built-in analysis filters, written into every file's transform table.
constexpr int BUILTIN_LO_LEN = 9;
constexpr int BUILTIN_HI_LEN = 7;
extern const float builtin_lofilt[BUILTIN_LO_LEN];
extern const float builtin_hifilt[BUILTIN_HI_LEN];

// Pixels -> normalised values: (pixel - m_shift) / r_scale.
void conv_img_2_flt(float *fdata, float *m_shift, float *r_scale, const unsigned char *pixels,
                    int count);
// Only the shift and scale conv_img_2_flt uses.
void image_shift_scale(const unsigned char *pixels, int count, float *m_shift, float *r_scale);
// Only the normalisation, with a known shift and scale.
void normalize_pixels(float *fdata, const unsigned char *pixels, long count, float mean,
                      float scale);

void build_split_trees(SplitTrees &trees, int width, int height);

// Analysis of the image in place through all 20 nodes. Always 0: the passes
// need no image-sized scratch array that could fail to be allocated.
int wsq_decompose(float *fdata, int width, int height, const SplitNode *w_tree, const float *hifilt,
                  int hisz, const float *lofilt, int losz);

// Synthesis in place from node 19 down to 0 with the synthesis filters of a
// file (null when the file did not define one). 0 or -95/-96/-98.
int wsq_reconstruct(float *fdata, int width, int height, const SplitNode *w_tree,
                    const float *lofilt, int losz, const float *hifilt, int hisz);

// Every pass of both directions runs in place on the image: besides it only
// tiles of a few lines or of a block of columns are used. Where a function
// takes `spare` (`spare_count` floats of the caller's that lie idle
// meanwhile), they go there when it is large enough; otherwise into a tile
// the thread keeps.
void decompose_with(float *fdata, int width, const SplitNode *w_tree, const float *hifilt,
                    int hisz, const float *lofilt, int losz);
// conv_img_2_flt followed by decompose_with, the normalisation done line by
// line inside the first pass where the kernels can.
void decompose_pixels(float *fdata, const unsigned char *pixels, float m_shift, float r_scale,
                      int width, int height, const SplitNode *w_tree, const float *hifilt,
                      int hisz, const float *lofilt, int losz, float *spare = nullptr,
                      std::size_t spare_count = 0);
int reconstruct_with(float *fdata, int width, int height, const SplitNode *w_tree,
                     const float *lofilt, int losz, const float *hifilt, int hisz,
                     float *spare = nullptr, std::size_t spare_count = 0);

// The synthesis passes of one image, planned once: the decoder checks that
// they fit before it allocates anything, then runs them.
class Synthesis {
public:
    Synthesis();
    ~Synthesis();
    // False when some pass would walk outside its line (filters are copied).
    bool plan(const SplitNode *w_tree, const float *lofilt, int losz, const float *hifilt,
              int hisz);
    // Whether plan() was given exactly these filters.
    bool planned_with(const float *lofilt, int losz, const float *hifilt, int hisz) const;
    // The synthesis in place followed by float_to_pixels, the last pass
    // writing pixels directly; tiles go into `spare` as for reconstruct_with.
    void run_to_pixels(unsigned char *pixels, float *fdata, int width, int height,
                       const SplitNode *w_tree, float m_shift, float r_scale,
                       float *spare = nullptr, std::size_t spare_count = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True when every synthesis pass of this image size stays inside its lines
// with filters of these lengths; decoding refuses the file otherwise.
bool synthesis_fits(const SplitNode *w_tree, int losz, int hisz);

// One analysis / synthesis pass over a set of parallel lines. Lines are
// `pitch` values apart, samples `stride` apart; `in` and `out` do not overlap.
// Return false (nothing written) when the filters would walk outside a line.
bool split_lines(float *out, const float *in, int lines, int len, int pitch, int stride,
                 const float *hi, int hsz, const float *lo, int lsz, int inv);
bool merge_lines(float *out, const float *in, int lines, int len, int pitch, int stride,
                 const float *hi, int hsz, const float *lo, int lsz, int inv);

void float_to_pixels(unsigned char *pixels, const float *fdata, int width, int height,
                     float m_shift, float r_scale);

}  // namespace wsq
