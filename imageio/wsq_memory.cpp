/*
 * Encodes gray pixels to WSQ bytes and decodes them back, all in memory, reporting failures as a
 * one-line reason in the result instead of throwing its own errors. Encoding fills in defaults and
 * checks the parameters before the library encoder runs. Decoding reads the header first, applies
 * the pixel limit to it, and only then runs the decoder; the header also supplies the bitrate and
 * helps word a failure. Pixel and byte buffers pass to the caller uncopied.
 */
#include "imageio/wsq_memory.h"

#include <climits>
#include <cstdlib>

#include "imageio/image_header.h"
#include "imagelib/imagelib.h"

namespace imageio::wsq_memory {

namespace {

constexpr double kDefaultBitrate = 0.75;
constexpr int kDefaultPpi = 500;

// The cursor's "premature end of buffer" statuses.
constexpr int kEndOfBuffer = -39;
constexpr int kEndOfBufferBytes = -40;

}  // namespace

std::string parameter_refusal(double bitrate, int ppi) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(bitrate > 0 && bitrate <= 8)) return "the bitrate must be above 0 and at most 8";
    if (ppi != -1 && (ppi < 1 || ppi > 99999)) return "the resolution must be 1-99999, or -1 for an unknown one";
    return {};
}

Encoded encode(const unsigned char *gray, int width, int height, std::optional<double> bitrate,
               std::optional<int> ppi, const std::optional<std::string> &comment) {
    Encoded result;
    const double rate = bitrate.value_or(kDefaultBitrate);
    const int resolution = ppi.value_or(kDefaultPpi);
    // The defaults go through the same check as values the caller gave.
    if (std::string why = parameter_refusal(rate, resolution); !why.empty()) {
        result.reason = why;
        return result;
    }
    if (width <= 0 || height <= 0) {
        result.reason = "the image is empty";
        return result;
    }
    // The save path hands the encoder an empty text when there is no comment;
    // the same here, so both give the same bytes.
    const std::string text = comment.value_or("");
    unsigned char *bytes = nullptr;
    int length = 0;
    const int status = wsq_stream_encode(gray, width, height, rate, resolution, text.c_str(), &bytes, &length);
    // One free covers every failure, since std::free accepts null and a buffer may come with a bad
    // status or length.
    if (status != 0 || bytes == nullptr || length <= 0) {
        std::free(bytes);
        result.reason = "the WSQ encoder failed (status " + std::to_string(status) + ")";
        return result;
    }
    result.bytes = {bytes, static_cast<std::size_t>(length)};
    return result;
}

bool is_truncation_status(int status) { return status == kEndOfBuffer || status == kEndOfBufferBytes; }

Decoded decode(const unsigned char *data, std::size_t size, std::int64_t max_pixels) {
    Decoded result;
    // The decoder takes its length as an int, so a larger size must be stopped before the cast
    // below.
    if (size > static_cast<std::size_t>(INT_MAX)) {
        result.status = LoadStatus::TooLarge;
        result.reason = "the data is too large for the WSQ decoder";
        return result;
    }
    const HeaderInfo header = parse_library_header("WSQ", data, size);
    // Checked before decoding, so an oversized image is refused without its pixels being decoded.
    // When the header gives no size, the check is skipped and the decoder's own result decides.
    if (header.size_known() && library::above_limit(header.width, header.height, max_pixels)) {
        result.status = LoadStatus::TooLarge;
        result.reason = library::too_large_reason(header.width, header.height, max_pixels);
        return result;
    }
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    int width = 0, height = 0, ppi = -1;
    const int status =
        wsq_stream_decode(data, static_cast<int>(size), &gray, &width, &height, &ppi, &comment);
    // Any non-negative status passes, but only together with a buffer and a positive size.
    if (status < 0 || gray == nullptr || width <= 0 || height <= 0) {
        std::free(gray);
        std::free(comment);
        result.status = LoadStatus::LibraryFailed;
        // Data that ends inside a readable frame header; shorter data is no WSQ at all.
        result.truncated = header.size_known() && is_truncation_status(status);
        // The open path's words for a WSQ file that fails.
        result.reason = header.size_known()
                            ? "truncated or malformed WSQ data (decoder status " + std::to_string(status) + ")"
                            : "not a WSQ file, or its header is malformed";
        return result;
    }
    // The pixels change owner here, whereas the comment is copied into a string and its buffer
    // freed.
    result.gray = {gray, static_cast<std::size_t>(width) * static_cast<std::size_t>(height)};
    result.width = width;
    result.height = height;
    // Zero and negative resolutions are folded into -1, the one value for unknown.
    result.ppi = ppi > 0 ? ppi : -1;
    if (comment != nullptr) {
        result.comment = std::string(comment);
        std::free(comment);
    }
    if (header.wsq_bitrate && *header.wsq_bitrate > 0) result.bitrate = *header.wsq_bitrate;
    // Not among the decoder's outputs, so it is read from the library's state, after the decode.
    result.implementation_number = get_wsq_implementation_number();
    result.status = LoadStatus::Ok;
    return result;
}

}  // namespace imageio::wsq_memory
