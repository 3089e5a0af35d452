/*
 * Turns one image record of a transaction into a QImage, whatever its compression, and draws
 * signature pen data as strokes. decode_record describes the record, checks its size against the
 * pixel limit and hands a RecordPicture by value to the decoder for its encoding, which gives it
 * back with a picture or a reason. Uncompressed or Group 4 data that is merely short brings a
 * warning and still a picture, while failed() ends the work with a null image. The record's
 * resolution is set last, on the finished picture. The Qt path also adjusts Qt's process-wide
 * allocation limit, under a lock.
 */
#include "imageio/transaction.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "imagelib/imagelib.h"
#include "imagelib/jpeg2000.h"
#include "imagelib/result_slot.h"
#include "type8/g4_decode.h"

namespace imageio {

namespace {

using Data = std::span<const std::uint8_t>;

// For buffers from wsq_stream_decode, which are released with free() and not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// Only the picture is dropped: the description, resolution and warnings gathered so far stay, so a
// caller can still show them beside the reason.
RecordPicture failed(RecordPicture p, std::string reason) {
    p.image = QImage();
    p.reason = std::move(reason);
    return p;
}

// Starts white, so pixels that are never written read as blank paper. Null when there is no
// memory.
QImage gray_image(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    if (!image.isNull()) image.fill(255);
    return image;
}

// Uncompressed pixels, BPX 8 or 16 gray, 24 or 48 RGB (16-bit samples most
// significant byte first, shown by that byte). A short block fills in white.
RecordPicture decode_raw(RecordPicture p, Data data) {
    const nist::ImageDescription &d = p.description;
    if (d.width <= 0 || d.height <= 0) return failed(std::move(p), "the record states no image size (HLL, VLL)");
    int bits = d.bits_per_pixel;
    const std::uint64_t pixels = std::uint64_t(d.width) * std::uint64_t(d.height);
    // For 10 x 10 pixels, 100 bytes under 24 bits are read as gray, and 300 bytes under 8 bits as
    // RGB. The second case needs a stated colour space; without one, the extra bytes are reported
    // and ignored. Any other length leaves the stated depth as it is.
    if (!d.colour_space.empty() || bits == 24) {
        // A colour space names colour, but the size tells what was stored.
        if (bits == 24 && data.size() == pixels && data.size() != pixels * 3) {
            p.warnings.push_back("the colour space is " + (d.colour_space.empty() ? std::string("RGB") : d.colour_space) +
                                 " but the data holds one byte a pixel; read as gray");
            bits = 8;
        } else if (bits == 8 && data.size() == pixels * 3) {
            p.warnings.push_back("the colour space is GRAY but the data holds three bytes a pixel; read as RGB");
            bits = 24;
        }
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 48)
        return failed(std::move(p), "unsupported uncompressed pixels of " + std::to_string(bits) + " bits");
    const std::size_t bytes_per_pixel = static_cast<std::size_t>(bits / 8);
    const std::uint64_t expected = pixels * bytes_per_pixel;
    if (data.size() < expected)
        p.warnings.push_back("the uncompressed data holds " + std::to_string(data.size()) + " of the " +
                             std::to_string(expected) + " bytes " + std::to_string(d.width) + " x " +
                             std::to_string(d.height) + " pixels take; the rest is white");
    else if (data.size() > expected)
        p.warnings.push_back("the uncompressed data holds " + std::to_string(data.size() - expected) +
                             " bytes more than " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                             " pixels take (ignored)");
    const bool colour = bits >= 24;
    // Bytes from one sample to the next. With 2, the copy below takes the first byte of each pair,
    // so a sample of 0xAB12 is shown as 0xAB.
    const std::size_t step = bits == 16 || bits == 48 ? 2 : 1;
    QImage image = colour ? QImage(d.width, d.height, QImage::Format_RGB888) : gray_image(d.width, d.height);
    if (image.isNull()) return failed(std::move(p), library::kNoMemoryForImage);
    // gray_image has filled its picture already; a colour one needs it here, or the rows missing
    // from a short block would hold uninitialised memory.
    if (colour) image.fill(Qt::white);
    // Runs on across rows, because the record packs its rows without padding while QImage aligns
    // each of its own; that is why every row is fetched with scanLine. The copy stops when less
    // than a whole sample is left.
    std::size_t at = 0;
    for (int y = 0; y < d.height; ++y) {
        uchar *row = image.scanLine(y);
        const std::size_t samples = static_cast<std::size_t>(d.width) * (colour ? 3 : 1);
        for (std::size_t s = 0; s < samples && at + step <= data.size(); ++s, at += step) row[s] = data[at];
    }
    p.image = std::move(image);
    return p;
}

// The gray picture the library's Type-8 decoders make (0 or 255 a pixel).
RecordPicture decode_bilevel(RecordPicture p, Data data) {
    const nist::ImageDescription &d = p.description;
    if (d.width <= 0 || d.height <= 0) return failed(std::move(p), "the record states no image size (HLL, VLL)");
    if (data.size() > INT32_MAX) return failed(std::move(p), "the data is too large");
    const int length = static_cast<int>(data.size());
    const unsigned char *gray = nullptr;
    if (d.encoding == nist::Encoding::Bilevel) {
        // Each row fills whole bytes: 10 x 4 pixels take 2 bytes a row, 8 in all, not the 5 that
        // 40 bits would need. A different length only brings a warning.
        const std::uint64_t expected = (std::uint64_t(d.width) + 7) / 8 * std::uint64_t(d.height);
        if (data.size() != expected)
            p.warnings.push_back("the bi-level data holds " + std::to_string(data.size()) + " bytes where " +
                                 std::to_string(d.width) + " x " + std::to_string(d.height) + " pixels take " +
                                 std::to_string(expected));
        gray = type8_decode_uncompressed(data.data(), length, d.width, d.height);
    } else {
        std::vector<unsigned char> bits((static_cast<std::size_t>(d.width) * d.height + 7) / 8);
        int out_length = 0;
        // This pass serves only to count the rows that decode, for the warning. Its bits are
        // dropped, and the picture comes from type8_decode_group4 below.
        const int rows = type8::grp4_decompress(data.data(), length, d.width, d.height, bits.data(), &out_length);
        if (rows < d.height)
            p.warnings.push_back("the Group 4 data ends or breaks after " + std::to_string(rows) + " of " +
                                 std::to_string(d.height) + " rows; the rest is white");
        gray = type8_decode_group4(data.data(), length, d.width, d.height);
    }
    if (gray == nullptr) return failed(std::move(p), library::kNoMemoryForImage);
    QImage image(d.width, d.height, QImage::Format_Grayscale8);
    if (image.isNull()) return failed(std::move(p), library::kNoMemoryForImage);
    // Copied row by row because QImage pads its lines to 4 bytes: a width of 10 takes 12 bytes
    // there but 10 in the decoder's buffer.
    for (int y = 0; y < d.height; ++y)
        std::memcpy(image.scanLine(y), gray + static_cast<std::size_t>(y) * d.width, static_cast<std::size_t>(d.width));
    p.image = std::move(image);
    return p;
}

RecordPicture decode_wsq(RecordPicture p, Data data, const LoadOptions &options) {
    if (data.size() > INT32_MAX) return failed(std::move(p), "the data is too large");
    // The header is checked against the pixel limit before the decoder runs, so a refused picture
    // costs no decoding.
    if (std::string refusal = library::wsq_header_refusal(data.data(), data.size(), options.max_pixels);
        !refusal.empty())
        return failed(std::move(p), refusal);
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    // ppi and the comment are received because the decoder returns them, but they are not used:
    // the resolution stays the one from the record's description.
    int width = 0, height = 0, ppi = 0;
    const int status = wsq_stream_decode(data.data(), static_cast<int>(data.size()), &gray, &width, &height, &ppi,
                                         &comment);
    // Ownership is taken before the status is looked at, so the buffers are freed on the failure
    // paths too.
    const std::unique_ptr<unsigned char, FreeDeleter> own_gray(gray);
    const std::unique_ptr<char, FreeDeleter> own_comment(comment);
    // Status 1 is success here, unlike the JPEG 2000 decoder below, which returns 0.
    if (status != 1 || gray == nullptr || width <= 0 || height <= 0)
        return failed(std::move(p), "the WSQ data cannot be decoded (decoder status " + std::to_string(status) + ")");
    QImage image(width, height, QImage::Format_Grayscale8);
    if (image.isNull()) return failed(std::move(p), library::kNoMemoryForImage);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), gray + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width));
    p.image = std::move(image);
    return p;
}

RecordPicture decode_jpeg2000(RecordPicture p, Data data) {
    if (data.size() > INT32_MAX) return failed(std::move(p), "the data is too large");
    // FF 4F is the marker that opens a bare JPEG 2000 codestream; data that starts otherwise is
    // handed over as a JP2 file.
    const bool codestream = data.size() >= 2 && data[0] == 0xFF && data[1] == 0x4F;
    // Owns the decoded samples, so r, g and b below are valid only while slot lives.
    imagelib::ResultSlot slot;
    int width = 0, height = 0;
    if (imagelib::jpeg2000_decode_mem(data.data(), static_cast<int>(data.size()), slot, &width, &height,
                                      codestream ? "jpc" : "jp2") != 0 ||
        slot.get() == nullptr || width <= 0 || height <= 0)
        return failed(std::move(p), "the JPEG 2000 data cannot be decoded");
    // The slot holds three full planes one after the other, red, green and blue, even for a gray
    // picture. Planes that are all equal are therefore taken to mean gray.
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    const unsigned char *r = slot.get(), *g = r + plane, *b = g + plane;
    const bool gray = std::memcmp(r, g, plane) == 0 && std::memcmp(r, b, plane) == 0;
    QImage image(width, height, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull()) return failed(std::move(p), library::kNoMemoryForImage);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        const std::size_t at = static_cast<std::size_t>(y) * width;
        if (gray) {
            std::memcpy(row, r + at, static_cast<std::size_t>(width));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            row[3 * x] = r[at + x];
            row[3 * x + 1] = g[at + x];
            row[3 * x + 2] = b[at + x];
        }
    }
    p.image = std::move(image);
    return p;
}

// Qt keeps its own allocation limit (256 MB by default); ours decides.
void follow_pixel_limit(std::int64_t max_pixels) {
    static std::mutex mutex;
    // The limit is in megabytes, reckoned at 8 bytes a pixel and rounded up: 100,000,000 pixels
    // give 762 + 1 = 763. Zero means no limit on both sides.
    const std::int64_t wanted_mb = max_pixels <= 0 ? 0 : max_pixels * 8 / (1024 * 1024) + 1;
    // The limit belongs to the whole process, so reading and raising it must be one step:
    // otherwise two threads could each read the old value and the smaller request overwrite the
    // larger.
    std::lock_guard lock(mutex);
    const int current = QImageReader::allocationLimit();
    if (current == 0) return;
    // The limit is only ever raised or lifted, so a call with a small max_pixels cannot make a
    // decode on another thread fail. A value too large for int becomes 0, no limit.
    if (wanted_mb == 0 || wanted_mb > current)
        QImageReader::setAllocationLimit(wanted_mb > INT32_MAX ? 0 : static_cast<int>(wanted_mb));
}

RecordPicture decode_with_qt(RecordPicture p, Data data, const LoadOptions &options) {
    follow_pixel_limit(options.max_pixels);
    const char *format = p.description.encoding == nist::Encoding::Png ? "png" : "jpeg";
    if (data.size() > INT32_MAX) return failed(std::move(p), "the data is too large");
    // fromRawData does not copy, so the record's bytes must stay in place until reader.read() has
    // finished.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Asked before read(), so a picture over the limit is refused before its pixels are decoded.
    // When the reader cannot tell the size, decoding goes ahead.
    const QSize size = reader.size();
    if (size.isValid() && library::above_limit(size.width(), size.height(), options.max_pixels))
        return failed(std::move(p), library::too_large_reason(size.width(), size.height(), options.max_pixels));
    QImage image = reader.read();
    if (image.isNull())
        return failed(std::move(p), "the " + std::string(nist::encoding_name(p.description.encoding)) +
                                        " data cannot be decoded: " + reader.errorString().toStdString());
    // Whatever format Qt chose, the picture leaves as 8-bit gray or RGB888; an alpha channel is
    // dropped.
    p.image = image.allGray() ? image.convertToFormat(QImage::Format_Grayscale8)
                              : image.convertToFormat(QImage::Format_RGB888);
    return p;
}

// Blackens a 3 x 3 block, which makes strokes three pixels wide, and clips it at the edges. It
// writes one byte a pixel, so the image must be 8-bit gray.
void plot(QImage &image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height()) image.scanLine(py)[px] = 0;
        }
}

}  // namespace

QImage draw_pen_points(const std::vector<PenPoint> &points, int width, int height) {
    QImage image = gray_image(width, height);
    if (image.isNull()) return image;
    auto column = [&](const PenPoint &p) { return p.x + kVectorMargin; };
    // Pen y grows upwards and image rows downwards, so y is flipped: y = 0 falls kVectorMargin
    // rows above the bottom row.
    auto row = [&](const PenPoint &p) { return height - 1 - kVectorMargin - p.y; };
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].pressure == 0) continue;
        // A point with zero pressure is not drawn and also breaks the line. The next point with
        // pressure then starts from its own position and makes a single dot unless another
        // follows.
        const bool joined = i > 0 && points[i - 1].pressure != 0;
        int x0 = joined ? column(points[i - 1]) : column(points[i]), y0 = joined ? row(points[i - 1]) : row(points[i]);
        const int x1 = column(points[i]), y1 = row(points[i]);
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        // Bresenham's line for any direction, with dy kept negative so one error term serves both
        // axes. From (0,0) to (3,1), dx = 3, dy = -1 and err starts at 2; the loop plots (0,0),
        // (1,0), (2,1) and (3,1).
        int err = dx + dy;
        for (;;) {
            plot(image, x0, y0);
            if (x0 == x1 && y0 == y1) break;
            // Taken once before either step, so both tests see the same error and a diagonal move
            // can change x and y together.
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    return image;
}

RecordPicture decode_record(const TransactionFile &file, const nist::Record &r, const LoadOptions &options) {
    RecordPicture p;
    p.description = nist::describe_image(file.walk, r, file.bytes);
    // Refers into p, which each decoder takes over and gives back, so after the switch d reads the
    // returned description.
    const nist::ImageDescription &d = p.description;
    if (!d.image) return failed(std::move(p), "not an image record (or its image data is absent)");
    p.ppi = d.ppi;
    // Copied first, so a decoder's own warnings follow the notes on the record.
    p.warnings = d.notes;
    if (!d.supported())
        return failed(std::move(p), std::string(kUnsupportedCompression) + " (" +
                                        (d.label.empty() ? std::string("no label") : d.label) + ")");
    const Data data = file.data(d);
    // Checked before any decoder allocates. When no size can be told, this test is skipped, and
    // the WSQ and Qt decoders still apply the limit to the size in their own data.
    if (const auto size = record_picture_size(d, data);
        size && library::above_limit(size->width, size->height, options.max_pixels))
        return failed(std::move(p), library::too_large_reason(size->width, size->height, options.max_pixels));

    switch (d.encoding) {
    case nist::Encoding::Raw: p = decode_raw(std::move(p), data); break;
    case nist::Encoding::Bilevel:
    case nist::Encoding::Group4: p = decode_bilevel(std::move(p), data); break;
    case nist::Encoding::Wsq: p = decode_wsq(std::move(p), data, options); break;
    case nist::Encoding::Jpeg2000: p = decode_jpeg2000(std::move(p), data); break;
    case nist::Encoding::Jpeg:
    case nist::Encoding::Png: p = decode_with_qt(std::move(p), data, options); break;
    case nist::Encoding::Vectors: {
        const auto size = record_picture_size(d, data);
        const std::vector<PenPoint> points = pen_points(data);
        if (points.empty()) return failed(std::move(p), "the signature holds no pen positions");
        p.image = draw_pen_points(points, static_cast<int>(size->width), static_cast<int>(size->height));
        if (p.image.isNull()) return failed(std::move(p), library::kNoMemoryForImage);
        break;
    }
    default: return failed(std::move(p), kUnsupportedCompression);
    }
    // A decoder that failed has set its reason already; its null picture must not reach the size
    // comparison.
    if (!p.ok()) return p;
    const bool stated = d.width > 0 && d.height > 0;
    // These encodings are excluded because their pictures are built at the size worked out from
    // the record. The others carry a size of their own, which can disagree with HLL and VLL.
    const bool compressed = d.encoding != nist::Encoding::Raw && d.encoding != nist::Encoding::Bilevel &&
                            d.encoding != nist::Encoding::Group4 && d.encoding != nist::Encoding::Vectors;
    if (stated && compressed && (p.image.width() != d.width || p.image.height() != d.height)) {
        std::string w = "HLL x VLL " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                        " differ from the decoded " + std::to_string(p.image.width()) + " x " +
                        std::to_string(p.image.height()) + "; the decoded size is used";
        if (p.image.width() == d.height && p.image.height() == d.width) w += " (HLL and VLL swapped)";
        p.warnings.push_back(w);
    }
    const int dpm = static_cast<int>(std::lround(p.ppi / 0.0254));
    p.image.setDotsPerMeterX(dpm);
    // The two directions may differ; without a stated vertical resolution the horizontal one
    // serves for both.
    p.image.setDotsPerMeterY(static_cast<int>(std::lround((d.vertical_ppi > 0 ? d.vertical_ppi : p.ppi) / 0.0254)));
    return p;
}

}  // namespace imageio
