// Shared plumbing of the raster readers: whole-file loading, a bounded
// cursor over the bytes, and the failure path that releases the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "imagelib/raster_image.h"

namespace imagelib::raster_io {

// Reads the whole file. 0, RASTER_OPEN_FAILED or RASTER_READ_ERROR.
int load_file(const char *path, std::vector<unsigned char> &bytes);

// Writes the bytes through the library's safe write path (a failed write
// leaves an existing file intact). 0, RASTER_OPEN_FAILED or RASTER_WRITE_ERROR.
int save_file(const char *path, const std::vector<unsigned char> &bytes);

// Bounded reader: every access checks the end and a failed access leaves
// the cursor where it was.
class Cursor {
public:
    Cursor(const unsigned char *data, std::size_t size) : data_(data), size_(size) {}
    explicit Cursor(const std::vector<unsigned char> &bytes) : Cursor(bytes.data(), bytes.size()) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    std::size_t size() const { return size_; }
    const unsigned char *here() const { return data_ + pos_; }

    bool seek(std::size_t pos) {
        if (pos > size_) return false;
        pos_ = pos;
        return true;
    }
    bool skip(std::uint64_t n) {
        if (n > remaining()) return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    bool u8(unsigned &v) {
        if (remaining() < 1) return false;
        v = data_[pos_++];
        return true;
    }
    bool u16le(unsigned &v) {
        if (remaining() < 2) return false;
        v = data_[pos_] | (unsigned(data_[pos_ + 1]) << 8);
        pos_ += 2;
        return true;
    }
    bool u16be(unsigned &v) {
        if (remaining() < 2) return false;
        v = (unsigned(data_[pos_]) << 8) | data_[pos_ + 1];
        pos_ += 2;
        return true;
    }
    bool u32le(std::uint32_t &v) {
        if (remaining() < 4) return false;
        v = data_[pos_] | (std::uint32_t(data_[pos_ + 1]) << 8) | (std::uint32_t(data_[pos_ + 2]) << 16) |
            (std::uint32_t(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return true;
    }
    bool u32be(std::uint32_t &v) {
        if (remaining() < 4) return false;
        v = (std::uint32_t(data_[pos_]) << 24) | (std::uint32_t(data_[pos_ + 1]) << 16) |
            (std::uint32_t(data_[pos_ + 2]) << 8) | data_[pos_ + 3];
        pos_ += 4;
        return true;
    }
    bool bytes(unsigned char *out, std::size_t n);
    // A sub-cursor over the next n bytes, which are consumed.
    bool take(std::size_t n, Cursor &part);

private:
    const unsigned char *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Releases the record, sets the last error and returns the code.
int fail(raster_image *image, int code);

// Runs a reader body; running out of memory in it fails with code 3.
template <class Body>
int guarded(raster_image *image, Body &&body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return fail(image, RASTER_NO_MEMORY);
    }
}

// Allocates the record; on failure releases it and returns the code.
int allocate(raster_image *image);

// True when a pixel store of this size could come from `available` input
// bytes at `ratio` output bytes per input byte at best; used to refuse
// headers that promise far more than the file holds before allocating.
inline bool plausible(std::uint64_t output_bytes, std::size_t available, std::uint64_t ratio) {
    return output_bytes <= std::uint64_t(available) * ratio;
}

// Palette entry i = (i, i, i) for every entry of the record.
void set_gray_ramp(raster_image *image);

// Sets palette entry i from red, green and blue.
inline void set_palette_entry(raster_image *image, unsigned i, unsigned r, unsigned g, unsigned b) {
    if (i >= image->palette_count) return;
    unsigned char *e = image->palette + std::size_t(i) * image->palette_entry_bytes;
    e[0] = static_cast<unsigned char>(b);
    e[1] = static_cast<unsigned char>(g);
    e[2] = static_cast<unsigned char>(r);
}

// Start of stored row r (0 = bottom row of the picture).
inline unsigned char *stored_row(raster_image *image, std::uint32_t r) {
    return image->pixels + std::size_t(r) * image->row_bytes;
}
// Start of the stored row that shows picture row y counted from the top.
inline unsigned char *picture_row(raster_image *image, std::uint32_t y) {
    return stored_row(image, image->height - 1 - y);
}

// Packs one row of palette indices (one byte each) into a 1-, 4- or 8-bit row.
void pack_indices(const unsigned char *indices, std::uint32_t width, unsigned depth, unsigned char *row);

}  // namespace imagelib::raster_io
