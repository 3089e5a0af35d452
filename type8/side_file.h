// The side file written beside every Type-8 data file: three lines, each one
// decimal integer ended by CR LF — compression (0 uncompressed, 1 Group 4),
// width, height. The data blocks carry no size, so this is where it lives.
#pragma once

#include <cstddef>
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

// The side file's text: compression, width and height, each ended by CR LF.
std::string side_file_text(int compression, int width, int height);

// Creates or replaces the side file alone; false when it cannot be written
// completely.
bool write_side_file(const std::string &path, int compression, int width, int height);

struct PairWrite {
    std::string side_file;  // the side file's name
    std::string failure;    // one line for the user; empty when both are in place
    bool ok() const { return failure.empty(); }
};

// Writes a data file and its side file as one pair: after any failure, or a
// kill at any moment, a reader finds either the old pair or the new one,
// never the new data with the old side file.
//
// How: both files are written completely under temporary names first. Then a
// journal (".NAME.txt.pair" beside the side file) is put in place, holding
// the new side file's three values and the identity (device, inode) of the
// new data file; that is the moment the new pair counts. Then the data file
// and the side file are put in place, in that order, and the journal is
// removed. read_side_file() takes the journal's values instead of the side
// file's while the data file named in the journal is the new one, which
// covers a kill between the two; the next write_pair() of the same side file
// completes the pair. When putting the side file in place fails, the old data
// file is put back.
//
// A data name whose side file would be the data file itself ("x.txt") is
// refused.
PairWrite write_pair(const std::string &data_path, const unsigned char *data, std::size_t length, int compression,
                     int width, int height);

// For tests: called between putting the data file and the side file in
// place; false fails the side file there, as a failing disk would. Null: none.
void set_pair_commit_hook(bool (*hook)());

// Reads compression, width and height in that order (from the journal of an
// interrupted write_pair() when the data file it names is the new one). Each value is a decimal
// integer (optional sign) after blanks and line ends, ended by a blank, a line
// end or the end of the file; the rest of its line is skipped. The outputs
// are stored only when the result is ok.
SideFileResult read_side_file(const std::string &path, int *compression, int *width, int *height);

}  // namespace type8
