/*
 * Rebuilds an image from its subbands by undoing the split tree in place, each node being a
 * rectangle inside one float array. Line lengths are first tested against the filter lengths, so
 * an image too small for its filters is refused before any value changes. Nodes then run from last
 * to first, ending with node 0. One-shot callers go through reconstruct_with, while Synthesis
 * keeps its passes from plan() to run_to_pixels(), so plan() must have succeeded first.
 */
#include "wsq/transform.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "wsq/filter_passes.h"

namespace wsq {

bool synthesis_fits(const SplitNode *w_tree, int losz, int hisz) {
    if (losz < 1 || hisz < 1) return false;
    // Whether a walk stays inside its line does not depend on the tap values.
    std::vector<float> ones(static_cast<size_t>(losz > hisz ? losz : hisz), 1.0f);
    // Holds the (length, inversion) pairs that already passed. If two nodes both have dy 200 and
    // ic 0, the second skips plan_merge. Failures need no entry because the first one ends the
    // whole check.
    std::vector<std::pair<int, int>> checked;
    // One plan's memory serves every check.
    Plan plan;
    auto fits = [&](int len, int inv) {
        for (auto [l, i] : checked)
            if (l == len && i == inv) return true;
        plan.ops.clear();
        plan.ok = true;
        if (!plan_merge(plan, len, ones.data(), hisz, ones.data(), losz, inv)) return false;
        checked.emplace_back(len, inv);
        return true;
    };
    for (int node = 0; node < W_TREELEN; ++node) {
        const SplitNode &t = w_tree[node];
        // Column passes walk dy samples under ic, row passes dx samples under ir.
        if (!fits(t.dy, t.ic) || !fits(t.dx, t.ir)) return false;
    }
    return true;
}

int reconstruct_with(float *fdata, int width, int height, const SplitNode *w_tree,
                     const float *lofilt, int losz, const float *hifilt, int hisz, float *spare,
                     std::size_t spare_count) {
    if (lofilt == nullptr) {
        std::fprintf(stderr, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
        return -95;
    }
    if (hifilt == nullptr) {
        std::fprintf(stderr, "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
        return -96;
    }
    // The highpass filter goes first here, the reverse of this function's own parameter order.
    PassSet passes(true, hifilt, hisz, lofilt, losz);
    bool fits = losz >= 1 && hisz >= 1;
    for (int node = 0; node < W_TREELEN && fits; ++node) {
        const SplitNode &t = w_tree[node];
        fits = passes.get(t.dy, t.ic) != nullptr && passes.get(t.dx, t.ir) != nullptr;
    }
    if (!fits) {
        std::fprintf(stderr,
                     "ERROR : wsq_reconstruct : image of %d x %d too small for filters of "
                     "%d and %d taps\n",
                     width, height, losz, hisz);
        return -98;
    }
    passes.lend(spare, spare_count);
    for (int node = W_TREELEN - 1; node >= 0; --node) {
        const SplitNode &t = w_tree[node];
        // With width 800, a node at x 400, y 300 starts at offset 300 * 800 + 400 = 240400.
        float *base = fdata + static_cast<long>(t.y) * width + t.x;
        // Columns come first: dx lines one value apart, samples a full image row apart. The row
        // pass then swaps these roles and works on the column results.
        passes.run_in_place(base, t.dx, t.dy, 1, width, t.ic);
        passes.run_in_place(base, t.dy, t.dx, width, 1, t.ir);
    }
    return 0;
}

struct Synthesis::Impl {
    std::vector<float> lo, hi;
    // Must stay declared after lo and hi, since members are initialised in declaration order and
    // this one is built from their data.
    PassSet passes;
    Impl(const float *l, int lsz, const float *h, int hsz)
        : lo(l, l + lsz), hi(h, h + hsz), passes(true, hi.data(), hsz, lo.data(), lsz) {}
};

Synthesis::Synthesis() = default;
Synthesis::~Synthesis() = default;

bool Synthesis::plan(const SplitNode *w_tree, const float *lofilt, int losz, const float *hifilt,
                     int hisz) {
    impl_.reset();
    if (lofilt == nullptr || hifilt == nullptr || losz < 1 || hisz < 1) return false;
    impl_ = std::make_unique<Impl>(lofilt, losz, hifilt, hisz);
    for (int node = 0; node < W_TREELEN; ++node) {
        const SplitNode &t = w_tree[node];
        if (impl_->passes.get(t.dy, t.ic) == nullptr || impl_->passes.get(t.dx, t.ir) == nullptr)
            return false;
    }
    return true;
}

// Compares lengths and exact float values, not the tree. The null tests must precede the vectors,
// which read through the pointers.
bool Synthesis::planned_with(const float *lofilt, int losz, const float *hifilt, int hisz) const {
    return impl_ != nullptr && lofilt != nullptr && hifilt != nullptr &&
           impl_->lo == std::vector<float>(lofilt, lofilt + losz) &&
           impl_->hi == std::vector<float>(hifilt, hifilt + hisz);
}

// Takes the tree given to plan(), whose line lengths were checked there.
void Synthesis::run_to_pixels(unsigned char *pixels, float *fdata, int width, int height,
                              const SplitNode *w_tree, float m_shift, float r_scale,
                              float *spare, std::size_t spare_count) {
    const LentTiles lent(impl_->passes, spare, spare_count);
    for (int node = W_TREELEN - 1; node >= 0; --node) {
        const SplitNode &t = w_tree[node];
        float *base = fdata + static_cast<long>(t.y) * width + t.x;
        impl_->passes.run_in_place(base, t.dx, t.dy, 1, width, t.ic);
        // Node 0 covers the whole image and is the last pass: its rows can
        // go straight to pixels.
        if (node == 0 && t.x == 0 && t.y == 0 && t.dx == width && t.dy == height &&
            impl_->passes.run_to_pixels(pixels, base, t.dy, t.dx, width, t.ir, r_scale, m_shift))
            return;
        impl_->passes.run_in_place(base, t.dy, t.dx, width, 1, t.ir);
    }
    float_to_pixels(pixels, fdata, width, height, m_shift, r_scale);
}

int wsq_reconstruct(float *fdata, int width, int height, const SplitNode *w_tree,
                    const float *lofilt, int losz, const float *hifilt, int hisz) {
    return reconstruct_with(fdata, width, height, w_tree, lofilt, losz, hifilt, hisz);
}

}  // namespace wsq
