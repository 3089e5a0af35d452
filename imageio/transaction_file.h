// An ANSI/NIST-ITL transaction read from a file, without Qt: the bytes, the
// walk over them, and the picture sizes the image records' codec headers give
// (read without decoding a pixel). imageio/transaction.h turns the records
// into pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nist/image_record.h"
#include "nist/transaction.h"

namespace imageio {

struct TransactionFile {
    std::string path;
    // The file's bytes, mapped into memory (or read, for what cannot be
    // mapped): listing touches only the pages that hold headers.
    std::span<const std::uint8_t> bytes;
    std::shared_ptr<const void> storage;  // keeps `bytes` alive
    nist::Transaction walk;
    std::string read_error;  // the file could not be read; walk is empty then

    bool readable() const { return read_error.empty() && walk.readable(); }
    // The reason nothing could be read, for the user.
    std::string failure() const { return read_error.empty() ? walk.failure : read_error; }
    std::span<const std::uint8_t> data(const nist::ImageDescription &d) const {
        return std::span<const std::uint8_t>(bytes).subspan(d.data_offset, d.data_length);
    }
};

// Maps (or reads) the whole file and walks it. A file that shrinks while it
// is mapped is outside what this guards against.
TransactionFile open_transaction(const std::string &path);

// The same for bytes already in memory (path left empty); takes them over.
TransactionFile transaction_from_bytes(std::vector<std::uint8_t> bytes);

// The extensions transactions are usually saved with, lower case without the
// dot: eft, an2, nist, int, ebts. Content decides, not these; they pick the
// files a folder listing offers.
const std::vector<std::string> &transaction_extensions();

// Whether the file starts like a transaction ("1.001:" or "1.01:"),
// whatever its name.
bool is_transaction_file(const std::string &path);

struct PictureSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The size a codec's own header gives (WSQ frame, JPEG 2000 main header, PNG
// IHDR, JPEG start of frame); nothing for other encodings or a header that
// cannot be read.
std::optional<PictureSize> encoded_picture_size(nist::Encoding encoding, std::span<const std::uint8_t> data);

// The size the picture of an image record will have: the codec header's, or
// for uncompressed, bi-level and Group 4 data the stated HLL and VLL, or for
// signature vectors the extent of the pen positions.
std::optional<PictureSize> record_picture_size(const nist::ImageDescription &d, std::span<const std::uint8_t> data);

// Pen positions of Type-8 vector data: 5 bytes each (x, y big-endian in
// 1/1000 inch from the bottom left, pressure 1-254, 0 for pen up), ending at
// a pressure of 255 or at the end of the data.
struct PenPoint {
    int x = 0;
    int y = 0;
    int pressure = 0;
};
std::vector<PenPoint> pen_points(std::span<const std::uint8_t> data);

// Extra pixels around drawn vectors, so the strokes at the edges show.
inline constexpr int kVectorMargin = 8;

// The problems of a record's data that its codec header already shows: the
// stated HLL and VLL against the header's size. Empty when they agree.
std::vector<std::string> header_size_faults(const nist::ImageDescription &d, std::span<const std::uint8_t> data);

// Everything `nist check` reports: the structure faults (walk warnings
// first), then per image record a codec header that cannot be read or that
// disagrees with HLL and VLL. The header readers may write diagnostic lines
// to stderr.
std::vector<std::string> transaction_faults(const TransactionFile &file);

}  // namespace imageio
