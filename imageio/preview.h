// Pictures for a given size, without paying for more: what a view that fits
// a large image into a window, a thumbnail or a list of small pictures needs.
//
// A WSQ file (known by its first bytes, whatever its name) is decoded from
// its low bands only, at the deepest of 1/2, 1/4 ... 1/32 of its size whose
// longer side still reaches the size asked for (wsq/preview.h): a 1600 x 1500
// print shown at 256 pixels is rebuilt at 400 x 375 from its first block
// alone. Every other file is loaded whole (load_image) and shrunk to the size
// asked for (shrink_to_fit). Callers scale the picture the rest of the way;
// when a view needs more detail than `image` holds (zoom past
// `image.width() / full_width`), it loads the file in full.
#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <filesystem>

#include "imageio/load.h"

namespace imageio {

struct PreviewResult : LoadResult {
    // The image's own size; `image` (in LoadResult) is at most this large.
    int full_width = 0;
    int full_height = 0;
    // WSQ: how many times the picture was halved (0 to 5); -1 for other
    // files, whose picture was shrunk by the factor full_width / image.width().
    int wsq_level = -1;
};

// `min_side`: the longer side the caller will show. Status, reason, facts
// and limits as load_image gives them (the limit applies to the image's own
// size). A WSQ picture is Format_Grayscale8.
PreviewResult load_preview(const std::filesystem::path &path, int min_side, const LoadOptions &options = {});
PreviewResult load_preview(const QString &path, int min_side, const LoadOptions &options = {});

// The same for WSQ bytes already in memory (a transaction's image record).
PreviewResult wsq_preview(const unsigned char *data, std::size_t size, int min_side,
                          const LoadOptions &options = {});

// True when the bytes begin like a WSQ codestream: the start-of-image marker
// followed by another marker of the WSQ range (a table, comment or frame).
bool looks_like_wsq(const unsigned char *bytes, std::size_t length);

}  // namespace imageio
