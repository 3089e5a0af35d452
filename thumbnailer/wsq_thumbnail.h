// The thumbnailer's WSQ path, without Qt: the low-band preview of the print,
// shrunk with the same triangle filter as every other thumbnail and written
// as an 8-bit gray PNG. A WSQ thumbnail thus costs a process that loads no
// toolkit and decodes only the bands it shows.
#pragma once

#include <string>
#include <vector>

namespace thumbnail {

// The PNG of the thumbnail of these WSQ bytes (longer side `size`, smaller
// prints keep their size); empty, with `error` set, when the bytes cannot
// be decoded (or state a picture above the pixel limit).
std::vector<unsigned char> wsq_thumbnail_png(const std::vector<unsigned char> &wsq, int size, std::string &error);

// Puts bytes in place at `path` through a temporary file (see
// common/pending_file.h). False, with `error`, on failure; nothing is left.
bool put_file(const std::vector<unsigned char> &bytes, const std::string &path, std::string &error);

}  // namespace thumbnail
