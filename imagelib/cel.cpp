// Animator cel (little-endian): 32-byte header (0x9119, width, height, x, y,
// bits per pixel = 8, compression = 0, 32-bit data size, 16 reserved bytes),
// a 768-byte palette of 6-bit RGB values, then width * height index bytes,
// top row first.
//
// FLI/FLC (little-endian): a 128-byte header (file size, magic at 4, frame
// count, width, height, depth 8, ...; FLC keeps the first frame's offset at
// 80), then chunks of (32-bit size, 16-bit type). A frame (0xF1FA) holds a
// sub-chunk count at 6 and its sub-chunks from 16: colour packets (4: 8-bit,
// 11: 6-bit RGB), BLACK (13), BYTE_RUN (15), LITERAL (16) and the line
// deltas (12: byte-oriented, 7: word-oriented) that also build a first frame
// from black.
#include "imagelib/cel.h"

#include <cstring>
#include <vector>

#include "imagelib/raster_io.h"

namespace imagelib {

using raster_io::Cursor;
using raster_io::fail;

namespace {

enum : unsigned {
    magic_cel = 0x9119, magic_fli = 0xAF11, magic_flc = 0xAF12, frame_type = 0xF1FA,
    chunk_color_256 = 4, chunk_delta_flc = 7, chunk_color_64 = 11, chunk_delta_fli = 12,
    chunk_black = 13, chunk_byte_run = 15, chunk_literal = 16,
};

// Widens a 6-bit VGA level so 63 becomes 255.
unsigned char vga_level(unsigned v) {
    v &= 0x3F;
    return static_cast<unsigned char>((v << 2) | (v >> 4));
}

struct Canvas {
    unsigned width, height;
    std::vector<unsigned char> pixels;     // top row first
    std::vector<unsigned char> rgb;        // 256 * 3
    unsigned char *row(unsigned y) { return pixels.data() + std::size_t(y) * width; }
};

bool read_colours(Cursor in, Canvas &c, bool six_bit) {
    unsigned packets;
    if (!in.u16le(packets)) return false;
    unsigned index = 0;
    for (unsigned p = 0; p < packets; ++p) {
        unsigned skip, count;
        if (!in.u8(skip) || !in.u8(count)) return false;
        index += skip;
        if (count == 0) count = 256;
        for (unsigned i = 0; i < count; ++i, ++index) {
            unsigned char v[3];
            if (!in.bytes(v, 3)) return false;
            if (index >= 256) continue;
            for (int k = 0; k < 3; ++k) c.rgb[3 * index + k] = six_bit ? vga_level(v[k]) : v[k];
        }
    }
    return true;
}

bool byte_run(Cursor in, Canvas &c) {
    for (unsigned y = 0; y < c.height; ++y) {
        unsigned packets;  // an old count that newer files leave unreliable: the width ends the line
        if (!in.u8(packets)) return false;
        unsigned char *dst = c.row(y);
        unsigned x = 0;
        while (x < c.width) {
            unsigned n;
            if (!in.u8(n)) return false;
            if (n < 128) {  // repeat the next byte n times
                unsigned v;
                if (n > c.width - x || !in.u8(v)) return false;
                std::memset(dst + x, static_cast<int>(v), n);
                x += n;
            } else {  // copy 256 - n literal bytes
                const unsigned count = 256 - n;
                if (count > c.width - x || !in.bytes(dst + x, count)) return false;
                x += count;
            }
        }
    }
    return true;
}

bool delta_fli(Cursor in, Canvas &c) {
    unsigned first, lines;
    if (!in.u16le(first) || !in.u16le(lines)) return false;
    if (first > c.height || lines > c.height - first) return false;
    for (unsigned y = first; y < first + lines; ++y) {
        unsigned packets;
        if (!in.u8(packets)) return false;
        unsigned char *dst = c.row(y);
        unsigned x = 0;
        for (unsigned p = 0; p < packets; ++p) {
            unsigned skip, n;
            if (!in.u8(skip) || !in.u8(n)) return false;
            x += skip;
            if (n < 128) {  // n literal bytes
                if (x > c.width || n > c.width - x || !in.bytes(dst + x, n)) return false;
                x += n;
            } else {  // the next byte 256 - n times
                const unsigned count = 256 - n;
                unsigned v;
                if (x > c.width || count > c.width - x || !in.u8(v)) return false;
                std::memset(dst + x, static_cast<int>(v), count);
                x += count;
            }
        }
    }
    return true;
}

bool delta_flc(Cursor in, Canvas &c) {
    unsigned lines;
    if (!in.u16le(lines)) return false;
    unsigned y = 0;
    for (unsigned l = 0; l < lines; ++l) {
        unsigned word, packets = 0;
        // Words with the top bits 11 skip lines, 10 set the last pixel of the line.
        for (;;) {
            if (!in.u16le(word)) return false;
            if ((word & 0xC000) == 0xC000) {
                y += 0x10000 - word;
            } else if ((word & 0xC000) == 0x8000) {
                if (y >= c.height) return false;
                c.row(y)[c.width - 1] = static_cast<unsigned char>(word & 0xFF);
            } else if ((word & 0xC000) == 0) {
                packets = word;
                break;
            } else {
                return false;
            }
        }
        if (y >= c.height) return false;
        unsigned char *dst = c.row(y);
        unsigned x = 0;
        for (unsigned p = 0; p < packets; ++p) {
            unsigned skip, n;
            if (!in.u8(skip) || !in.u8(n)) return false;
            x += skip;
            if (n < 128) {  // n literal pixel pairs
                if (x > c.width || 2 * n > c.width - x || !in.bytes(dst + x, 2 * n)) return false;
                x += 2 * n;
            } else {  // the next pair 256 - n times
                const unsigned count = 256 - n;
                unsigned char pair[2];
                if (x > c.width || 2 * count > c.width - x || !in.bytes(pair, 2)) return false;
                for (unsigned i = 0; i < count; ++i, x += 2) std::memcpy(dst + x, pair, 2);
            }
        }
        ++y;
    }
    return true;
}

// Applies the sub-chunks of one frame. 0 or a raster code.
int apply_frame(Cursor frame, Canvas &c) {
    unsigned count;
    if (!frame.skip(6) || !frame.u16le(count) || !frame.skip(8)) return RASTER_READ_ERROR;
    for (unsigned i = 0; i < count && frame.remaining() >= 6; ++i) {
        std::uint32_t size = 0;
        unsigned type = 0;
        frame.u32le(size);
        frame.u16le(type);
        Cursor data(nullptr, 0);
        if (size < 6 || !frame.take(size - 6, data)) return RASTER_READ_ERROR;
        bool ok = true;
        switch (type) {
            case chunk_color_256: ok = read_colours(data, c, false); break;
            case chunk_color_64: ok = read_colours(data, c, true); break;
            case chunk_black: std::fill(c.pixels.begin(), c.pixels.end(), 0); break;
            case chunk_byte_run: ok = byte_run(data, c); break;
            case chunk_literal: ok = data.bytes(c.pixels.data(), c.pixels.size()); break;
            case chunk_delta_fli: ok = delta_fli(data, c); break;
            case chunk_delta_flc: ok = delta_flc(data, c); break;
            default: break;  // postage stamps and private chunks
        }
        if (!ok) return RASTER_CORRUPT_FILE;
    }
    return RASTER_NO_ERROR;
}

int read_animation(Cursor in, bool flc, Canvas &c) {
    unsigned width, height, depth;
    if (!in.seek(8) || !in.u16le(width) || !in.u16le(height) || !in.u16le(depth)) return RASTER_READ_ERROR;
    if (depth != 8 && depth != 0) return RASTER_UNSUPPORTED;
    if (width == 0 || height == 0) return RASTER_BAD_SIZE;
    std::uint32_t first = 128;
    if (flc) {
        std::uint32_t offset;
        if (!in.seek(80) || !in.u32le(offset)) return RASTER_READ_ERROR;
        if (offset != 0) first = offset;
    }
    if (!in.seek(first)) return RASTER_READ_ERROR;
    // Prefix chunks may come before the first frame.
    while (in.remaining() >= 6) {
        std::uint32_t size = 0;
        unsigned type = 0;
        const std::size_t start = in.position();
        in.u32le(size);
        in.u16le(type);
        in.seek(start);
        Cursor chunk(nullptr, 0);
        if (size < 16 && type == frame_type) return RASTER_READ_ERROR;
        if (size < 6 || !in.take(size, chunk)) return RASTER_READ_ERROR;
        if (type != frame_type) continue;
        // A byte-run frame of two bytes per pixel pair bounds a real first frame.
        if (!raster_io::plausible(std::uint64_t(width) * height, in.size(), 128)) return RASTER_READ_ERROR;
        c.width = width;
        c.height = height;
        c.pixels.assign(std::size_t(width) * height, 0);
        c.rgb.assign(768, 0);
        return apply_frame(chunk, c);
    }
    return RASTER_READ_ERROR;
}

int read_old_cel(Cursor in, Canvas &c) {
    unsigned magic, width, height, x, y, bits, compression;
    if (!in.u16le(magic) || !in.u16le(width) || !in.u16le(height) || !in.u16le(x) || !in.u16le(y) ||
        !in.u8(bits) || !in.u8(compression) || !in.skip(4 + 16))
        return RASTER_READ_ERROR;
    if (bits != 8 || compression != 0) return RASTER_UNSUPPORTED;
    if (width == 0 || height == 0) return RASTER_BAD_SIZE;
    if (in.remaining() < 768 + std::uint64_t(width) * height) return RASTER_READ_ERROR;
    c.width = width;
    c.height = height;
    c.rgb.resize(768);
    for (unsigned i = 0; i < 768; ++i) {
        unsigned v = 0;
        in.u8(v);
        c.rgb[i] = vga_level(v);
    }
    c.pixels.resize(std::size_t(width) * height);
    in.bytes(c.pixels.data(), c.pixels.size());
    return RASTER_NO_ERROR;
}


int read_cel_unguarded(const char *path, raster_image *image) {
    set_raster_last_error(RASTER_NO_ERROR);
    if (image == nullptr) {
        set_raster_last_error(RASTER_NULL_IMAGE);
        return RASTER_NULL_IMAGE;
    }
    std::vector<unsigned char> file;
    if (const int code = raster_io::load_file(path, file); code != RASTER_NO_ERROR) return fail(image, code);
    Cursor in(file);
    unsigned magic, animation_magic = 0;
    if (!in.u16le(magic)) return fail(image, RASTER_READ_ERROR);
    Canvas canvas{};
    int code;
    try {
        if (magic == magic_cel) {
            code = read_old_cel(Cursor(file), canvas);
        } else {
            if (!in.seek(4) || !in.u16le(animation_magic)) return fail(image, RASTER_READ_ERROR);
            if (animation_magic != magic_fli && animation_magic != magic_flc) return fail(image, RASTER_UNSUPPORTED);
            code = read_animation(Cursor(file), animation_magic == magic_flc, canvas);
        }
    } catch (const std::bad_alloc &) {
        code = RASTER_NO_MEMORY;
    }
    if (code != RASTER_NO_ERROR) return fail(image, code);

    image->width = canvas.width;
    image->height = canvas.height;
    image->depth = 8;
    image->palette_count = 256;
    if (const int status = raster_io::allocate(image); status != RASTER_NO_ERROR) return status;
    for (unsigned i = 0; i < 256; ++i)
        raster_io::set_palette_entry(image, i, canvas.rgb[3 * i], canvas.rgb[3 * i + 1], canvas.rgb[3 * i + 2]);
    for (unsigned y = 0; y < canvas.height; ++y)
        std::memcpy(raster_io::picture_row(image, y), canvas.row(y), canvas.width);
    return RASTER_NO_ERROR;
}

}  // namespace

int read_cel(const char *path, raster_image *image) {
    return raster_io::guarded(image, [&] { return read_cel_unguarded(path, image); });
}

}  // namespace imagelib
