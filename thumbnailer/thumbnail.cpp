#include "thumbnailer/thumbnail.h"

#include "common/pending_file.h"
#include "imageio/load.h"
#include "imageio/transaction.h"
#include "imagelib/imagelib.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace thumbnail {

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

QImage decode_wsq(const QByteArray &bytes, std::string &error) {
    // The same limit as every other open: a file of a few hundred bytes may
    // describe a picture of gigabytes, and file managers thumbnail whatever
    // lands in a folder.
    error = imageio::library::wsq_header_refusal(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                 static_cast<std::size_t>(bytes.size()), imageio::kDefaultMaxPixels);
    if (!error.empty()) return QImage();
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    int width = 0, height = 0, ppi = 0;
    const int status = wsq_stream_decode(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                         static_cast<int>(bytes.size()), &gray, &width, &height, &ppi, &comment);
    std::unique_ptr<unsigned char, FreeDeleter> owned_gray(gray);
    std::unique_ptr<char, FreeDeleter> owned_comment(comment);
    if (status != 1 || gray == nullptr || width <= 0 || height <= 0) {
        error = "not a readable WSQ image (decoder status " + std::to_string(status) + ")";
        return QImage();
    }
    QImage image(width, height, QImage::Format_Grayscale8);
    if (image.isNull()) {
        error = "not enough memory for the image";
        return image;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), gray + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width));
    return image;
}

// A transaction shows its first friction-ridge image that decodes (finger,
// palm, latent), else its first image of any kind that does.
QImage transaction_picture(const QString &path, std::string &error) {
    const imageio::TransactionFile file = imageio::open_transaction(path.toStdString());
    if (!file.readable()) {
        error = file.failure();
        return QImage();
    }
    auto friction_ridge = [](int type) { return (type >= 3 && type <= 6) || (type >= 13 && type <= 15); };
    for (const bool ridges_only : {true, false}) {
        for (const nist::Record &r : file.walk.records) {
            if (friction_ridge(r.type) != ridges_only) continue;
            imageio::RecordPicture p = imageio::decode_record(file, r);
            if (p.ok()) return p.image;
            if (error.empty() && p.description.image) error = "record " + std::to_string(r.position) + ": " + p.reason;
        }
    }
    if (error.empty()) error = "the transaction holds no image";
    return QImage();
}

// Shrinking with a triangle filter as wide as two target pixels: every
// source pixel counts, and patterns finer than the target's pixels (the
// ridges of a fingerprint at thumbnail size) fade to their mean instead of
// turning into moire, as a plain box average lets them.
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

std::string load_error(const imageio::LoadResult &r) {
    switch (r.status) {
    case imageio::LoadStatus::ReaderFailed: return "cannot read the image: " + r.reader_message.toStdString();
    case imageio::LoadStatus::SideFileMissing: return "side file " + r.side_file_path + " not found";
    case imageio::LoadStatus::SideFileBad: return "side file " + r.side_file_path + " does not hold three numbers";
    case imageio::LoadStatus::LibraryFailed:
        return "cannot read the image (library status " + std::to_string(r.library_status) + ")";
    default: return "the file holds no image this program reads";
    }
}

}  // namespace

bool looks_like_wsq(const unsigned char *bytes, std::size_t length) {
    return length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xA0 && bytes[2] == 0xFF && bytes[3] >= 0xA2 &&
           bytes[3] <= 0xA8;
}

QImage load(const QString &path, std::string &error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open: " + file.errorString().toStdString();
        return QImage();
    }
    const QByteArray head = file.peek(4);
    if (looks_like_wsq(reinterpret_cast<const unsigned char *>(head.constData()), static_cast<std::size_t>(head.size()))) {
        if (file.size() > INT_MAX) {
            error = "file too large";
            return QImage();
        }
        const QByteArray bytes = file.readAll();
        if (bytes.size() != file.size()) {
            error = "cannot read: " + file.errorString().toStdString();
            return QImage();
        }
        return decode_wsq(bytes, error);
    }
    const QByteArray start = file.peek(24);
    file.close();
    if (nist::looks_like_transaction(
            std::span(reinterpret_cast<const std::uint8_t *>(start.constData()), static_cast<std::size_t>(start.size()))))
        return transaction_picture(path, error);

    imageio::LoadResult r = imageio::load_image(path);
    if (!r.ok()) {
        error = load_error(r);
        return QImage();
    }
    return std::move(r.image);
}

QImage fit(const QImage &image, int size) {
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

bool write_png(const QImage &image, const std::string &path, std::string &error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        error = "cannot encode the PNG: " + writer.errorString().toStdString();
        return false;
    }
    common::PendingFile out(path, ".png");
    if (!out.created()) {
        error = std::string("cannot create the output: ") + std::strerror(out.error());
        return false;
    }
    if (out.write_all(bytes.constData(), static_cast<std::size_t>(bytes.size())) != static_cast<std::size_t>(bytes.size()) ||
        !out.commit()) {
        error = std::string("cannot write the output: ") + std::strerror(out.error());
        return false;
    }
    return true;
}

}  // namespace thumbnail
