// What an image record says about its picture, read from its fields and the
// first bytes of its data, without decoding anything: size, resolution,
// compression (the label, and what the data's magic bytes say), position and
// impression. Listing a transaction needs no more than this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nist/transaction.h"

namespace nist {

enum class Encoding {
    Raw,          // uncompressed pixels (BPX / colour space)
    Wsq,          // WSQ, WSQ20, Type-4 code 1
    Jpeg,         // JPEGB: baseline JPEG in a JFIF file
    JpegLossless, // JPEGL: not decoded
    Jpeg2000,     // JP2, JP2L, or a bare codestream
    Png,
    Bilevel,      // packed bits, eight pixels a byte (Type-8 SRT 0, Types 5/6 code 0)
    Group4,       // Type-8 SRT 1
    Vectors,      // Type-8 SRT 2: pen positions
    Unknown,      // a label or code we have no decoder for
};

// "NONE", "WSQ", "JPEG", "JPEGL", "JPEG 2000", "PNG", "bi-level", "Group 4",
// "vectors", "unknown".
std::string_view encoding_name(Encoding e);

// The codec the data's first bytes belong to (WSQ, JPEG, JPEG 2000 file or
// codestream, PNG), or Unknown.
Encoding sniff_encoding(std::span<const std::uint8_t> data);

// What a compression label names, compared without regard to case or blanks
// around it: NONE, WSQ and WSQ20, JPEGB, JPEGL, JP2 and JP2L, PNG.
Encoding encoding_for_label(std::string_view label);

struct ImageDescription {
    bool image = false;  // a record type that carries a picture, with its data present
    int width = 0;       // HLL as stated (0: absent)
    int height = 0;      // VLL as stated
    int ppi = 0;         // horizontal resolution used for the picture (fallbacks applied)
    int vertical_ppi = 0;
    std::string label;   // compression label (or code, for binary records) as stated
    Encoding label_encoding = Encoding::Unknown;
    Encoding encoding = Encoding::Unknown;  // the decoder to use: the data's magic first, the label second
    int bits_per_pixel = 8;
    std::string colour_space;  // Type-10 CSP, upper-cased
    int position = -1;         // first finger / palm / eye code, -1 when none
    std::string position_name;
    int impression = -1;
    std::string impression_name;
    std::size_t data_offset = 0;
    std::size_t data_length = 0;
    // Label and data disagree, sizes do not add up, and so on.
    std::vector<std::string> notes;

    bool supported() const { return encoding != Encoding::JpegLossless && encoding != Encoding::Unknown; }
};

// The compression as listings show it: the label ("NONE" when absent), with
// "(unsupported compression)" after one we do not decode and "(data: PNG)"
// when the data's magic bytes name another codec: "WSQ20",
// "JPEGL (unsupported compression)", "PNG (data: JPEG 2000)".
std::string compression_text(const ImageDescription &d);

// Pixels per inch from a Type-1 NSR/NTR value in pixels per millimetre
// ("19.69" -> 500); 0 for "00.00", an absent or unreadable value.
int ppi_from_ppmm(std::string_view text);

// The description of record `r` of `t`, whose offsets point into `bytes`.
ImageDescription describe_image(const Transaction &t, const Record &r, std::span<const std::uint8_t> bytes);

// A Type-1 summary for listings.
struct TransactionSummary {
    std::string version, tot, dat, dai, ori, tcn, nsr, ntr;
};
TransactionSummary summarise(const Transaction &t);

}  // namespace nist
