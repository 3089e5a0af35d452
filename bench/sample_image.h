// A gray picture for the benchmarks, and the reader of the sample images.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    std::string source;
};

// Binary 8-bit PGM with a plain header (no comments), as the samples are.
inline bool read_pgm(const std::string &path, Image &img) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> img.w >> img.h >> maxval) || magic != "P5" || maxval != 255) return false;
    in.get();
    img.px.resize(static_cast<std::size_t>(img.w) * img.h);
    in.read(reinterpret_cast<char *>(img.px.data()), static_cast<std::streamsize>(img.px.size()));
    return static_cast<std::size_t>(in.gcount()) == img.px.size();
}

}  // namespace bench
