// PSD layout (big-endian): "8BPS", version 1, 6 reserved bytes, channels,
// height, width (32-bit), bits per channel, colour mode; then three
// length-prefixed sections (colour mode data, image resources, layers and
// masks) and the merged image: a compression word, for PackBits one 16-bit
// byte count per row of every channel, then the channel planes in order.
// PackBits: n < 128 copies n + 1 bytes, n > 128 repeats the next byte
// 257 - n times, 128 does nothing.
#include "imagelib/psd.h"

#include <cstring>
#include <vector>

#include "imagelib/raster_io.h"

namespace imagelib {

using raster_io::Cursor;
using raster_io::fail;

namespace {

enum : unsigned { mode_bitmap = 0, mode_gray = 1, mode_indexed = 2, mode_rgb = 3, mode_cmyk = 4,
                  mode_multichannel = 7, mode_duotone = 8, mode_lab = 9 };

// Unpacks exactly `width` samples into every `step`-th byte of dst.
bool unpack_bits(Cursor in, unsigned width, unsigned char *dst, unsigned step) {
    unsigned x = 0;
    while (x < width) {
        unsigned n;
        if (!in.u8(n)) return false;
        if (n < 128) {
            if (n + 1 > width - x) return false;
            for (unsigned i = 0; i <= n; ++i) {
                unsigned v;
                if (!in.u8(v)) return false;
                dst[std::size_t(x++) * step] = static_cast<unsigned char>(v);
            }
        } else if (n > 128) {
            const unsigned count = 257 - n;
            unsigned v;
            if (count > width - x || !in.u8(v)) return false;
            for (unsigned i = 0; i < count; ++i) dst[std::size_t(x++) * step] = static_cast<unsigned char>(v);
        }
    }
    return true;
}


int read_psd_unguarded(const char *path, raster_image *image) {
    set_raster_last_error(RASTER_NO_ERROR);
    if (image == nullptr) {
        set_raster_last_error(RASTER_NULL_IMAGE);
        return RASTER_NULL_IMAGE;
    }
    std::vector<unsigned char> file;
    if (const int code = raster_io::load_file(path, file); code != RASTER_NO_ERROR) return fail(image, code);
    Cursor in(file);
    unsigned char signature[4];
    unsigned version, channels, bits, mode;
    std::uint32_t height, width;
    if (!in.bytes(signature, 4) || !in.u16be(version) || !in.skip(6) || !in.u16be(channels) || !in.u32be(height) ||
        !in.u32be(width) || !in.u16be(bits) || !in.u16be(mode))
        return fail(image, RASTER_READ_ERROR);
    if (std::memcmp(signature, "8BPS", 4) != 0 || version != 1) return fail(image, RASTER_UNSUPPORTED);
    if (channels == 0 || channels > 4 || bits != 8) return fail(image, RASTER_UNSUPPORTED);
    if (mode == mode_bitmap || mode == mode_cmyk || mode == mode_multichannel || mode == mode_lab || mode > mode_lab)
        return fail(image, RASTER_UNSUPPORTED);
    if (mode == mode_rgb && channels < 3) return fail(image, RASTER_UNSUPPORTED);
    if (mode != mode_gray && mode != mode_indexed && mode != mode_rgb && mode != mode_duotone)
        return fail(image, RASTER_UNSUPPORTED);
    if (width == 0 || height == 0) return fail(image, RASTER_BAD_SIZE);

    std::uint32_t length;
    Cursor colour_data(nullptr, 0);
    if (!in.u32be(length) || !in.take(length, colour_data)) return fail(image, RASTER_READ_ERROR);
    for (int section = 0; section < 2; ++section)  // image resources, then layers and masks
        if (!in.u32be(length) || !in.skip(length)) return fail(image, RASTER_READ_ERROR);
    unsigned compression;
    if (!in.u16be(compression)) return fail(image, RASTER_READ_ERROR);
    if (compression > 1) return fail(image, RASTER_UNSUPPORTED);

    const bool rgb = mode == mode_rgb;
    const unsigned used = rgb ? channels : 1;  // palette documents show their first channel
    const std::uint64_t plane = std::uint64_t(width) * height;
    const std::uint64_t rows = std::uint64_t(height) * channels;
    if (compression == 0) {
        if (in.remaining() < plane * used) return fail(image, RASTER_READ_ERROR);
    } else {
        // Two bytes of PackBits give at most 128 samples.
        if (in.remaining() < rows * 2 || !raster_io::plausible(plane * used, in.remaining() - rows * 2, 64))
            return fail(image, RASTER_READ_ERROR);
    }

    image->width = width;
    image->height = height;
    image->depth = static_cast<std::uint8_t>(8 * used);
    if (!rgb) image->palette_count = 256;
    if (const int code = raster_io::allocate(image); code != RASTER_NO_ERROR) return code;
    if (mode == mode_indexed && colour_data.size() >= 768) {
        const unsigned char *p = colour_data.here();
        for (unsigned i = 0; i < 256; ++i) raster_io::set_palette_entry(image, i, p[i], p[256 + i], p[512 + i]);
    } else if (!rgb) {
        raster_io::set_gray_ramp(image);
    }

    // Channel c goes to red, green, blue, alpha: record bytes 2, 1, 0, 3.
    static const unsigned offsets[4] = {2, 1, 0, 3};
    Cursor counts(nullptr, 0);
    if (compression == 1) in.take(static_cast<std::size_t>(rows * 2), counts);
    for (unsigned c = 0; c < used; ++c) {
        const unsigned off = rgb ? offsets[c] : 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            unsigned char *dst = raster_io::picture_row(image, y) + off;
            if (compression == 0) {
                const unsigned char *src = in.here();
                for (std::uint32_t x = 0; x < width; ++x) dst[std::size_t(x) * used] = src[x];
                in.skip(width);
                continue;
            }
            unsigned count;
            counts.u16be(count);
            Cursor row(nullptr, 0);
            if (!in.take(count, row)) return fail(image, RASTER_READ_ERROR);
            if (!unpack_bits(row, width, dst, used)) return fail(image, RASTER_CORRUPT_FILE);
        }
    }
    return RASTER_NO_ERROR;
}

}  // namespace

int read_psd(const char *path, raster_image *image) {
    return raster_io::guarded(image, [&] { return read_psd_unguarded(path, image); });
}

}  // namespace imagelib
