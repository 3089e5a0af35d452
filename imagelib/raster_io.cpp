/*
 * Moves whole files between disk and memory, and gives the raster readers bounded access to the
 * loaded bytes plus helpers for filling a record. Readers load a file, parse it through a cursor,
 * allocate the record and then write rows and palette. File helpers only return a code, whereas
 * the record's failure path also releases it and sets the last error.
 */
#include "imagelib/raster_io.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "imagelib/rawio.h"

namespace imagelib::raster_io {
namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

}  // namespace

// On any failure the vector is left empty; running out of memory gives RASTER_NO_MEMORY.
int load_file(const char *path, std::vector<unsigned char> &bytes) {
    bytes.clear();
    std::unique_ptr<std::FILE, FileCloser> file(open_utf8(path, "rb"));
    if (!file) return RASTER_OPEN_FAILED;
    unsigned char chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        try {
            bytes.insert(bytes.end(), chunk, chunk + got);
        } catch (const std::bad_alloc &) {
            bytes.clear();
            return RASTER_NO_MEMORY;
        }
        // A short read means end of file or an error, told apart below. A file of exactly 65536
        // bytes takes a second read that returns 0.
        if (got < sizeof chunk) break;
    }
    if (std::ferror(file.get())) {
        bytes.clear();
        return RASTER_READ_ERROR;
    }
    return RASTER_NO_ERROR;
}

int save_file(const char *path, const std::vector<unsigned char> &bytes) {
    // The writer takes its length as an int.
    if (bytes.size() > 0x7FFFFFFFu) return RASTER_WRITE_ERROR;
    const int status = write_raw_from_memsize(path, bytes.data(), static_cast<int>(bytes.size()));
    if (status == 0) return RASTER_NO_ERROR;
    return status == -2 ? RASTER_OPEN_FAILED : RASTER_WRITE_ERROR;
}

bool Cursor::bytes(unsigned char *out, std::size_t n) {
    if (n > remaining()) return false;
    // An empty cursor may hold a null pointer, which memcpy must not receive.
    if (n > 0) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
}

// The part borrows the same bytes, so the underlying buffer must outlive it.
bool Cursor::take(std::size_t n, Cursor &part) {
    if (n > remaining()) return false;
    part = Cursor(data_ + pos_, n);
    pos_ += n;
    return true;
}

int fail(raster_image *image, int code) {
    free_raster_image(image);
    set_raster_last_error(code);
    return code;
}

int allocate(raster_image *image) {
    const int code = allocate_raster_image(image);
    if (code != RASTER_NO_ERROR) return fail(image, code);
    return RASTER_NO_ERROR;
}

void set_gray_ramp(raster_image *image) {
    // The mask makes values wrap when a palette has more than 256 entries.
    for (unsigned i = 0; i < image->palette_count; ++i) set_palette_entry(image, i, i & 0xFF, i & 0xFF, i & 0xFF);
}

// Depths 1 and 4 OR bits into the row, so it must start zeroed, as freshly allocated pixels are.
// At depth 4, indices 3 and 12 give 0x3C.
void pack_indices(const unsigned char *indices, std::uint32_t width, unsigned depth, unsigned char *row) {
    switch (depth) {
        case 1:
            for (std::uint32_t x = 0; x < width; ++x)
                if (indices[x] & 1) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            break;
        case 4:
            for (std::uint32_t x = 0; x < width; ++x)
                row[x / 2] |= static_cast<unsigned char>((indices[x] & 0x0F) << (x % 2 == 0 ? 4 : 0));
            break;
        default:
            std::memcpy(row, indices, width);
            break;
    }
}

}  // namespace imagelib::raster_io
