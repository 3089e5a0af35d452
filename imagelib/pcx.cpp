// PCX layout: a 128-byte little-endian header (0x0A, version, encoding, bits
// per pixel per plane, xmin, ymin, xmax, ymax, resolutions, a 16-entry RGB
// palette at 16, plane count at 65, bytes per plane line at 66), then the
// rows, each made of its planes one after the other. Encoding 1: a byte with
// both top bits set repeats the next byte (low 6 bits) times; other bytes
// stand for themselves. An 8-bit version-5 file ends with 0x0C and a
// 256-entry RGB palette.
#include "imagelib/pcx.h"

#include <cstring>
#include <vector>

#include "imagelib/raster_io.h"

namespace imagelib {

using raster_io::Cursor;
using raster_io::fail;

namespace {

int read_pcx_unguarded(const char *path, raster_image *image) {
    set_raster_last_error(RASTER_NO_ERROR);
    if (image == nullptr) {
        set_raster_last_error(RASTER_NULL_IMAGE);
        return RASTER_NULL_IMAGE;
    }
    std::vector<unsigned char> file;
    if (const int code = raster_io::load_file(path, file); code != RASTER_NO_ERROR) return fail(image, code);
    if (!file.empty() && file[0] != 10) return fail(image, RASTER_UNSUPPORTED);
    if (file.size() < 128) return fail(image, RASTER_READ_ERROR);
    const unsigned char *h = file.data();
    if (h[0] != 10) return fail(image, RASTER_UNSUPPORTED);
    const unsigned version = h[1], encoding = h[2], bits = h[3];
    auto le16 = [&](std::size_t at) { return unsigned(h[at] | (h[at + 1] << 8)); };
    const unsigned xmin = le16(4), ymin = le16(6), xmax = le16(8), ymax = le16(10);
    const unsigned planes = h[65], bytes_per_line = le16(66);
    if (xmax < xmin || ymax < ymin) return fail(image, RASTER_BAD_SIZE);
    const unsigned width = xmax - xmin + 1, height = ymax - ymin + 1;
    if (encoding > 1) return fail(image, RASTER_UNSUPPORTED);

    unsigned depth;
    if (bits == 1 && planes >= 1 && planes <= 4) depth = planes == 1 ? 1 : 4;
    else if ((bits == 2 || bits == 4) && planes == 1) depth = 4;
    else if (bits == 8 && planes == 1) depth = 8;
    else if (bits == 8 && (planes == 3 || planes == 4)) depth = 8 * planes;
    else return fail(image, RASTER_UNSUPPORTED);
    if (std::uint64_t(bytes_per_line) * 8 < std::uint64_t(width) * bits) return fail(image, RASTER_CORRUPTED);

    // The 256-entry palette trails the pixel data of 8-bit files.
    std::size_t data_end = file.size();
    bool trailing_palette = false;
    if (depth == 8) {
        const bool marker = file.size() >= 128 + 769 && file[file.size() - 769] == 12;
        if (version == 5 && !marker) return fail(image, RASTER_UNSUPPORTED);
        if (marker) {
            trailing_palette = true;
            data_end = file.size() - 769;
        }
    }
    Cursor in(file.data() + 128, data_end - 128);
    const std::uint64_t line = std::uint64_t(bytes_per_line) * planes;
    if (!raster_io::plausible(line * height, in.remaining(), encoding == 1 ? 32 : 1))
        return fail(image, RASTER_READ_ERROR);

    image->width = width;
    image->height = height;
    image->depth = static_cast<std::uint8_t>(depth);
    if (depth == 1) image->palette_count = 2;
    if (depth == 4) image->palette_count = 16;
    if (const int code = raster_io::allocate(image); code != RASTER_NO_ERROR) return code;

    if (depth == 8) {
        if (trailing_palette) {
            const unsigned char *p = file.data() + file.size() - 768;
            for (unsigned i = 0; i < 256; ++i) raster_io::set_palette_entry(image, i, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        } else {
            raster_io::set_gray_ramp(image);
        }
    } else if (depth <= 4) {
        for (unsigned i = 0; i < image->palette_count; ++i)
            raster_io::set_palette_entry(image, i, h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]);
        // Monochrome files often leave the header palette blank: show them black on white.
        if (depth == 1 && std::memcmp(h + 16, h + 19, 3) == 0) {
            raster_io::set_palette_entry(image, 0, 0, 0, 0);
            raster_io::set_palette_entry(image, 1, 255, 255, 255);
        }
    }

    std::vector<unsigned char> scan(static_cast<std::size_t>(line));
    std::vector<unsigned char> indices(width);
    unsigned run = 0, run_value = 0;
    for (unsigned y = 0; y < height; ++y) {
        // Runs may carry over from one line to the next.
        for (std::size_t i = 0; i < scan.size(); ++i) {
            while (run == 0) {  // an empty run yields nothing
                unsigned b;
                if (!in.u8(b)) return fail(image, RASTER_READ_ERROR);
                if (encoding == 1 && (b & 0xC0) == 0xC0) {
                    run = b & 0x3F;
                    if (!in.u8(run_value)) return fail(image, RASTER_READ_ERROR);
                } else {
                    run = 1;
                    run_value = b;
                }
            }
            scan[i] = static_cast<unsigned char>(run_value);
            --run;
        }
        unsigned char *dst = raster_io::picture_row(image, y);
        if (depth >= 24) {
            for (unsigned x = 0; x < width; ++x) {
                dst[std::size_t(x) * planes + 0] = scan[2 * std::size_t(bytes_per_line) + x];
                dst[std::size_t(x) * planes + 1] = scan[bytes_per_line + x];
                dst[std::size_t(x) * planes + 2] = scan[x];
                if (planes == 4) dst[std::size_t(x) * 4 + 3] = scan[3 * std::size_t(bytes_per_line) + x];
            }
            continue;
        }
        for (unsigned x = 0; x < width; ++x) {
            unsigned index = 0;
            if (bits == 1) {
                for (unsigned p = 0; p < planes; ++p)
                    index |= ((scan[std::size_t(p) * bytes_per_line + x / 8] >> (7 - x % 8)) & 1) << p;
            } else if (bits == 2) {
                index = (scan[x / 4] >> (6 - 2 * (x % 4))) & 3;
            } else if (bits == 4) {
                index = (scan[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
            } else {
                index = scan[x];
            }
            indices[x] = static_cast<unsigned char>(index);
        }
        raster_io::pack_indices(indices.data(), width, depth, dst);
    }
    return RASTER_NO_ERROR;
}

}  // namespace

int read_pcx(const char *path, raster_image *image) {
    return raster_io::guarded(image, [&] { return read_pcx_unguarded(path, image); });
}

}  // namespace imagelib
