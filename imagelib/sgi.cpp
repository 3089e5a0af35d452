// SGI layout: a 512-byte big-endian header (magic 474, storage, bytes per
// channel, dimension, xsize, ysize, zsize, min, max, 4 unused bytes, 80-byte
// name, colour map id), then either the channel planes one after another
// (verbatim) or, for run-length files, tables of row start offsets and row
// lengths (ysize * zsize 32-bit entries each, channel-major) followed by the
// packed rows. Rows run from the bottom of the picture up.
#include "imagelib/sgi.h"
#include "imagelib/write_capture.h"

#include <cstring>
#include <vector>

#include "imagelib/raster_io.h"

namespace imagelib {

using raster_io::Cursor;
using raster_io::fail;

namespace {

// Record byte that receives file channel c (red, green, blue, alpha).
unsigned channel_offset(unsigned channel, unsigned zsize) {
    if (zsize < 3) return 0;
    static const unsigned offsets[4] = {2, 1, 0, 3};
    return offsets[channel];
}

// Decodes one run-length row of up to `width` samples into every `step`-th
// byte of dst; a count of 0 ends the row.
bool expand_row(Cursor in, unsigned width, unsigned char *dst, unsigned step) {
    unsigned x = 0;
    for (;;) {
        unsigned count;
        if (!in.u8(count)) return x == width;  // a full row may omit its end marker
        const unsigned n = count & 0x7F;
        if (n == 0) return true;
        if (n > width - x) return false;
        if (count & 0x80) {
            for (unsigned i = 0; i < n; ++i) {
                unsigned v;
                if (!in.u8(v)) return false;
                dst[std::size_t(x++) * step] = static_cast<unsigned char>(v);
            }
        } else {
            unsigned v;
            if (!in.u8(v)) return false;
            for (unsigned i = 0; i < n; ++i) dst[std::size_t(x++) * step] = static_cast<unsigned char>(v);
        }
    }
}


int decode_sgi_rgb(const std::vector<unsigned char> &file, raster_image *image) {
    Cursor in(file);
    unsigned magic, storage, bpc, dimension, xsize, ysize, zsize;
    std::uint32_t colormap;
    if (!in.u16be(magic) || !in.u8(storage) || !in.u8(bpc) || !in.u16be(dimension) || !in.u16be(xsize) ||
        !in.u16be(ysize) || !in.u16be(zsize) || !in.seek(104) || !in.u32be(colormap) || !in.seek(512))
        return fail(image, RASTER_READ_ERROR);
    if (magic != 474 || colormap > 0 || bpc != 1 || storage > 1) return fail(image, RASTER_UNSUPPORTED);
    if (dimension == 1) ysize = 1;
    if (dimension < 3) zsize = 1;
    // Two channels (gray and alpha) show as gray: the alpha plane is ignored.
    const unsigned channels = zsize == 2 ? 1 : zsize;
    if (channels != 1 && channels != 3 && channels != 4) return fail(image, RASTER_UNSUPPORTED);
    if (xsize == 0 || ysize == 0) return fail(image, RASTER_BAD_SIZE);

    const std::uint64_t plane = std::uint64_t(xsize) * ysize;
    const std::uint64_t rows = std::uint64_t(ysize) * zsize;
    if (storage == 0) {
        if (in.remaining() < plane * channels) return fail(image, RASTER_READ_ERROR);
    } else {
        // Tables first; a packed row of two bytes yields at most 127 samples.
        if (in.remaining() < rows * 8) return fail(image, RASTER_READ_ERROR);
        if (!raster_io::plausible(plane * channels, in.remaining(), 127)) return fail(image, RASTER_READ_ERROR);
    }

    image->width = xsize;
    image->height = ysize;
    image->depth = static_cast<std::uint8_t>(8 * channels);
    if (const int code = raster_io::allocate(image); code != RASTER_NO_ERROR) return code;
    if (channels == 1) raster_io::set_gray_ramp(image);

    if (storage == 0) {
        for (unsigned c = 0; c < channels; ++c) {
            const unsigned off = channel_offset(c, channels);
            for (unsigned y = 0; y < ysize; ++y) {
                unsigned char *dst = raster_io::stored_row(image, y) + off;
                const unsigned char *src = in.here();
                for (unsigned x = 0; x < xsize; ++x) dst[std::size_t(x) * channels] = src[x];
                in.skip(xsize);
            }
        }
        return RASTER_NO_ERROR;
    }

    Cursor starts(nullptr, 0), lengths(nullptr, 0);
    in.take(static_cast<std::size_t>(rows * 4), starts);
    in.take(static_cast<std::size_t>(rows * 4), lengths);
    for (unsigned c = 0; c < zsize; ++c) {
        for (unsigned y = 0; y < ysize; ++y) {
            std::uint32_t start = 0, length = 0;
            starts.u32be(start);
            lengths.u32be(length);
            if (c >= channels) continue;
            if (start > file.size() || length > file.size() - start) return fail(image, RASTER_READ_ERROR);
            Cursor row(file.data() + start, length);
            unsigned char *dst = raster_io::stored_row(image, y) + channel_offset(c, channels);
            if (!expand_row(row, xsize, dst, channels)) return fail(image, RASTER_CORRUPT_FILE);
        }
    }
    return RASTER_NO_ERROR;
}

}  // namespace

int read_sgi_rgb(const char *path, raster_image *image) {
    return raster_io::read_file(path, image, decode_sgi_rgb);
}

int write_sgi_rgb(const char *path, const raster_image *image) {
    set_raster_last_error(RASTER_NO_ERROR);
    auto fail_with = [](int code) {
        set_raster_last_error(code);
        return code;
    };
    if (image == nullptr || image->pixels == nullptr || path == nullptr) return fail_with(RASTER_NULL_IMAGE);
    if (image->depth != 24 && image->depth != 32) return fail_with(RASTER_BAD_BITS_PER_PIXEL);
    if (image->width == 0 || image->height == 0 || image->width > 0xFFFF || image->height > 0xFFFF)
        return fail_with(RASTER_BAD_SIZE);
    const unsigned channels = image->depth / 8;
    const std::size_t plane = std::size_t(image->width) * image->height;
    std::vector<unsigned char> out;
    try {
        out.assign(512 + plane * channels, 0);
    } catch (const std::bad_alloc &) {
        return fail_with(RASTER_NO_MEMORY);
    }
    auto put16 = [&](std::size_t at, unsigned v) {
        out[at] = static_cast<unsigned char>(v >> 8);
        out[at + 1] = static_cast<unsigned char>(v & 0xFF);
    };
    put16(0, 474);
    out[2] = 0;
    out[3] = 1;
    put16(4, 3);
    put16(6, image->width);
    put16(8, image->height);
    put16(10, channels);
    out[19] = 255;  // maximum pixel value, 32-bit big-endian at offset 16
    // Image name: the path when it fits with its NUL, else its last 79 bytes
    // (the file name part is the informative end).
    // A caller writing the bytes itself names the file it will put them in.
    const WriteCapture *capture = active_write_capture();
    const char *full = capture != nullptr ? capture->name().c_str() : path;
    const std::size_t length = std::strlen(full);
    const char *name = length < 80 ? full : full + (length - 79);
    while ((static_cast<unsigned char>(*name) & 0xC0) == 0x80) ++name;  // no split UTF-8 sequence
    std::memcpy(out.data() + 24, name, std::strlen(name));
    std::size_t at = 512;
    for (unsigned c = 0; c < channels; ++c) {
        const unsigned off = channel_offset(c, channels);
        for (std::uint32_t y = 0; y < image->height; ++y) {
            const unsigned char *row = image->pixels + std::size_t(y) * image->row_bytes;
            for (std::uint32_t x = 0; x < image->width; ++x) out[at++] = row[std::size_t(x) * channels + off];
        }
    }
    return fail_with(raster_io::save_file(path, out));
}

}  // namespace imagelib
