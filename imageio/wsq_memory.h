// WSQ bytes in memory, for front ends that hold data rather than files: the
// same encoder parameters as the save path (so encoding gives the bytes a
// conversion writes) and the same reasons and pixel limit as the open path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "imageio/library_io.h"

namespace imageio::wsq_memory {

// A malloc'd buffer handed over to the caller, who frees it with std::free
// (or gives it to something that will).
struct MallocBytes {
    unsigned char *data = nullptr;
    std::size_t size = 0;
};

struct Encoded {
    MallocBytes bytes;
    std::string reason;  // one line, when bytes.data is null
    bool ok() const { return bytes.data != nullptr; }
};

// Encodes an 8-bit gray image. Left out: bitrate 0.75, 500 ppi, no comment,
// as a conversion of a file that states neither.
Encoded encode(const unsigned char *gray, int width, int height, std::optional<double> bitrate = {},
               std::optional<int> ppi = {}, const std::optional<std::string> &comment = {});

// Why encoder parameters are refused, or empty when they are usable.
std::string parameter_refusal(double bitrate, int ppi);

struct Decoded {
    MallocBytes gray;  // width x height bytes, rows top to bottom
    int width = 0;
    int height = 0;
    int ppi = -1;                        // -1: the frame states none
    std::optional<std::string> comment;  // the last general comment, if any
    double bitrate = 0;                  // from the NISTCOM text; 0 when none
    int implementation_number = 0;
    LoadStatus status = LoadStatus::Empty;
    bool truncated = false;  // the data ended before the image did
    std::string reason;      // one line, when !ok()
    bool ok() const { return status == LoadStatus::Ok; }
};

// Decodes WSQ bytes; an image above `max_pixels` (0: no limit) is refused
// from its frame header before anything is allocated.
Decoded decode(const unsigned char *data, std::size_t size, std::int64_t max_pixels = kDefaultMaxPixels);

// The decoder's statuses for data that ends before the image does.
bool is_truncation_status(int status);

}  // namespace imageio::wsq_memory
