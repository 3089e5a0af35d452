// What a file's header says before anything is decoded: the picture size (so
// an absurd size is refused before a byte is allocated for it) and, for WSQ,
// the bitrate recorded in its NISTCOM text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace imageio {

struct HeaderInfo {
    std::int64_t width = -1;  // -1: the header could not be read
    std::int64_t height = -1;
    std::optional<double> wsq_bitrate;  // WSQ_BITRATE of a WSQ file's NISTCOM
    bool size_known() const { return width >= 0 && height >= 0; }
};

// Reads the header of a file the library decodes, chosen by the branch that
// reads it (names::library_key): WSQ, JP2, JPC, PBM/PGM/PPM, TGA, RGB, PCX,
// PSD, GIF, IFF (and LBM), CEL (and FLI/FLC). Anything it
// cannot make sense of gives an unknown size; the decoder judges it then.
HeaderInfo read_library_header(const std::string &path);
// The same for the branch named by `key`, whatever the name says.
HeaderInfo read_library_header(const std::string &path, const std::string &key);

// The same from bytes already in memory, for tests.
HeaderInfo parse_library_header(const std::string &key, const unsigned char *data, std::size_t size);

}  // namespace imageio
