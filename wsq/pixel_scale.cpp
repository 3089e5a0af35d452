/*
 * Maps 8-bit pixels to floats centred on their mean and back again. image_shift_scale derives the
 * shift and scale, normalize_pixels applies them, and float_to_pixels undoes them with rounding
 * and clipping. Each loop has a scalar form and a kernel form, chosen by whether active_set
 * returns a set.
 */
#include "wsq/transform.h"

#include "wsq/filter_kernels.h"

namespace wsq {

void image_shift_scale(const unsigned char *pixels, int count, float *m_shift, float *r_scale) {
    // The pixel sum is an integer below 2^53: summing in integers gives the
    // double the sum in double precision would.
    const kernels::Set *set = kernels::active_set();
    unsigned long long sum = 0;
    int lo = 255, hi = 0;
    if (set != nullptr) {
        set->pixel_stats(pixels, count, &sum, &lo, &hi);
    } else {
        for (int i = 0; i < count; ++i) {
            const int p = pixels[i];
            sum += static_cast<unsigned long long>(p);
            lo = p < lo ? p : lo;
            hi = p > hi ? p : hi;
        }
    }
    // The scale makes the pixel farthest from the mean land at magnitude 128. With mean 100,
    // darkest 20 and brightest 250 the distances are 80 and 150, so the scale is 150 / 128 =
    // 1.171875. count must not be zero.
    const float mean = static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
    const float low = mean - static_cast<float>(lo);
    const float high = static_cast<float>(hi) - mean;
    const float range = low >= high ? low : high;
    float scale = static_cast<float>(static_cast<double>(range) / 128.0);
    if (scale == 0.0f) scale = 1.0f;  // flat image
    *m_shift = mean;
    *r_scale = scale;
}

void normalize_pixels(float *fdata, const unsigned char *pixels, long count, float mean,
                      float scale) {
    if (const kernels::Set *set = kernels::active_set()) {
        set->normalize(fdata, pixels, count, mean, scale);
        return;
    }
    for (long i = 0; i < count; ++i) fdata[i] = (static_cast<float>(pixels[i]) - mean) / scale;
}

void conv_img_2_flt(float *fdata, float *m_shift, float *r_scale, const unsigned char *pixels,
                    int count) {
    image_shift_scale(pixels, count, m_shift, r_scale);
    normalize_pixels(fdata, pixels, count, *m_shift, *r_scale);
}

void float_to_pixels(unsigned char *pixels, const float *fdata, int width, int height,
                     float m_shift, float r_scale) {
    const long count = static_cast<long>(width) * height;
    if (const kernels::Set *set = kernels::active_set()) {
        set->to_pixels(pixels, fdata, count, r_scale, m_shift);
        return;
    }
    for (long i = 0; i < count; ++i) {
        float t = fdata[i] * r_scale + m_shift;
        // Adding one half makes the truncating cast below round to nearest: 99.6 becomes 100.1 and
        // is stored as 100. The range tests come before the cast because converting an
        // out-of-range float is undefined.
        t = t + 0.5f;
        if (t < 0.0f)
            pixels[i] = 0;
        else if (t > 255.0f)
            pixels[i] = 255;
        else if (t != t)
            pixels[i] = 0;  // not a number: only a corrupt file gets here
        else
            pixels[i] = static_cast<unsigned char>(t);
    }
}

}  // namespace wsq
