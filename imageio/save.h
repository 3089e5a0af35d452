// The save path shared by the viewer and the command-line converter, without
// any dialog: Qt's picture writers for BMP, TIFF, PNG and JPEG (and the other
// toolkit extensions), the library's save_image_file for WSQ, SGI RGB, TGA,
// JPEG 2000 and PBM/PGM/PPM, and the Type-8 encoders with their side file.
//
// A save either writes the complete file (and side file) or reports why it
// did not: every output is written under a temporary name in the target's
// folder and renamed over the target only once complete, so a failure never
// leaves a partial file behind and never destroys an existing one.
#pragma once

#include <QImage>
#include <QString>

#include <filesystem>

#include "imageio/library_io.h"

namespace imageio {

// Extension a file of this save type gets, with its dot (".wsq", ".tif",
// ".bin"); empty for an unknown type.
QString save_type_extension(int type);

// Save type named by an extension (with or without its dot, any letter case):
// "wsq" 1, "bmp" 2, "tif"/"tiff" 3, "png" 4, "jpg"/"jpeg" 5, "rgb" 6, "tga" 7,
// "jp2" 8, "jpc" 9, "pbm" 10, "pgm" 11, "ppm" 12. 0 for anything else,
// including "bin", which needs an explicit choice between 13 and 14.
int save_type_for_extension(const QString &extension);

// True for the extensions Qt's picture readers and writers handle: png, jpg,
// jpeg, pnm, bmp, ico, tif, tiff (letter case ignored).
bool is_toolkit_extension(const QString &extension);

// The name the library's save_image_file gives a file of types 1-12: the path
// with the type's extension appended when the path's extension key (first
// three characters after the last ".", upper-cased) differs from the
// format's. The viewer applies this before saving so a name typed without its
// extension still gets one; other types return the path unchanged.
QString library_output_name(const QString &path, int type);

// Side file of a Type-8 data file: the path with its extension replaced by
// ".txt" (appended when there is none).
QString type8_side_file_name(const QString &path);

// True for the extensions of formats that can be read but not written:
// gif, pcx, psd, iff, lbm, cel, fli, flc (with or without the dot, any case).
bool is_read_only_extension(const QString &extension);

struct SaveResult {
    SaveError error = SaveError::None;
    QString reason;     // one line for the user when error != None
    QString side_file;  // Type-8 saves: the side file written beside the target
    bool ok() const { return error == SaveError::None; }
};

// Writes image to exactly path as save type `type`. An image whose pixels
// are all gray is written by Qt's BMP, TIFF, PNG and JPEG writers as 8-bit
// grayscale (the same pixel values). A symbolic link at path is followed and
// its target replaced; a device or FIFO is written directly; a folder or a
// write-protected file is refused.
// - A toolkit extension (see is_toolkit_extension) is written by Qt in the
//   format the extension names, whatever the type (".pnm" as binary PPM).
// - Types 2-5 under any other name are written by Qt in the type's format.
// - Types 1 and 6-12 go through save_image_file with the library's stored
//   WSQ parameters (bitrate, resolution, comment) of the calling thread.
// - Types 13 and 14 write Type-8 data and its side file.
// Safe to call from several threads at once: the library's state is per thread.
// The name's bytes are used as they are, whatever their encoding.
SaveResult save_image(const QImage &image, const std::filesystem::path &path, int type,
                      const SaveOptions &options = {});
// The same for a name held as text (Qt's file name encoding).
SaveResult save_image(const QImage &image, const QString &path, int type,
                      const SaveOptions &options = {});

}  // namespace imageio
