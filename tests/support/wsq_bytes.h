// WSQ bytes of the test fingerprint, made by the library's encoder.
#pragma once

#include <cstdlib>
#include <vector>

#include "imagelib/imagelib.h"
#include "support/fingerprint.h"

namespace testsupport {

// Empty when the encoder refuses the size.
inline std::vector<unsigned char> wsq_bytes(int width, int height, int ppi = 500, double bitrate = 0.75) {
    const std::vector<unsigned char> gray = fingerprint_image(width, height);
    unsigned char *bytes = nullptr;
    int length = 0;
    if (wsq_stream_encode(gray.data(), width, height, bitrate, ppi, nullptr, &bytes, &length) != 0 || !bytes) return {};
    std::vector<unsigned char> out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

}  // namespace testsupport
