/*
 * Shrinks interleaved 8-bit images in two separable passes and works out the target size for a
 * given longest side. The shrink first narrows each source row into a scratch buffer, then blends
 * scratch rows into output rows. Both passes get their weights from the same table builder, called
 * once per axis, and values are rounded back to bytes between the passes.
 */
#include "imageio/triangle_shrink.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace imageio {

namespace {

// Weights for a run of consecutive source pixels; weights[k] belongs to pixel first + k.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> triangle_taps(int in, int out) {
    const double scale = static_cast<double>(in) / out;
    std::vector<Taps> taps(static_cast<std::size_t>(out));
    for (int o = 0; o < out; ++o) {
        // For in 4 and out 2, scale is 2 and target 0 is centred on 1: pixels 0 to 3 weigh 0.75,
        // 0.75, 0.25 and 0, a sum of 1.75.
        const double centre = (o + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(centre - scale)));
        const int last = std::min(in - 1, static_cast<int>(std::ceil(centre + scale)));
        Taps &t = taps[static_cast<std::size_t>(o)];
        t.first = first;
        double sum = 0;
        for (int i = first; i <= last; ++i) {
            const double w = std::max(0.0, 1.0 - std::abs(i + 0.5 - centre) / scale);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // Makes the weights add up to 1, so a flat area keeps its level even at the borders, where
        // part of the triangle is cut off.
        for (float &w : t.weights) w = static_cast<float>(w / sum);
    }
    return taps;
}

// Adding 0.5 before the truncating cast rounds to nearest: 99.6 becomes 100. The clamp must
// precede the cast, since converting an out-of-range float is undefined.
unsigned char to_byte(float v) { return static_cast<unsigned char>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

// The shorter side is rounded down: 4000 x 3000 at 256 gives 256 x 192, while 5000 x 10 gives a
// height of 0, raised to 1.
void fit_size(int width, int height, int max_side, int *ow, int *oh) {
    *ow = width;
    *oh = height;
    // A max_side below 1 means no limit.
    if (max_side < 1 || (width <= max_side && height <= max_side)) return;
    // As QSize::scaled with Qt::KeepAspectRatio.
    if (width >= height) {
        *ow = max_side;
        *oh = static_cast<int>(static_cast<long long>(height) * max_side / width);
    } else {
        *oh = max_side;
        *ow = static_cast<int>(static_cast<long long>(width) * max_side / height);
    }
    *ow = std::max(*ow, 1);
    *oh = std::max(*oh, 1);
}

bool triangle_shrink(const unsigned char *src, std::ptrdiff_t src_stride, int width, int height,
                     unsigned char *dst, std::ptrdiff_t dst_stride, int out_width, int out_height, int channels) {
    try {
        // Rows first into `across` (out_width x height), then columns.
        const std::vector<Taps> row_taps = triangle_taps(width, out_width);
        const std::size_t row_bytes = static_cast<std::size_t>(out_width) * channels;
        std::vector<unsigned char> across(row_bytes * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            const unsigned char *in = src + y * src_stride;
            unsigned char *out = across.data() + row_bytes * static_cast<std::size_t>(y);
            for (int x = 0; x < out_width; ++x) {
                const Taps &t = row_taps[static_cast<std::size_t>(x)];
                for (int c = 0; c < channels; ++c) {
                    float v = 0;
                    const unsigned char *p = in + static_cast<std::ptrdiff_t>(t.first) * channels + c;
                    for (float w : t.weights) {
                        v += w * *p;
                        p += channels;
                    }
                    out[x * channels + c] = to_byte(v);
                }
            }
        }
        const std::vector<Taps> column_taps = triangle_taps(height, out_height);
        std::vector<float> sums(row_bytes);
        for (int y = 0; y < out_height; ++y) {
            const Taps &t = column_taps[static_cast<std::size_t>(y)];
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const unsigned char *in = across.data() + row_bytes * static_cast<std::size_t>(t.first + static_cast<int>(k));
                const float w = t.weights[k];
                // Adds one whole weighted row at a time, so channels need no separate handling
                // here.
                for (std::size_t i = 0; i < row_bytes; ++i) sums[i] += w * in[i];
            }
            unsigned char *out = dst + y * dst_stride;
            for (std::size_t i = 0; i < row_bytes; ++i) out[i] = to_byte(sums[i]);
        }
        return true;
    } catch (const std::bad_alloc &) {
        // Every allocation comes before the first write to dst, so a false result leaves dst
        // untouched.
        return false;
    }
}

}  // namespace imageio
