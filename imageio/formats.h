// File names and save types: which reader a name selects, which writer a save
// type and an output name select. Plain strings, no Qt: the command-line
// converter decides from these whether it needs Qt at all.
#pragma once

#include <string>

namespace imageio {

// Which decoder a file name selects, and what its information line reports.
enum class FileKind {
    Toolkit,  // Qt's picture readers
    Wsq,      // library; reports resolution, comment and implementation number
    Type8,    // library after the side file; reports the compression
    Library,  // library, any other extension (or none)
};

// Save types, in the order of the save dialog's filter. 1-12 are the library's
// format codes; 13 and 14 write Type-8 signature data.
enum SaveType : int {
    SaveWsq = 1,
    SaveBmp = 2,
    SaveTiff = 3,
    SavePng = 4,
    SaveJpeg = 5,
    SaveSgiRgb = 6,
    SaveTga = 7,
    SaveJp2 = 8,
    SaveJpc = 9,
    SavePbm = 10,
    SavePgm = 11,
    SavePpm = 12,
    SaveType8Uncompressed = 13,
    SaveType8Group4 = 14,
};

inline bool is_valid_save_type(int type) { return type >= SaveWsq && type <= SaveType8Group4; }

// The same rules on UTF-8 (or any byte) strings; imageio/load.h and
// imageio/save.h offer them on QString.
namespace names {

// The characters from the last "." of the file-name part to the end, "."
// included; empty when the name has no ".".
std::string file_extension(const std::string &path);

FileKind file_kind(const std::string &path);

// ".wsq", ".tif", ".bin", ...; empty for an unknown type.
std::string save_type_extension(int type);

// "WSQ", "SGI RGB", "Type-8 Group 4", ... for messages; empty for an unknown type.
std::string save_type_name(int type);

// "WSQ - FBI's Wavelet Scalar Quantization", ... as the window lists the save
// types; empty for an unknown type.
std::string save_type_caption(int type);

// See imageio::save_type_for_extension.
int save_type_for_extension(const std::string &extension);

// Qt's writer format for a toolkit extension (png, jpg, jpeg, bmp, ico, tif,
// tiff, pnm; with or without the dot, any letter case), else empty.
std::string toolkit_format(const std::string &extension);

// Qt's writer format of save types 2-5, else empty.
std::string toolkit_format_for_type(int type);

bool is_toolkit_extension(const std::string &extension);
bool is_read_only_extension(const std::string &extension);

// The library branch that reads a file: the extension key (the first three
// characters after the last "." anywhere in the path, ASCII letters
// upper-cased), with the other names of the formats it reads mapped to
// theirs: FLI and FLC animations are read by the CEL reader, LBM files by the
// IFF reader. Empty when the path has no ".".
std::string library_key(const std::string &path);

// See imageio::library_output_name.
std::string library_output_name(const std::string &path, int type);

// Whether converting input into output as save type `type` reads or writes
// through Qt: a toolkit input, a toolkit output name, or types 2-5.
bool needs_toolkit(const std::string &input, const std::string &output, int type);

}  // namespace names

}  // namespace imageio
