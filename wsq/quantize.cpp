/*
 * Turns subband coefficients into 16-bit integers and back. On the way in, subband_variances must
 * fill the variances first; bin_widths then derives a width per subband from them and the target
 * rate, the widths are adjusted to the 16-bit range, and the values are stored subband after
 * subband without gaps. A width of 0 marks a subband that is not coded, and both directions skip
 * it, so they have to use the same widths and the same subband order. The kernel and scalar paths
 * share this layout.
 */
#include "wsq/quantize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "wsq/filter_kernels.h"

namespace wsq {

namespace {

// Perceptual weight of each subband.
float weight(int band) {
    // The weight divides the base width in bin_widths, so a larger one gives finer bins.
    switch (band) {
    case 52: case 56: return 1.32f;
    case 53: case 55: case 58: case 59: return 1.08f;
    case 54: case 57: return 1.42f;
    default: return 1.0f;
    }
}

// Share of the image area of each subband.
float area_fraction(int band) {
    // Over subbands 0 to 59 the shares add up to 4/1024 + 47/256 + 9/16 = 0.75, not 1: the rest of
    // the image area belongs to no coded subband.
    if (band < 4) return 1.0f / 1024.0f;
    if (band < 51) return 1.0f / 256.0f;
    return 1.0f / 16.0f;
}

// Sample variance from the sum and the sum of squares, with n - 1 as divisor. The sums run in
// single precision row by row, so the order of the additions affects the last digits;
// region_variance4 has to keep it to give equal results.
float region_variance(const float *fdata, int width, int x, int y, int lx, int ly) {
    float s = 0.0f, t = 0.0f;
    for (int row = y; row < y + ly; ++row) {
        const float *p = fdata + static_cast<long>(row) * width + x;
        for (int col = 0; col < lx; ++col) {
            s = s + p[col];
            t = t + p[col] * p[col];
        }
    }
    const int n = lx * ly;
    const float spread = t - (s * s) / static_cast<float>(n);
    return static_cast<float>(static_cast<double>(spread) / (static_cast<double>(n) - 1.0));
}

// Four regions of the same shape side by side: each keeps its own two
// chains in the order region_variance takes, and the independent chains
// overlap in the processor.
void region_variance4(float out[4], const float *fdata, int width, const int x[4],
                      const int y[4], int lx, int ly) {
    float s[4] = {}, t[4] = {};
    for (int row = 0; row < ly; ++row) {
        const float *p[4];
        for (int r = 0; r < 4; ++r) p[r] = fdata + static_cast<long>(y[r] + row) * width + x[r];
        for (int col = 0; col < lx; ++col) {
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r) {
                const float v = p[r][col];
                s[r] = s[r] + v;
                t[r] = t[r] + v * v;
            }
        }
    }
    const int n = lx * ly;
    for (int r = 0; r < 4; ++r) {
        const float spread = t[r] - (s[r] * s[r]) / static_cast<float>(n);
        out[r] = static_cast<float>(static_cast<double>(spread) / (static_cast<double>(n) - 1.0));
    }
}

// The band travels with its rectangle because sorting changes the order, and the result is stored
// by band.
struct Region {
    int band, x, y, lx, ly;
};

// The middle of a subband, leaving out its borders. A 64 x 64 subband gives 48 x 28 values
// starting 8 to the right and 18 down. Multiplying before dividing keeps the integer rounding to
// one step.
Region central_region(int band, const Subband &b) {
    return {band, b.x + b.lx / 8, b.y + 9 * b.ly / 32, 3 * b.lx / 4, 7 * b.ly / 16};
}

// The variances of a list of regions, four of one shape at a time where
// there are four.
void region_variances(float *variance, std::vector<Region> regions, const float *fdata,
                      int width) {
    // Brings equal shapes together so that runs of four can be found. The list was passed by
    // value, so the caller's order is unaffected.
    std::stable_sort(regions.begin(), regions.end(), [](const Region &a, const Region &b) {
        return a.lx != b.lx ? a.lx < b.lx : a.ly < b.ly;
    });
    size_t i = 0;
    while (i < regions.size()) {
        const Region &a = regions[i];
        // Five regions of one shape are done as four together and one alone. Empty regions and
        // mixed groups also go through the single path.
        if (i + 4 <= regions.size() && a.lx > 0 && a.ly > 0) {
            bool same = true;
            for (size_t k = i + 1; k < i + 4; ++k)
                same = same && regions[k].lx == a.lx && regions[k].ly == a.ly;
            if (same) {
                int x[4], y[4];
                float out[4];
                for (int r = 0; r < 4; ++r) {
                    x[r] = regions[i + static_cast<size_t>(r)].x;
                    y[r] = regions[i + static_cast<size_t>(r)].y;
                }
                region_variance4(out, fdata, width, x, y, a.lx, a.ly);
                for (int r = 0; r < 4; ++r) variance[regions[i + static_cast<size_t>(r)].band] = out[r];
                i += 4;
                continue;
            }
        }
        variance[a.band] = region_variance(fdata, width, a.x, a.y, a.lx, a.ly);
        ++i;
    }
}

}  // namespace

void subband_variances(QuantValues &qv, const Subband *q_tree, const float *fdata, int width) {
    std::vector<Region> regions;
    for (int b = 0; b < 4; ++b) regions.push_back(central_region(b, q_tree[b]));
    region_variances(qv.variance, regions, fdata, width);
    float sum = 0.0f;
    for (int b = 0; b < 4; ++b) sum = sum + qv.variance[b];
    regions.clear();
    // The four lowest subbands decide how everything is measured. Variances of 4000 each sum to
    // 16000, so all subbands are measured again over their whole area, these four included. At
    // 6000 each the sum is 24000: the four results stand and the others use their central regions.
    if (sum < 20000.0f) {
        for (int b = 0; b < NUM_SUBBANDS; ++b) {
            const Subband &t = q_tree[b];
            regions.push_back({b, t.x, t.y, t.lx, t.ly});
        }
    } else {
        for (int b = 4; b < NUM_SUBBANDS; ++b) regions.push_back(central_region(b, q_tree[b]));
    }
    region_variances(qv.variance, regions, fdata, width);
}

namespace {

// Finds one scale q for all coded subbands by repetition: compute it from the subbands in k, drop
// those whose bins would be too wide for their spread, and compute it again until none is dropped.
void bin_widths(QuantValues &qv) {
    float qprime[NUM_SUBBANDS] = {};
    float sigma[NUM_SUBBANDS] = {};
    int k0[NUM_SUBBANDS];
    int nk0 = 0;

    // Clears the entries past NUM_SUBBANDS too. A subband skipped below keeps these zeros, which
    // is what marks it as not coded.
    for (int b = 0; b < Q_TREELEN; ++b) qv.Q[b] = qv.Z[b] = qv.Qprime[b] = 0.0f;
    for (int b = 0; b < NUM_SUBBANDS; ++b) {
        if (static_cast<double>(qv.variance[b]) < VARIANCE_THRESH) continue;
        if (b < 4) {
            qprime[b] = 1.0f;
        } else {
            // Base width before scaling: a variance of 100 has a logarithm of 4.605, giving 2.17
            // at weight 1 and 1.53 at weight 1.42.
            const float lnv = static_cast<float>(std::log(static_cast<double>(qv.variance[b])));
            qprime[b] = 10.0f / (weight(b) * lnv);
        }
        qv.Qprime[b] = qprime[b];
        sigma[b] = static_cast<float>(std::sqrt(static_cast<double>(qv.variance[b])));
        k0[nk0++] = b;
    }

    int k[NUM_SUBBANDS];
    int nk = nk0;
    // k shrinks during the search while k0 keeps every coded subband for the final assignment.
    for (int i = 0; i < nk0; ++i) k[i] = k0[i];
    float q = 1.0f;
    // Terminates because each further round has fewer subbands; an empty list leaves s at 0, gives
    // q = 1 and stops.
    for (;;) {
        float s = 0.0f;
        for (int i = 0; i < nk; ++i) s = s + area_fraction(k[i]);
        float p = 1.0f;
        for (int i = 0; i < nk; ++i) {
            const int b = k[i];
            const float ratio = sigma[b] / qprime[b];
            // Product of the spread-to-width ratios, each raised to its subband's area share,
            // accumulated in k's order and rounded to float at each step.
            p = static_cast<float>(static_cast<double>(p) *
                                   std::pow(static_cast<double>(ratio),
                                            static_cast<double>(area_fraction(b))));
        }
        // Holds when k is empty, has only subbands below 4 (at most 4/1024 = 0.0039), or has a
        // single one from 4 to 50. It keeps the divisions by s below away from zero and near-zero
        // shares.
        if (static_cast<double>(s) < 0.004) {
            q = 1.0f;
        } else {
            const float rs = qv.r / s;
            // A higher rate raises q and so narrows the bins. With r = 0.75, s = 0.75 and p = 1
            // this is 2^0 / 2.5 = 0.4, which makes each width 2.5 times its base width.
            q = static_cast<float>(
                (std::pow(2.0, static_cast<double>(rs) - 1.0) / 2.5) /
                std::pow(static_cast<double>(p), 1.0 / static_cast<double>(s)));
        }
        int kept = 0;
        for (int i = 0; i < nk; ++i) {
            const int b = k[i];
            // With a deviation of 2 the limit is 10: base width 4 and q = 0.4 give exactly 10 and
            // the subband is dropped, while q = 0.5 gives 8 and it stays.
            if (static_cast<double>(qprime[b] / q) >= 5.0 * static_cast<double>(sigma[b]))
                continue;
            // Compacts in place; kept does not run ahead of i, so no unread entry is overwritten.
            k[kept++] = b;
        }
        if (kept == nk) break;
        nk = kept;
    }

    // Walks k0, not k: subbands dropped from the search still get a width and are still coded.
    // Being dropped only removes their influence on q.
    for (int i = 0; i < nk0; ++i) {
        const int b = k0[i];
        qv.Q[b] = qprime[b] / q;
        qv.Z[b] = static_cast<float>(1.2 * static_cast<double>(qv.Q[b]));
    }
}

// The allocation can ask for bin widths so fine that a subband's values would
// not fit the 16-bit store (small, very smooth images, where a few subbands
// carry all the energy): they would wrap around and decode as noise. Such a
// subband gets the finest bin width whose values still fit. Images whose
// values fit are untouched.
constexpr float LARGEST_STORED = 32000.0f;

// The bin width of a coded subband (bin width q from the allocation) whose
// largest magnitude is `peak`.
float fitted_width(float q, float qprime, float peak) {
    // At extreme rates the scale itself overflows: a width of 0 stands for
    // "finer than any float", an infinite one for "coarser than any".
    if (std::isinf(q) || std::isnan(q)) q = qprime;
    // The zero test comes first to avoid dividing by 0. A peak of 64000 with width 1 would need
    // 64000 steps, so the width becomes 2. An all-zero subband has no peak to derive a width from
    // and takes its base width.
    if (q == 0.0f || peak / q > LARGEST_STORED) q = peak > 0.0f ? peak / LARGEST_STORED : qprime;
    return q;
}

// The zero bin is kept at 1.2 times the bin width, so the two must change together.
void set_width(QuantValues &qv, int b, float q) {
    if (q != qv.Q[b]) {
        qv.Q[b] = q;
        qv.Z[b] = static_cast<float>(1.2 * static_cast<double>(q));
    }
}

void fit_bin_widths_to_store(QuantValues &qv, const Subband *q_tree, const float *fdata, int width) {
    for (int b = 0; b < NUM_SUBBANDS; ++b) {
        // Qprime is the test rather than Q, because an overflowing scale can leave a coded subband
        // with Q at 0.
        if (!(qv.Qprime[b] > 0.0f)) continue;  // not a coded subband
        const Subband &t = q_tree[b];
        float peak = 0.0f;
        for (int row = t.y; row < t.y + t.ly; ++row) {
            const float *p = fdata + static_cast<long>(row) * width + t.x;
            for (int col = 0; col < t.lx; ++col) peak = std::max(peak, std::fabs(p[col]));
        }
        set_width(qv, b, fitted_width(qv.Q[b], qv.Qprime[b], peak));
    }
}

// Both steps a subband at a time in SIMD lanes: a coded subband is quantized
// with the allocation's bin width while its peak is found, and quantized
// again only in the rare case where the peak changes the width. Each subband's
// width depends on its own values alone, so the results are those of fitting
// every width first.
void fit_and_quantize(QuantValues &qv, const Subband *q_tree, const float *fdata, int width,
                      std::int16_t *sip, long &n, const kernels::Set &set) {
    for (int b = 0; b < NUM_SUBBANDS; ++b) {
        const Subband &t = q_tree[b];
        // Reads the widths at call time and writes from n without advancing it, so a second run
        // overwrites the first one's values with those of the new width.
        auto quantize_rows = [&](float *peak) {
            const float q = qv.Q[b], z = qv.Z[b];
            long at = n;
            for (int row = t.y; row < t.y + t.ly; ++row, at += t.lx) {
                const float *p = fdata + static_cast<long>(row) * width + t.x;
                set.quantize(sip + at, p, t.lx, q, z);
                if (peak != nullptr) set.peak_abs(peak, p, t.lx);
            }
        };
        bool done = false;
        if (qv.Qprime[b] > 0.0f) {
            const float q = qv.Q[b];
            float peak = 0.0f;
            // A width of 0 or a non-finite one cannot be divided by, so only the peak is gathered
            // and quantizing waits for the fitted width.
            if (q != 0.0f && std::isfinite(q)) {
                quantize_rows(&peak);
                done = true;
            } else {
                for (int row = t.y; row < t.y + t.ly; ++row)
                    set.peak_abs(&peak, fdata + static_cast<long>(row) * width + t.x, t.lx);
            }
            const float fq = fitted_width(q, qv.Qprime[b], peak);
            if (fq != q) done = false;
            set_width(qv, b, fq);
        }
        if (qv.Q[b] == 0.0f) continue;
        if (!done) quantize_rows(nullptr);
        // Advances only for coded subbands, which keeps the stored values free of gaps.
        n += static_cast<long>(t.lx) * t.ly;
    }
}

// Truncation toward zero into 16 bits; out-of-range values wrap as a 16-bit
// store does, without undefined behaviour on the way.
std::int16_t store16(double v) {
    // Written as a negated range test so that NaN also returns 0. Inside the range the conversion
    // to 32 bits is defined, and narrowing then wraps: 40000 becomes -25536.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

}  // namespace

std::int16_t quantize_value(float v, float q, float z) {
    const float zb = z / 2.0f;
    // The zero bin includes both ends. With q = 2 and z = 2.4 it reaches 1.2; a value of 5 gives
    // (5 - 1.2) / 2 + 1 = 2.9, stored as 2. NaN fails both comparisons and becomes 0 in store16.
    if (-zb <= v && v <= zb) return 0;
    if (v > 0.0f) return store16(static_cast<double>((v - zb) / q) + 1.0);
    return store16(static_cast<double>((v + zb) / q) - 1.0);
}

int quantize_wsq(QuantValues &qv, const Subband *q_tree, const float *fdata, int width, int height,
                 std::int16_t **sip_out, int *count) {
    // Room for a value per pixel; coefficients of uncoded subbands take none, so the tail past
    // *count stays zero. The caller receives a block from calloc and releases it with free.
    std::int16_t *sip = static_cast<std::int16_t *>(
        std::calloc(static_cast<size_t>(width) * height, sizeof(std::int16_t)));
    if (sip == nullptr) {
        std::fprintf(stderr, "ERROR : quantize_wsq : calloc : sip\n");
        return -90;
    }
    quantize_into(qv, q_tree, fdata, width, sip, count);
    *sip_out = sip;
    return 0;
}

void quantize_into(QuantValues &qv, const Subband *q_tree, const float *fdata, int width,
                   std::int16_t *sip, int *count) {
    // Needs qv.variance and qv.r filled in beforehand.
    bin_widths(qv);
    long n = 0;
    if (const kernels::Set *set = kernels::active_set()) {
        fit_and_quantize(qv, q_tree, fdata, width, sip, n, *set);
        *count = static_cast<int>(n);
        return;
    }
    // All widths have to be final before the scalar loop, which quantizes each subband just once.
    fit_bin_widths_to_store(qv, q_tree, fdata, width);
    for (int b = 0; b < NUM_SUBBANDS; ++b) {
        const float q = qv.Q[b];
        if (q == 0.0f) continue;
        const float z = qv.Z[b];
        const Subband &t = q_tree[b];
        for (int row = t.y; row < t.y + t.ly; ++row) {
            const float *p = fdata + static_cast<long>(row) * width + t.x;
            for (int col = 0; col < t.lx; ++col) sip[n++] = quantize_value(p[col], q, z);
        }
    }
    *count = static_cast<int>(n);
}

void block_sizes(int *size1, int *size2, int *size3, const QuantValues &qv, const SplitNode *w_tree,
                 const Subband *q_tree) {
    auto area = [&](int b) { return q_tree[b].lx * q_tree[b].ly; };
    // Each block starts from the area of the tree nodes holding its subbands, and the uncoded ones
    // are then subtracted: 0 to 18 in the first, 19 to 51 in the second, 52 to 59 in the third.
    // The widths must already be final, so this belongs after quantization.
    int s1 = w_tree[14].dx * w_tree[14].dy;
    int s2 = w_tree[5].dy * w_tree[1].dx + w_tree[4].dx * w_tree[4].dy;
    int s3 = w_tree[2].dx * w_tree[2].dy + w_tree[3].dx * w_tree[3].dy;
    for (int b = 0; b <= 18; ++b)
        if (qv.Q[b] == 0.0f) s1 -= area(b);
    for (int b = 19; b <= 51; ++b)
        if (qv.Q[b] == 0.0f) s2 -= area(b);
    for (int b = 52; b <= 59; ++b)
        if (qv.Q[b] == 0.0f) s3 -= area(b);
    *size1 = s1;
    *size2 = s2;
    *size3 = s3;
}

float dequantize_value(std::int16_t s, float q, float z, float c) {
    if (s == 0) return 0.0f;
    const double half_zero_bin = static_cast<double>(z) / 2.0;
    if (s > 0) {
        // Inverse of quantize_value, with c choosing the point inside the bin. For q = 2 and z =
        // 2.4 a stored 2 covers 3.2 up to 5.2; with c = 0.5 it returns 2 * 1.5 + 1.2 = 4.2, the
        // middle. The product is rounded to float before the addition in double.
        const float scaled = q * (static_cast<float>(s) - c);
        return static_cast<float>(static_cast<double>(scaled) + half_zero_bin);
    }
    const float scaled = q * (static_cast<float>(s) + c);
    return static_cast<float>(static_cast<double>(scaled) - half_zero_bin);
}

int unquantize(float **fip_out, bool table_defined, const float *qbss, const float *qzbs,
               float bin_center, const Subband *q_tree, const std::int16_t *sip, int width,
               int height) {
    // Zeroed memory is required, not a convenience: unquantize_into does not touch uncoded
    // subbands.
    float *fip =
        static_cast<float *>(std::calloc(static_cast<size_t>(width) * height, sizeof(float)));
    if (fip == nullptr) {
        std::fprintf(stderr, "ERROR : unquantize : calloc : fip\n");
        return -91;
    }
    // On failure the array is freed here and *fip_out is left as it was.
    if (int ret = unquantize_into(fip, table_defined, qbss, qzbs, bin_center, q_tree, sip, width)) {
        std::free(fip);
        return ret;
    }
    *fip_out = fip;
    return 0;
}

// Prepares an array that was not zeroed for unquantize_into, clearing just the areas it will skip.
void zero_uncoded(float *fip, const float *qbss, const Subband *q_tree, int width) {
    for (int b = 0; b < Q_TREELEN; ++b) {
        // Subbands from NUM_SUBBANDS on carry no coefficients, so they are cleared without looking
        // at qbss.
        if (b < NUM_SUBBANDS && qbss[b] != 0.0f) continue;
        const Subband &t = q_tree[b];
        for (int row = t.y; row < t.y + t.ly; ++row)
            std::fill_n(fip + static_cast<long>(row) * width + t.x, t.lx, 0.0f);
    }
}

int unquantize_into(float *fip, bool table_defined, const float *qbss, const float *qzbs,
                    float bin_center, const Subband *q_tree, const std::int16_t *sip, int width) {
    if (!table_defined) {
        std::fprintf(stderr, "ERROR: unquantize : quantization table parameters not defined!\n");
        return -92;
    }
    const kernels::Set *set = kernels::active_set();
    // Position in sip across all subbands. It moves only for coded ones, matching how
    // quantize_into packed them; widths that differ in which entries are 0 would shift every later
    // subband.
    long n = 0;
    for (int b = 0; b < NUM_SUBBANDS; ++b) {
        const float q = qbss[b];
        if (q == 0.0f) continue;
        const float z = qzbs[b];
        const Subband &t = q_tree[b];
        if (set != nullptr) {
            // Computed in double, as dequantize_value does.
            const double half_z = static_cast<double>(z) / 2.0;
            for (int row = t.y; row < t.y + t.ly; ++row, n += t.lx)
                set->dequantize(fip + static_cast<long>(row) * width + t.x, sip + n, t.lx, q,
                                bin_center, half_z);
            continue;
        }
        for (int row = t.y; row < t.y + t.ly; ++row) {
            float *p = fip + static_cast<long>(row) * width + t.x;
            for (int col = 0; col < t.lx; ++col)
                p[col] = dequantize_value(sip[n++], q, z, bin_center);
        }
    }
    return 0;
}

}  // namespace wsq
