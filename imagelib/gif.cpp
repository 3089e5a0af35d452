// GIF decoding goes through giflib, fed from memory so that the file is
// opened by the library's own (UTF-8) name handling. The first image is drawn
// onto the logical screen filled with the background index and clipped to it;
// a graphics control extension before it may name a transparent index.
#include "imagelib/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/raster_io.h"

namespace imagelib {

using raster_io::fail;

namespace {

struct Source {
    const unsigned char *data;
    std::size_t size;
    std::size_t pos;
};

int read_from_memory(GifFileType *gif, GifByteType *out, int length) {
    auto *src = static_cast<Source *>(gif->UserData);
    if (length <= 0) return 0;
    const std::size_t n = std::min<std::size_t>(std::size_t(length), src->size - src->pos);
    if (n > 0) std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType *gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The screen as one index per pixel, rows top to bottom.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> indices;
    std::vector<GifColorType> colours;
    int transparent = -1;
};

// 0 or a raster code.
int decode(GifFileType *gif, Picture &pic) {
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return RASTER_CORRUPTED;
        if (record == TERMINATE_RECORD_TYPE) return RASTER_CORRUPTED;  // no image at all
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *block;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return RASTER_CORRUPTED;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                transparent = (block[1] & 1) ? block[4] : -1;
            }
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return RASTER_CORRUPTED;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return RASTER_CORRUPTED;
        const GifImageDesc &desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return RASTER_CORRUPTED;
        // The picture is the logical screen; the part of the image outside it
        // is decoded (the stream must be read through) but not kept. A file
        // whose screen is empty shows its image alone.
        unsigned left = unsigned(desc.Left), top = unsigned(desc.Top);
        if (gif->SWidth > 0 && gif->SHeight > 0) {
            pic.width = unsigned(gif->SWidth);
            pic.height = unsigned(gif->SHeight);
        } else {
            pic.width = unsigned(desc.Width);
            pic.height = unsigned(desc.Height);
            left = top = 0;
        }
        if (3 * std::uint64_t(pic.width) * pic.height > raster_max_bytes) return RASTER_BAD_SIZE;
        const ColorMapObject *map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (map != nullptr && map->ColorCount > 0 && map->ColorCount <= 256 && map->Colors != nullptr) {
            pic.colours.assign(map->Colors, map->Colors + map->ColorCount);
        } else {
            // No colour table anywhere: show the indices as gray levels.
            pic.colours.resize(256);
            for (unsigned i = 0; i < 256; ++i)
                pic.colours[i] = GifColorType{GifByteType(i), GifByteType(i), GifByteType(i)};
        }
        std::vector<unsigned char> decoded;
        try {
            pic.indices.assign(std::size_t(pic.width) * pic.height,
                               static_cast<unsigned char>(std::max(gif->SBackGroundColor, 0)));
            decoded.resize(unsigned(desc.Width));
        } catch (const std::bad_alloc &) {
            return RASTER_NO_MEMORY;
        }
        const unsigned visible = left < pic.width ? std::min(pic.width - left, unsigned(desc.Width)) : 0;
        auto line = [&](unsigned row) -> bool {
            if (DGifGetLine(gif, decoded.data(), desc.Width) == GIF_ERROR) return false;
            if (std::uint64_t(top) + row < pic.height && visible > 0)
                std::memcpy(pic.indices.data() + std::size_t(top + row) * pic.width + left, decoded.data(), visible);
            return true;
        };
        if (desc.Interlace) {
            static const unsigned start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (unsigned row = start[pass]; row < unsigned(desc.Height); row += step[pass])
                    if (!line(row)) return RASTER_CORRUPTED;
        } else {
            for (unsigned row = 0; row < unsigned(desc.Height); ++row)
                if (!line(row)) return RASTER_CORRUPTED;
        }
        pic.transparent = transparent;
        return RASTER_NO_ERROR;
    }
}


int decode_gif(const std::vector<unsigned char> &file, raster_image *image) {
    Source source{file.data(), file.size(), 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_from_memory, &error));
    if (!gif) return fail(image, error == D_GIF_ERR_NOT_ENOUGH_MEM ? RASTER_NO_MEMORY : RASTER_CORRUPTED);
    Picture pic;
    if (const int code = decode(gif.get(), pic); code != RASTER_NO_ERROR) return fail(image, code);

    const unsigned count = static_cast<unsigned>(pic.colours.size());
    image->width = pic.width;
    image->height = pic.height;
    image->depth = count <= 2 ? 1 : count <= 16 ? 4 : 8;
    image->palette_count = static_cast<std::uint16_t>(count);
    if (const int code = raster_io::allocate(image); code != RASTER_NO_ERROR) return code;
    for (unsigned i = 0; i < count; ++i)
        raster_io::set_palette_entry(image, i, pic.colours[i].Red, pic.colours[i].Green, pic.colours[i].Blue);
    image->transparent_index = static_cast<std::int16_t>(pic.transparent);
    for (unsigned y = 0; y < pic.height; ++y)
        raster_io::pack_indices(pic.indices.data() + std::size_t(y) * pic.width, pic.width, image->depth,
                                raster_io::picture_row(image, y));
    return RASTER_NO_ERROR;
}

}  // namespace

int read_gif(const char *path, raster_image *image) {
    return raster_io::read_file(path, image, decode_gif, RASTER_CORRUPTED);
}

}  // namespace imagelib
