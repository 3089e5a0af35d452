// The reduced decode against its reference: the full decode shrunk by the
// analysis lowpass of the same filter bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/fingerprint.h"
#include "wsq/huffman.h"
#include "wsq/preview.h"
#include "wsq/syntax.h"
#include "wsq/transform.h"
#include "wsq/wsq.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes encode(const Bytes &px, int w, int h, float r = 0.75f) {
    unsigned char *data = nullptr;
    int len = 0;
    EXPECT_EQ(wsq::wsq_encode_1(&data, &len, r, px.data(), w, h, 8, 500, nullptr), 0);
    Bytes out(data, data + len);
    std::free(data);
    return out;
}

Bytes full_decode(const Bytes &file, int *w, int *h) {
    unsigned char *px = nullptr;
    int d, ppi, lossy, encoder, software;
    EXPECT_EQ(wsq::wsq_decode_mem(&px, w, h, &d, &ppi, &lossy, &encoder, &software, file.data(),
                                  static_cast<int>(file.size())),
              0);
    Bytes out(px, px + static_cast<size_t>(*w) * *h);
    std::free(px);
    return out;
}

// The reference picture at `level`: the decoded pixels normalised with the
// frame's shift and scale, `level` row-and-column passes of the analysis
// lowpass along the split tree's low-band chain, divided by the low band's
// gain (2 per level) and turned back into pixels.
Bytes reference(const Bytes &file, int level, int *ow, int *oh) {
    int w, h;
    const Bytes px = full_decode(file, &w, &h);
    wsq::DecoderTables tables;
    wsq::ReadCursor cur(file.data(), file.size());
    EXPECT_EQ(wsq::read_through_frame_header(tables, cur), 0);
    const float m_shift = tables.frame.m_shift, r_scale = tables.frame.r_scale;

    std::vector<float> img(px.size()), scratch(px.size());
    wsq::normalize_pixels(img.data(), px.data(), static_cast<long>(px.size()), m_shift, r_scale);
    wsq::SplitTrees trees;
    wsq::build_split_trees(trees, w, h);
    const int chain[] = {0, 1, 14, 15, 19};
    for (int k = 0; k < level; ++k) {
        const wsq::SplitNode &t = trees.w[static_cast<size_t>(chain[k])];
        float *base = img.data() + static_cast<long>(t.y) * w + t.x;
        EXPECT_TRUE(wsq::split_lines(scratch.data(), base, t.dy, t.dx, w, 1, wsq::builtin_hifilt,
                                     wsq::BUILTIN_HI_LEN, wsq::builtin_lofilt, wsq::BUILTIN_LO_LEN, 0));
        EXPECT_TRUE(wsq::split_lines(base, scratch.data(), t.dx, t.dy, 1, w, wsq::builtin_hifilt,
                                     wsq::BUILTIN_HI_LEN, wsq::builtin_lofilt, wsq::BUILTIN_LO_LEN, 0));
    }
    *ow = wsq::reduced_side(w, level);
    *oh = wsq::reduced_side(h, level);
    const float scale = r_scale / static_cast<float>(1 << level);
    Bytes out(static_cast<size_t>(*ow) * *oh);
    for (int y = 0; y < *oh; ++y)
        for (int x = 0; x < *ow; ++x) {
            const float t = img[static_cast<size_t>(y) * w + x] * scale + m_shift + 0.5f;
            out[static_cast<size_t>(y) * *ow + x] = static_cast<unsigned char>(std::clamp(t, 0.0f, 255.0f));
        }
    return out;
}

struct Source {
    const char *name;
    int w, h;        // generated fingerprint-like picture
    const char *pgm; // or a sample of LORIMEL_SAMPLES
};

bool read_pgm(const std::string &path, Bytes &px, int &w, int &h) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> w >> h >> maxval) || magic != "P5" || maxval != 255) return false;
    in.get();
    px.resize(static_cast<size_t>(w) * h);
    in.read(reinterpret_cast<char *>(px.data()), static_cast<std::streamsize>(px.size()));
    return static_cast<size_t>(in.gcount()) == px.size();
}

class ReducedDecode : public testing::TestWithParam<Source> {};

// Tolerance: every pixel within 1 gray level of the reference, and at most
// one pixel in five off by 1 (measured on the samples and the generated
// pictures: never more than 1 off; 10-12 % of the pixels off by 1 at level 1,
// about 6 % at level 2, fewer further down). Both pictures are the same low
// band of the same coefficients; the reference sees it only after the full
// decode rounded every pixel to 8 bits (and clipped it to 0-255), the reduced
// picture rounds once, at the end.
TEST_P(ReducedDecode, MatchesFullDecodeShrunkByTheLowpass) {
    const Source s = GetParam();
    Bytes px;
    int w = s.w, h = s.h;
    if (s.pgm != nullptr) {
        const char *dir = std::getenv("LORIMEL_SAMPLES");
        if (dir == nullptr) GTEST_SKIP() << "LORIMEL_SAMPLES names no folder of samples";
        ASSERT_TRUE(read_pgm(std::string(dir) + "/" + s.pgm, px, w, h)) << s.pgm;
    } else {
        px = testsupport::fingerprint_image(w, h);
    }
    const Bytes file = encode(px, w, h);
    for (int level = 1; level <= wsq::MAX_REDUCTION_LEVEL; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        wsq::ReducedImage reduced;
        ASSERT_EQ(wsq::wsq_decode_reduced(reduced, file.data(), static_cast<int>(file.size()), level), 0);
        int rw, rh;
        const Bytes ref = reference(file, level, &rw, &rh);
        ASSERT_EQ(reduced.width, rw);
        ASSERT_EQ(reduced.height, rh);
        EXPECT_EQ(reduced.level, level);
        EXPECT_EQ(reduced.full_width, w);
        EXPECT_EQ(reduced.full_height, h);
        EXPECT_EQ(reduced.ppi, 500);
        int worst = 0;
        size_t off = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
            const int diff = std::abs(reduced.pixels[i] - ref[i]);
            worst = std::max(worst, diff);
            off += diff != 0;
        }
        EXPECT_LE(worst, 1);
        EXPECT_LE(off * 5, ref.size()) << off << " of " << ref.size() << " pixels differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ReducedDecode,
                         testing::Values(Source{"generated_545x622", 545, 622, nullptr},
                                         Source{"generated_1000x777", 1000, 777, nullptr},
                                         Source{"sample_800x750", 0, 0, "fingerprint_800x750.pgm"},
                                         Source{"sample_1600x1500", 0, 0, "fingerprint_1600x1500.pgm"}),
                         [](const testing::TestParamInfo<Source> &info) { return std::string(info.param.name); });

TEST(ReducedDecode, LevelZeroIsTheFullDecode) {
    const int w = 321, h = 250;
    const Bytes file = encode(testsupport::fingerprint_image(w, h), w, h);
    int fw, fh;
    const Bytes full = full_decode(file, &fw, &fh);
    wsq::ReducedImage reduced;
    ASSERT_EQ(wsq::wsq_decode_reduced(reduced, file.data(), static_cast<int>(file.size()), 0), 0);
    EXPECT_EQ(reduced.width, w);
    EXPECT_EQ(reduced.height, h);
    EXPECT_EQ(reduced.pixels, full);
}

// Each level halves with the split tree's rounding; the level chosen is the
// deepest one whose longer side still reaches the size asked for.
TEST(ReducedDecode, LevelForSize) {
    EXPECT_EQ(wsq::reduced_side(1600, 2), 400);
    EXPECT_EQ(wsq::reduced_side(545, 1), 273);
    EXPECT_EQ(wsq::reduced_side(545, 5), 18);  // subband 0 of a 545-wide image
    struct Case { int w, h, min_side, level; };
    for (const Case c : {Case{1600, 1500, 256, 2}, Case{1600, 1500, 400, 2}, Case{1600, 1500, 401, 1},
                         Case{800, 750, 256, 1}, Case{800, 750, 800, 0}, Case{800, 750, 1000, 0},
                         Case{300, 1600, 50, 5}, Case{65535, 65535, 1, 5}, Case{100, 90, 0, 5}})
        EXPECT_EQ(wsq::reduction_level(c.w, c.h, c.min_side), c.level) << c.w << "x" << c.h << " " << c.min_side;
}

// Blocks past the wanted bands are passed over, not decoded, but the file
// must still reach its end marker: data cut inside a skipped block fails
// with the status the full decode gives.
TEST(ReducedDecode, CutInsideASkippedBlockFailsAsTheFullDecode) {
    const int w = 400, h = 300;
    Bytes file = encode(testsupport::fingerprint_image(w, h), w, h);
    file.resize(file.size() - 40);  // inside block 3
    unsigned char *px = nullptr;
    int fw, fh, d, ppi, lossy, encoder, software;
    const int full = wsq::wsq_decode_mem(&px, &fw, &fh, &d, &ppi, &lossy, &encoder, &software, file.data(),
                                         static_cast<int>(file.size()));
    std::free(px);
    ASSERT_LT(full, 0);
    wsq::ReducedImage reduced;
    EXPECT_EQ(wsq::wsq_decode_reduced(reduced, file.data(), static_cast<int>(file.size()), 2), full);
    EXPECT_TRUE(reduced.pixels.empty());
}

// Damaged files at every level: cut short anywhere, or a byte changed
// anywhere in the tables and the first blocks. Each decode fails or gives a
// picture of its level's size; nothing is read or written outside the
// arrays (the sanitizer build checks that).
TEST(ReducedDecode, DamagedFilesFailCleanly) {
    const int w = 200, h = 170;
    const Bytes file = encode(testsupport::fingerprint_image(w, h), w, h);
    auto check = [](const Bytes &bytes) {
        for (int level = 1; level <= wsq::MAX_REDUCTION_LEVEL; ++level) {
            wsq::ReducedImage reduced;
            if (wsq::wsq_decode_reduced(reduced, bytes.data(), static_cast<int>(bytes.size()), level) != 0) continue;
            ASSERT_EQ(reduced.width, wsq::reduced_side(reduced.full_width, level));
            ASSERT_EQ(reduced.height, wsq::reduced_side(reduced.full_height, level));
            ASSERT_EQ(reduced.pixels.size(), static_cast<size_t>(reduced.width) * reduced.height);
        }
    };
    testing::internal::CaptureStderr();
    for (size_t cut = 0; cut < file.size(); cut += 13) check(Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
    std::uint32_t state = 12345;
    for (int i = 0; i < 600; ++i) {
        state = state * 1664525u + 1013904223u;
        Bytes damaged = file;
        damaged[(state >> 8) % std::min<size_t>(damaged.size(), 1500)] ^= static_cast<unsigned char>(1u << (state % 8));
        check(damaged);
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
