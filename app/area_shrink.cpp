/*
 * Resizes in two passes, since averaging over a rectangle equals averaging along the rows and then
 * along the columns. Each axis first gets a table of which old pixels a new one covers and by how
 * much. The row pass fills a float buffer of the old height and the new width, and the column pass
 * mixes those rows into the result. Rounding to bytes waits until the end, so its error enters
 * once.
 */
#include "app/area_shrink.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lorimel {

namespace {

// For each new pixel along one axis: the first old pixel it covers and the
// share of each old pixel it covers, the shares adding up to one.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // count[i] entries per new pixel, in order
    std::vector<int> offset;
};

Taps area_taps(int from, int to) {
    Taps t;
    t.first.resize(static_cast<std::size_t>(to));
    t.count.resize(static_cast<std::size_t>(to));
    t.offset.resize(static_cast<std::size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int j = 0; j < to; ++j) {
        const double lo = j * step;
        const double hi = std::min<double>(from, (j + 1) * step);
        const int a = std::min(from - 1, static_cast<int>(std::floor(lo)));
        // The limits give each new pixel at least one old pixel and keep the range inside the old
        // axis.
        const int b = std::max(a + 1, std::min(from, static_cast<int>(std::ceil(hi))));
        t.first[static_cast<std::size_t>(j)] = a;
        t.count[static_cast<std::size_t>(j)] = b - a;
        t.offset[static_cast<std::size_t>(j)] = static_cast<int>(t.weights.size());
        const double span = hi - lo;
        for (int i = a; i < b; ++i) {
            const double cover = std::min<double>(i + 1, hi) - std::max<double>(i, lo);
            t.weights.push_back(static_cast<float>(std::max(0.0, cover) / span));
        }
    }
    return t;
}

}  // namespace

QImage area_shrink(const QImage &picture, QSize size) {
    if (picture.isNull() || size.isEmpty()) return QImage();
    const bool gray = picture.format() == QImage::Format_Grayscale8;
    const QImage source = gray ? picture : picture.convertToFormat(QImage::Format_RGB32);
    // Tested after the conversion, so the result has the promised format even when nothing is
    // scaled.
    if (source.size() == size) return source;
    const int channels = gray ? 1 : 4;
    const int w = source.width();
    const int h = source.height();
    const int ow = size.width();
    const int oh = size.height();
    const Taps across = area_taps(w, ow);
    const Taps down = area_taps(h, oh);

    // Rows first: every old row shrunk to the new width, in floats.
    std::vector<float> rows(static_cast<std::size_t>(h) * ow * channels);
    for (int y = 0; y < h; ++y) {
        const uchar *in = source.constScanLine(y);
        float *out = rows.data() + static_cast<std::size_t>(y) * ow * channels;
        for (int j = 0; j < ow; ++j) {
            const int first = across.first[static_cast<std::size_t>(j)];
            const int n = across.count[static_cast<std::size_t>(j)];
            const float *wt = across.weights.data() + across.offset[static_cast<std::size_t>(j)];
            for (int c = 0; c < channels; ++c) {
                float sum = 0;
                for (int k = 0; k < n; ++k) sum += wt[k] * in[(first + k) * channels + c];
                out[j * channels + c] = sum;
            }
        }
    }
    // Then the columns.
    QImage result(size, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    const int row_len = ow * channels;
    std::vector<float> acc(static_cast<std::size_t>(row_len));
    for (int i = 0; i < oh; ++i) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const int first = down.first[static_cast<std::size_t>(i)];
        const int n = down.count[static_cast<std::size_t>(i)];
        const float *wt = down.weights.data() + down.offset[static_cast<std::size_t>(i)];
        for (int k = 0; k < n; ++k) {
            const float *row = rows.data() + static_cast<std::size_t>(first + k) * row_len;
            const float f = wt[k];
            for (int x = 0; x < row_len; ++x) acc[static_cast<std::size_t>(x)] += f * row[x];
        }
        uchar *out = result.scanLine(i);
        // Float weights can add up to slightly under one, so white may arrive as 254.9999;
        // rounding gives 255 where a cast would give 254.
        for (int x = 0; x < row_len; ++x)
            out[x] = static_cast<uchar>(std::clamp(std::lround(acc[static_cast<std::size_t>(x)]), 0L, 255L));
        // The fourth byte is no colour, and Qt expects it to be 0xFF in Format_RGB32.
        if (!gray)
            for (int x = 3; x < row_len; x += 4) out[x] = 0xFF;
    }
    return result;
}

}  // namespace lorimel
