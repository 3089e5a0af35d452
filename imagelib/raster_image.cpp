/*
 * Creates, copies, releases and converts raster records, reporting each outcome both as a return
 * code and as a last error kept per thread. The allocating, copying and converting functions clear
 * that error on entry, while freeing and resetting leave it alone, so a failure path can clean up
 * without losing its code. Truecolor conversion builds on the others: 16-, 24- and 32-bit records
 * are copied and then widened if needed, while palette records get a fresh store filled by palette
 * lookup. A record must be initialised before its first use here, because its old pointers are
 * passed to free.
 */
#include "imagelib/raster_image.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace imagelib {
namespace {

// Thread-local, so readers running on different threads do not overwrite each other's result.
thread_local int last_error = RASTER_NO_ERROR;

// One 128-byte slot per code.
const char error_texts[17][128] = {
    "No Error",
    "Corrupted file or invalid file format",
    "Invalid bits per pixel for this file format",
    "Memory allocation error",
    "Invalid requested image size",
    "Invalid bitmap handle",
    "Windows API Error",
    "Unable to open file",
    "Unsupported file format option",
    "Invalid pointer to a raster image",
    "Unsupported file extension",
    "Error reading file",
    "Error writing to the output file",
    "Invalid pointer to a GeoTIFF structure",
    "The background image is undefined",
    "The background image is too small",
    "Corrupt File",
};

// Only records the code; releasing a half-built record stays with the caller.
int fail(int code) {
    last_error = code;
    return code;
}

bool valid_depth(unsigned depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Widens 16-bit words (x1r5g5b5) to blue, green, red bytes; the low three
// bits of each channel stay clear.
int widen_16_to_24(raster_image *image) {
    // The new stride follows the record's own alignment flag, so the widened rows keep the padding
    // rule of the source rows.
    const std::uint32_t stride = raster_row_bytes(image->width, 24, image->row_align4 != 0);
    if (stride == 0 || std::uint64_t(stride) * image->height > raster_max_bytes) return fail(RASTER_BAD_SIZE);
    auto *out = static_cast<unsigned char *>(std::calloc(std::size_t(stride) * image->height, 1));
    if (out == nullptr) return fail(RASTER_NO_MEMORY);
    for (std::uint32_t y = 0; y < image->height; ++y) {
        const unsigned char *src = image->pixels + std::size_t(y) * image->row_bytes;
        unsigned char *dst = out + std::size_t(y) * stride;
        for (std::uint32_t x = 0; x < image->width; ++x) {
            const unsigned w = src[2 * x] | (unsigned(src[2 * x + 1]) << 8);
            // Each 5-bit channel moves to the top of its byte. For w = 0x7C00 (pure red), blue is
            // 253952 % 256 = 0, green is 992 * 8 % 256 = 0 and red is 31744 / 128 = 248.
            dst[3 * x] = static_cast<unsigned char>((w * 8) % 256);
            dst[3 * x + 1] = static_cast<unsigned char>(((w / 32) * 8) % 256);
            // The remainder drops the unused bit 15, and the mask clears the three green bits that
            // the division leaves below red.
            dst[3 * x + 2] = static_cast<unsigned char>(((w / 128) % 256) & 0xF8);
        }
    }
    // The old store is released only once the new one is complete, so the failures above leave the
    // record unchanged.
    std::free(image->pixels);
    image->pixels = out;
    image->depth = 24;
    image->row_bytes = stride;
    return RASTER_NO_ERROR;
}

}  // namespace

int raster_last_error() { return last_error; }
void set_raster_last_error(int code) { last_error = code; }

const char *raster_error_text(int code) {
    // The bounds match the 17 rows of the table; the returned text is static and must not be
    // freed.
    if (code < 0 || code > 16) return "";
    return error_texts[code];
}

std::uint32_t raster_row_bytes(std::uint32_t width, unsigned depth, bool align4) {
    // Computed in 64 bits so that width * depth cannot wrap. A 5-pixel row at 24 bits takes 15
    // bytes, or 16 when aligned.
    std::uint64_t bytes = (std::uint64_t(width) * depth + 7) / 8;
    if (align4) bytes = (bytes + 3) & ~std::uint64_t(3);
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(bytes);
}

void init_raster_image(raster_image *image) {
    if (image == nullptr) return;
    *image = raster_image{};
    // Zero is a valid palette index, so "no transparency" needs a negative value.
    image->transparent_index = -1;
}

void free_raster_image(raster_image *image) {
    if (image == nullptr) return;
    std::free(image->pixels);
    std::free(image->palette);
    init_raster_image(image);
}

// The caller sets width, height, depth and row_align4 first, and may preset palette_count and
// palette_entry_bytes. Size and depth are checked before the old stores are freed, so those two
// refusals leave the record untouched; later failures leave both pointers null but the other
// fields set.
int allocate_raster_image(raster_image *image) {
    last_error = RASTER_NO_ERROR;
    if (image == nullptr) return fail(RASTER_NULL_IMAGE);
    if (std::uint64_t(image->width) * image->height == 0) return fail(RASTER_BAD_SIZE);
    if (!valid_depth(image->depth)) return fail(RASTER_BAD_BITS_PER_PIXEL);
    std::free(image->pixels);
    std::free(image->palette);
    image->pixels = nullptr;
    image->palette = nullptr;
    if (image->depth <= 8) {
        image->palette_entry_bytes = (image->row_align4 > 0 || image->palette_entry_bytes > 3) ? 4 : 3;
        // A preset count is kept; otherwise the full range is used, such as 16 entries for 4 bits.
        if (image->palette_count == 0) image->palette_count = static_cast<std::uint16_t>(1u << image->depth);
        image->palette = static_cast<unsigned char *>(
            std::calloc(std::size_t(image->palette_count) * image->palette_entry_bytes, 1));
        if (image->palette == nullptr) return fail(RASTER_NO_MEMORY);
    } else {
        image->palette_count = 0;
        image->palette_entry_bytes = 0;
    }
    image->row_bytes = raster_row_bytes(image->width, image->depth, image->row_align4 != 0);
    // Sizes come from files: refuse stores that the planar conversion could
    // not address rather than trusting the allocator.
    const std::uint64_t total = std::uint64_t(image->row_bytes) * image->height;
    // The planar size can exceed the limit when the packed one does not: a 1-bit image of 30000 x
    // 30000 packs into 112,500,000 bytes but needs 2,700,000,000 as three byte planes, so it is
    // refused.
    const std::uint64_t planar = 3 * std::uint64_t(image->width) * image->height;
    if (image->row_bytes == 0 || total > raster_max_bytes || planar > raster_max_bytes) {
        std::free(image->palette);
        image->palette = nullptr;
        return fail(RASTER_BAD_SIZE);
    }
    image->pixels = static_cast<unsigned char *>(std::calloc(static_cast<std::size_t>(total), 1));
    if (image->pixels == nullptr) {
        std::free(image->palette);
        image->palette = nullptr;
        return fail(RASTER_NO_MEMORY);
    }
    return RASTER_NO_ERROR;
}

int copy_raster_image(const raster_image *source, raster_image *destination) {
    last_error = RASTER_NO_ERROR;
    if (source == nullptr || destination == nullptr) return fail(RASTER_NULL_IMAGE);
    if (source == destination) return RASTER_NO_ERROR;
    // The destination is emptied first, so any later failure leaves it as an empty record.
    free_raster_image(destination);
    raster_image copy = *source;
    // The struct copy also took the source's pointers; clearing them prevents two records from
    // owning the same store.
    copy.pixels = nullptr;
    copy.palette = nullptr;
    const std::size_t pixel_bytes = std::size_t(source->row_bytes) * source->height;
    const std::size_t palette_bytes = std::size_t(source->palette_count) * source->palette_entry_bytes;
    if (pixel_bytes > 0) {
        if (source->pixels == nullptr) return fail(RASTER_NULL_IMAGE);
        copy.pixels = static_cast<unsigned char *>(std::malloc(pixel_bytes));
        if (copy.pixels == nullptr) return fail(RASTER_NO_MEMORY);
        std::memcpy(copy.pixels, source->pixels, pixel_bytes);
    }
    if (palette_bytes > 0 && source->palette != nullptr) {
        copy.palette = static_cast<unsigned char *>(std::malloc(palette_bytes));
        if (copy.palette == nullptr) {
            std::free(copy.pixels);
            return fail(RASTER_NO_MEMORY);
        }
        std::memcpy(copy.palette, source->palette, palette_bytes);
    } else {
        // A record without palette storage must not claim entries, since lookups rely on the
        // count.
        copy.palette_count = 0;
    }
    *destination = copy;
    return RASTER_NO_ERROR;
}

int convert_to_truecolor(const raster_image *source, raster_image *destination) {
    last_error = RASTER_NO_ERROR;
    if (source == nullptr || destination == nullptr) return fail(RASTER_NULL_IMAGE);
    if (source->width == 0 || source->height == 0) {
        if (source != destination) free_raster_image(destination);
        return fail(RASTER_BAD_SIZE);
    }
    // Tested before anything is released, because freeing the destination would destroy the source
    // as well.
    if (source == destination) return fail(RASTER_NULL_IMAGE);
    if (source->depth > 8) {
        if (copy_raster_image(source, destination) != RASTER_NO_ERROR) return last_error;
        if (destination->depth == 16) {
            if (widen_16_to_24(destination) != RASTER_NO_ERROR) {
                // The code is saved across the clean-up and then set again as the last error.
                const int code = last_error;
                free_raster_image(destination);
                return fail(code);
            }
        } else if (destination->depth != 24 && destination->depth != 32) {
            free_raster_image(destination);
            return fail(RASTER_BAD_BITS_PER_PIXEL);
        }
        return RASTER_NO_ERROR;
    }
    if (source->depth != 1 && source->depth != 4 && source->depth != 8) {
        free_raster_image(destination);
        return fail(RASTER_BAD_BITS_PER_PIXEL);
    }
    if (source->pixels == nullptr) {
        free_raster_image(destination);
        return fail(RASTER_NULL_IMAGE);
    }
    // From here the destination is rebuilt from scratch; allocation needs its size, alignment and
    // depth set first.
    free_raster_image(destination);
    const bool alpha = source->transparent_index >= 0;
    destination->width = source->width;
    destination->height = source->height;
    destination->row_align4 = source->row_align4;
    destination->depth = alpha ? 32 : 24;
    if (allocate_raster_image(destination) != RASTER_NO_ERROR) return last_error;
    const unsigned out_bytes = alpha ? 4 : 3;
    std::vector<unsigned char> indices;
    try {
        indices.resize(source->width);
    } catch (const std::bad_alloc &) {
        free_raster_image(destination);
        return fail(RASTER_NO_MEMORY);
    }
    for (std::uint32_t y = 0; y < source->height; ++y) {
        const unsigned char *src = source->pixels + std::size_t(y) * source->row_bytes;
        for (std::uint32_t x = 0; x < source->width; ++x) {
            switch (source->depth) {
                // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by
                // 5.
                case 1: indices[x] = (src[x / 8] >> (7 - x % 8)) & 1; break;
                case 4: indices[x] = (x % 2 == 0) ? src[x / 2] >> 4 : src[x / 2] & 0x0F; break;
                default: indices[x] = src[x]; break;
            }
        }
        unsigned char *dst = destination->pixels + std::size_t(y) * destination->row_bytes;
        for (std::uint32_t x = 0; x < source->width; ++x) {
            const unsigned index = indices[x];
            // An index past the palette (a damaged file) shows as black.
            if (index < source->palette_count && source->palette != nullptr) {
                // Skipped pixels stay black because the store was zero-filled. Three bytes are
                // copied whatever the entry size, so a fourth palette byte never reaches the alpha
                // channel.
                std::memcpy(dst + out_bytes * x, source->palette + index * source->palette_entry_bytes, 3);
            }
            if (alpha) dst[4 * x + 3] = (int(index) == source->transparent_index) ? 0 : 255;
        }
    }
    return RASTER_NO_ERROR;
}

}  // namespace imagelib
