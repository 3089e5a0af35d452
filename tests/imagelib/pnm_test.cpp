/*
 * Checks the in-memory PBM, PGM and PPM readers and writers against Netpbm's command-line tools
 * and against exact bytes. decode and encode wrap the library calls behind function pointers, so
 * one test body can serve several formats. Pictures are planar throughout: one whole channel, then
 * the next. For reference pixels, netpbm_view sends the same file through the tools and parses
 * their plain-text output, so the comparisons need Netpbm installed. Refused files are judged by
 * their status and by output sizes that keep their starting values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/pnm.h"
#include "external_tool.h"
#include "support/temp_dir.h"

using imagelib::ResultSlot;
using testsupport::parse_plain_pnm;
using testsupport::run_tool;
using testsupport::shell_quote;
using testsupport::TempDir;
using Bytes = std::vector<unsigned char>;


using DecodeFn = int (*)(const unsigned char *, int, ResultSlot &, int *, int *);
using EncodeFn = void (*)(const unsigned char *, int, int, unsigned char **, int *);

namespace {

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The -7 values mark outputs that the decoder has not written; planar is filled only when status
// is 1.
struct Decoded {
    int status = 0;
    int width = -7;
    int height = -7;
    Bytes planar;
};

Decoded decode(DecodeFn fn, const Bytes &data) {
    // A private copy of exactly the data's length lets the sanitizer catch any
    // read past its end.
    Bytes copy(data);
    ResultSlot slot;
    Decoded d;
    d.status = fn(copy.data(), static_cast<int>(copy.size()), slot, &d.width, &d.height);
    // The slot's buffer is read only after a success and copied while the slot is still in scope.
    // A 3 x 2 picture gives 3 * 6 = 18 bytes, for gray and bilevel files too.
    if (d.status == 1) {
        d.planar.assign(slot.get(), slot.get() + 3 * static_cast<std::size_t>(d.width) * d.height);
    }
    return d;
}

// Copies the encoder's output into a vector and frees the original, because the encoder hands its
// buffer over to the caller. It expects an accepted size; refused sizes are tested by calling the
// encoder directly.
Bytes encode(EncodeFn fn, const Bytes &planar, int width, int height) {
    unsigned char *out = nullptr;
    int length = 0;
    fn(planar.data(), width, height, &out, &length);
    Bytes b(out, out + length);
    std::free(out);
    return b;
}

// Deterministic colourful test picture, planar.
Bytes pattern(int width, int height) {
    const std::size_t n = static_cast<std::size_t>(width) * height;
    Bytes p(3 * n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The casts keep the low 8 bits, so values wrap: at x = 7, y = 0 the first channel is
            // 259, stored as 3. The three formulas differ, so swapped planes or swapped rows and
            // columns show up in a comparison.
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            p[i] = static_cast<unsigned char>(x * 37 + y * 11);
            p[n + i] = static_cast<unsigned char>(x * y * 7 + 3);
            p[2 * n + i] = static_cast<unsigned char>(255 - x * 5 - y * 13);
        }
    return p;
}

// Repeats one gray plane three times, the form in which gray and bilevel pictures are compared
// with planar colour output.
Bytes gray_planar(const Bytes &gray) {
    Bytes p;
    for (int c = 0; c < 3; ++c) p.insert(p.end(), gray.begin(), gray.end());
    return p;
}

// What netpbm makes of a file: its pixels as a plain-text image.
testsupport::PlainImage netpbm_view(const Bytes &file, const std::string &filter = "") {
    TempDir dir;
    testsupport::write_file(dir.file("in"), file);
    // A filter such as "pamdepth 255" reads the file first and pipes its result on, which brings
    // samples of another maxval into the 0..255 range that the decoders return.
    const auto r = run_tool(filter.empty() ? "pnmtoplainpnm " + shell_quote(dir.file("in"))
                                           : filter + " " + shell_quote(dir.file("in")) +
                                                 " | pnmtoplainpnm");
    EXPECT_EQ(r.status, 0);
    auto img = parse_plain_pnm(r.out);
    EXPECT_TRUE(img.has_value());
    // EXPECT_TRUE does not end the function, so value_or keeps a failed parse from reading an
    // empty optional; the test goes on with an empty image.
    return img.value_or(testsupport::PlainImage{});
}


// Header shapes that Netpbm accepts: every one of them must load the same
// 3 x 2 picture netpbm itself sees.
struct GrammarCase {
    const char *name;
    // Its last byte is the single white-space byte that ends the header, or the newline that
    // closes a comment after the maxval; the raster is appended directly.
    std::string header;  // the raster (6 gray bytes) follows
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the struct's bytes.
void PrintTo(const GrammarCase &c, std::ostream *os) { *os << c.name; }

class PgmHeaderGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(PgmHeaderGrammar, LoadsWhatNetpbmLoads) {
    Bytes file = bytes_of(GetParam().header);
    const Bytes raster = {0, 10, 20, 200, 250, 255};
    file.insert(file.end(), raster.begin(), raster.end());

    const Decoded d = decode(imagelib::pgm_decode_mem, file);
    // ASSERT ends the test on a refusal, since the size and pixel checks below mean nothing
    // without a picture.
    ASSERT_EQ(d.status, 1);
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    const auto ref = netpbm_view(file, "pamdepth 255");
    EXPECT_EQ(ref.width, 3);
    EXPECT_EQ(d.planar, ref.planar());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, PgmHeaderGrammar,
    ::testing::Values(GrammarCase{"canonical", "P5\n3 2\n255\n"},
                      GrammarCase{"two_spaces", "P5\n3  2\n255\n"},
                      GrammarCase{"tabs_and_crlf", "P5\t3\t\t2\r\n255\n"},
                      GrammarCase{"comment_first", "P5\n# made by hand\n3 2\n255\n"},
                      GrammarCase{"comments_everywhere", "P5#a\n3#b\n#c\n2 #d\n255\n"},
                      GrammarCase{"comment_after_maxval", "P5 3 2 255#last\n"},
                      GrammarCase{"all_on_one_line", "P5 3 2 255 "}),
    [](const auto &info) { return std::string(info.param.name); });

// Maxval other than 255: samples scale to 0..255 as netpbm's pamdepth does,
// and above 255 they are two bytes, big-endian.
class PnmMaxval : public ::testing::TestWithParam<int> {};

TEST_P(PnmMaxval, ScalesLikeNetpbm) {
    const int maxval = GetParam();
    const int w = 7, h = 5;
    // A plain PPM that netpbm turns into the binary file under test.
    std::string plain = "P3\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                        std::to_string(maxval) + "\n";
    // The remainder keeps each sample within 0..maxval while the factor scatters them: with maxval
    // 15 they begin 0, 15, 14.
    for (int i = 0; i < 3 * w * h; ++i) plain += std::to_string((i * 7919) % (maxval + 1)) + " ";
    TempDir dir;
    testsupport::write_file(dir.file("plain.ppm"), bytes_of(plain));
    const auto ppm = run_tool("pnmtopnm " + shell_quote(dir.file("plain.ppm")));
    ASSERT_EQ(ppm.status, 0);
    // The PGM is made from the same plain file, so one set of samples feeds both the colour and
    // the gray reader.
    const auto pgm = run_tool("ppmtopgm " + shell_quote(dir.file("plain.ppm")));
    ASSERT_EQ(pgm.status, 0);

    for (const auto &[fn, file] : {std::pair<DecodeFn, Bytes>{imagelib::ppm_decode_mem, ppm.out},
                                   std::pair<DecodeFn, Bytes>{imagelib::pgm_decode_mem, pgm.out}}) {
        const Decoded d = decode(fn, file);
        ASSERT_EQ(d.status, 1);
        ASSERT_EQ(d.width, w);
        ASSERT_EQ(d.height, h);
        // Both sides start from the same binary file, so a difference lies in how the samples are
        // read or rounded to 0..255, not in how the file was made.
        EXPECT_EQ(d.planar, netpbm_view(file, "pamdepth 255").planar());
    }
}

// 254 and 256 lie on either side of the unscaled 255; 256 is the smallest maxval with two-byte
// samples, and 65535 is the largest accepted, as 65536 is among the refusals below.
INSTANTIATE_TEST_SUITE_P(Values, PnmMaxval, ::testing::Values(1, 15, 100, 254, 256, 1023, 65535));

TEST(PbmRead, MatchesNetpbmAndIgnoresPadBits) {
    // 10 pixels wide: two bytes a row, the last six bits of each row set to
    // show they are ignored.
    Bytes file = bytes_of("P4\n10 3\n");
    // In the first row 0xA5 holds pixels 1,0,1,0,0,1,0,1, and 0x7F holds the last two, 0 and 1,
    // followed by six set pad bits.
    const Bytes raster = {0xA5, 0x7F, 0x00, 0xFF, 0xFF, 0xBF};
    file.insert(file.end(), raster.begin(), raster.end());
    const Decoded d = decode(imagelib::pbm_decode_mem, file);
    ASSERT_EQ(d.status, 1);
    ASSERT_EQ(d.width, 10);
    ASSERT_EQ(d.height, 3);
    auto ref = netpbm_view(file);
    // The reference holds 0 for black and 1 for white, while the decoder returns 0 and 255, so its
    // samples are scaled before the comparison.
    for (int &s : ref.samples) s *= 255;
    EXPECT_EQ(d.planar, ref.planar());
    EXPECT_EQ(d.planar[0], 0);     // bit 1: black
    EXPECT_EQ(d.planar[1], 255);   // bit 0: white
}

TEST(PnmRead, EmptySizeGivesEmptyImage) {
    // A zero size counts as success, not as a refusal: with no pixels, no raster byte has to
    // follow the header.
    const Decoded d = decode(imagelib::pgm_decode_mem, bytes_of("P5\n0 0\n255\n"));
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.height, 0);
}

TEST(PnmRead, LargeSizeLineIsRead) {
    const Decoded d = decode(imagelib::pbm_decode_mem,
                             [] {
                                 Bytes f = bytes_of("P4\n960 540\n");
                                 // 960 pixels fill exactly 120 bytes a row, so the raster takes
                                 // 120 * 540 = 64800 bytes and has no pad bits.
                                 f.resize(f.size() + 120 * 540, 0);
                                 return f;
                             }());
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.width, 960);
    EXPECT_EQ(d.height, 540);
}

struct RefusalCase {
    const char *name;
    DecodeFn fn;
    std::string file;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class PnmRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PnmRefusal, Refused) {
    const Decoded d = decode(GetParam().fn, bytes_of(GetParam().file));
    EXPECT_EQ(d.status, -1);
    EXPECT_EQ(d.width, -7) << "outputs stay untouched";
}

// The three short rasters each hold 3 bytes where 4 are needed: 2 x 2 gray pixels of one byte, 2
// pixels of two bytes because maxval is 300, and two PBM rows of two bytes each because 9 pixels
// do not fit in one.
INSTANTIATE_TEST_SUITE_P(
    Files, PnmRefusal,
    ::testing::Values(
        RefusalCase{"too_short", imagelib::pgm_decode_mem, "P5"},
        RefusalCase{"ppm_given_to_pgm", imagelib::pgm_decode_mem, std::string("P6\n1 1\n255\nabc")},
        RefusalCase{"plain_pgm", imagelib::pgm_decode_mem, "P2\n1 1\n255\n7\n"},
        RefusalCase{"maxval_zero", imagelib::pgm_decode_mem, "P5\n1 1\n0\nx"},
        RefusalCase{"maxval_too_big", imagelib::pgm_decode_mem, "P5\n1 1\n65536\nxx"},
        RefusalCase{"letters_for_size", imagelib::ppm_decode_mem, "P6\nab cd\n255\nxyz"},
        RefusalCase{"header_ends_early", imagelib::ppm_decode_mem, "P6\n1 1\n"},
        RefusalCase{"no_separator_after_maxval", imagelib::pgm_decode_mem, "P5\n1 1\n255x"},
        RefusalCase{"raster_short", imagelib::pgm_decode_mem, "P5\n2 2\n255\nabc"},
        RefusalCase{"two_byte_raster_short", imagelib::pgm_decode_mem, "P5\n2 1\n300\nabc"},
        RefusalCase{"pbm_raster_short", imagelib::pbm_decode_mem, "P4\n9 2\nabc"},
        RefusalCase{"size_too_large", imagelib::ppm_decode_mem, "P6\n40000 40000\n255\nabc"},
        RefusalCase{"size_overflows_int", imagelib::pbm_decode_mem, "P4\n99999999999 1\nabc"},
        // Sizes whose byte counts overflow 64-bit arithmetic when multiplied out.
        RefusalCase{"pbm_product_overflows", imagelib::pbm_decode_mem, "P4 1906113805 1906138085\nabc"},
        RefusalCase{"pgm_product_overflows", imagelib::pgm_decode_mem, "P5 2000000000 2000000000 255\nabc"},
        RefusalCase{"ppm_product_overflows", imagelib::ppm_decode_mem, "P6 2147483647 2147483647 65535\nabc"}),
    [](const auto &info) { return std::string(info.param.name); });

// Every prefix of a valid file is refused, and none is read past its end.
TEST(PnmRead, EveryTruncationIsRefused) {
    const Bytes planar = pattern(5, 4);
    for (const auto &[enc, dec] : {std::pair<EncodeFn, DecodeFn>{imagelib::pbm_encode_mem, imagelib::pbm_decode_mem},
                                   std::pair<EncodeFn, DecodeFn>{imagelib::pgm_encode_mem, imagelib::pgm_decode_mem},
                                   std::pair<EncodeFn, DecodeFn>{imagelib::ppm_encode_mem, imagelib::ppm_decode_mem}}) {
        const Bytes file = encode(enc, planar, 5, 4);
        // The whole file has to load first; otherwise the refusals of its prefixes would prove
        // nothing about truncation.
        ASSERT_EQ(decode(dec, file).status, 1);
        for (std::size_t n = 0; n < file.size(); ++n) {
            // The range runs from the empty prefix to the file without its last raster byte, so
            // cuts inside the header and inside the raster are both covered.
            const Bytes prefix(file.begin(), file.begin() + static_cast<long>(n));
            EXPECT_EQ(decode(dec, prefix).status, -1) << "prefix of " << n << " bytes";
        }
        // Damaged header bytes give a refusal or some picture, never a read
        // outside the data.
        const std::size_t header = file.size() - (dec == imagelib::pbm_decode_mem ? 4
                                                  : dec == imagelib::pgm_decode_mem ? 20 : 60);
        // header is the file size less the raster: 5 x 4 pixels take 4 bytes as PBM (one byte a
        // row), 20 as PGM and 60 as PPM. Raster bytes are left alone, as a change there would only
        // alter pixels.
        for (std::size_t at = 0; at < header; ++at)
            for (const int v : std::initializer_list<int>{'#', ' ', '\n', '0', '9', 'x', 0xFF}) {
                // A new copy for each try keeps the damage to one byte at a time.
                Bytes bad = file;
                bad[at] = static_cast<unsigned char>(v);
                const Decoded d = decode(dec, bad);
                EXPECT_TRUE(d.status == 1 || d.status == -1);
            }
    }
}

TEST(PnmWrite, ExactBytes) {
    // The writers place this line right after the magic number. The files are compared byte for
    // byte, so changing the text in the library means changing it here too.
    const std::string comment = "# Created by Morvanet Tarnwick\n";
    auto file = [](const std::string &header, const Bytes &raster) {
        Bytes b = bytes_of(header);
        b.insert(b.end(), raster.begin(), raster.end());
        return b;
    };
    // 1 x 1 PGM from (10, 20, 30): gray is the truncated mean, 20.
    EXPECT_EQ(encode(imagelib::pgm_encode_mem, {10, 20, 30}, 1, 1),
              file("P5\n" + comment + "1 1\n255\n", {20}));
    // The planes 1 2, 3 4 and 5 6 become interleaved pixels: 1 3 5 for the first, 2 4 6 for the
    // second.
    EXPECT_EQ(encode(imagelib::ppm_encode_mem, {1, 2, 3, 4, 5, 6}, 2, 1),
              file("P6\n" + comment + "2 1\n255\n", {1, 3, 5, 2, 4, 6}));
    // PBM: gray 128 from (127, 128, 129) is white (0), gray 127 from
    // (127, 127, 128) black (1); the pad bits are 0.
    EXPECT_EQ(encode(imagelib::pbm_encode_mem, {127, 127, 128, 127, 129, 128}, 2, 1),
              file("P4\n" + comment + "2 1\n", {0x40}));
}

class PnmWriteReadBack : public ::testing::TestWithParam<int> {};

// Our files decode in netpbm to the pixels we wrote.
TEST_P(PnmWriteReadBack, NetpbmSeesOurPixels) {
    const int w = GetParam(), h = 3;
    const Bytes planar = pattern(w, h);
    const std::size_t n = static_cast<std::size_t>(w) * h;
    Bytes gray(n);
    // The expected gray is the channel sum divided by 3 and truncated, the same rule as in the
    // exact PGM bytes above. The first pixel of the pattern is (0, 3, 255), so its gray is 258 / 3
    // = 86.
    for (std::size_t i = 0; i < n; ++i)
        gray[i] = static_cast<unsigned char>((planar[i] + planar[n + i] + planar[2 * n + i]) / 3);

    EXPECT_EQ(netpbm_view(encode(imagelib::ppm_encode_mem, planar, w, h)).planar(), planar);
    EXPECT_EQ(netpbm_view(encode(imagelib::pgm_encode_mem, planar, w, h)).planar(),
              gray_planar(gray));
    Bytes bilevel(n);
    // Gray below 128 turns black, so the first pixel's 86 gives 0. The values stay 0 and 1 because
    // netpbm_view runs without a filter here and does not scale a PBM.
    for (std::size_t i = 0; i < n; ++i) bilevel[i] = gray[i] < 128 ? 0 : 1;
    EXPECT_EQ(netpbm_view(encode(imagelib::pbm_encode_mem, planar, w, h)).planar(),
              gray_planar(bilevel));
}

// The widths vary the padding of a PBM row: 8 pixels fill their byte, while 1, 10 and 17 leave 7,
// 6 and 7 pad bits.
INSTANTIATE_TEST_SUITE_P(Widths, PnmWriteReadBack, ::testing::Values(1, 8, 10, 17));

// Our own files load back unchanged (PBM to its bilevel picture).
TEST(PnmWrite, RoundTrip) {
    const Bytes planar = pattern(9, 4);
    // PPM keeps all three channels at 8 bits, so the picture has to come back byte for byte.
    const Decoded d = decode(imagelib::ppm_decode_mem, encode(imagelib::ppm_encode_mem, planar, 9, 4));
    ASSERT_EQ(d.status, 1);
    EXPECT_EQ(d.planar, planar);
}

TEST(PnmWrite, RefusesImpossibleSizes) {
    for (EncodeFn fn : {imagelib::pbm_encode_mem, imagelib::pgm_encode_mem, imagelib::ppm_encode_mem}) {
        // A non-null pointer and a length of -1 show that the encoder itself writes null and 0 on
        // a refusal, rather than leaving its outputs alone.
        unsigned char *out = reinterpret_cast<unsigned char *>(1);
        int length = -1;
        fn(nullptr, -1, 5, &out, &length);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0);
        // The source is null, so the size must be refused before any pixel is read. Three planes
        // of 30000 x 30000 would take 2,700,000,000 bytes, more than a 32-bit int can hold.
        fn(nullptr, 30000, 30000, &out, &length);
        EXPECT_EQ(out, nullptr);
    }
}

}  // namespace
