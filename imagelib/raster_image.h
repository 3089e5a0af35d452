// The raster image record: the exchange record of the raster codecs (TGA, SGI
// RGB, PCX, PSD, GIF, IFF ILBM, CEL/FLI/FLC) and the load path's source for
// planar images.
//
// Layout: rows are stored bottom-up (first stored row = bottom row of the
// picture). 1-bit pixels are packed MSB first, 4-bit pixels high nibble
// first, 8-bit pixels are palette indices, 16-bit pixels are little-endian
// words (blue bits 0-4, green 5-9, red 10-14), 24-bit pixels are blue, green,
// red, and 32-bit pixels blue, green, red, alpha. Palette entries are blue,
// green, red (+ one unused byte when 4 bytes long). row_bytes is
// ceil(width * depth / 8), rounded up to a multiple of 4 when row_align4 is set.
#pragma once

#include <cstdint>

namespace imagelib {

struct raster_image {
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t depth;
    unsigned char *pixels;  // row_bytes * height bytes, owned (malloc)
    std::uint16_t palette_count;
    std::uint8_t palette_entry_bytes;
    unsigned char *palette;  // palette_count * palette_entry_bytes bytes, owned (malloc)
    std::uint32_t row_bytes;
    std::int32_t row_align4;
    std::int16_t transparent_index;  // -1: none
};

// Raster codes: every raster operation leaves one of these as the last error.
enum raster_code : int {
    RASTER_NO_ERROR = 0,
    RASTER_CORRUPTED = 1,
    RASTER_BAD_BITS_PER_PIXEL = 2,
    RASTER_NO_MEMORY = 3,
    RASTER_BAD_SIZE = 4,
    RASTER_BAD_BITMAP_HANDLE = 5,
    RASTER_SYSTEM_ERROR = 6,
    RASTER_OPEN_FAILED = 7,
    RASTER_UNSUPPORTED = 8,
    RASTER_NULL_IMAGE = 9,
    RASTER_BAD_EXTENSION = 10,
    RASTER_READ_ERROR = 11,
    RASTER_WRITE_ERROR = 12,
    RASTER_NULL_GEOTIFF = 13,
    RASTER_NO_BACKGROUND = 14,
    RASTER_BACKGROUND_TOO_SMALL = 15,
    RASTER_CORRUPT_FILE = 16,
};

// Largest pixel store a record may have; keeps 3 * width * height and every
// stride product of the converters below 2^31.
constexpr std::uint64_t raster_max_bytes = 0x7FFFFFFFu;

// Last error of the calling thread's raster operations.
int raster_last_error();
void set_raster_last_error(int code);
// Text of a raster code ("No Error", ...); codes outside 0-16 give "".
const char *raster_error_text(int code);

// Every field zero, transparent_index -1; releases nothing.
void init_raster_image(raster_image *image);
// Releases pixels and palette, then resets like init_raster_image.
void free_raster_image(raster_image *image);
// Zero-filled pixel and palette storage for width, height, depth, row_align4.
int allocate_raster_image(raster_image *image);
// Releases the destination, then copies sizes, pixels and palette.
int copy_raster_image(const raster_image *source, raster_image *destination);
// 24-bit copy of any record (32-bit when a palette record has a transparent
// index: alpha 0 for that index, 255 otherwise). 16-bit records are widened.
int convert_to_truecolor(const raster_image *source, raster_image *destination);

// Bytes per stored row for the given width, depth and alignment; 0 when the
// row would not fit in 32 bits.
std::uint32_t raster_row_bytes(std::uint32_t width, unsigned depth, bool align4);

}  // namespace imagelib
