/*
 * Splits an image into wavelet subbands by filtering a float plane in place, following a caller's
 * list of rectangles. Each tree node gets a pass along its rows and then one down its columns, and
 * a node lying inside an earlier rectangle works on that node's output, so the tree order matters.
 * One route starts from floats already in the plane; the other starts from 8-bit pixels and fills
 * the plane while handling node 0.
 */
#include "wsq/transform.h"

#include <bit>
#include <cstddef>

#include "wsq/filter_kernels.h"
#include "wsq/filter_passes.h"

namespace wsq {

// The analysis filters as exact single-precision bit patterns.
const float builtin_lofilt[BUILTIN_LO_LEN] = {
    std::bit_cast<float>(0x3D1AF203u), std::bit_cast<float>(0xBCC35FF4u),
    std::bit_cast<float>(0xBDE28F0Cu), std::bit_cast<float>(0x3EC13AF2u),
    std::bit_cast<float>(0x3F5A4A76u), std::bit_cast<float>(0x3EC13AF2u),
    std::bit_cast<float>(0xBDE28F0Cu), std::bit_cast<float>(0xBCC35FF4u),
    std::bit_cast<float>(0x3D1AF203u)};
const float builtin_hifilt[BUILTIN_HI_LEN] = {
    std::bit_cast<float>(0x3D842CF6u), std::bit_cast<float>(0xBD26A9F2u),
    std::bit_cast<float>(0xBED61031u), std::bit_cast<float>(0x3F49DA31u),
    std::bit_cast<float>(0xBED61031u), std::bit_cast<float>(0xBD26A9F2u),
    std::bit_cast<float>(0x3D842CF6u)};

void decompose_with(float *fdata, int width, const SplitNode *w_tree, const float *hifilt,
                    int hisz, const float *lofilt, int losz) {
    PassSet passes(false, hifilt, hisz, lofilt, losz);
    for (int node = 0; node < W_TREELEN; ++node) {
        const SplitNode &t = w_tree[node];
        // Offset of the node's top-left sample: with width 100, y 2 and x 3 it is 203.
        float *base = fdata + static_cast<long>(t.y) * width + t.x;
        // Callers refuse image sizes too small for the built-in filters, so a
        // pass that cannot be planned leaves the node untouched.
        passes.run_in_place(base, t.dy, t.dx, width, 1, t.ir);
        // Swapping the counts and strides turns the row pass into a column pass: dx lines of dy
        // samples, each sample a full image row apart.
        passes.run_in_place(base, t.dx, t.dy, 1, width, t.ic);
    }
}

// Gives fdata its first contents at node 0, so that node has to run before the others.
void decompose_pixels(float *fdata, const unsigned char *pixels, float m_shift, float r_scale,
                      int width, int height, const SplitNode *w_tree, const float *hifilt,
                      int hisz, const float *lofilt, int losz, float *spare,
                      std::size_t spare_count) {
    PassSet passes(false, hifilt, hisz, lofilt, losz);
    passes.lend(spare, spare_count);
    const kernels::Set *set = kernels::active_set();
    for (int node = 0; node < W_TREELEN; ++node) {
        const SplitNode &t = w_tree[node];
        float *base = fdata + static_cast<long>(t.y) * width + t.x;
        if (node == 0) {
            // The whole image: its first pass normalises the pixels line by
            // line on the way in, where the kernels can.
            const Pass *p = passes.get(t.dx, t.ir);
            // The direct path reads and writes from the image origin, so a smaller first node
            // would leave the pixels outside it unloaded.
            const bool whole = t.x == 0 && t.y == 0 && t.dx == width && t.dy == height;
            if (whole && p != nullptr && set != nullptr && p->prog.usable && p->prog.in_step != 0) {
                set->rows_from_pixels(fdata, width, pixels, width, t.dy, kernel_program(*p),
                                      passes.tile(3 * static_cast<size_t>(t.dx)), m_shift, r_scale);
            } else {
                // Normalises the whole plane, even when no row pass could be planned, since later
                // nodes read from it.
                normalize_pixels(fdata, pixels, static_cast<long>(width) * height, m_shift, r_scale);
                passes.run_in_place(base, t.dy, t.dx, width, 1, t.ir);
            }
        } else {
            passes.run_in_place(base, t.dy, t.dx, width, 1, t.ir);
        }
        passes.run_in_place(base, t.dx, t.dy, 1, width, t.ic);
    }
}

// Expects normalised samples in fdata, overwrites them, and returns 0 in every case.
int wsq_decompose(float *fdata, int width, int /*height: the tree covers it*/,
                  const SplitNode *w_tree, const float *hifilt, int hisz, const float *lofilt,
                  int losz) {
    decompose_with(fdata, width, w_tree, hifilt, hisz, lofilt, losz);
    return 0;
}

}  // namespace wsq
