// Bilevel test images (one byte per pixel, 1 = black) and their packed forms.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace testimages {

struct Bilevel {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // row-major, 1 = black

    Bilevel(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
    unsigned char &at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    unsigned char at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const Bilevel &) const = default;
};

enum class Content { white, black, noise, strokes, long_runs };

inline std::string content_name(Content c) {
    switch (c) {
    case Content::white: return "white";
    case Content::black: return "black";
    case Content::noise: return "noise";
    case Content::strokes: return "strokes";
    case Content::long_runs: return "long_runs";
    }
    return "?";
}

inline void PrintTo(Content c, std::ostream *out) { *out << content_name(c); }

inline Bilevel make_image(Content content, int w, int h, unsigned seed = 1) {
    Bilevel image(w, h);
    std::mt19937 rng(seed);
    switch (content) {
    case Content::white:
        break;
    case Content::black:
        std::fill(image.pixels.begin(), image.pixels.end(), 1);
        break;
    case Content::noise:
        for (auto &p : image.pixels) p = static_cast<unsigned char>(rng() & 1);
        break;
    case Content::strokes:
        // Slanted and upright pen strokes one or two pixels wide, as in a signature.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.at(x, y) = ((x + 2 * y) % 23 < 2 || (3 * x + y) % 41 == 0 || x % 97 == 5 ||
                                  (y % 17 == 3 && x % 300 < 150))
                                     ? 1
                                     : 0;
        break;
    case Content::long_runs:
        // Runs from 1 pixel to longer than the widest make-up code, unrelated row to row.
        for (int y = 0; y < h; ++y) {
            int x = 0;
            unsigned char colour = static_cast<unsigned char>(rng() & 1);
            while (x < w) {
                const int run = (rng() % 3 == 0) ? 1 + static_cast<int>(rng() % 70)
                                                 : 1 + static_cast<int>(rng() % 3000);
                for (int i = 0; i < run && x < w; ++i) image.at(x++, y) = colour;
                colour ^= 1;
            }
        }
        break;
    }
    return image;
}

// Rows of ceil(w / 8) bytes, leftmost pixel in the most significant bit;
// pad bits set to `pad` (1 shows that they are ignored).
inline std::vector<unsigned char> pack_rows(const Bilevel &image, int pad = 0) {
    const int row_bytes = (image.width + 7) / 8;
    std::vector<unsigned char> out(static_cast<std::size_t>(row_bytes) * image.height, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < row_bytes * 8; ++x) {
            const int bit = x < image.width ? image.at(x, y) : pad;
            if (bit) out[static_cast<std::size_t>(y) * row_bytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    return out;
}

inline Bilevel unpack_rows(const unsigned char *data, int w, int h) {
    Bilevel image(w, h);
    const int row_bytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.at(x, y) = (data[static_cast<std::size_t>(y) * row_bytes + x / 8] >> (7 - x % 8)) & 1;
    return image;
}

// Rows as one continuous bit string, no padding between rows.
inline Bilevel unpack_continuous(const unsigned char *data, int w, int h) {
    Bilevel image(w, h);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = (data[i / 8] >> (7 - i % 8)) & 1;
    return image;
}

// Gray image: black 0, white 255.
inline std::vector<unsigned char> to_gray(const Bilevel &image) {
    std::vector<unsigned char> gray(image.pixels.size());
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = image.pixels[i] ? 0 : 255;
    return gray;
}

inline std::ostream &operator<<(std::ostream &out, const Bilevel &image) {
    return out << image.width << "x" << image.height << " image";
}

}  // namespace testimages
