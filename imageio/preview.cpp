/*
 * Makes a reduced picture of an image file. load_preview judges by the first four bytes: WSQ data
 * is read whole and handed to wsq_preview, which asks the decoder for a reduced image. Other
 * files, and those that cannot be opened, go through load_image at full size and are shrunk
 * afterwards. On success both routes report the full size beside the smaller image.
 */
#include "imageio/preview.h"

#include "imageio/image_header.h"
#include "imageio/shrink.h"
#include "wsq/preview.h"

#include <QFile>

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace imageio {

namespace {

// The decoder's code for a file whose tables are not where a reduced decode
// needs them; the full decode still reads it.
constexpr int kNeedsFullDecode = -99;

// Stamps the result as WSQ from the library, so it suits only the WSQ route; load_preview fills in
// its own failure after load_image.
PreviewResult failed(LoadStatus status, const std::string &reason) {
    PreviewResult r;
    r.kind = FileKind::Wsq;
    r.from_library = true;
    r.status = status;
    r.reason = QString::fromStdString(reason);
    return r;
}

}  // namespace

bool looks_like_wsq(const unsigned char *bytes, std::size_t length) {
    // The length test comes first so that short input is never indexed. FF A0 FF A8 passes, FF A0
    // FF A1 does not.
    return length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xA0 && bytes[2] == 0xFF && bytes[3] >= 0xA2 &&
           bytes[3] <= 0xA8;
}

PreviewResult wsq_preview(const unsigned char *data, std::size_t size, int min_side, const LoadOptions &options) {
    if (size > static_cast<std::size_t>(INT_MAX))
        return failed(LoadStatus::TooLarge, "the data is too large for the WSQ decoder");
    // Parsed before decoding so that an oversized picture is refused at no cost. A header without
    // a known size goes on to the decoder, whose status then decides.
    const HeaderInfo header = parse_library_header("WSQ", data, size);
    if (header.size_known() && library::above_limit(header.width, header.height, options.max_pixels))
        return failed(LoadStatus::TooLarge, library::too_large_reason(header.width, header.height, options.max_pixels));

    wsq::ReducedImage reduced;
    const int length = static_cast<int>(size);
    int status = wsq::wsq_decode_preview(reduced, data, length, min_side);
    // Only this status earns a second attempt; any other nonzero one is final.
    if (status == kNeedsFullDecode) status = wsq::wsq_decode_reduced(reduced, data, length, 0);
    if (status != 0) {
        PreviewResult r = failed(LoadStatus::LibraryFailed,
                                 header.size_known()
                                     ? "truncated or malformed WSQ data (decoder status " + std::to_string(status) + ")"
                                     : "not a WSQ file, or its header is malformed");
        r.library_status = status;
        return r;
    }
    PreviewResult r;
    r.kind = FileKind::Wsq;
    r.from_library = true;
    r.full_width = reduced.full_width;
    r.full_height = reduced.full_height;
    r.wsq_level = reduced.level;
    r.wsq_ppi = reduced.ppi;
    // wsq_ppi keeps the decoder's value as it is, while ppi stays 0, meaning none stated, unless
    // that value is positive.
    if (reduced.ppi > 0) r.ppi = reduced.ppi;
    r.wsq_implementation_number = reduced.software;
    if (header.wsq_bitrate && *header.wsq_bitrate > 0) r.wsq_bitrate = *header.wsq_bitrate;
    QImage image(reduced.width, reduced.height, QImage::Format_Grayscale8);
    if (image.isNull()) return failed(LoadStatus::Empty, library::kNoMemoryForImage);
    // Copied row by row because QImage pads each row to a multiple of 4 bytes: 101 pixels occupy
    // 104, whereas the decoder's rows are contiguous.
    for (int y = 0; y < reduced.height; ++y)
        std::memcpy(image.scanLine(y), reduced.pixels.data() + static_cast<std::size_t>(y) * reduced.width,
                    static_cast<std::size_t>(reduced.width));
    r.image = std::move(image);
    r.status = LoadStatus::Ok;
    return r;
}

PreviewResult load_preview(const std::filesystem::path &path, int min_side, const LoadOptions &options) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(path.native())));
    if (file.open(QIODevice::ReadOnly)) {
        // Peeking leaves the read position at 0, so readAll below still returns the whole file.
        const QByteArray head = file.peek(4);
        if (looks_like_wsq(reinterpret_cast<const unsigned char *>(head.constData()),
                           static_cast<std::size_t>(head.size()))) {
            if (file.size() > INT_MAX) return failed(LoadStatus::TooLarge, "the data is too large for the WSQ decoder");
            const QByteArray bytes = file.readAll();
            if (bytes.size() != file.size())
                return failed(LoadStatus::LibraryFailed, "cannot read: " + file.errorString().toStdString());
            return wsq_preview(reinterpret_cast<const unsigned char *>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()), min_side, options);
        }
        file.close();
    }
    PreviewResult r;
    static_cast<LoadResult &>(r) = load_image(path, options);
    if (!r.ok()) return r;
    // Taken before the shrunk image replaces the full one.
    r.full_width = r.image.width();
    r.full_height = r.image.height();
    QImage shrunk = shrink_to_fit(r.image, min_side);
    if (shrunk.isNull()) {
        PreviewResult out;
        out.kind = r.kind;
        out.status = LoadStatus::Empty;
        out.reason = QString::fromLatin1(library::kNoMemoryForImage);
        return out;
    }
    r.image = std::move(shrunk);
    return r;
}

PreviewResult load_preview(const QString &path, int min_side, const LoadOptions &options) {
    return load_preview(std::filesystem::path(QFile::encodeName(path).toStdString()), min_side, options);
}

}  // namespace imageio
