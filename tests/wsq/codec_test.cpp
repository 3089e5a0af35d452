#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/fingerprint.h"
#include "wsq/syntax.h"
#include "wsq/wsq.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes encode(const Bytes &px, int w, int h, float r, int ppi = 500,
             const char *comment = nullptr) {
    unsigned char *data = nullptr;
    int len = 0;
    const int ret = wsq::wsq_encode_1(&data, &len, r, px.data(), w, h, 8, ppi, comment);
    EXPECT_EQ(ret, 0);
    if (ret != 0) return {};
    Bytes out(data, data + len);
    std::free(data);
    return out;
}

struct Decoded {
    int ret = 1;
    Bytes px;
    int w = -7, h = -7, d = -7, ppi = -7, lossy = -7, encoder = -7, software = -7;
};

Decoded decode(const Bytes &file) {
    Decoded r;
    unsigned char *px = nullptr;
    r.ret = wsq::wsq_decode_mem(&px, &r.w, &r.h, &r.d, &r.ppi, &r.lossy, &r.encoder, &r.software,
                                file.data(), static_cast<int>(file.size()));
    if (r.ret == 0) {
        r.px.assign(px, px + static_cast<size_t>(r.w) * r.h);
        std::free(px);
    } else {
        EXPECT_EQ(px, nullptr);
    }
    return r;
}

double psnr(const Bytes &a, const Bytes &b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * double(a[i] - b[i]);
    return 10.0 * std::log10(255.0 * 255.0 * a.size() / se);
}

// Offsets of the segment markers before the first block, and of each marker
// that ends entropy-coded data, in file order.
struct Segment { size_t at; unsigned short marker; };
std::vector<Segment> markers(const Bytes &f) {
    std::vector<Segment> out{{0, 0xFFA0}};
    size_t i = 2;
    while (i + 1 < f.size()) {
        const unsigned short m = static_cast<unsigned short>(f[i] << 8 | f[i + 1]);
        out.push_back({i, m});
        if (m == 0xFFA1) break;
        const size_t len = f[i + 2] << 8 | f[i + 3];
        i += 2 + len;
        if (m == 0xFFA3) {  // block data runs to the next unstuffed 0xFF
            while (!(f[i] == 0xFF && f[i + 1] != 0x00)) ++i;
        }
    }
    return out;
}

Bytes without_segment(const Bytes &f, unsigned short marker) {
    for (const Segment &s : markers(f)) {
        if (s.marker != marker) continue;
        const size_t len = f[s.at + 2] << 8 | f[s.at + 3];
        Bytes out(f.begin(), f.begin() + s.at);
        out.insert(out.end(), f.begin() + s.at + 2 + len, f.end());
        return out;
    }
    return f;
}

class Codec : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        image_ = new Bytes(testsupport::fingerprint_image(800, 750));
        file_ = new Bytes(encode(*image_, 800, 750, 0.75f, 500, "scanned on site 4"));
    }
    static void TearDownTestSuite() {
        delete image_;
        delete file_;
    }
    static Bytes *image_, *file_;
};
Bytes *Codec::image_ = nullptr;
Bytes *Codec::file_ = nullptr;

TEST_F(Codec, RoundTripKeepsHeaderFields) {
    const Decoded d = decode(*file_);
    ASSERT_EQ(d.ret, 0);
    EXPECT_EQ(d.w, 800);
    EXPECT_EQ(d.h, 750);
    EXPECT_EQ(d.d, 8);
    EXPECT_EQ(d.ppi, 500);
    EXPECT_EQ(d.lossy, 1);
    EXPECT_EQ(d.encoder, 2);
    EXPECT_EQ(d.software, wsq::vendor_implementation_number());
    const double bpp = 8.0 * file_->size() / (800.0 * 750.0);
    // The allocation model aims at the target; smooth synthetic ridges and
    // the plain background come out below it.
    EXPECT_GT(bpp, 0.25);
    EXPECT_LT(bpp, 0.9);
    EXPECT_GT(psnr(*image_, d.px), 28.0);

    // The segments come in their fixed order; the caller's comment follows
    // the NISTCOM block.
    std::vector<unsigned short> order;
    for (const Segment &s : markers(*file_)) order.push_back(s.marker);
    const std::vector<unsigned short> expected = {0xFFA0, 0xFFA8, 0xFFA8, 0xFFA4, 0xFFA5, 0xFFA2,
                                                  0xFFA6, 0xFFA3, 0xFFA6, 0xFFA3, 0xFFA3, 0xFFA1};
    EXPECT_EQ(order, expected);
    const std::string text(file_->begin(), file_->end());
    EXPECT_NE(text.find("scanned on site 4"), std::string::npos);
    EXPECT_NE(text.find("NIST_COM 9\nPIX_WIDTH 800\nPIX_HEIGHT 750"), std::string::npos);
}

TEST_F(Codec, EncodingIsRepeatable) {
    EXPECT_EQ(encode(*image_, 800, 750, 0.75f, 500, "scanned on site 4"), *file_);
}

TEST_F(Codec, HigherBitrateGivesBetterImage) {
    const Bytes f = encode(*image_, 800, 750, 2.25f);
    const Decoded d = decode(f);
    ASSERT_EQ(d.ret, 0);
    EXPECT_GT(f.size(), file_->size() * 2);
    EXPECT_GT(psnr(*image_, d.px), psnr(*image_, decode(*file_).px) + 3.0);
}

// Integer-only inputs, so the images are the same on every platform:
// 0 ridges with noise, 1 faint noise with one black and one white pixel,
// 2 noise over the full range (long escapes).
Bytes pinned_image(int w, int h, int kind) {
    Bytes px(static_cast<size_t>(w) * h);
    std::uint32_t s = 2024u + static_cast<std::uint32_t>(kind);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const int r = static_cast<int>(s >> 24);
            int v;
            if (kind == 0) v = ((x * 5 + y * 3) % 40 < 20 ? 180 : 70) + r % 21 - 10;
            else if (kind == 1) v = 126 + r % 5;
            else v = r;
            px[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(v);
        }
    if (kind == 1) px[5] = 0, px[77] = 255;
    return px;
}

std::uint64_t fnv1a(const Bytes &b) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

struct PinnedCase {
    int w, h;
    float rate;
    int kind;
    size_t length;
    std::uint64_t file, pixels;
};

class CodecPinned : public ::testing::TestWithParam<PinnedCase> {};

// These files and their reconstructions were checked byte for byte against
// a separate, literal implementation of the coding rules (normalisation,
// filter walks, variances on both branches, the allocation with dropped
// subbands, quantizer, tables, packing, synthesis). Other implementations
// read and write the same bytes only while these digests hold.
TEST_P(CodecPinned, WritesAndRebuildsTheCheckedBytes) {
    const PinnedCase &c = GetParam();
    Bytes file = encode(pinned_image(c.w, c.h, c.kind), c.w, c.h, c.rate);
    ASSERT_EQ(file.size(), c.length);
    const Decoded d = decode(file);
    ASSERT_EQ(d.ret, 0);
    EXPECT_EQ(fnv1a(d.px), c.pixels);
    // The implementation number is a build setting: digest the file with 0 there.
    for (const Segment &s : markers(file)) {
        if (s.marker != 0xFFA2) continue;
        const size_t at = s.at + 2 + 15;
        EXPECT_EQ(file[at] << 8 | file[at + 1], wsq::vendor_implementation_number());
        file[at] = file[at + 1] = 0;
    }
    EXPECT_EQ(fnv1a(file), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CodecPinned,
    ::testing::Values(PinnedCase{101, 90, 0.75f, 0, 1309, 0x3ada75c092cbe55aull, 0x93b9075a65227c4dull},
                      PinnedCase{120, 100, 0.75f, 1, 1453, 0x3457a8a0773dc98bull, 0x21300db07c38d1bcull},
                      PinnedCase{200, 180, 4.0f, 2, 18165, 0xee05275667216926ull, 0xe35ccf9b78b0ff48ull},
                      PinnedCase{160, 97, 2.25f, 0, 5127, 0x51ccd1568fec6530ull, 0x3e56cbd30cc08fd6ull}));

// Pictures whose coding takes more than a byte a pixel at high bitrates, and
// comments longer than the picture: every documented bitrate (up to 8) and
// comment length (up to 65533 bytes) encodes and reads back.
struct WorstCase {
    const char *name;
    int w, h;
    int kind;  // 0 fingerprint, 1 noise, 2 a periodic ramp
    float rate;
    std::size_t comment_length;
};

class CodecWorstCase : public ::testing::TestWithParam<WorstCase> {};

TEST_P(CodecWorstCase, EncodesAndReadsBack) {
    const WorstCase &c = GetParam();
    Bytes px(static_cast<std::size_t>(c.w) * c.h);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int x = static_cast<int>(i % c.w), y = static_cast<int>(i / c.w);
        px[i] = static_cast<unsigned char>(c.kind == 1 ? seed >> 24 : (x * 37 + y * 91) % 256);
    }
    if (c.kind == 0) px = testsupport::fingerprint_image(c.w, c.h, 3);
    const std::string comment(c.comment_length, 'c');
    const Bytes file = encode(px, c.w, c.h, c.rate, 500, c.comment_length ? comment.c_str() : nullptr);
    ASSERT_FALSE(file.empty());
    const Decoded d = decode(file);
    ASSERT_EQ(d.ret, 0);
    EXPECT_EQ(d.w, c.w);
    EXPECT_EQ(d.h, c.h);
    if (c.comment_length) {
        EXPECT_NE(std::search(file.begin(), file.end(), comment.begin(), comment.end()), file.end());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CodecWorstCase,
    ::testing::Values(WorstCase{"NoiseAt8", 128, 128, 1, 8.0f, 0}, WorstCase{"NoiseAt7_8", 150, 120, 1, 7.8f, 0},
                      WorstCase{"PeriodicAt6_83", 136, 136, 2, 6.83f, 0},
                      WorstCase{"PeriodicAt8", 281, 149, 2, 8.0f, 0},
                      WorstCase{"FingerprintAt8", 300, 280, 0, 8.0f, 0},
                      WorstCase{"CommentLongerThanThePicture", 100, 100, 0, 0.75f, 9000},
                      WorstCase{"LongestComment", 81, 81, 0, 0.75f, 65533}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CodecThreads, ParallelCodingMatchesSerial) {
    // The codec keeps no state shared between threads: converters may run
    // side by side and still write the same bytes.
    const Bytes a = testsupport::fingerprint_image(200, 180, 11);
    const Bytes b = testsupport::fingerprint_image(180, 200, 12);
    const Bytes fa = encode(a, 200, 180, 1.0f), fb = encode(b, 180, 200, 1.0f);
    Bytes pa, pb, da, db;
    std::thread ta([&] {
        for (int i = 0; i < 3; ++i) pa = encode(a, 200, 180, 1.0f), da = decode(pa).px;
    });
    std::thread tb([&] {
        for (int i = 0; i < 3; ++i) pb = encode(b, 180, 200, 1.0f), db = decode(pb).px;
    });
    ta.join();
    tb.join();
    EXPECT_EQ(pa, fa);
    EXPECT_EQ(pb, fb);
    EXPECT_EQ(da, decode(fa).px);
    EXPECT_EQ(db, decode(fb).px);
}

TEST(CodecSizes, EncoderRefusesSizesOutsideItsBounds) {
    const Bytes px(81 * 81, 128);
    for (auto [w, h] : {std::tuple{80, 81}, std::tuple{81, 80}, std::tuple{0, 100},
                        std::tuple{65536, 81}, std::tuple{81, -5}, std::tuple{30000, 30000}}) {
        unsigned char *data = reinterpret_cast<unsigned char *>(1);
        int len = -3;
        testing::internal::CaptureStderr();
        // Refused before the pixels are touched or anything is allocated.
        EXPECT_EQ(wsq::wsq_encode_1(&data, &len, 0.75f, px.data(), w, h, 8, 500, nullptr), -14);
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(data, reinterpret_cast<unsigned char *>(1));
        EXPECT_EQ(len, -3);
    }
}

TEST(CodecSizes, SmallestImagesRoundTrip) {
    for (auto [w, h] : {std::tuple{81, 81}, std::tuple{81, 200}, std::tuple{97, 83}}) {
        const Bytes px = testsupport::fingerprint_image(w, h, 5);
        const Decoded d = decode(encode(px, w, h, 0.75f, -1));
        ASSERT_EQ(d.ret, 0);
        EXPECT_EQ(d.w, w);
        EXPECT_EQ(d.h, h);
        EXPECT_EQ(d.ppi, -1);
    }
}

TEST(CodecSizes, FlatImageHasEmptyBlocks) {
    const Bytes px(100 * 90, 77);
    const Decoded d = decode(encode(px, 100, 90, 0.75f));
    ASSERT_EQ(d.ret, 0);
    EXPECT_EQ(d.px, px);
}

// On small, very smooth images the allocation asks for bin widths far finer
// than 16-bit values can carry; the coded values must still fit and decode to
// the picture, at every bitrate.
TEST(CodecSizes, SmoothSmallImagesKeepTheirValuesInRange) {
    const int w = 120, h = 120;
    Bytes ramp(w * h), slope(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ramp[y * w + x] = static_cast<unsigned char>(2 * x);
            slope[y * w + x] = static_cast<unsigned char>(x / 2 + y / 4);
        }
    for (const Bytes *px : {&ramp, &slope})
        for (float r : {0.75f, 2.25f}) {
            const Decoded d = decode(encode(*px, w, h, r));
            ASSERT_EQ(d.ret, 0);
            EXPECT_GT(psnr(*px, d.px), 40.0) << "bitrate " << r;
        }
}

// Patches the frame header's height and width.
Bytes with_size(Bytes f, int w, int h) {
    for (const Segment &s : markers(f)) {
        if (s.marker != 0xFFA2) continue;
        f[s.at + 6] = static_cast<unsigned char>(h >> 8);
        f[s.at + 7] = static_cast<unsigned char>(h);
        f[s.at + 8] = static_cast<unsigned char>(w >> 8);
        f[s.at + 9] = static_cast<unsigned char>(w);
    }
    return f;
}

TEST(CodecDecode, RefusesSizesTheFiltersCannotRebuild) {
    const Bytes f = encode(testsupport::fingerprint_image(100, 100), 100, 100, 0.75f);
    struct Case { int w, h, code; };
    for (const Case &c : {Case{48, 100, -98}, Case{100, 48, -98}, Case{0, 100, -22},
                          Case{65535, 65535, -22}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(with_size(f, c.w, c.h)).ret, c.code) << c.w << " x " << c.h;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    }
    // From 49 x 49 on the built-in filters fit; the data then runs short of or
    // past the image, which the decoder reports but survives.
    testing::internal::CaptureStderr();
    EXPECT_NE(decode(with_size(f, 49, 49)).ret, -98);
    testing::internal::GetCapturedStderr();
}

TEST(CodecDecode, MissingTablesFailInTheirStage) {
    const Bytes f = encode(testsupport::fingerprint_image(100, 100), 100, 100, 0.75f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(without_segment(f, 0xFFA4)).ret, -95);
    EXPECT_EQ(decode(without_segment(f, 0xFFA5)).ret, -92);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Lopass filter coefficients not defined"), std::string::npos);
    EXPECT_NE(err.find("quantization table parameters not defined!"), std::string::npos);
}

TEST(CodecDecode, EndAfterFirstBlockAndCommentsAfterLast) {
    const Bytes px = testsupport::fingerprint_image(120, 110, 9);
    const Bytes f = encode(px, 120, 110, 2.25f);
    const auto segs = markers(f);
    // EOI right after block 1: the undelivered coefficients read as zero.
    Bytes cut;
    for (size_t i = 0; i < segs.size(); ++i) {
        if (segs[i].marker == 0xFFA3) {
            cut.assign(f.begin(), f.begin() + segs[i + 1].at);
            break;
        }
    }
    cut.push_back(0xFF);
    cut.push_back(0xA1);
    const Decoded first = decode(cut);
    ASSERT_EQ(first.ret, 0);
    EXPECT_EQ(first.w, 120);
    EXPECT_EQ(decode(cut).px, first.px);

    // Comment segments between the last block and EOI are read over.
    Bytes commented(f.begin(), f.end() - 2);
    for (const char *text : {"one", "two"}) {
        const size_t n = std::strlen(text);
        commented.insert(commented.end(), {0xFF, 0xA8, 0, static_cast<unsigned char>(n + 2)});
        commented.insert(commented.end(), text, text + n);
    }
    commented.insert(commented.end(), {0xFF, 0xA1});
    const Decoded full = decode(f), after = decode(commented);
    ASSERT_EQ(after.ret, 0);
    EXPECT_EQ(after.px, full.px);
    EXPECT_NE(first.px, full.px);
}

// Replaces the transform table by one with the given filter lengths, every
// stored coefficient 0.3.
Bytes with_filters(const Bytes &f, int first_len, int second_len) {
    auto stored = [](int n) { return n % 2 ? (n + 1) / 2 : n / 2; };
    const int count = stored(first_len) + stored(second_len);
    Bytes dtt = {0xFF, 0xA4, static_cast<unsigned char>((4 + 6 * count) >> 8),
                 static_cast<unsigned char>(4 + 6 * count), static_cast<unsigned char>(first_len),
                 static_cast<unsigned char>(second_len)};
    for (int i = 0; i < count; ++i) dtt.insert(dtt.end(), {0, 1, 0, 0, 0, 3});
    for (const Segment &s : markers(f)) {
        if (s.marker != 0xFFA4) continue;
        const size_t len = f[s.at + 2] << 8 | f[s.at + 3];
        Bytes out(f.begin(), f.begin() + s.at);
        out.insert(out.end(), dtt.begin(), dtt.end());
        out.insert(out.end(), f.begin() + s.at + 2 + len, f.end());
        return out;
    }
    return f;
}

TEST(CodecDecode, ForeignFilterLengthsStayInsideTheImage) {
    const Bytes f = encode(testsupport::fingerprint_image(100, 100), 100, 100, 0.75f);
    struct Case { int first, second; bool fits; };
    for (const Case &c : {Case{9, 7, true}, Case{2, 2, true}, Case{4, 2, true}, Case{2, 4, true},
                          Case{6, 6, true}, Case{5, 3, true}, Case{1, 1, false},
                          Case{255, 255, false}, Case{99, 7, false}}) {
        testing::internal::CaptureStderr();
        const Decoded d = decode(with_filters(f, c.first, c.second));
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.fits) {
            EXPECT_EQ(d.ret, 0) << c.first << "/" << c.second << " " << err;
        } else {
            EXPECT_EQ(d.ret, -98) << c.first << "/" << c.second;
        }
    }
}

TEST(CodecDecode, OutputLargerThanTheImageIsWritten) {
    // Noise does not compress: at 8 bits per pixel the file outgrows w x h,
    // and the output area grows with it.
    Bytes px(90 * 90);
    std::uint32_t s = 7;
    for (auto &p : px) p = static_cast<unsigned char>((s = s * 1103515245u + 12345u) >> 24);
    const Bytes file = encode(px, 90, 90, 8.0f);
    EXPECT_GT(file.size(), px.size());
    const Decoded d = decode(file);
    ASSERT_EQ(d.ret, 0);
    EXPECT_EQ(d.w, 90);
    EXPECT_EQ(d.h, 90);
}

TEST(CodecHostile, EveryPrefixFails) {
    const Bytes f = encode(testsupport::fingerprint_image(96, 90, 2), 96, 90, 0.75f);
    testing::internal::CaptureStderr();
    for (size_t n = 0; n < f.size(); ++n) {
        const Bytes prefix(f.begin(), f.begin() + n);
        ASSERT_LT(decode(prefix).ret, 0) << "prefix of " << n << " bytes";
    }
    testing::internal::GetCapturedStderr();
}

TEST(CodecHostile, FlippedBytesNeverCrash) {
    const Bytes f = encode(testsupport::fingerprint_image(96, 90, 2), 96, 90, 1.5f);
    std::uint32_t s = 12345;
    auto next = [&s] { return (s = s * 1664525u + 1013904223u) >> 8; };
    // Flips in the frame size would only make the image larger (sizes have
    // their own tests) and the run slow; every other byte is fair game.
    size_t size_at = 0;
    for (const Segment &s : markers(f))
        if (s.marker == 0xFFA2) size_at = s.at + 6;
    testing::internal::CaptureStderr();
    int failures = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        Bytes bad = f;
        const int flips = 1 + trial % 4;
        for (int i = 0; i < flips; ++i) {
            size_t at = next() % bad.size();
            while (at >= size_at && at < size_at + 4) at = next() % bad.size();
            bad[at] ^= static_cast<unsigned char>(1 + next() % 255);
        }
        const Decoded d = decode(bad);
        if (d.ret < 0) {
            ++failures;
        } else {
            ASSERT_EQ(d.px.size(), static_cast<size_t>(d.w) * d.h);
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(failures, 0);
}

}  // namespace
