// Helpers shared by the raster reader and writer tests: pictures as
// top-down RGB bytes, our decode of a file, and an independent tool's.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/raster_image.h"
#include "imagelib/raster_read.h"
#include "support/temp_dir.h"

namespace rastertest {

constexpr const char *magick = "/usr/bin/convert";

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;    // top row first, 3 bytes per pixel
    std::vector<unsigned char> alpha;  // empty when the decode had none

    const unsigned char *at(unsigned x, unsigned y) const { return rgb.data() + 3 * (std::size_t(y) * width + x); }
};

// A small picture with gradients (no two rows alike) and flat runs that
// give run-length coders something to do. Odd width exercises row padding.
inline Picture test_picture(unsigned width = 13, unsigned height = 7) {
    Picture p;
    p.width = width;
    p.height = height;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            if (x >= width - 5) {  // a flat band across row ends
                p.rgb.insert(p.rgb.end(), {200, 40, static_cast<unsigned char>(y < height / 2 ? 90 : 10)});
            } else {
                p.rgb.insert(p.rgb.end(), {static_cast<unsigned char>((x * 19 + y * 7) % 256),
                                           static_cast<unsigned char>((y * 37 + x * 3) % 256),
                                           static_cast<unsigned char>((x * y * 11) % 256)});
            }
        }
    return p;
}

inline bool run(const std::string &command) { return std::system(command.c_str()) == 0; }

inline std::string quote(const std::string &s) { return "'" + s + "'"; }

// Reads a binary PPM (P6) or PGM (P5) with maxval 255.
inline Picture read_pnm(const std::string &path) {
    Picture p;
    std::vector<unsigned char> bytes = testsupport::read_file(path);
    std::size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (isspace(bytes[pos])) {
                ++pos;
            } else {
                break;
            }
        }
        while (pos < bytes.size() && !isspace(bytes[pos])) t += static_cast<char>(bytes[pos++]);
        return t;
    };
    const std::string magic = token();
    p.width = std::stoul(token());
    p.height = std::stoul(token());
    if (std::stoul(token()) != 255) throw std::runtime_error("maxval");
    ++pos;
    const std::size_t n = std::size_t(p.width) * p.height;
    if (magic == "P6") {
        p.rgb.assign(bytes.begin() + pos, bytes.begin() + pos + 3 * n);
    } else {
        for (std::size_t i = 0; i < n; ++i) p.rgb.insert(p.rgb.end(), 3, bytes[pos + i]);
    }
    return p;
}

inline void write_ppm(const std::string &path, const Picture &p) {
    std::string header = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), p.rgb.begin(), p.rgb.end());
    testsupport::write_file(path, bytes);
}

// ImageMagick's decode of the first image of a file. ImageMagick keeps a
// TGA's row and column order as an orientation tag instead of applying it;
// -auto-orient applies it (and changes nothing for the other formats).
inline Picture magick_decode(const std::string &path, const std::string &scratch, bool with_alpha = false) {
    const std::string out = scratch + ".ref.ppm";
    if (!run(std::string(magick) + " " + quote(path + "[0]") + " -auto-orient -depth 8 ppm:" + quote(out)))
        throw std::runtime_error("convert failed on " + path);
    Picture p = read_pnm(out);
    if (with_alpha) {
        const std::string a = scratch + ".alpha.pgm";
        if (!run(std::string(magick) + " " + quote(path + "[0]") + " -auto-orient -alpha extract -depth 8 pgm:" + quote(a)))
            throw std::runtime_error("convert failed on " + path);
        Picture ap = read_pnm(a);
        for (std::size_t i = 0; i < ap.rgb.size(); i += 3) p.alpha.push_back(ap.rgb[i]);
    }
    return p;
}

// Our decode: the reader, then the truecolor conversion, as the load path does.
inline int our_decode(const std::string &path, Picture &p) {
    imagelib::raster_image record, truecolor;
    imagelib::init_raster_image(&record);
    imagelib::init_raster_image(&truecolor);
    record.row_align4 = 1;
    int code = imagelib::read_raster_file(path.c_str(), &record);
    if (code == 0) code = imagelib::convert_to_truecolor(&record, &truecolor);
    if (code == 0) {
        p.width = truecolor.width;
        p.height = truecolor.height;
        p.rgb.clear();
        p.alpha.clear();
        const unsigned bpp = truecolor.depth / 8;
        for (unsigned y = 0; y < p.height; ++y) {
            const unsigned char *row = truecolor.pixels + std::size_t(p.height - 1 - y) * truecolor.row_bytes;
            for (unsigned x = 0; x < p.width; ++x) {
                p.rgb.insert(p.rgb.end(), {row[bpp * x + 2], row[bpp * x + 1], row[bpp * x]});
                if (bpp == 4) p.alpha.push_back(row[4 * x + 3]);
            }
        }
    }
    imagelib::free_raster_image(&record);
    imagelib::free_raster_image(&truecolor);
    return code;
}

// Compares two pictures; `mask` keeps only the bits both sides define.
inline ::testing::AssertionResult same_pixels(const Picture &ours, const Picture &ref, unsigned char mask = 0xFF) {
    if (ours.width != ref.width || ours.height != ref.height)
        return ::testing::AssertionFailure() << "size " << ours.width << "x" << ours.height << " vs " << ref.width
                                             << "x" << ref.height;
    for (unsigned y = 0; y < ref.height; ++y)
        for (unsigned x = 0; x < ref.width; ++x)
            for (int c = 0; c < 3; ++c)
                if ((ours.at(x, y)[c] & mask) != (ref.at(x, y)[c] & mask))
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << "," << y << ") channel " << c << ": " << int(ours.at(x, y)[c])
                           << " vs " << int(ref.at(x, y)[c]);
    return ::testing::AssertionSuccess();
}

}  // namespace rastertest
