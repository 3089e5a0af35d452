// Binary Netpbm files: PBM (P4), PGM (P5), PPM (P6).
//
// Header grammar (as Netpbm reads it): the magic "P4"/"P5"/"P6", then the
// decimal tokens width, height and (not for PBM) maxval. Any run of
// whitespace (space, tab, CR, LF, VT, FF) separates tokens, and a "#" starts
// a comment that runs to the end of its line anywhere in the header. Exactly
// one whitespace byte (or a comment through its line end) follows the last
// token; the raster starts right after it.
//
// Raster: PBM rows of ceil(width / 8) bytes, most significant bit first,
// 1 = black. PGM and PPM samples are one byte each when maxval < 256 and two
// bytes big-endian otherwise; they are scaled from 0..maxval to 0..255.
//
// The writers always produce the same header shape: magic, a fixed comment
// line, "width height", and "255" for PGM/PPM, each ended by a line feed.
#include "imagelib/pnm.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace imagelib {
namespace {

constexpr const char *kCommentLine = "# Created by Morvanet Tarnwick";

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

struct Header {
    long long width = 0;
    long long height = 0;
    long long maxval = 1;
    std::size_t raster = 0;  // offset of the first pixel byte
};

class HeaderParser {
public:
    HeaderParser(const unsigned char *data, std::size_t length) : data_(data), length_(length) {}

    // Whitespace and comments before a token.
    void skip_separators() {
        while (pos_ < length_) {
            if (is_space(data_[pos_])) {
                ++pos_;
            } else if (data_[pos_] == '#') {
                skip_comment();
            } else {
                return;
            }
        }
    }

    // A decimal token. Values beyond INT_MAX are refused: no image that large
    // could be held anyway.
    std::optional<long long> number() { return number_up_to(INT_MAX); }

    // A decimal token of any length (leading zeros included) up to limit.
    std::optional<long long> number_up_to(long long limit) {
        skip_separators();
        if (pos_ >= length_ || !is_digit(data_[pos_])) return std::nullopt;
        long long value = 0;
        while (pos_ < length_ && is_digit(data_[pos_])) {
            value = value * 10 + (data_[pos_] - '0');
            if (value > limit) return std::nullopt;
            ++pos_;
        }
        return value;
    }

    // The single separator after the last token. Returns false when the header
    // ends there or the token runs into something that is not a separator.
    bool end_of_header() {
        if (pos_ >= length_) return false;
        if (data_[pos_] == '#') {
            skip_comment();
            return true;
        }
        if (!is_space(data_[pos_])) return false;
        ++pos_;
        return true;
    }

    std::size_t position() const { return pos_; }

private:
    // From "#" through the line end (LF or CR).
    void skip_comment() {
        while (pos_ < length_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
        if (pos_ < length_) ++pos_;
    }

    const unsigned char *data_;
    std::size_t length_;
    std::size_t pos_ = 2;
};

std::optional<Header> parse_header(const unsigned char *data, int length, char digit,
                                   bool has_maxval) {
    if (data == nullptr || length <= 2 || data[0] != 'P' || data[1] != digit) return std::nullopt;
    HeaderParser p(data, static_cast<std::size_t>(length));
    Header h;
    const auto w = p.number();
    const auto ht = w ? p.number() : std::nullopt;
    if (!w || !ht) return std::nullopt;
    h.width = *w;
    h.height = *ht;
    // Refused before anything is sized from them: every product of the two
    // below then stays far inside 64 bits.
    if (!planar_size_ok(h.width, h.height)) return std::nullopt;
    if (has_maxval) {
        const auto m = p.number();
        if (!m || *m < 1 || *m > 65535) return std::nullopt;
        h.maxval = *m;
    }
    // An empty image needs no raster (and may end right after its last token).
    if (h.width == 0 || h.height == 0) {
        h.raster = p.position();
        return h;
    }
    if (!p.end_of_header()) return std::nullopt;
    h.raster = p.position();
    return h;
}

// Maps samples 0..maxval onto 0..255, rounding to nearest; values above
// maxval (not allowed by the format) become 255.
class SampleScale {
public:
    explicit SampleScale(long long maxval) : maxval_(maxval) {
        if (maxval_ < 256) {
            for (int v = 0; v < 256; ++v) table_[v] = scale(v);
        }
    }

    int bytes_per_sample() const { return maxval_ < 256 ? 1 : 2; }

    unsigned char at(const unsigned char *p) const {
        if (maxval_ < 256) return table_[*p];
        return scale((p[0] << 8) | p[1]);
    }

private:
    unsigned char scale(long long v) const {
        if (v >= maxval_) return 255;
        return static_cast<unsigned char>((v * 255 + maxval_ / 2) / maxval_);
    }

    long long maxval_;
    std::array<unsigned char, 256> table_{};
};

// Checks the size and the pixel byte count, then allocates the planar result.
unsigned char *prepare_result(const Header &h, long long raster_bytes, int length,
                              ResultSlot &slot) {
    if (!planar_size_ok(h.width, h.height)) return nullptr;
    if (raster_bytes > static_cast<long long>(length) - static_cast<long long>(h.raster)) {
        return nullptr;  // the file holds fewer pixel bytes than it claims
    }
    return slot.replace(static_cast<std::size_t>(3 * h.width * h.height));
}

int finish_empty(const Header &h, ResultSlot &slot, int *width, int *height) {
    if (slot.replace(0) == nullptr) return -1;
    *width = static_cast<int>(h.width);
    *height = static_cast<int>(h.height);
    return 1;
}

// Gray value the writers use: the plain mean of the three planes, truncated.
unsigned char gray_at(const unsigned char *planar, std::size_t plane, std::size_t i) {
    return static_cast<unsigned char>(
        (planar[i] + planar[plane + i] + planar[2 * plane + i]) / 3);
}

// Header text, or nullopt when the image cannot be written as one buffer.
std::optional<std::string> writer_header(const char *magic, int width, int height,
                                         bool with_maxval, long long raster_bytes) {
    if (width < 0 || height < 0 || !planar_size_ok(width, height)) return std::nullopt;
    char line[64];
    std::snprintf(line, sizeof line, "%d %d\n", width, height);
    std::string header = std::string(magic) + "\n" + kCommentLine + "\n" + line;
    if (with_maxval) header += "255\n";
    if (static_cast<long long>(header.size()) + raster_bytes > INT_MAX) return std::nullopt;
    return header;
}

unsigned char *start_output(const std::string &header, long long raster_bytes,
                            unsigned char **out, int *length) {
    *out = nullptr;
    *length = 0;
    const std::size_t total = header.size() + static_cast<std::size_t>(raster_bytes);
    auto *buffer = static_cast<unsigned char *>(std::malloc(total));
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, header.data(), header.size());
    *out = buffer;
    *length = static_cast<int>(total);
    return buffer + header.size();
}

}  // namespace

bool pnm_header_size(const unsigned char *data, int length, char digit, long long *width, long long *height) {
    if (data == nullptr || length <= 2 || data[0] != 'P' || data[1] != digit) return false;
    // Sizes the readers refuse as too large still come back, up to 15 digits,
    // so the refusal can name them.
    constexpr long long kLargestNamed = 999'999'999'999'999;
    HeaderParser p(data, static_cast<std::size_t>(length));
    const auto w = p.number_up_to(kLargestNamed);
    const auto h = w ? p.number_up_to(kLargestNamed) : std::nullopt;
    if (!w || !h) return false;
    *width = *w;
    *height = *h;
    return true;
}

int pbm_decode_mem(const unsigned char *data, int length, ResultSlot &slot, int *width,
                   int *height) {
    const auto h = parse_header(data, length, '4', false);
    if (!h) return -1;
    if (h->width == 0 || h->height == 0) return finish_empty(*h, slot, width, height);
    const long long row_bytes = (h->width + 7) / 8;
    unsigned char *planar = prepare_result(*h, row_bytes * h->height, length, slot);
    if (planar == nullptr) return -1;

    const std::size_t plane = static_cast<std::size_t>(h->width * h->height);
    const unsigned char *row = data + h->raster;
    for (long long y = 0; y < h->height; ++y, row += row_bytes) {
        unsigned char *dst = planar + y * h->width;
        for (long long x = 0; x < h->width; ++x) {
            const bool black = (row[x >> 3] >> (7 - (x & 7))) & 1;
            dst[x] = black ? 0 : 255;
        }
    }
    std::memcpy(planar + plane, planar, plane);
    std::memcpy(planar + 2 * plane, planar, plane);
    *width = static_cast<int>(h->width);
    *height = static_cast<int>(h->height);
    return 1;
}

int pgm_decode_mem(const unsigned char *data, int length, ResultSlot &slot, int *width,
                   int *height) {
    const auto h = parse_header(data, length, '5', true);
    if (!h) return -1;
    if (h->width == 0 || h->height == 0) return finish_empty(*h, slot, width, height);
    const SampleScale scale(h->maxval);
    const int step = scale.bytes_per_sample();
    const long long count = h->width * h->height;
    unsigned char *planar = prepare_result(*h, count * step, length, slot);
    if (planar == nullptr) return -1;

    const unsigned char *src = data + h->raster;
    for (long long i = 0; i < count; ++i, src += step) planar[i] = scale.at(src);
    std::memcpy(planar + count, planar, static_cast<std::size_t>(count));
    std::memcpy(planar + 2 * count, planar, static_cast<std::size_t>(count));
    *width = static_cast<int>(h->width);
    *height = static_cast<int>(h->height);
    return 1;
}

int pgm_gray_plane(const unsigned char *data, int length, std::vector<unsigned char> &scaled,
                   const unsigned char **plane, int *width, int *height) {
    const auto h = parse_header(data, length, '5', true);
    if (!h || h->width == 0 || h->height == 0) return -1;
    const SampleScale scale(h->maxval);
    const int step = scale.bytes_per_sample();
    const long long count = h->width * h->height;
    if (count * step > static_cast<long long>(length) - static_cast<long long>(h->raster)) return -1;
    const unsigned char *src = data + h->raster;
    if (h->maxval == 255) {
        *plane = src;
    } else {
        scaled.resize(static_cast<std::size_t>(count));
        for (long long i = 0; i < count; ++i, src += step) scaled[static_cast<std::size_t>(i)] = scale.at(src);
        *plane = scaled.data();
    }
    *width = static_cast<int>(h->width);
    *height = static_cast<int>(h->height);
    return 1;
}

int ppm_decode_mem(const unsigned char *data, int length, ResultSlot &slot, int *width,
                   int *height) {
    const auto h = parse_header(data, length, '6', true);
    if (!h) return -1;
    if (h->width == 0 || h->height == 0) return finish_empty(*h, slot, width, height);
    const SampleScale scale(h->maxval);
    const int step = scale.bytes_per_sample();
    const long long count = h->width * h->height;
    unsigned char *planar = prepare_result(*h, 3 * count * step, length, slot);
    if (planar == nullptr) return -1;

    const unsigned char *src = data + h->raster;
    for (long long i = 0; i < count; ++i) {
        planar[i] = scale.at(src);
        planar[count + i] = scale.at(src + step);
        planar[2 * count + i] = scale.at(src + 2 * step);
        src += 3 * step;
    }
    *width = static_cast<int>(h->width);
    *height = static_cast<int>(h->height);
    return 1;
}

void pbm_encode_mem(const unsigned char *planar, int width, int height, unsigned char **out,
                    int *length) {
    *out = nullptr;
    *length = 0;
    const long long row_bytes = (static_cast<long long>(width) + 7) / 8;
    const auto header = writer_header("P4", width, height, false, row_bytes * height);
    if (!header) return;
    unsigned char *dst = start_output(*header, row_bytes * height, out, length);
    if (dst == nullptr) return;

    const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (int y = 0; y < height; ++y) {
        unsigned char *row = dst + y * row_bytes;
        std::memset(row, 0, static_cast<std::size_t>(row_bytes));  // pad bits stay 0
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (gray_at(planar, plane, i) < 128) row[x >> 3] |= 0x80 >> (x & 7);
        }
    }
}

void pgm_encode_mem(const unsigned char *planar, int width, int height, unsigned char **out,
                    int *length) {
    *out = nullptr;
    *length = 0;
    const long long count = static_cast<long long>(width) * height;
    const auto header = writer_header("P5", width, height, true, count);
    if (!header) return;
    unsigned char *dst = start_output(*header, count, out, length);
    if (dst == nullptr) return;
    const std::size_t plane = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < plane; ++i) dst[i] = gray_at(planar, plane, i);
}

bool pgm_header(int width, int height, std::string *header) {
    auto text = writer_header("P5", width, height, true, static_cast<long long>(width) * height);
    if (!text) return false;
    *header = std::move(*text);
    return true;
}

void ppm_encode_mem(const unsigned char *planar, int width, int height, unsigned char **out,
                    int *length) {
    *out = nullptr;
    *length = 0;
    const long long count = static_cast<long long>(width) * height;
    const auto header = writer_header("P6", width, height, true, 3 * count);
    if (!header) return;
    unsigned char *dst = start_output(*header, 3 * count, out, length);
    if (dst == nullptr) return;
    const std::size_t plane = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < plane; ++i) {
        dst[3 * i] = planar[i];
        dst[3 * i + 1] = planar[plane + i];
        dst[3 * i + 2] = planar[2 * plane + i];
    }
}

}  // namespace imagelib
