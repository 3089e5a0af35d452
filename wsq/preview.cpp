#include "wsq/preview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "wsq/filter_passes.h"
#include "wsq/huffman.h"
#include "wsq/malloc_ptr.h"
#include "wsq/nistcom.h"
#include "wsq/quantize.h"
#include "wsq/syntax.h"
#include "wsq/transform.h"
#include "wsq/wsq.h"

namespace wsq {

namespace {

// The node whose rectangle each level rebuilds (level 5 is subband 0).
constexpr int kLevelNode[MAX_REDUCTION_LEVEL] = {0, 1, 14, 15, 19};

// Longest zero run one symbol stores: a run that starts before the wanted
// coefficients end may reach this far past them.
constexpr std::int64_t kLongestRun = 0xFFFF;

struct Rect {
    int width = 0, height = 0;
    bool holds(int x, int y, int dx, int dy) const { return x + dx <= width && y + dy <= height; }
};

Rect level_rect(const SplitTrees &trees, int level) {
    if (level == MAX_REDUCTION_LEVEL) return {trees.q[0].lx, trees.q[0].ly};
    const SplitNode &n = trees.w[static_cast<std::size_t>(kLevelNode[level])];
    return {n.dx, n.dy};
}

int reduced_layout(const char *what) {
    std::fprintf(stderr, "ERROR : wsq_decode_reduced : %s; decode the full image instead\n", what);
    return -99;
}

// Gain of the low band per level: the analysis lowpass's DC gain squared
// (rows and columns). Perfect reconstruction makes it 2 / (DC gain of the
// synthesis lowpass); exactly 2 for the filters every encoder writes.
double level_gain(const TransformTable &dtt) {
    double sum = 0;
    for (int i = 0; i < dtt.losz; ++i) sum += dtt.lofilt[static_cast<std::size_t>(i)];
    const double gain = (2.0 / sum) * (2.0 / sum);
    return std::isfinite(gain) && gain > 0.5 && gain < 8.0 ? gain : 2.0;
}

}  // namespace

int reduced_side(int side, int level) {
    for (int k = 0; k < level; ++k) side = (side + 1) / 2;
    return side;
}

int reduction_level(int width, int height, int min_side) {
    int level = 0;
    while (level < MAX_REDUCTION_LEVEL &&
           std::max(reduced_side(width, level + 1), reduced_side(height, level + 1)) >= min_side)
        ++level;
    return level;
}

int wsq_decode_reduced(ReducedImage &out, const unsigned char *idata, int ilen, int level) {
    if (level < 0 || level > MAX_REDUCTION_LEVEL) {
        std::fprintf(stderr, "ERROR : wsq_decode_reduced : level %d outside 0 to %d\n", level,
                     MAX_REDUCTION_LEVEL);
        return -99;
    }
    if (level == 0) {
        unsigned char *pixels = nullptr;
        int w, h, d, ppi, lossy, encoder, software;
        if (int ret = wsq_decode_mem(&pixels, &w, &h, &d, &ppi, &lossy, &encoder, &software, idata, ilen))
            return ret;
        const MallocPtr<unsigned char> owned(pixels);
        try {
            out.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * h);
        } catch (const std::bad_alloc &) {
            std::fprintf(stderr, "ERROR: wsq_decode_mem : malloc : cdata\n");
            return -21;
        }
        out.width = out.full_width = w;
        out.height = out.full_height = h;
        out.level = 0;
        out.ppi = ppi;
        out.encoder = encoder;
        out.software = software;
        return 0;
    }

    DecoderTables tables;
    ReadCursor cur(idata, idata != nullptr && ilen > 0 ? static_cast<std::size_t>(ilen) : 0);
    if (int ret = read_through_frame_header(tables, cur)) return ret;
    const int w = tables.frame.width, h = tables.frame.height;
    int ppi;
    if (int ret = getc_ppi_from_nistcom(&ppi, idata, ilen)) return ret;
    if (!size_in_range(w, h)) {
        std::fprintf(stderr, "ERROR : wsq_decode_mem : image size %d x %d not supported\n", w, h);
        return -22;
    }
    SplitTrees trees;
    build_split_trees(trees, w, h);
    auto too_small = [&] {
        std::fprintf(stderr, "ERROR : wsq_decode_mem : image of %d x %d too small for its filters\n", w, h);
        return -98;
    };
    // The same refusals as the full decode, all before anything is allocated.
    if (!tables.dtt.lodef || !tables.dtt.hidef) {
        for (const SplitNode &n : trees.w)
            if (n.dx < 4 || n.dy < 4) return too_small();
    }
    unsigned short block_marker;
    if (int ret = read_tables_to_first_block(&block_marker, tables, cur)) return ret;
    const TransformTable &dtt = tables.dtt;
    // Planning every pass is not free: done again below only when a table
    // between blocks brings other filters.
    const std::vector<float> checked_lo = dtt.lodef && dtt.hidef ? dtt.lofilt : std::vector<float>();
    const std::vector<float> checked_hi = dtt.lodef && dtt.hidef ? dtt.hifilt : std::vector<float>();
    if (!checked_lo.empty() && !synthesis_fits(trees.w.data(), dtt.losz, dtt.hisz)) return too_small();
    if (!tables.dqt.dqt_def) return reduced_layout("no quantization table before the first block");

    const Rect target = level_rect(trees, level);
    // The leading subbands that lie inside the picture, and the coefficients
    // they hold (subbands of bin width 0 carry none).
    int bands = 0;
    std::int64_t wanted = 0;
    auto count_wanted = [&](const float *Q) {
        std::int64_t n = 0;
        for (int b = 0; b < bands; ++b)
            if (Q[b] != 0.0f) n += static_cast<std::int64_t>(trees.q[b].lx) * trees.q[b].ly;
        return n;
    };
    while (bands < NUM_SUBBANDS &&
           target.holds(trees.q[bands].x, trees.q[bands].y, trees.q[bands].lx, trees.q[bands].ly))
        ++bands;
    wanted = count_wanted(tables.dqt.Q);

    const std::int64_t num_pix = static_cast<std::int64_t>(w) * h;
    const std::int64_t store_len = std::min(num_pix + 1, wanted + kLongestRun + 1);
    const std::size_t area = static_cast<std::size_t>(target.width) * target.height;
    // The arrays of a reduced decode are small and used once: plain zeroed
    // memory, which costs a fault per page touched, rather than the
    // decoder's reusable blocks, which clear whole huge pages.
    MallocPtr<short> qdata(static_cast<short *>(std::calloc(static_cast<std::size_t>(store_len), sizeof(short))));
    if (!qdata) {
        std::fprintf(stderr, "ERROR: wsq_decode_mem : malloc : qdata1\n");
        return -20;
    }
    if (int ret = decode_blocks(qdata.get(), store_len, true, tables, trees.q.data(), cur,
                                block_marker, wanted))
        return ret;
    // Dequantization walks the final table: the coefficients decoded must be
    // the ones it places.
    if (count_wanted(tables.dqt.Q) != wanted)
        return reduced_layout("the quantization table changes after the first block");
    if (!dtt.lodef) {
        std::fprintf(stderr, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
        return -95;
    }
    if (!dtt.hidef) {
        std::fprintf(stderr, "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
        return -96;
    }
    if ((dtt.lofilt != checked_lo || dtt.hifilt != checked_hi) && !synthesis_fits(trees.w.data(), dtt.losz, dtt.hisz))
        return too_small();

    MallocPtr<float> fdata(static_cast<float *>(std::calloc(area, sizeof(float))));
    if (!fdata) {
        std::fprintf(stderr, "ERROR : unquantize : calloc : fip\n");
        return -91;
    }
    // Only the wanted subbands, placed in an array as wide as the picture.
    float widths[MAX_SUBBANDS] = {};
    std::copy_n(tables.dqt.Q, bands, widths);
    if (int ret = unquantize_into(fdata.get(), true, widths, tables.dqt.Z, tables.dqt.C,
                                  trees.q.data(), qdata.get(), target.width))
        return ret;
    qdata.reset();

    bool any_node = false;
    for (const SplitNode &t : trees.w) any_node = any_node || target.holds(t.x, t.y, t.dx, t.dy);
    if (any_node) {
        PassSet passes(true, dtt.hifilt.data(), dtt.hisz, dtt.lofilt.data(), dtt.losz);
        for (int node = W_TREELEN - 1; node >= 0; --node) {
            const SplitNode &t = trees.w[static_cast<std::size_t>(node)];
            if (!target.holds(t.x, t.y, t.dx, t.dy)) continue;
            float *base = fdata.get() + static_cast<long>(t.y) * target.width + t.x;
            passes.run_in_place(base, t.dx, t.dy, 1, target.width, t.ic);
            passes.run_in_place(base, t.dy, t.dx, target.width, 1, t.ir);
        }
    }

    ReducedImage result;
    try {
        result.pixels.resize(area);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR: wsq_decode_mem : malloc : cdata\n");
        return -21;
    }
    const float scale =
        static_cast<float>(tables.frame.r_scale / std::pow(level_gain(dtt), level));
    float_to_pixels(result.pixels.data(), fdata.get(), target.width, target.height,
                    tables.frame.m_shift, scale);
    result.width = target.width;
    result.height = target.height;
    result.level = level;
    result.full_width = w;
    result.full_height = h;
    result.ppi = ppi;
    result.encoder = tables.frame.wsq_encoder;
    result.software = tables.frame.software;
    out = std::move(result);
    return 0;
}

int wsq_decode_preview(ReducedImage &out, const unsigned char *idata, int ilen, int min_side) {
    int w, h;
    if (int ret = wsq_frame_size(&w, &h, idata, ilen)) return ret;
    return wsq_decode_reduced(out, idata, ilen, reduction_level(w, h, min_side));
}

}  // namespace wsq
