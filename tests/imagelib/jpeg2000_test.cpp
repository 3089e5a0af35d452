/*
 * Checks the library's JPEG 2000 reader and writer against OpenJPEG's tools, which act as the
 * independent judge of what a file contains. Pixels start in picture(), go through the library's
 * encoder or through opj_compress, and come back as planar bytes from both decode() and
 * reference_decode() for comparison. The writing tests need an exact match for small images and a
 * minimum PSNR for a large one. Refusal tests feed unusual, damaged or oversized input and expect
 * status -1. Test files pass through temporary directories, and the tests need the command line
 * tools on the path.
 */
#include <gtest/gtest.h>

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "external_tool.h"
#include "imagelib/jpeg2000.h"
#include "support/temp_dir.h"

using imagelib::ResultSlot;
using testsupport::parse_plain_pnm;
using testsupport::run_tool;
using testsupport::shell_quote;
using testsupport::TempDir;
using Bytes = std::vector<unsigned char>;

namespace {

// The sizes start at -7, a value no decoder would report, so a test can tell whether a refused
// call wrote to them. The planar bytes stay empty unless decoding succeeded.
struct Decoded {
    int status = 0;
    int width = -7;
    int height = -7;
    Bytes planar;
};

Decoded decode(const Bytes &data, const char *format) {
    Bytes copy(data);  // exactly the data's length, so the sanitizer sees any over-read
    ResultSlot slot;
    Decoded d;
    d.status = imagelib::jpeg2000_decode_mem(copy.data(), static_cast<int>(copy.size()), slot,
                                             &d.width, &d.height, format);
    // The slot is read only after success, when it holds three planes of width * height bytes. The
    // cast makes the product a size_t, so it is not computed in int.
    if (d.status == 0)
        d.planar.assign(slot.get(), slot.get() + 3 * static_cast<std::size_t>(d.width) * d.height);
    return d;
}

// Hands the encoder's malloc-style buffer over to a vector and frees it. With out still null and
// length still 0 after a refusal, the vector is empty and free does nothing. Callers must look at
// *status, since the returned bytes alone do not say why they are empty.
Bytes encode(const Bytes &planar, int width, int height, const char *format, int *status) {
    unsigned char *out = nullptr;
    int length = 0;
    *status = imagelib::jpeg2000_encode_mem(planar.data(), width, height, &out, &length, format);
    Bytes b(out, out + length);
    std::free(out);
    return b;
}

// A photo-like planar picture: smooth shading, a ridge pattern and a little
// deterministic noise.
Bytes picture(int width, int height) {
    const std::size_t n = static_cast<std::size_t>(width) * height;
    Bytes p(3 * n);
    // The fixed seed makes every call with the same size return the same bytes, so a test may call
    // picture() again instead of keeping a copy.
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double ridge = 60 * std::sin((x * 0.21 + y * 0.13) + 3 * std::sin(y * 0.02));
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            for (int c = 0; c < 3; ++c) {
                // A linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition,
                // so the sequence is the same on platforms with a 32-bit unsigned.
                seed = seed * 1103515245u + 12345u;
                // Four middle bits give 0..15, shifted to -7.5..7.5 so that the noise is centred
                // on zero.
                const double noise = ((seed >> 16) & 15) - 7.5;
                // The planes differ in phase and in ridge strength (a third, two thirds, all of
                // it), so swapped planes would show in a comparison. With the ridge within 60 and
                // the cosine within 40, shade plus noise stays between 20.5 and 235.5, inside the
                // clamp.
                const double shade = 128 + 40 * std::cos((x + 40 * c) * 0.01) + ridge * (c + 1) / 3;
                p[c * n + i] = static_cast<unsigned char>(std::clamp(shade + noise, 0.0, 255.0));
            }
        }
    return p;
}

// opj_decompress's view of a file, scaled to 8 bits by netpbm, as planar bytes.
testsupport::PlainImage reference_decode(const Bytes &file, const std::string &ext,
                                         bool colour) {
    TempDir dir;
    // The tool picks its output format from the extension: ppm for three components, pgm for one.
    const std::string in = dir.file("in." + ext), out = dir.file(colour ? "out.ppm" : "out.pgm");
    testsupport::write_file(in, file);
    // Sending opj_decompress's messages to /dev/null keeps them out of the captured image text.
    // The status is that of opj_decompress if it fails, otherwise that of pnmtoplainpnm at the end
    // of the pipe.
    const auto r = run_tool("opj_decompress -quiet -i " + shell_quote(in) + " -o " +
                            shell_quote(out) + " >/dev/null && pamdepth 255 " + shell_quote(out) +
                            " | pnmtoplainpnm");
    EXPECT_EQ(r.status, 0);
    auto img = parse_plain_pnm(r.out);
    EXPECT_TRUE(img.has_value());
    // On a parse failure the empty image gives empty planar bytes, so the caller's comparison
    // fails instead of reading an empty optional. The checks above are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    return img.value_or(testsupport::PlainImage{});
}

// Peak signal-to-noise ratio in dB over all bytes; b must be at least as long as a. If every byte
// is off by one, the mean square error is 1 and the result is 10 * log10(65025), about 48.1.
double psnr(const Bytes &a, const Bytes &b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
    // Equal inputs have no error to divide by, so 99 stands for a perfect match.
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// Writes a PNM of the given maxval holding `picture` (scaled up), for opj_compress.
void write_pnm(const std::string &path, const Bytes &planar, int w, int h, bool colour,
               int maxval) {
    std::string plain = std::string(colour ? "P3" : "P2") + "\n" + std::to_string(w) + " " +
                        std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
    const std::size_t n = static_cast<std::size_t>(w) * h;
    // Turns planes into interleaved pixels; gray output takes the first plane alone. Scaling
    // truncates: a sample of 200 becomes 200 * 4095 / 255 = 3211 at 12 bits and 11 at maxval 15.
    // Even 255 * 65535 fits in an int.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < (colour ? 3u : 1u); ++c)
            plain += std::to_string(planar[c * n + i] * maxval / 255) + " ";
    TempDir dir;
    testsupport::write_file(dir.file("plain"), Bytes(plain.begin(), plain.end()));
    // pnmtopnm rewrites the plain text as a raw PNM at the requested path. A failed ASSERT here
    // leaves only this helper, and the calling test carries on to its own check of opj_compress.
    ASSERT_EQ(run_tool("pnmtopnm " + shell_quote(dir.file("plain")) + " > " + shell_quote(path))
                  .status,
              0);
}


TEST(Jpeg2000Rate, DependsOnSize) {
    struct Case {
        int w, h;
        const char *text;
    };
    // The first two cases sit on either side of the change: 2500 pixels still get rate 1, while
    // 2550 pixels drop below one half.
    for (const Case &c : {Case{50, 50, "rate=1"}, Case{51, 50, "rate=0.480784"},
                          Case{100, 100, "rate=0.453711"}, Case{640, 480, "rate=0.444746"}}) {
        char text[64];
        // Six significant digits are compared as text, which hides differences in the last bits of
        // the double.
        std::snprintf(text, sizeof text, "rate=%g", imagelib::jpeg2000_rate(c.w, c.h));
        EXPECT_STREQ(text, c.text) << c.w << " x " << c.h;
    }
}

// Files made by OpenJPEG's own tools decode to exactly what opj_decompress
// gives (scaled to 8 bits the way netpbm's pamdepth rounds).
struct ToolFileCase {
    // Also becomes the suffix of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char *name;
    bool colour;
    int maxval;                  // of the source: 255 is 8 bits, 4095 12, 65535 16
    const char *ext;             // jp2, or j2k for a bare codestream
    const char *options;         // extra opj_compress options
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in messages rather
// than a dump of its bytes.
void PrintTo(const ToolFileCase &c, std::ostream *os) { *os << c.name; }

class Jpeg2000ReadToolFile : public ::testing::TestWithParam<ToolFileCase> {};

TEST_P(Jpeg2000ReadToolFile, MatchesOpjDecompress) {
    const ToolFileCase &c = GetParam();
    // Unequal sides, so a decoder that swapped width and height would be caught.
    const int w = 70, h = 45;
    TempDir dir;
    const std::string src = dir.file(c.colour ? "src.ppm" : "src.pgm");
    const std::string dst = dir.file(std::string("made.") + c.ext);
    write_pnm(src, picture(w, h), w, h, c.colour, c.maxval);
    ASSERT_EQ(run_tool("opj_compress -i " + shell_quote(src) + " -o " + shell_quote(dst) + " " +
                       c.options + " >/dev/null")
                  .status,
              0);
    const Bytes file = testsupport::read_file(dst);

    // The tools call a bare codestream j2k while the library calls it jpc, so the extension is
    // translated here.
    const Decoded d = decode(file, std::strcmp(c.ext, "jp2") == 0 ? "jp2" : "jpc");
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    // For gray files planar() repeats the single channel in three planes, so both sides have 3 *
    // 70 * 45 bytes whatever the colour.
    EXPECT_EQ(d.planar, reference_decode(file, c.ext, c.colour).planar());
}

// The cases cover both containers, gray and colour, and depths below and above 8 bits, where the
// library's scaling must round as pamdepth does. The options -I -r 20 select the irreversible
// wavelet and a compression ratio of 20.
INSTANTIATE_TEST_SUITE_P(
    Files, Jpeg2000ReadToolFile,
    ::testing::Values(ToolFileCase{"gray_jp2", false, 255, "jp2", ""},
                      ToolFileCase{"rgb_jp2", true, 255, "jp2", ""},
                      ToolFileCase{"rgb_codestream", true, 255, "j2k", ""},
                      ToolFileCase{"gray_codestream", false, 255, "j2k", ""},
                      ToolFileCase{"rgb_lossy_9_7", true, 255, "jp2", "-I -r 20"},
                      ToolFileCase{"gray_16_bit", false, 65535, "jp2", ""},
                      ToolFileCase{"rgb_12_bit", true, 4095, "j2k", ""},
                      ToolFileCase{"gray_4_bit", false, 15, "jp2", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Jpeg2000Read, GrayFillsAllThreePlanes) {
    TempDir dir;
    const int w = 9, h = 4;
    write_pnm(dir.file("g.pgm"), picture(w, h), w, h, false, 255);
    ASSERT_EQ(run_tool("opj_compress -i " + shell_quote(dir.file("g.pgm")) + " -o " +
                       shell_quote(dir.file("g.jp2")) + " -n 2 >/dev/null")
                  .status,
              0);
    const Decoded d = decode(testsupport::read_file(dir.file("g.jp2")), "jp2");
    ASSERT_EQ(d.status, 0);
    const std::size_t n = w * h;
    // Planes two and three are each compared with the first. The last range runs to end(), so the
    // total length must also be 3 * 36 = 108 bytes.
    EXPECT_EQ(Bytes(d.planar.begin(), d.planar.begin() + n), Bytes(d.planar.begin() + n, d.planar.begin() + 2 * n));
    EXPECT_EQ(Bytes(d.planar.begin(), d.planar.begin() + n), Bytes(d.planar.begin() + 2 * n, d.planar.end()));
}

// Images we do not turn into planes: built with OpenJPEG's encoder directly.
struct OddImage {
    const char *name;
    OPJ_COLOR_SPACE space;
    int comps;
    int sgnd;
    int sub;     // horizontal step of components 1 and up
    int offset;  // image origin on the reference grid
    OPJ_CODEC_FORMAT codec;
    // Zero leaves the header as the encoder wrote it.
    int enumcs = 0;  // colour space number written over the JP2 header's, when set
};

void PrintTo(const OddImage &c, std::ostream *os) { *os << c.name; }

// Builds a 16 x 8 image with the given oddity, encodes it to a temporary file and returns the
// bytes. A failed encoding is reported by EXPECT, and whatever was written is still returned.
Bytes make_odd_image(const OddImage &c) {
    const int w = 16, h = 8;
    std::vector<opj_image_cmptparm_t> parts(c.comps);
    for (int i = 0; i < c.comps; ++i) {
        std::memset(&parts[i], 0, sizeof parts[i]);
        parts[i].dx = i == 0 ? 1 : c.sub;
        parts[i].dy = 1;
        // Division rounded up: a step of 2 gives (16 + 1) / 2 = 8 samples per row, a step of 1
        // gives all 16.
        parts[i].w = (w + parts[i].dx - 1) / parts[i].dx;
        parts[i].h = h;
        parts[i].x0 = c.offset;
        parts[i].prec = 8;
        parts[i].sgnd = c.sgnd;
    }
    opj_image_t *img = opj_image_create(c.comps, parts.data(), c.space);
    // opj_image_create takes no image area, so it is set here. The far edge includes the offset:
    // an offset of 5 covers columns 5 to 20 and keeps the width at 16.
    img->x0 = c.offset;
    img->y0 = 0;
    img->x1 = c.offset + w;
    img->y1 = h;
    // A repeating ramp of 0..99, moved to -50..49 for signed components so that negative samples
    // really occur.
    for (int i = 0; i < c.comps; ++i)
        for (unsigned k = 0; k < img->comps[i].w * img->comps[i].h; ++k)
            img->comps[i].data[k] = static_cast<int>(k % 100) - (c.sgnd ? 50 : 0);
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.numresolution = 2;
    TempDir dir;
    const std::string path = dir.file("odd");
    opj_codec_t *codec = opj_create_compress(c.codec);
    opj_stream_t *stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    // The steps must run in this order, and the && chain stops at the first that fails.
    const bool ok = opj_setup_encoder(codec, &params, img) &&
                    opj_start_compress(codec, img, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    // Destroying the stream closes the file, so it has to come before the file is read back.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
    EXPECT_TRUE(ok);
    Bytes file = testsupport::read_file(path);
    if (c.enumcs != 0) {
        // colr box: "colr", method 1, precedence, approximation, 4-byte enumerated space.
        const std::string tag = "colr";
        auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
        EXPECT_NE(at, file.end());
        // The space number is big-endian and fills offsets 7 to 10 from the tag, so offset 10 is
        // its low byte. The other three are zero for the small numbers used here.
        if (at != file.end()) at[10] = static_cast<unsigned char>(c.enumcs);
    }
    return file;
}

class Jpeg2000Refusal : public ::testing::TestWithParam<OddImage> {};

TEST_P(Jpeg2000Refusal, Refused) {
    const OddImage &c = GetParam();
    const Bytes file = make_odd_image(c);
    ASSERT_FALSE(file.empty());
    const Decoded d = decode(file, c.codec == OPJ_CODEC_JP2 ? "jp2" : "jpc");
    EXPECT_EQ(d.status, -1);
    // A refusal must leave the caller's width as it was.
    EXPECT_EQ(d.width, -7);
}

// Only the cmyk case gives the last field: its four components are encoded as sRGB and the header
// is then changed to space 12. In the subsampled case the second and third components are 8
// samples wide against 16 for the first.
INSTANTIATE_TEST_SUITE_P(
    Images, Jpeg2000Refusal,
    ::testing::Values(OddImage{"ycbcr", OPJ_CLRSPC_SYCC, 3, 0, 1, 0, OPJ_CODEC_JP2},
                      OddImage{"cmyk", OPJ_CLRSPC_SRGB, 4, 0, 1, 0, OPJ_CODEC_JP2, 12},
                      OddImage{"signed_gray", OPJ_CLRSPC_GRAY, 1, 1, 1, 0, OPJ_CODEC_JP2},
                      OddImage{"signed_codestream", OPJ_CLRSPC_UNSPECIFIED, 3, 1, 1, 0, OPJ_CODEC_J2K},
                      OddImage{"subsampled", OPJ_CLRSPC_UNSPECIFIED, 3, 0, 2, 0, OPJ_CODEC_J2K},
                      OddImage{"offset", OPJ_CLRSPC_SRGB, 3, 0, 1, 5, OPJ_CODEC_JP2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Jpeg2000Read, RefusesGarbageAndUnknownFormats) {
    int status;
    // The file is known to be good, so the first two refusals below can only come from the format
    // argument.
    const Bytes good = encode(picture(8, 8), 8, 8, "jp2", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(decode(good, "png").status, -1);
    EXPECT_EQ(decode(good, "jpc").status, -1) << "a JP2 file is not a bare codestream";
    EXPECT_EQ(decode({}, "jp2").status, -1);
    EXPECT_EQ(decode(Bytes(100, 0xAB), "jpc").status, -1);
}

// Cut and damaged files fail cleanly or decode to a whole picture; nothing is
// read or written out of bounds (checked by the sanitizer build).
TEST(Jpeg2000Read, TruncatedAndCorruptedFiles) {
    for (const char *format : {"jp2", "jpc"}) {
        int status;
        const Bytes good = encode(picture(64, 48), 64, 48, format, &status);
        ASSERT_EQ(status, 0);
        // Lengths start at 0, so the empty file is included, and stay below the full size.
        for (std::size_t n = 0; n < good.size(); n += 7) {
            const Decoded d = decode(Bytes(good.begin(), good.begin() + static_cast<long>(n)), format);
            if (d.status == 0) {
                EXPECT_EQ(d.width, 64);
                EXPECT_EQ(d.height, 48);
            } else {
                EXPECT_EQ(d.status, -1);
            }
        }
        // Restarted for each format but not for each trial, so the trials damage different places
        // and a failure can be repeated.
        unsigned seed = 7;
        for (int trial = 0; trial < 200; ++trial) {
            Bytes bad = good;
            for (int k = 0; k < 3; ++k) {
                seed = seed * 1103515245u + 12345u;
                // Flips one bit: the position comes from bit 8 upwards and the bit number from
                // bits 4 to 6, avoiding the generator's weakest low bits. Two flips may hit the
                // same bit and cancel out.
                bad[(seed >> 8) % bad.size()] ^= static_cast<unsigned char>(1u << ((seed >> 4) & 7));
            }
            const Decoded d = decode(bad, format);
            // The size is not checked here, because a flipped header bit can change it.
            EXPECT_TRUE(d.status == 0 || d.status == -1);
        }
    }
}

// A header that claims a picture far beyond the memory cap is refused before
// any sample is decoded.
TEST(Jpeg2000Read, RefusesHugeClaimedSize) {
    int status;
    Bytes file = encode(picture(8, 8), 8, 8, "jpc", &status);
    ASSERT_EQ(status, 0);
    // SIZ follows SOC: FF4F FF51 Lsiz(2) Rsiz(2) Xsiz(4) Ysiz(4) ...
    ASSERT_EQ(file[2], 0xFF);
    ASSERT_EQ(file[3], 0x51);
    // 16.7 million pixels a side, then the largest 32-bit size, whose
    // products overflow 64-bit arithmetic.
    for (const unsigned char top : {0x00, 0xFF}) {
        // Offsets 8 and 12 are Xsiz and Ysiz, both big-endian. A top byte of 0x00 gives 16777215
        // and 0xFF gives 4294967295.
        for (int k : {8, 12}) {
            file[k] = top;
            file[k + 1] = file[k + 2] = file[k + 3] = 0xFF;
        }
        EXPECT_EQ(decode(file, "jpc").status, -1) << int(top);
    }
}

struct WriteCase {
    const char *name;
    int w, h;
    const char *format;
    const char *ext;
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class Jpeg2000Write : public ::testing::TestWithParam<WriteCase> {};

// Small images are lossless: opj_decompress and our own decoder give back
// exactly the pixels we wrote.
TEST_P(Jpeg2000Write, SmallImagesAreLossless) {
    const WriteCase &c = GetParam();
    const Bytes planar = picture(c.w, c.h);
    int status;
    const Bytes file = encode(planar, c.w, c.h, c.format, &status);
    ASSERT_EQ(status, 0);
    // The outside decoder is asked first: a mistake shared by the library's writer and reader
    // would cancel out in a round trip through the library alone.
    EXPECT_EQ(reference_decode(file, c.ext, true).planar(), planar);
    const Decoded d = decode(file, c.format);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.planar, planar);
}

// No case exceeds 2500 pixels, the size at which the rate test still expects 1; 7 x 300 is 2100.
INSTANTIATE_TEST_SUITE_P(Sizes, Jpeg2000Write,
                         ::testing::Values(WriteCase{"jp2_1x1", 1, 1, "jp2", "jp2"},
                                           WriteCase{"jpc_2x3", 2, 3, "jpc", "j2k"},
                                           WriteCase{"jp2_7x300", 7, 300, "jp2", "jp2"},
                                           WriteCase{"jpc_50x50", 50, 50, "jpc", "j2k"},
                                           WriteCase{"jp2_50x50", 50, 50, "jp2", "jp2"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Larger images are coded at the size-dependent rate: the file comes out near
// the target size and opj_decompress sees a close copy.
TEST(Jpeg2000Write, LossyRoundTripQuality) {
    const int w = 640, h = 480;
    const Bytes planar = picture(w, h);
    for (const auto &[format, ext] : {std::pair{"jp2", "jp2"}, std::pair{"jpc", "j2k"}}) {
        int status;
        const Bytes file = encode(planar, w, h, format, &status);
        ASSERT_EQ(status, 0);
        // The rate is a fraction of the raw three-plane size: 0.444746 * 921600 is about 409878
        // bytes, so the limits below are roughly 327900 and 418070.
        const double target = imagelib::jpeg2000_rate(w, h) * w * h * 3;
        EXPECT_LE(file.size(), target * 1.02) << format;
        EXPECT_GE(file.size(), target * 0.80) << format;

        const Bytes seen = reference_decode(file, ext, true).planar();
        // Must stop the test on a mismatch, since psnr() indexes both vectors by the first one's
        // size.
        ASSERT_EQ(seen.size(), planar.size());
        const double quality = psnr(planar, seen);
        // 45 dB allows a mean square error of about 2.06 per sample.
        EXPECT_GE(quality, 45.0) << format;
        std::printf("%s 640x480 at rate %g: %zu bytes, PSNR %.2f dB\n", format,
                    imagelib::jpeg2000_rate(w, h), file.size(), quality);
        const Decoded d = decode(file, format);
        ASSERT_EQ(d.status, 0);
        // Compared with opj_decompress's output and not with the source, because the coding is
        // lossy; the two decoders must still agree byte for byte.
        EXPECT_EQ(d.planar, seen) << "our decoder agrees with opj_decompress";
    }
}

// The coding parameters as a JPEG 2000 dump shows them: one layer, the
// reversible 5/3 wavelet, the colour transform; JP2 files start with their
// signature box and codestreams with SOC, SIZ.
TEST(Jpeg2000Write, CodingParameters) {
    int status;
    // At 10800 pixels this is well above the lossless sizes, so the checks show that the
    // reversible wavelet is kept for rate-limited files too.
    const Bytes jp2 = encode(picture(120, 90), 120, 90, "jp2", &status);
    ASSERT_EQ(status, 0);
    const Bytes jpc = encode(picture(120, 90), 120, 90, "jpc", &status);
    ASSERT_EQ(status, 0);
    const Bytes signature = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), jp2.begin()));
    EXPECT_EQ(Bytes(jpc.begin(), jpc.begin() + 4), (Bytes{0xFF, 0x4F, 0xFF, 0x51}));

    TempDir dir;
    testsupport::write_file(dir.file("a.jp2"), jp2);
    const auto dump = run_tool("opj_dump -i " + shell_quote(dir.file("a.jp2")) + " 2>/dev/null");
    const std::string text(dump.out.begin(), dump.out.end());
    EXPECT_NE(text.find("numlayers=1"), std::string::npos);
    EXPECT_NE(text.find("mct=1"), std::string::npos);
    EXPECT_NE(text.find("qmfbid=1"), std::string::npos);
    // The dump has an entry for each component, so finding one reversible entry is not enough; no
    // component may use the irreversible wavelet.
    EXPECT_EQ(text.find("qmfbid=0"), std::string::npos);
    // Six resolutions mean five wavelet splits.
    EXPECT_NE(text.find("numresolutions=6"), std::string::npos);
}

TEST(Jpeg2000Write, RefusesBadArguments) {
    int status;
    const Bytes planar = picture(4, 4);
    encode(planar, 4, 4, "png", &status);
    EXPECT_EQ(status, -1);
    encode(planar, 0, 4, "jp2", &status);
    EXPECT_EQ(status, -1);
    // The buffer holds 48 bytes while this size would need 2.7 billion, more than an int can
    // count, so the refusal has to come before any pixel is read.
    encode(planar, 30000, 30000, "jp2", &status);
    EXPECT_EQ(status, -1);
}

}  // namespace
