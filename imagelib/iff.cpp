// ILBM layout (big-endian): "FORM", size, "ILBM", then chunks (id, 32-bit
// size, data padded to an even length). BMHD: width, height, x, y, plane
// count, masking, compression, pad, transparent colour, aspect, page size.
// CMAP: RGB triples. BODY: per row, each plane's row of ((width + 15) / 16) * 2
// bytes (plus a mask plane when masking is 1), ByteRun1-packed when
// compression is 1: n < 128 copies n + 1 bytes, n > 128 repeats the next
// byte 257 - n times, 128 is a no-op.
#include "imagelib/iff.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/raster_io.h"

namespace imagelib {

using raster_io::Cursor;
using raster_io::fail;

namespace {

bool unpack_row(Cursor &in, bool compressed, unsigned char *dst, std::size_t length) {
    if (!compressed) return in.bytes(dst, length);
    std::size_t x = 0;
    while (x < length) {
        unsigned n;
        if (!in.u8(n)) return false;
        if (n < 128) {
            if (n + 1 > length - x || !in.bytes(dst + x, n + 1)) return false;
            x += n + 1;
        } else if (n > 128) {
            unsigned v;
            const std::size_t count = 257 - n;
            if (count > length - x || !in.u8(v)) return false;
            std::memset(dst + x, static_cast<int>(v), count);
            x += count;
        }
    }
    return true;
}


// What the FORM holds up to its body, as the reader takes it.
struct Chunks {
    bool have_header = false;
    bool have_body = false;
    bool body_cut = false;  // the BODY runs past the bytes given
    unsigned width = 0, height = 0, planes = 0, masking = 0, compression = 0;
    Cursor cmap{nullptr, 0};
    Cursor body{nullptr, 0};
};

// Walks the chunks to the body; a later BMHD or CMAP replaces an earlier one.
// RASTER_NO_ERROR or the code the reader fails with.
int read_chunks(const unsigned char *data, std::size_t size, Chunks &c) {
    Cursor in(data, size);
    unsigned char id[4];
    std::uint32_t form_size;
    if (!in.bytes(id, 4) || !in.u32be(form_size)) return RASTER_READ_ERROR;
    if (std::memcmp(id, "FORM", 4) != 0) return RASTER_UNSUPPORTED;
    if (!in.bytes(id, 4)) return RASTER_READ_ERROR;
    if (std::memcmp(id, "ILBM", 4) != 0) return RASTER_UNSUPPORTED;
    // Chunks beyond the FORM's declared size are not part of it.
    Cursor form(data + 12, std::min<std::size_t>(size - 12, form_size >= 4 ? form_size - 4 : 0));
    while (form.remaining() >= 8) {
        std::uint32_t length = 0;
        form.bytes(id, 4);
        form.u32be(length);
        Cursor chunk(nullptr, 0);
        if (!form.take(length, chunk)) {
            // The size check reads only the first bytes of a large file: the
            // header is complete once its BODY begins.
            if (std::memcmp(id, "BODY", 4) != 0) return RASTER_READ_ERROR;
            c.have_body = c.body_cut = true;
            break;
        }
        if (length % 2 != 0) form.skip(1);
        if (std::memcmp(id, "BMHD", 4) == 0) {
            unsigned v;
            if (!chunk.u16be(c.width) || !chunk.u16be(c.height) || !chunk.skip(4) || !chunk.u8(c.planes) ||
                !chunk.u8(c.masking) || !chunk.u8(c.compression) || !chunk.u8(v))
                return RASTER_READ_ERROR;
            c.have_header = true;
        } else if (std::memcmp(id, "CMAP", 4) == 0) {
            c.cmap = chunk;
        } else if (std::memcmp(id, "BODY", 4) == 0) {
            c.body = chunk;
            c.have_body = true;
            break;
        }
    }
    return RASTER_NO_ERROR;
}

int decode_iff(const std::vector<unsigned char> &file, raster_image *image) {
    Chunks c;
    if (const int code = read_chunks(file.data(), file.size(), c); code != RASTER_NO_ERROR) return fail(image, code);
    if (!c.have_header || !c.have_body || c.body_cut) return fail(image, RASTER_READ_ERROR);
    const unsigned width = c.width, height = c.height, planes = c.planes, masking = c.masking,
                   compression = c.compression;
    const Cursor cmap = c.cmap;
    Cursor body = c.body;
    if (compression > 1 || masking > 3 || !((planes >= 1 && planes <= 8) || planes == 24))
        return fail(image, RASTER_UNSUPPORTED);
    if (width == 0 || height == 0) return fail(image, RASTER_BAD_SIZE);

    const std::size_t plane_row = ((std::size_t(width) + 15) / 16) * 2;
    const unsigned stored_planes = planes + (masking == 1 ? 1 : 0);
    const std::uint64_t body_bytes = std::uint64_t(plane_row) * stored_planes * height;
    if (!raster_io::plausible(body_bytes, body.remaining(), compression == 1 ? 64 : 1))
        return fail(image, RASTER_READ_ERROR);

    image->width = width;
    image->height = height;
    image->depth = static_cast<std::uint8_t>(planes == 24 ? 24 : planes == 1 ? 1 : planes <= 4 ? 4 : 8);
    if (planes != 24) image->palette_count = static_cast<std::uint16_t>(1u << image->depth);
    if (const int code = raster_io::allocate(image); code != RASTER_NO_ERROR) return code;
    if (planes != 24) {
        const unsigned colours = cmap.size() / 3;
        if (colours > 0) {
            const unsigned char *p = cmap.here();
            for (unsigned i = 0; i < colours && i < image->palette_count; ++i)
                raster_io::set_palette_entry(image, i, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        } else {
            // No colour map: spread the indices over the gray levels.
            const unsigned top = (1u << planes) - 1;
            for (unsigned i = 0; i <= top; ++i) {
                const unsigned g = i * 255 / top;
                raster_io::set_palette_entry(image, i, g, g, g);
            }
        }
    }

    std::vector<unsigned char> row(plane_row * stored_planes);
    std::vector<unsigned char> indices(width);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned p = 0; p < stored_planes; ++p)
            if (!unpack_row(body, compression == 1, row.data() + p * plane_row, plane_row))
                return fail(image, RASTER_READ_ERROR);
        unsigned char *dst = raster_io::picture_row(image, y);
        if (planes == 24) {
            // Planes 0-7 red, 8-15 green, 16-23 blue, least significant bit first.
            for (unsigned x = 0; x < width; ++x) {
                unsigned rgb[3] = {0, 0, 0};
                for (unsigned p = 0; p < 24; ++p)
                    rgb[p / 8] |= ((row[p * plane_row + x / 8] >> (7 - x % 8)) & 1u) << (p % 8);
                dst[3 * std::size_t(x)] = static_cast<unsigned char>(rgb[2]);
                dst[3 * std::size_t(x) + 1] = static_cast<unsigned char>(rgb[1]);
                dst[3 * std::size_t(x) + 2] = static_cast<unsigned char>(rgb[0]);
            }
            continue;
        }
        for (unsigned x = 0; x < width; ++x) {
            unsigned index = 0;
            for (unsigned p = 0; p < planes; ++p) index |= ((row[p * plane_row + x / 8] >> (7 - x % 8)) & 1u) << p;
            indices[x] = static_cast<unsigned char>(index);
        }
        raster_io::pack_indices(indices.data(), width, image->depth, dst);
    }
    return RASTER_NO_ERROR;
}

}  // namespace

bool iff_header_size(const unsigned char *data, std::size_t size, long long *width, long long *height) {
    Chunks c;
    if (read_chunks(data, size, c) != RASTER_NO_ERROR || !c.have_header || !c.have_body) return false;
    *width = c.width;
    *height = c.height;
    return true;
}

int read_iff(const char *path, raster_image *image) {
    return raster_io::read_file(path, image, decode_iff);
}

}  // namespace imagelib
