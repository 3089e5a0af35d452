// TGA layout: an 18-byte little-endian header (id length, colour map type,
// image type, map origin, map length, map entry bits, x/y origin, width,
// height, pixel depth, descriptor), the identification field, the colour
// map, then the pixels. Rows run bottom-up unless descriptor bit 5 is set;
// bit 4 set means right-to-left. Run-length packets: header bit 7 set = one
// pixel repeated (low 7 bits + 1) times, clear = that many literal pixels;
// packets may span rows.
#include "imagelib/tga.h"

#include <cstring>
#include <vector>

#include "imagelib/raster_io.h"

namespace imagelib {

using raster_io::Cursor;
using raster_io::fail;

namespace {

// Decodes the whole pixel stream in file order, `bpp` bytes per pixel.
bool read_pixels(Cursor &in, bool rle, unsigned bpp, std::size_t count, std::vector<unsigned char> &out) {
    out.resize(count * bpp);
    if (!rle) return in.bytes(out.data(), out.size());
    std::size_t done = 0;
    while (done < count) {
        unsigned header;
        if (!in.u8(header)) return false;
        std::size_t n = (header & 0x7F) + 1;
        if (n > count - done) n = count - done;  // a packet overrunning the image is cut
        unsigned char *dst = out.data() + done * bpp;
        if (header & 0x80) {
            if (!in.bytes(dst, bpp)) return false;
            for (std::size_t i = 1; i < n; ++i) std::memcpy(dst + i * bpp, dst, bpp);
        } else {
            if (!in.bytes(dst, n * bpp)) return false;
        }
        done += n;
    }
    return true;
}


int decode_tga(const std::vector<unsigned char> &file, raster_image *image) {
    Cursor in(file);
    unsigned char h[18];
    if (!in.bytes(h, sizeof h)) return fail(image, RASTER_READ_ERROR);
    const unsigned id_length = h[0], map_type = h[1], type = h[2];
    const unsigned map_origin = h[3] | (h[4] << 8), map_length = h[5] | (h[6] << 8), map_bits = h[7];
    const unsigned width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8);
    const unsigned pixel_bits = h[16], descriptor = h[17];

    if (type == 0) return fail(image, RASTER_UNSUPPORTED);
    if (pixel_bits != 8 && pixel_bits != 15 && pixel_bits != 16 && pixel_bits != 24 && pixel_bits != 32)
        return fail(image, RASTER_UNSUPPORTED);
    const unsigned base_type = type & ~8u;
    if ((type != base_type && type != base_type + 8) || base_type < 1 || base_type > 3)
        return fail(image, RASTER_UNSUPPORTED);
    if (map_length > 256) return fail(image, RASTER_UNSUPPORTED);
    const bool mapped = base_type == 1, gray = base_type == 3, rle = type >= 9;
    // Indices and gray levels are single bytes; a colour map must fit 256 entries.
    if ((mapped || gray) && pixel_bits != 8) return fail(image, RASTER_UNSUPPORTED);
    if (map_type > 1 || (mapped && map_type != 1)) return fail(image, RASTER_UNSUPPORTED);
    // Only colour-mapped and gray images take their palette from the file's
    // map; a true-colour file may carry one too, but it is merely skipped.
    // Every check on the map's entries therefore guards its one use.
    const bool palette_from_map = map_type == 1 && (mapped || gray);
    if (palette_from_map && map_origin + map_length > 256) return fail(image, RASTER_UNSUPPORTED);
    const unsigned map_entry_bytes = (map_bits + 7) / 8;
    if (palette_from_map && map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32)
        return fail(image, RASTER_UNSUPPORTED);

    if (!in.skip(id_length)) return fail(image, RASTER_READ_ERROR);

    const bool keep_alpha = pixel_bits == 32 && (descriptor & 0x08) != 0;
    const unsigned file_bpp = (pixel_bits + 7) / 8;
    unsigned depth = pixel_bits == 15 ? 16 : pixel_bits;
    if (depth == 32 && !keep_alpha) depth = 24;

    const std::uint64_t count = std::uint64_t(width) * height;
    if (count == 0) return fail(image, RASTER_BAD_SIZE);
    const std::uint64_t map_bytes = map_type == 1 ? std::uint64_t(map_length) * map_entry_bytes : 0;
    if (in.remaining() < map_bytes) return fail(image, RASTER_READ_ERROR);
    // A run-length packet of two bytes and up to four bytes per pixel covers
    // at most 128 pixels: refuse promises the file cannot keep.
    if (!raster_io::plausible(count * file_bpp, in.remaining() - map_bytes, rle ? 128 : 1))
        return fail(image, RASTER_READ_ERROR);

    image->width = width;
    image->height = height;
    image->depth = static_cast<std::uint8_t>(depth);
    if (palette_from_map) image->palette_count = static_cast<std::uint16_t>(map_origin + map_length);
    if (image->palette_count == 0 && depth == 8) image->palette_count = 256;
    if (const int code = raster_io::allocate(image); code != RASTER_NO_ERROR) return code;

    Cursor map(nullptr, 0);
    if (!in.take(static_cast<std::size_t>(map_bytes), map)) return fail(image, RASTER_READ_ERROR);
    if (depth == 8) {
        if (palette_from_map) {
            for (unsigned i = 0; i < map_length; ++i) {
                unsigned char e[4] = {0, 0, 0, 0};
                map.bytes(e, map_entry_bytes);
                unsigned char *dst = image->palette + std::size_t(map_origin + i) * image->palette_entry_bytes;
                if (map_entry_bytes == 2) {
                    const unsigned w = e[0] | (e[1] << 8);
                    dst[0] = static_cast<unsigned char>((w * 8) % 256);
                    dst[1] = static_cast<unsigned char>(((w / 32) * 8) % 256);
                    dst[2] = static_cast<unsigned char>(((w / 128) % 256) & 0xF8);
                } else {
                    std::memcpy(dst, e, map_entry_bytes < image->palette_entry_bytes ? map_entry_bytes
                                                                                     : image->palette_entry_bytes);
                }
            }
        } else {
            raster_io::set_gray_ramp(image);
        }
    }

    std::vector<unsigned char> pixels;
    try {
        if (!read_pixels(in, rle, file_bpp, static_cast<std::size_t>(count), pixels))
            return fail(image, RASTER_READ_ERROR);
    } catch (const std::bad_alloc &) {
        return fail(image, RASTER_NO_MEMORY);
    }

    const bool top_first = (descriptor & 0x20) != 0, right_to_left = (descriptor & 0x10) != 0;
    const unsigned out_bpp = depth / 8;
    for (unsigned fy = 0; fy < height; ++fy) {
        const unsigned char *src = pixels.data() + std::size_t(fy) * width * file_bpp;
        unsigned char *dst = raster_io::stored_row(image, top_first ? height - 1 - fy : fy);
        for (unsigned x = 0; x < width; ++x) {
            const unsigned char *p = src + std::size_t(right_to_left ? width - 1 - x : x) * file_bpp;
            std::memcpy(dst + std::size_t(x) * out_bpp, p, out_bpp);
        }
    }
    return RASTER_NO_ERROR;
}

}  // namespace

int read_tga(const char *path, raster_image *image) {
    return raster_io::read_file(path, image, decode_tga);
}

int write_tga(const char *path, const raster_image *image) {
    set_raster_last_error(RASTER_NO_ERROR);
    auto fail_with = [](int code) {
        set_raster_last_error(code);
        return code;
    };
    if (image == nullptr || image->pixels == nullptr) return fail_with(RASTER_NULL_IMAGE);
    if (image->depth != 24 && image->depth != 32) return fail_with(RASTER_BAD_BITS_PER_PIXEL);
    if (image->width == 0 || image->height == 0 || image->width > 0xFFFF || image->height > 0xFFFF)
        return fail_with(RASTER_BAD_SIZE);
    const unsigned bpp = image->depth / 8;
    std::vector<unsigned char> out;
    try {
        out.reserve(18 + std::size_t(image->width) * image->height * bpp);
    } catch (const std::bad_alloc &) {
        return fail_with(RASTER_NO_MEMORY);
    }
    out.assign(18, 0);
    out[2] = 2;
    out[12] = static_cast<unsigned char>(image->width & 0xFF);
    out[13] = static_cast<unsigned char>(image->width >> 8);
    out[14] = static_cast<unsigned char>(image->height & 0xFF);
    out[15] = static_cast<unsigned char>(image->height >> 8);
    out[16] = image->depth;
    out[17] = image->depth == 32 ? 0x28 : 0x20;
    for (std::uint32_t y = image->height; y-- > 0;) {
        const unsigned char *row = image->pixels + std::size_t(y) * image->row_bytes;
        out.insert(out.end(), row, row + std::size_t(image->width) * bpp);
    }
    return fail_with(raster_io::save_file(path, out));
}

}  // namespace imagelib
