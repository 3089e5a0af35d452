// Thumbnails for file managers: decode any file the viewer opens, shrink it,
// and write it as PNG. No window, no display connection.
#pragma once

#include <QImage>
#include <QString>

#include <string>

namespace thumbnail {

// True when the bytes begin like a WSQ codestream: the start-of-image marker
// followed by another marker of the WSQ range (a table, comment or frame).
bool looks_like_wsq(const unsigned char *bytes, std::size_t length);

// Decodes the file. A WSQ codestream is recognised by its first bytes
// whatever the file is called (file managers may hand over a renamed copy);
// everything else goes through the viewer's open path, chosen by extension.
// A WSQ picture comes from its low bands, only as large as a thumbnail of
// `size` pixels needs (see imageio/preview.h); other pictures at full size.
// A null image when the file cannot be decoded; `error` then says why.
QImage load(const QString &path, int size, std::string &error);

// Shrinks the image so its longer side is `size`, keeping the aspect ratio;
// smaller images keep their size. Gray pictures come back as 8-bit gray,
// which keeps their PNG small.
QImage fit(const QImage &image, int size);

// Writes the PNG under a temporary name beside `path` and renames it into
// place, so a failure leaves no file (and no half-written one) behind.
bool write_png(const QImage &image, const std::string &path, std::string &error);

}  // namespace thumbnail
