// Helpers shared by the raster reader and writer tests: pictures as
// top-down RGB bytes, our decode of a file, and an independent tool's.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagelib/raster_image.h"
#include "imagelib/raster_read.h"
#include "support/temp_dir.h"

namespace rastertest {

// Started through the shell by run(), so if this binary is absent the command exits non-zero and
// magick_decode throws; the test fails rather than being skipped.
constexpr const char *magick = "/usr/bin/convert";

// Common form in which source pictures, reference decodes and our own decodes meet. rgb holds
// exactly 3 * width * height bytes with no row padding, and at() relies on that layout.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;    // top row first, 3 bytes per pixel
    std::vector<unsigned char> alpha;  // empty when the decode had none

    // No bounds check. The cast makes the product a size_t, so it does not wrap in unsigned. At
    // width 13, pixel (2, 1) starts at byte 3 * (13 + 2) = 45.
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
            // Needs a width of at least 5 to give a band; at the default 13 it covers columns 8 to
            // 12.
            if (x >= width - 5) {  // a flat band across row ends
                // Blue changes at height / 2, so with 7 rows it is 90 in rows 0 to 2 and 10 in
                // rows 3 to 6. An upside-down decode therefore differs in the band as well as in
                // the gradients.
                p.rgb.insert(p.rgb.end(), {200, 40, static_cast<unsigned char>(y < height / 2 ? 90 : 10)});
            } else {
                // The modulo keeps each value in a byte: pixel (7, 6) gives 133 + 42 = 175, 222 +
                // 21 = 243 and 462 % 256 = 206.
                p.rgb.insert(p.rgb.end(), {static_cast<unsigned char>((x * 19 + y * 7) % 256),
                                           static_cast<unsigned char>((y * 37 + x * 3) % 256),
                                           static_cast<unsigned char>((x * y * 11) % 256)});
            }
        }
    return p;
}

// A non-zero exit, death by a signal and a shell that could not start all come back as false. For
// a pipeline the shell reports the status of its last command.
inline bool run(const std::string &command) { return std::system(command.c_str()) == 0; }

// Keeps the shell from acting on spaces, dollar signs and the brackets in "[0]". The string itself
// must not contain a single quote, which would end the quoting early.
inline std::string quote(const std::string &s) { return "'" + s + "'"; }

// Reads a binary PPM (P6) or PGM (P5) with maxval 255.
inline Picture read_pnm(const std::string &path) {
    Picture p;
    std::vector<unsigned char> bytes = testsupport::read_file(path);
    std::size_t pos = 0;
    // Skips white space and comment lines, then collects bytes up to the next white space and
    // leaves pos on that byte. At the end of the data it returns an empty string, on which
    // std::stoul throws.
    auto token = [&]() {
        std::string t;
        while (pos < bytes.size()) {
            // Tested only where a token could start; a '#' in the middle of a token is kept as
            // part of it.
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
    // A maxval of 255 means one byte per sample, which the copying below depends on.
    if (std::stoul(token()) != 255) throw std::runtime_error("maxval");
    // Exactly one white space byte ends the header. Skipping more would swallow leading samples
    // that happen to equal a space (32) or a newline (10).
    ++pos;
    const std::size_t n = std::size_t(p.width) * p.height;
    if (magic == "P6") {
        p.rgb.assign(bytes.begin() + pos, bytes.begin() + pos + 3 * n);
    } else {
        // Gray is repeated into all three channels, 40 becoming 40, 40, 40, so that same_pixels
        // works on it unchanged.
        for (std::size_t i = 0; i < n; ++i) p.rgb.insert(p.rgb.end(), 3, bytes[pos + i]);
    }
    return p;
}

inline void write_ppm(const std::string &path, const Picture &p) {
    // For 13 x 7 this is "P6\n13 7\n255\n", 12 bytes, followed by 273 sample bytes.
    std::string header = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), p.rgb.begin(), p.rgb.end());
    testsupport::write_file(path, bytes);
}

// ImageMagick's decode of the first image of a file. ImageMagick keeps a
// TGA's row and column order as an orientation tag instead of applying it;
// -auto-orient applies it (and changes nothing for the other formats).
inline Picture magick_decode(const std::string &path, const std::string &scratch, bool with_alpha = false) {
    // scratch is a path prefix, not a folder. A second call with the same prefix overwrites the
    // earlier reference file.
    const std::string out = scratch + ".ref.ppm";
    // "[0]" sits inside the quotes so that it reaches convert as a frame selector instead of being
    // a shell pattern. The depth of 8 yields the maxval of 255 that read_pnm insists on.
    if (!run(std::string(magick) + " " + quote(path + "[0]") + " -auto-orient -depth 8 ppm:" + quote(out)))
        throw std::runtime_error("convert failed on " + path);
    Picture p = read_pnm(out);
    if (with_alpha) {
        // PPM has no alpha channel, so alpha needs a second conversion to a gray file.
        const std::string a = scratch + ".alpha.pgm";
        if (!run(std::string(magick) + " " + quote(path + "[0]") + " -auto-orient -alpha extract -depth 8 pgm:" + quote(a)))
            throw std::runtime_error("convert failed on " + path);
        Picture ap = read_pnm(a);
        // read_pnm has tripled each gray value, so every third byte is one alpha sample.
        for (std::size_t i = 0; i < ap.rgb.size(); i += 3) p.alpha.push_back(ap.rgb[i]);
    }
    return p;
}

// Our decode: the reader, then the truecolor conversion, as the load path does.
inline int our_decode(const std::string &path, Picture &p) {
    // Both records are initialised before anything can fail, because the two frees at the end run
    // on every return path.
    imagelib::raster_image record, truecolor;
    imagelib::init_raster_image(&record);
    imagelib::init_raster_image(&truecolor);
    record.row_align4 = 1;
    int code = imagelib::read_raster_file(path.c_str(), &record);
    // Conversion is tried only after a successful read, so the returned code is that of the first
    // step that failed. On failure p keeps whatever it held before.
    if (code == 0) code = imagelib::convert_to_truecolor(&record, &truecolor);
    if (code == 0) {
        p.width = truecolor.width;
        p.height = truecolor.height;
        p.rgb.clear();
        p.alpha.clear();
        // 3 or 4 bytes per pixel; with 3, alpha stays empty.
        const unsigned bpp = truecolor.depth / 8;
        for (unsigned y = 0; y < p.height; ++y) {
            // Stored rows run bottom to top: with 7 rows, picture row 0 is stored row 6. Stepping
            // by row_bytes rather than width * bpp passes over any padding.
            const unsigned char *row = truecolor.pixels + std::size_t(p.height - 1 - y) * truecolor.row_bytes;
            for (unsigned x = 0; x < p.width; ++x) {
                // Stored order is blue, green, red, so the indexes run backwards to give red
                // first.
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
    // Sizes must agree before any pixel is touched, since the loops run over ref's size and at()
    // does not check ours.
    if (ours.width != ref.width || ours.height != ref.height)
        return ::testing::AssertionFailure() << "size " << ours.width << "x" << ours.height << " vs " << ref.width
                                             << "x" << ref.height;
    // Stops at the first difference and prints the values unmasked. With a mask of 0xF8, 206 and
    // 200 both become 200 and match, which suits 5-bit channels. Alpha is not compared.
    for (unsigned y = 0; y < ref.height; ++y)
        for (unsigned x = 0; x < ref.width; ++x)
            for (int c = 0; c < 3; ++c)
                if ((ours.at(x, y)[c] & mask) != (ref.at(x, y)[c] & mask))
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << "," << y << ") channel " << c << ": " << int(ours.at(x, y)[c])
                           << " vs " << int(ref.at(x, y)[c]);
    return ::testing::AssertionSuccess();
}

// The choices make_tga can vary. Types 1, 2 and 3 are mapped, true colour and gray; 9, 10 and 11
// are the same kinds with run-length packets.
struct TgaSpec {
    unsigned type;
    unsigned bits;
    bool top_first = false;
    bool right_to_left = false;
    // Matters only for mapped types: 16 and 32 have their own entry layouts, and other values get
    // three-byte entries.
    unsigned map_bits = 24;
    // Stored in a single header byte, so at most 255.
    unsigned id_length = 0;
    // Sets the alpha count in the descriptor byte and nothing else; the fourth byte of a pixel
    // comes from bits being 32.
    bool alpha_bits = false;
};

// Takes red, green, blue and keeps the top five bits of each, leaving bit 15 clear. (200, 40, 90)
// becomes 25, 5, 11, which packs to 0x64AB.
inline unsigned to555(const unsigned char *c) { return ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3); }

// A TGA file of the picture, written from the Truevision description.
inline std::vector<unsigned char> make_tga(const Picture &p, const TgaSpec &s) {
    // Drops the run-length bit, so 9, 10 and 11 become 1, 2 and 3.
    const unsigned base = s.type & 7;
    std::vector<std::vector<unsigned char>> palette;
    std::map<std::vector<unsigned char>, unsigned> index;
    if (base == 1)
        for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
            // Colours are numbered in order of first appearance. emplace refuses a duplicate, so a
            // repeated colour keeps its first index and is not added to the palette again. The
            // default picture has at most 56 + 2 = 58 colours, which fits the one-byte indexes
            // written below.
            std::vector<unsigned char> c(p.rgb.begin() + i, p.rgb.begin() + i + 3);
            if (index.emplace(c, palette.size()).second) palette.push_back(c);
        }
    std::vector<unsigned char> out(18, 0);
    out[0] = static_cast<unsigned char>(s.id_length);
    out[1] = base == 1 ? 1 : 0;
    out[2] = static_cast<unsigned char>(s.type);
    if (base == 1) {
        out[5] = static_cast<unsigned char>(palette.size());
        out[6] = static_cast<unsigned char>(palette.size() >> 8);
        out[7] = static_cast<unsigned char>(s.map_bits);
    }
    // Only the low bytes are written and the high ones stay 0, so pictures must be under 256
    // pixels on each side.
    out[12] = static_cast<unsigned char>(p.width);
    out[14] = static_cast<unsigned char>(p.height);
    out[16] = static_cast<unsigned char>(s.bits);
    // These flags have to agree with the order in which the loops below walk the picture, or a
    // correct reader would show it mirrored.
    out[17] = static_cast<unsigned char>((s.top_first ? 0x20 : 0) | (s.right_to_left ? 0x10 : 0) |
                                         (s.alpha_bits ? 8 : 0));
    for (unsigned i = 0; i < s.id_length; ++i) out.push_back(static_cast<unsigned char>('A' + i % 26));
    for (const auto &c : palette) {
        if (s.map_bits == 16) {
            const unsigned w = to555(c.data());
            out.insert(out.end(), {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8)});
        } else {
            out.insert(out.end(), {c[2], c[1], c[0]});
            if (s.map_bits == 32) out.push_back(255);
        }
    }
    std::vector<std::vector<unsigned char>> stream;  // pixel values in file order
    for (unsigned fy = 0; fy < p.height; ++fy) {
        // Without top_first the file starts at the bottom: for 7 rows, fy 0 takes picture row 6.
        const unsigned y = s.top_first ? fy : p.height - 1 - fy;
        for (unsigned fx = 0; fx < p.width; ++fx) {
            const unsigned x = s.right_to_left ? p.width - 1 - fx : fx;
            const unsigned char *c = p.at(x, y);
            std::vector<unsigned char> v;
            if (base == 1) {
                // Every pixel's colour was entered in the first loop, so this lookup finds an
                // entry and does not insert one.
                v.push_back(static_cast<unsigned char>(index[{c[0], c[1], c[2]}]));
            } else if (base == 3) {
                // Plain mean of the channels: (200 + 40 + 90) / 3 = 110.
                v.push_back(static_cast<unsigned char>((c[0] + c[1] + c[2]) / 3));
            } else if (s.bits <= 16) {
                const unsigned w = to555(c);
                v = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8)};
            } else {
                v = {c[2], c[1], c[0]};
                if (s.bits == 32) v.push_back(255);
            }
            stream.push_back(v);
        }
    }
    if (s.type < 9) {
        for (const auto &v : stream) out.insert(out.end(), v.begin(), v.end());
        return out;
    }
    // Run-length packets over the whole stream, so that runs cross rows.
    for (std::size_t i = 0; i < stream.size();) {
        // The count is stored less one in seven bits, so a packet covers at most 128 pixels. A run
        // of 5 is written as 0x84 and one pixel value.
        std::size_t run = 1;
        while (i + run < stream.size() && run < 128 && stream[i + run] == stream[i]) ++run;
        if (run > 1) {
            out.push_back(static_cast<unsigned char>(0x80 | (run - 1)));
            out.insert(out.end(), stream[i].begin(), stream[i].end());
            i += run;
            continue;
        }
        // A literal packet grows until the next two pixels are equal, leaving them to start a run
        // packet. For A B C C C it stops at n = 2, giving 0x01 A B and then 0x82 C.
        std::size_t n = 1;
        while (i + n < stream.size() && n < 128 && !(i + n + 1 < stream.size() && stream[i + n] == stream[i + n + 1])) ++n;
        out.push_back(static_cast<unsigned char>(n - 1));
        for (std::size_t k = 0; k < n; ++k) out.insert(out.end(), stream[i + k].begin(), stream[i + k].end());
        i += n;
    }
    return out;
}

using Maker = std::function<void(const Picture &, const std::string &src, const std::string &out)>;

// The spec is captured by value, so the Maker may outlive the caller's copy. The source path is
// ignored because the file is built from the picture itself.
inline Maker tga(TgaSpec s) {
    return [s](const Picture &p, const std::string &, const std::string &out) {
        testsupport::write_file(out, make_tga(p, s));
    };
}

// Runs a shell command with {src} and {out} standing for the quoted paths.
inline void run_shell(std::string c, const std::string &src, const std::string &out) {
    // Kept because c is rewritten below, and the error should show the command with its
    // placeholders.
    const std::string command = c;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{src}", src}, {"{out}", out}}) {
        // Replaces one occurrence per pass, so a command may use a placeholder more than once.
        for (std::size_t at; (at = c.find(key)) != std::string::npos;) c.replace(at, key.size(), quote(value));
    }
    // The parentheses make the redirection cover the whole command, including each stage of a
    // pipeline.
    if (!run("(" + c + ") 2>/dev/null")) throw std::runtime_error("command failed: " + command);
}

// run_shell takes its command by value, so the captured text keeps its placeholders and one Maker
// can serve many paths.
inline Maker shell(std::string command) {
    return [command](const Picture &, const std::string &src, const std::string &out) { run_shell(command, src, out); };
}

}  // namespace rastertest
