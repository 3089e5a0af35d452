// Checks made on a file before Qt's picture readers see it, through the
// descriptor the reader will read (so the file checked is the file read):
// length fields that claim more bytes than the file holds, which a reader
// would allocate before finding out, and BMP pixel data that ends before the
// rows its header describes, which Qt's reader fills without a word.
#pragma once

#include <string>

namespace imageio::toolkit {

// Why the file is refused before any reader allocates for it, or empty. PNG
// files (and PNG images inside an ICO file) have their chunk lengths walked:
// 8 bytes read per chunk.
std::string length_field_refusal(int fd);

// "the BMP data ends early (N of M bytes)" for a BMP with uncompressed rows
// that the file does not hold, or empty.
std::string bmp_shortfall(int fd);

}  // namespace imageio::toolkit
