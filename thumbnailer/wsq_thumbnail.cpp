#include "thumbnailer/wsq_thumbnail.h"

#include "common/pending_file.h"
#include "imageio/library_io.h"
#include "imageio/triangle_shrink.h"
#include "wsq/preview.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace thumbnail {

namespace {

// The decoder's code for a file whose tables are not where a reduced decode
// needs them; the full decode still reads it.
constexpr int kNeedsFullDecode = -99;

void append(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc &) {
        png_error(png, "not enough memory");
    }
}

void no_flush(png_structp) {}

// libpng reports failures by longjmp: nothing with a destructor lives in here.
bool encode_gray(std::vector<unsigned char> &out, const unsigned char *pixels, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A thumbnail is written once and read a few times from a cache: the
    // fastest deflate level costs a third of the default's time for a file
    // a few kilobytes larger.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<unsigned char> wsq_thumbnail_png(const std::vector<unsigned char> &wsq, int size, std::string &error) {
    // The same limit as every other open: a file of a few hundred bytes may
    // describe a picture of gigabytes.
    error = imageio::library::wsq_header_refusal(wsq.data(), wsq.size(), imageio::kDefaultMaxPixels);
    if (!error.empty()) return {};
    if (wsq.size() > static_cast<std::size_t>(INT32_MAX)) {
        error = "file too large";
        return {};
    }
    const int length = static_cast<int>(wsq.size());
    wsq::ReducedImage reduced;
    int status = wsq::wsq_decode_preview(reduced, wsq.data(), length, size);
    if (status == kNeedsFullDecode) status = wsq::wsq_decode_reduced(reduced, wsq.data(), length, 0);
    if (status != 0) {
        error = "not a readable WSQ image (decoder status " + std::to_string(status) + ")";
        return {};
    }
    int width, height;
    imageio::fit_size(reduced.width, reduced.height, size, &width, &height);
    std::vector<unsigned char> shrunk;
    const std::vector<unsigned char> *pixels = &reduced.pixels;
    if (width != reduced.width || height != reduced.height) {
        try {
            shrunk.resize(static_cast<std::size_t>(width) * height);
        } catch (const std::bad_alloc &) {
            error = "not enough memory for the preview";
            return {};
        }
        if (!imageio::triangle_shrink(reduced.pixels.data(), reduced.width, reduced.width, reduced.height,
                                      shrunk.data(), width, width, height, 1)) {
            error = "not enough memory for the preview";
            return {};
        }
        pixels = &shrunk;
    }
    std::vector<unsigned char> png;
    if (!encode_gray(png, pixels->data(), width, height)) {
        error = "cannot encode the PNG";
        return {};
    }
    return png;
}

bool put_file(const std::vector<unsigned char> &bytes, const std::string &path, std::string &error) {
    common::PendingFile out(path, ".png");
    if (!out.created()) {
        error = std::string("cannot create the output: ") + std::strerror(out.error());
        return false;
    }
    if (out.write_all(bytes.data(), bytes.size()) != bytes.size() || !out.commit()) {
        error = std::string("cannot write the output: ") + std::strerror(out.error());
        return false;
    }
    return true;
}

}  // namespace thumbnail
