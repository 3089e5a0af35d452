// The side file written beside every Type-8 data file: three lines, each one
// decimal integer ended by CR LF — compression (0 uncompressed, 1 Group 4),
// width, height. The data blocks carry no size, so this is where it lives.
#pragma once

#include <string>

namespace type8 {

enum class SideFileResult {
    ok,          // values read; any missing at the end of the file read 0
    missing,     // the file does not exist or cannot be opened
    bad_number,  // a line does not start with a decimal integer
};

// The data file's name with its extension replaced by ".txt" (appended when
// the file name has none).
std::string side_file_name(const std::string &data_path);

// Creates or replaces the file; false when it cannot be written completely.
bool write_side_file(const std::string &path, int compression, int width, int height);

// Reads compression, width and height in that order. Each value is a decimal
// integer (optional sign) after blanks and line ends, ended by a blank, a line
// end or the end of the file; the rest of its line is skipped. The outputs
// are stored only when the result is ok.
SideFileResult read_side_file(const std::string &path, int *compression, int *width, int *height);

}  // namespace type8
