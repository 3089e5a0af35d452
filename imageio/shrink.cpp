#include "imageio/shrink.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace imageio {

namespace {

struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> triangle_taps(int in, int out) {
    const double scale = static_cast<double>(in) / out;
    std::vector<Taps> taps(static_cast<std::size_t>(out));
    for (int o = 0; o < out; ++o) {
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
        for (float &w : t.weights) w = static_cast<float>(w / sum);
    }
    return taps;
}

uchar to_byte(float v) { return static_cast<uchar>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

void resample_rows(const QImage &in, QImage &out, int channels) {
    const std::vector<Taps> taps = triangle_taps(in.width(), out.width());
    for (int y = 0; y < in.height(); ++y) {
        const uchar *src = in.constScanLine(y);
        uchar *dst = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            const Taps &t = taps[static_cast<std::size_t>(x)];
            for (int c = 0; c < channels; ++c) {
                float v = 0;
                const uchar *p = src + static_cast<std::ptrdiff_t>(t.first) * channels + c;
                for (float w : t.weights) {
                    v += w * *p;
                    p += channels;
                }
                dst[x * channels + c] = to_byte(v);
            }
        }
    }
}

void resample_columns(const QImage &in, QImage &out, int channels) {
    const std::vector<Taps> taps = triangle_taps(in.height(), out.height());
    const int row_bytes = out.width() * channels;
    std::vector<float> sums(static_cast<std::size_t>(row_bytes));
    for (int y = 0; y < out.height(); ++y) {
        const Taps &t = taps[static_cast<std::size_t>(y)];
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const uchar *src = in.constScanLine(t.first + static_cast<int>(k));
            const float w = t.weights[k];
            for (int i = 0; i < row_bytes; ++i) sums[static_cast<std::size_t>(i)] += w * src[i];
        }
        uchar *dst = out.scanLine(y);
        for (int i = 0; i < row_bytes; ++i) dst[i] = to_byte(sums[static_cast<std::size_t>(i)]);
    }
}

}  // namespace

QImage shrink_to_fit(const QImage &image, int size) {
    if (image.isNull() || size < 1) return QImage();
    const bool gray = image.format() == QImage::Format_Grayscale8 || (!image.hasAlphaChannel() && image.allGray());
    QImage source = image.convertToFormat(gray ? QImage::Format_Grayscale8
                                               : image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                         : QImage::Format_RGB32);
    if (source.isNull() || (source.width() <= size && source.height() <= size)) return source;

    const QSize target = source.size().scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const int channels = gray ? 1 : 4;
    QImage across(target.width(), source.height(), source.format());
    QImage out(target, source.format());
    if (across.isNull() || out.isNull()) return QImage();
    resample_rows(source, across, channels);
    resample_columns(across, out, channels);
    return out.hasAlphaChannel() ? out.convertToFormat(QImage::Format_ARGB32) : out;
}

}  // namespace imageio
