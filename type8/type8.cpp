#include "type8/type8.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "type8/g4_decode.h"
#include "type8/g4_encode.h"

namespace type8 {
namespace {

struct FreeDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char[], FreeDeleter>;

// Library-owned results, one set per thread, each replaced by the next call of
// its kind.
thread_local Buffer type8_output_image;  // gray image returned by both decoders
thread_local Buffer decoder_output;      // bit image of the last Group 4 decode
thread_local Buffer coder_output;        // code stream of the last Group 4 encode

constexpr const char *g4_buffer_name =
    "Type-8 ANSI/EIA-538-1988 facsimile compression algorithm (FAX Group 4 standard) output_buffer";

void report_malloc_failure(const char *buffer) { std::fprintf(stderr, "Error: malloc for %s failed\n", buffer); }
void report_g4_malloc_failure() { std::fprintf(stderr, "Error: malloc for %s failed.\n", g4_buffer_name); }

// Byte counts of one image, or false when a dimension is not positive or a
// buffer of the image would not be addressable with the library's int lengths.
struct Sizes {
    std::size_t pixels;      // w * h
    std::size_t row_bytes;   // ceil(w / 8)
    std::size_t packed;      // ceil(w / 8) * h, the expected size of a data block
};

bool image_sizes(int width, int height, Sizes &sizes) {
    if (width <= 0 || height <= 0) return false;
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(height);
    const std::uint64_t row_bytes = (w + 7) / 8;
    // The padded working copy (row_bytes * 8 * h) is the largest of them.
    if (row_bytes * 8 * h > INT_MAX) return false;
    sizes = {static_cast<std::size_t>(w * h), static_cast<std::size_t>(row_bytes),
             static_cast<std::size_t>(row_bytes * h)};
    return true;
}

Buffer allocate(std::size_t bytes, bool zeroed) {
    if (bytes == 0) bytes = 1;
    return Buffer(static_cast<unsigned char *>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes)));
}

// Packs a gray image one bit per pixel; `white_bit` is the bit a gray value
// above 128 gets. Pad bits stay 0.
void pack_gray(const unsigned char *gray, int width, int height, std::size_t row_bytes, int white_bit,
               unsigned char *out) {
    for (int y = 0; y < height; ++y) {
        const unsigned char *src = gray + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        unsigned char *row = out + static_cast<std::size_t>(y) * row_bytes;
        for (int x = 0; x < width; ++x) {
            const int bit = src[x] > 128 ? white_bit : 1 - white_bit;
            if (bit) row[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
        }
    }
}

// Frees what the caller's holder points to and hands it `bytes`.
int hand_over(const unsigned char *bytes, std::size_t count, unsigned char **holder, int *out_length) {
    Buffer result = allocate(count, false);
    if (!result) {
        report_malloc_failure("output_type8_bytes");
        return 0;
    }
    if (count > 0) std::memcpy(result.get(), bytes, count);
    std::free(*holder);
    *holder = result.release();
    *out_length = static_cast<int>(count);
    return 1;
}

}  // namespace
}  // namespace type8

using namespace type8;

extern "C" unsigned char *type8_decode_uncompressed(const unsigned char *data, int length, int width,
                                                    int height) {
    type8_output_image.reset();
    Sizes sizes{};
    if (!image_sizes(width, height, sizes) || !(type8_output_image = allocate(sizes.pixels, false))) {
        report_malloc_failure("type8_output_image");
        return nullptr;
    }
    const std::size_t padded_width = sizes.row_bytes * 8;
    Buffer padded = allocate(padded_width * static_cast<std::size_t>(height), true);
    if (!padded) {
        report_malloc_failure("type8_output_image_padded");
        type8_output_image.reset();
        return nullptr;
    }

    // Bytes missing from a short block leave their pixels 0.
    const std::size_t available = (data == nullptr || length <= 0) ? 0 : static_cast<std::size_t>(length);
    const std::size_t used = available < sizes.packed ? available : sizes.packed;
    for (std::size_t i = 0; i < used; ++i) {
        unsigned char *pixel = padded.get() + (i / sizes.row_bytes) * padded_width + (i % sizes.row_bytes) * 8;
        for (int b = 0; b < 8; ++b) pixel[b] = ((data[i] >> (7 - b)) & 1) ? 255 : 0;
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy(type8_output_image.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                    padded.get() + static_cast<std::size_t>(y) * padded_width, static_cast<std::size_t>(width));
    }
    return type8_output_image.get();
}

extern "C" unsigned char *type8_decode_group4(const unsigned char *data, int length, int width, int height) {
    type8_output_image.reset();
    Sizes sizes{};
    if (!image_sizes(width, height, sizes) || !(type8_output_image = allocate(sizes.pixels, false))) {
        report_malloc_failure("type8_output_image");
        return nullptr;
    }
    // Twice the bytes the rows need, and never less than those bytes.
    decoder_output.reset();
    const std::size_t bit_bytes = (sizes.pixels + 7) / 8;
    const std::size_t area = sizes.pixels / 4 > bit_bytes ? sizes.pixels / 4 : bit_bytes;
    decoder_output = allocate(area, true);
    if (!decoder_output) {
        report_g4_malloc_failure();
        type8_output_image.reset();
        return nullptr;
    }

    int decoded_bytes = 0;
    grp4_decompress(data, data == nullptr ? 0 : length, width, height, decoder_output.get(), &decoded_bytes);

    // Rows the stream did not deliver are still zero bits, that is white.
    const unsigned char *bits = decoder_output.get();
    unsigned char *gray = type8_output_image.get();
    for (std::size_t i = 0; i < sizes.pixels; ++i) gray[i] = ((bits[i >> 3] >> (7 - (i & 7))) & 1) ? 0 : 255;
    return gray;
}

extern "C" int type8_encode_uncompressed(const unsigned char *gray, int width, int height, unsigned char **holder,
                                         int *out_length) {
    if (holder == nullptr || out_length == nullptr) return 0;
    *out_length = 0;  // a failed encode leaves the holder as it was and describes no data
    Sizes sizes{};
    if (gray == nullptr || !image_sizes(width, height, sizes)) {
        report_malloc_failure("output_type8_bytes");
        return 0;
    }
    Buffer packed = allocate(sizes.packed, true);
    if (!packed) {
        report_malloc_failure("output_type8_bytes");
        return 0;
    }
    pack_gray(gray, width, height, sizes.row_bytes, 1, packed.get());
    std::free(*holder);
    *holder = packed.release();
    *out_length = static_cast<int>(sizes.packed);
    return 1;
}

extern "C" int type8_encode_group4(const unsigned char *gray, int width, int height, unsigned char **holder,
                                   int *out_length) {
    if (holder == nullptr || out_length == nullptr) return 0;
    *out_length = 0;  // a failed encode leaves the holder as it was and describes no data
    Sizes sizes{};
    if (gray == nullptr || !image_sizes(width, height, sizes)) {
        report_malloc_failure("type8_uncompressed_bytes");
        return 0;
    }
    Buffer type8_uncompressed_bytes = allocate(sizes.packed, true);
    if (!type8_uncompressed_bytes) {
        report_malloc_failure("type8_uncompressed_bytes");
        return 0;
    }
    pack_gray(gray, width, height, sizes.row_bytes, 0, type8_uncompressed_bytes.get());

    // Room for the longest code stream any picture of this size can give:
    // every coding step moves a0 on by at least one position of the w + 1
    // per row and costs at most 7 bits per position (VR3/VL3; a horizontal
    // step of two one-pixel runs costs 12 bits for two), so 8 bits a pixel
    // plus one byte a row and EOFB with its padding always fit. Twice the
    // packed size, as once used, is too small for dithered or
    // checkerboard-like pictures, which then could not be saved at all.
    coder_output.reset();
    const std::uint64_t capacity =
        static_cast<std::uint64_t>(sizes.pixels) + static_cast<std::uint64_t>(height) + 8;
    if (capacity > INT_MAX || !(coder_output = allocate(static_cast<std::size_t>(capacity), false))) {
        report_g4_malloc_failure();
        return 0;
    }
    int coded = 0;
    if (!grp4_compress(type8_uncompressed_bytes.get(), static_cast<int>(sizes.packed), width, height,
                       coder_output.get(), static_cast<int>(capacity), &coded)) {
        std::fprintf(stderr, "Error: Group 4 code stream larger than its output_buffer\n");
        return 0;
    }
    return hand_over(coder_output.get(), static_cast<std::size_t>(coded), holder, out_length);
}
