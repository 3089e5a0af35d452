// Loading an image file into a QImage without any window: the open path shared
// by the viewer and the command-line converter.
//
// Eight extensions (png, jpg, jpeg, pnm, bmp, ico, tif, tiff; letter case
// ignored) are read by Qt's picture readers; everything else goes to the image
// library by file name. When that reader refuses the file, its first bytes
// decide: a WSQ file named ".png" opens as WSQ. A ".bin" file is headerless Type-8 data whose width,
// height and compression come from the ".txt" side file beside it.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/library_io.h"

namespace imageio {

// What the file states beside its pixels (resolution, WSQ and Type-8 facts)
// comes from library::FileFacts.
struct LoadResult : library::FileFacts {
    LoadStatus status = LoadStatus::Empty;
    FileKind kind = FileKind::Library;
    bool from_library = false;
    QImage image;             // Format_RGB888 from the library; as read by Qt otherwise
    QString reader_message;   // Qt reader's error string on ReaderFailed
    int library_status = 0;   // the load_image_file status on the library path
    // One line for the user on failure: why the file could not be read.
    QString reason;
    // Problems the file was read despite (data ending early, invalid codes),
    // one line each; empty for a sound file.
    std::vector<QString> warnings;
    // The kind of data found in the file ("WSQ", "PNG", ...) when the reader
    // its name selects refused it and the content chose another; empty when
    // the name told the truth.
    QString content_name;

    bool ok() const { return status == LoadStatus::Ok; }
};

// The characters from the last "." of the file-name part to the end, "."
// included; empty when the name has no ".".
QString file_extension(const QString &path);

FileKind file_kind(const QString &path);

// Decodes the file. Touches the library's thread-local state (Type-8
// parameters, WSQ parameters, result buffer) but nothing of any window.
// The name's bytes are opened as they are: a name that is not UTF-8 (common
// in old archives) opens that very file.
LoadResult load_image(const std::filesystem::path &path, const LoadOptions &options = {});
// The same for a name held as text (Qt's file name encoding).
LoadResult load_image(const QString &path, const LoadOptions &options = {});

// What the load told, in the library's terms, without the pixels (planar
// stays null; width and height are the image's).
library::LoadFacts facts_of(const LoadResult &result);

// "the image is W x H pixels (N Mpixel), above the limit of L Mpixel"
QString too_large_reason(std::int64_t width, std::int64_t height, std::int64_t limit);

// The allocation limit (in MiB) Qt's readers get under a pixel limit: room
// for that many pixels of 8 bytes; 0 (none) without a pixel limit or when the
// room does not fit Qt's int.
int toolkit_allocation_limit_mb(std::int64_t max_pixels);

// Three planes of width x height bytes (red, green, blue) into an RGB888
// image, in one pass over the image's raw rows. A null image when the size is
// not positive or the memory cannot be had.
QImage planar_to_image(const unsigned char *planar, int width, int height);

// The colour-depth words of an image's pixel format ("24 bits", "1 bit", ...);
// "Unknown" for formats without a word.
QString depth_text(const QImage &image);

}  // namespace imageio
