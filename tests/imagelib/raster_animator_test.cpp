// Autodesk Animator files written here from the published layouts (no
// independent decoder is at hand): an original cel, and the first frame of
// FLI and FLC animations coded with each kind of chunk.
#include <functional>

#include "raster_test_support.h"

using namespace rastertest;
using testsupport::TempDir;

namespace {

using Bytes = std::vector<unsigned char>;

// The odd width leaves one pixel over when a line is coded in two-byte words. Both sizes must stay
// below 256, since animation stores each in a single byte.
constexpr unsigned W = 13, H = 7;

unsigned char index_at(unsigned x, unsigned y) {
    if (y == 3) return 0;  // an all-black line for the skips of the delta codings
    if (x >= 8) return 9;  // a flat run across line ends
    return static_cast<unsigned char>((x * 3 + y * 5) % 16);
}

// Palette entries as 6-bit levels; the reader widens level v to (v << 2) | (v >> 4).
unsigned char level(unsigned i, int c) { return static_cast<unsigned char>((i * 4 + c * 21) % 64); }
// Repeating the top bits in the low ones makes the range reach both ends: 0 stays 0, 32 gives 130
// and 63 gives 255.
unsigned char widened(unsigned v) { return static_cast<unsigned char>((v << 2) | (v >> 4)); }

// Low byte first, and bits above the sixteenth are dropped: 0xF1FA is stored as FA F1.
void put16(Bytes &b, unsigned v) { b.insert(b.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}); }
void put32(Bytes &b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Overwrites four bytes that already exist, for sizes and offsets known only once later parts are
// built.
void patch32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The stored size counts the 6-byte chunk header as well, so an empty chunk says 6 and one with 20
// data bytes says 26.
Bytes chunk(unsigned type, const Bytes &data) {
    Bytes c;
    put32(c, static_cast<std::uint32_t>(6 + data.size()));
    put16(c, type);
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

// One packet covers the whole palette. The 6-bit form holds raw levels and the other holds levels
// already widened, so both kinds of file end in the same colours.
Bytes colours(bool six_bit) {
    Bytes d;
    put16(d, 1);
    d.push_back(0);  // skip
    d.push_back(0);  // 0 stands for 256
    for (unsigned i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) d.push_back(six_bit ? level(i, c) : widened(level(i, c)));
    return d;
}

Bytes byte_run() {
    Bytes d;
    for (unsigned y = 0; y < H; ++y) {
        d.push_back(0);  // packet count, unused
        for (unsigned x = 0; x < W;) {
            unsigned run = 1;
            while (x + run < W && index_at(x + run, y) == index_at(x, y)) ++run;
            if (run >= 3) {
                d.push_back(static_cast<unsigned char>(run));
                d.push_back(index_at(x, y));
                x += run;
                continue;
            }
            unsigned n = 0;
            Bytes lit;
            while (x + n < W && n < 2) lit.push_back(index_at(x + n, y)), ++n;
            d.push_back(static_cast<unsigned char>(256 - n));
            d.insert(d.end(), lit.begin(), lit.end());
            x += n;
        }
    }
    return d;
}

Bytes literal() {
    Bytes d;
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) d.push_back(index_at(x, y));
    return d;
}

// Byte-oriented line delta over a black frame: each line as a literal
// packet followed by a repeat packet for the flat run.
Bytes delta_fli() {
    Bytes d;
    // The first word is the line where the delta starts and the second is the number of lines it
    // covers, here the whole picture.
    put16(d, 0);
    put16(d, H);
    for (unsigned y = 0; y < H; ++y) {
        d.push_back(2);  // packets
        d.push_back(0);  // skip
        d.push_back(8);  // 8 literal bytes
        for (unsigned x = 0; x < 8; ++x) d.push_back(index_at(x, y));
        d.push_back(0);                                       // skip
        // The signs are the reverse of byte_run's: a positive count means literals and a negative
        // one a repeat. W - 8 = 5 gives 251, which is -5 as a signed byte.
        d.push_back(static_cast<unsigned char>(256 - (W - 8)));  // repeat the next byte W - 8 times
        d.push_back(index_at(8, y));
    }
    return d;
}

// Word-oriented line delta over a black frame: the odd last pixel through
// a 0x8000 word, the all-black line through a skip word.
Bytes delta_flc() {
    Bytes d;
    Bytes lines;
    unsigned coded = 0;
    for (unsigned y = 0; y < H; ++y) {
        if (y == 3) continue;
        if (y == 4) put16(lines, 0x10000 - 1);  // skip one line
        // Word packets reach only the first 12 of the 13 pixels, so the low byte of this word
        // carries the one at x = 12.
        put16(lines, 0x8000 | index_at(W - 1, y));
        put16(lines, 1);  // one packet
        lines.push_back(0);
        // The count is in two-byte words: 6 words are the 12 bytes that follow.
        lines.push_back((W - 1) / 2);
        for (unsigned x = 0; x + 1 < W; ++x) lines.push_back(index_at(x, y));
        ++coded;
    }
    // Only lines with data count, so this is 6 for the 7 lines. It precedes them in the chunk,
    // which is why they are gathered in a separate buffer first.
    put16(d, coded);
    d.insert(d.end(), lines.begin(), lines.end());
    return d;
}

// The frame size includes its own 16-byte header; the fields written take 8 bytes and the resize
// sets the other 8 to zero.
Bytes frame(const std::vector<Bytes> &chunks) {
    Bytes body;
    for (const Bytes &c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes f;
    put32(f, static_cast<std::uint32_t>(16 + body.size()));
    put16(f, 0xF1FA);
    put16(f, static_cast<unsigned>(chunks.size()));
    f.resize(16, 0);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

Bytes animation(unsigned magic, const std::vector<Bytes> &chunks, bool prefix = false) {
    Bytes a(128, 0);
    a[4] = static_cast<unsigned char>(magic);
    a[5] = static_cast<unsigned char>(magic >> 8);
    a[6] = 1;  // frames
    a[8] = W;
    a[10] = H;
    a[12] = 8;
    // The prefix chunk takes 6 + 10 = 16 bytes and moves the first frame from 128 to 144, which
    // the field at offset 80 records. Without a prefix that field stays 0 and the frame follows
    // the header directly.
    if (prefix) {
        const Bytes p = chunk(0xF100, Bytes(10, 0xEE));
        a.insert(a.end(), p.begin(), p.end());
        patch32(a, 80, 128 + static_cast<std::uint32_t>(p.size()));
    }
    const Bytes f = frame(chunks);
    a.insert(a.end(), f.begin(), f.end());
    // The total length comes last, when the prefix and the frame are both in place.
    patch32(a, 0, static_cast<std::uint32_t>(a.size()));
    return a;
}

// A 32-byte header, 768 palette bytes as 6-bit levels and 91 uncoded pixels, 891 bytes in all.
Bytes old_cel() {
    Bytes c;
    put16(c, 0x9119);
    put16(c, W);
    put16(c, H);
    put16(c, 0);
    put16(c, 0);
    c.push_back(8);
    c.push_back(0);
    put32(c, W * H);
    c.resize(32, 0);
    for (unsigned i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) c.push_back(level(i, k));
    const Bytes px = literal();
    c.insert(c.end(), px.begin(), px.end());
    return c;
}

struct AnimatorCase {
    const char *name;
    // A function rather than finished bytes, so each file is built when its test runs and not
    // while the tests are registered.
    std::function<Bytes()> make;
};
void PrintTo(const AnimatorCase &c, std::ostream *os) { *os << c.name; }

class RasterAnimator : public ::testing::TestWithParam<AnimatorCase> {};

TEST_P(RasterAnimator, FirstFrameDecodes) {
    TempDir dir;
    // Cels and animations all get the same file name, so the reader has to tell them apart by
    // their contents.
    const std::string path = dir.file("a.cel");
    testsupport::write_file(path, GetParam().make());
    Picture ours;
    ASSERT_EQ(our_decode(path, ours), 0) << imagelib::raster_error_text(imagelib::raster_last_error());
    ASSERT_EQ(ours.width, W);
    ASSERT_EQ(ours.height, H);
    // The expected colour goes from position to index to level to 8 bits: pixel (1, 0) has index
    // 3, red level 12 and red value 48.
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(ours.at(x, y)[c], widened(level(index_at(x, y), c))) << x << "," << y << " channel " << c;
}

// Both delta cases need a frame of index 0 to start from: the FLI case clears it with chunk 13,
// while the FLC case relies on the reader's initial frame. Its chunk 18 holds filler that must not
// affect the picture.
INSTANTIATE_TEST_SUITE_P(
    Files, RasterAnimator,
    ::testing::Values(
        AnimatorCase{"cel", old_cel},
        AnimatorCase{"fli_byte_run", [] { return animation(0xAF11, {chunk(11, colours(true)), chunk(15, byte_run())}); }},
        AnimatorCase{"fli_line_delta",
                     [] { return animation(0xAF11, {chunk(11, colours(true)), chunk(13, {}), chunk(12, delta_fli())}); }},
        AnimatorCase{"flc_byte_run",
                     [] { return animation(0xAF12, {chunk(4, colours(false)), chunk(15, byte_run())}, true); }},
        AnimatorCase{"flc_literal", [] { return animation(0xAF12, {chunk(4, colours(false)), chunk(16, literal())}); }},
        AnimatorCase{"flc_word_delta",
                     [] { return animation(0xAF12, {chunk(18, Bytes(20, 1)), chunk(4, colours(false)), chunk(7, delta_flc())}); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RasterAnimator, UnknownMagicIsRefused) {
    TempDir dir;
    const std::string path = dir.file("a.cel");
    Bytes b = animation(0xAF13, {chunk(16, literal())});
    testsupport::write_file(path, b);
    imagelib::raster_image r;
    // Initialised before the read, so that the check for null pixels afterwards does not look at
    // an unset pointer.
    imagelib::init_raster_image(&r);
    EXPECT_EQ(imagelib::read_raster_file(path.c_str(), &r), imagelib::RASTER_UNSUPPORTED);
    EXPECT_EQ(r.pixels, nullptr);
}

}  // namespace
