/*
 * Checks the wavelet stage of the WSQ codec from its geometry up to whole images. The first tests
 * pin the split trees that steer every later step, then pixel normalisation and its inverse, then
 * single line passes against both a round trip and a directly computed convolution. The last tests
 * chain these pieces: normalise, build the trees, decompose in place, reconstruct in place with
 * the same trees, and convert back to pixels. The synthesis coefficients at the top are shared by
 * the round trips and must match the library's built-in analysis filters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "support/fingerprint.h"
#include "wsq/transform.h"

namespace {

using wsq::SplitTrees;

// Synthesis filters a decoder derives from the encoder's own transform table.
const float kSynthLo[7] = {-0.0645388886f, -0.0406894274f, 0.418092251f, 0.788485646f,
                           0.418092251f,   -0.0406894274f, -0.0645388886f};
// Lengths swap between the directions: analysis runs 7 highpass and 9 lowpass taps, synthesis 9
// highpass and 7 lowpass. As a check after an edit, these nine sum to about 0 and the seven above
// to about 1.4142, and both tables are symmetric.
const float kSynthHi[9] = {0.0378284529f, 0.0238494668f, -0.110624388f,
                           -0.377402812f, 0.852698624f,  -0.377402812f,
                           -0.110624388f, 0.0238494668f, 0.0378284529f};

// Odd sizes show where the extra sample goes. Width 545 halves, rounding up, to 273, 137, 69 and
// 35, and height 622 to 311, 156, 78 and 39, which gives the 35 x 39 at index 19.
TEST(SplitTrees, Layout545x622) {
    SplitTrees t;
    wsq::build_split_trees(t, 545, 622);
    struct Rect { int idx, x, y, w, h; };
    for (const Rect &r : {Rect{1, 0, 0, 273, 311}, Rect{14, 0, 0, 137, 156},
                          Rect{4, 137, 0, 136, 156}, Rect{5, 0, 156, 137, 155},
                          Rect{19, 0, 0, 35, 39}}) {
        SCOPED_TRACE(r.idx);
        EXPECT_EQ(t.w[r.idx].x, r.x);
        EXPECT_EQ(t.w[r.idx].y, r.y);
        EXPECT_EQ(t.w[r.idx].dx, r.w);
        EXPECT_EQ(t.w[r.idx].dy, r.h);
    }
    // Past the first split the shorter part can come first: the lower 311 rows start at 311 and
    // divide into 155 and then 156, so index 59 starts at 311 + 155 = 466. Index 63 ends at 409 +
    // 136 = 545 and 466 + 156 = 622, the image's far corner.
    for (const Rect &r : {Rect{0, 0, 0, 18, 20}, Rect{3, 18, 20, 17, 19}, Rect{4, 35, 0, 34, 39},
                          Rect{51, 137, 156, 136, 155}, Rect{52, 273, 0, 136, 156},
                          Rect{56, 0, 311, 137, 155}, Rect{59, 137, 466, 136, 156},
                          Rect{63, 409, 466, 136, 156}}) {
        SCOPED_TRACE(r.idx);
        EXPECT_EQ(t.q[r.idx].x, r.x);
        EXPECT_EQ(t.q[r.idx].y, r.y);
        EXPECT_EQ(t.q[r.idx].lx, r.w);
        EXPECT_EQ(t.q[r.idx].ly, r.h);
    }
    const int inv_rows[] = {2, 4, 7, 9, 11, 13, 16, 18};
    const int inv_cols[] = {3, 5, 8, 9, 12, 13, 17, 18};
    // The count is 1 for a listed index and 0 for any other, so a flag set where it does not
    // belong fails as surely as a missing one.
    for (int n = 0; n < wsq::W_TREELEN; ++n) {
        EXPECT_EQ(t.w[n].ir, std::count(std::begin(inv_rows), std::end(inv_rows), n)) << n;
        EXPECT_EQ(t.w[n].ic, std::count(std::begin(inv_cols), std::end(inv_cols), n)) << n;
    }
}

TEST(SplitTrees, SubbandsTileEveryPixelOnce) {
    std::vector<std::pair<int, int>> sizes;
    for (int w = 32; w <= 160; ++w)
        for (int h : {32, 33, 63, 64, 81, 97, 128, 129, 161})
            sizes.emplace_back(w, h);
    for (int w : {255, 256, 257, 511, 545, 622, 750, 800, 1023, 1500, 1600})
        for (int h : {33, 622, 1023})
            sizes.emplace_back(w, h), sizes.emplace_back(h, w);
    for (auto [w, h] : sizes) {
        SplitTrees t;
        wsq::build_split_trees(t, w, h);
        std::vector<unsigned char> hits(static_cast<size_t>(w) * h, 0);
        // The bounds are asserted before counting because a rectangle outside the image would
        // index past hits. A count of 0 afterwards means a gap between subbands, 2 or more an
        // overlap.
        for (const wsq::Subband &b : t.q) {
            ASSERT_GE(b.x, 0);
            ASSERT_GE(b.y, 0);
            ASSERT_LE(b.x + b.lx, w);
            ASSERT_LE(b.y + b.ly, h);
            for (int y = b.y; y < b.y + b.ly; ++y)
                for (int x = b.x; x < b.x + b.lx; ++x) ++hits[static_cast<size_t>(y) * w + x];
        }
        for (unsigned char c : hits) ASSERT_EQ(c, 1) << w << " x " << h;
    }
}

TEST(Normalisation, ConstantImageIsZeroWithUnitScale) {
    std::vector<unsigned char> px(50, 100);
    // Starting from -1 shows that the zeros are really written.
    std::vector<float> f(px.size(), -1.0f);
    float m = 0, r = 0;
    wsq::conv_img_2_flt(f.data(), &m, &r, px.data(), static_cast<int>(px.size()));
    EXPECT_EQ(m, 100.0f);
    // With all pixels equal the distance from the mean is 0; a scale of 1 keeps the division by r
    // defined.
    EXPECT_EQ(r, 1.0f);
    for (float v : f) EXPECT_EQ(v, 0.0f);
}

TEST(Normalisation, RangeFromTheFartherExtreme) {
    std::vector<unsigned char> px(10, 255);
    px[3] = 0;
    std::vector<float> f(px.size());
    float m = 0, r = 0;
    wsq::conv_img_2_flt(f.data(), &m, &r, px.data(), static_cast<int>(px.size()));
    // Nine pixels of 255 and one of 0 average 229.5. The dark extreme lies 229.5 away and the
    // bright one only 25.5, so the scale is 229.5 / 128, and f[3] comes out at about -128.
    EXPECT_EQ(m, 229.5f);
    EXPECT_EQ(r, static_cast<float>(229.5 / 128.0));
    EXPECT_EQ(f[3], (0.0f - m) / r);
    EXPECT_EQ(f[0], (255.0f - m) / r);
}

TEST(FloatToPixels, RoundsAndClamps) {
    struct Case { float v, m_shift, r_scale; unsigned char pixel; };
    // The value is scaled first and shifted second: 1 * 2 + 127.25 = 129.25 gives 129, whereas
    // shifting first would give 256.5 and clamp to 255. NaN has no nearest pixel and is expected
    // as 0.
    for (const Case &c : {Case{255.4f, 0.0f, 1.0f, 255}, Case{-0.6f, 0.0f, 1.0f, 0},
                          Case{254.49f, 0.0f, 1.0f, 254}, Case{1.0f, 127.25f, 2.0f, 129},
                          Case{-1.0f, 100.0f, 0.75f, 99}, Case{NAN, 0.0f, 1.0f, 0},
                          Case{INFINITY, 0.0f, 1.0f, 255}}) {
        unsigned char p = 77;
        wsq::float_to_pixels(&p, &c.v, 1, 1, c.m_shift, c.r_scale);
        EXPECT_EQ(p, c.pixel) << c.v;
    }
}

// The parameters are the line length and the inv flag: 0 stores the lowpass half first, 1 the
// highpass half.
class LinePasses : public ::testing::TestWithParam<std::tuple<int, int>> {};

// One analysis pass and the matching synthesis pass give the line back, for
// rows (samples adjacent) and columns (lines adjacent) alike.
TEST_P(LinePasses, SplitThenMergeRestoresLines) {
    const auto [len, inv] = GetParam();
    const int lines = 3;
    for (bool columns : {false, true}) {
        // Sample i of line n sits at n * pitch + i * stride. For columns that is n + 3 * i, three
        // interleaved lines; for rows it is n * len + i.
        const int pitch = columns ? 1 : len, stride = columns ? lines : 1;
        std::vector<float> in(static_cast<size_t>(lines) * len), sub(in.size()), back(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(0.7 * i) * 50.0 + (i % 5) * 3.0);
        // Both passes take the highpass filter first and must get the same inv, or the merge would
        // read the two halves swapped.
        ASSERT_TRUE(wsq::split_lines(sub.data(), in.data(), lines, len, pitch, stride,
                                     wsq::builtin_hifilt, 7, wsq::builtin_lofilt, 9, inv));
        ASSERT_TRUE(wsq::merge_lines(back.data(), sub.data(), lines, len, pitch, stride, kSynthHi,
                                     9, kSynthLo, 7, inv));
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_NEAR(back[i], in[i], 1e-4) << "len " << len << " sample " << i;
    }
}

// The analysis pass is the filter bank with whole-sample symmetric
// extension: lowpass centred on even samples, highpass on odd ones.
TEST_P(LinePasses, SplitMatchesSymmetricConvolution) {
    const auto [len, inv] = GetParam();
    std::vector<float> in(len), sub(len);
    for (int i = 0; i < len; ++i) in[i] = static_cast<float>((i * 37) % 11) - 4.0f;
    ASSERT_TRUE(wsq::split_lines(sub.data(), in.data(), 1, len, len, 1, wsq::builtin_hifilt, 7,
                                 wsq::builtin_lofilt, 9, inv));
    // Reflects an index about the end samples without repeating them: for length 6, -1 reads
    // sample 1 and 6 reads sample 4. The loop covers an index that overshoots the other end after
    // one reflection. It needs a length of at least 2.
    auto at = [&](int i) {
        while (i < 0 || i >= len) i = i < 0 ? -i : 2 * (len - 1) - i;
        return static_cast<double>(in[i]);
    };
    // An odd line gives its extra sample to the lowpass half: length 9 makes 5 low and 4 high, so
    // with inv set the highs fill 0 to 3 and the lows 4 to 8.
    const int nlow = (len + 1) / 2, nhigh = len / 2;
    for (int k = 0; k < nlow; ++k) {
        double v = 0;
        for (int i = 0; i < 9; ++i) v += wsq::builtin_lofilt[i] * at(2 * k + i - 4);
        EXPECT_NEAR(sub[inv ? nhigh + k : k], v, 1e-5) << "lowpass " << k;
    }
    for (int k = 0; k < nhigh; ++k) {
        double v = 0;
        // The seven taps centre on sample 2k + 1, so k = 0 reads from -2 to 4 and already needs
        // the reflection.
        for (int i = 0; i < 7; ++i) v += wsq::builtin_hifilt[i] * at(2 * k + 1 + i - 3);
        EXPECT_NEAR(sub[inv ? k : nlow + k], v, 1e-5) << "highpass " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LinePasses,
                         ::testing::Combine(::testing::Values(6, 7, 8, 9, 10, 13, 32, 101),
                                            ::testing::Values(0, 1)));

TEST(LinePasses, RefuseLinesTheFiltersWouldLeave) {
    std::vector<float> in(16, 1.0f), out(16, 9.0f);
    // Analysis needs 5 samples per line, synthesis 4.
    EXPECT_FALSE(wsq::split_lines(out.data(), in.data(), 1, 4, 4, 1, wsq::builtin_hifilt, 7,
                                  wsq::builtin_lofilt, 9, 0));
    EXPECT_TRUE(wsq::split_lines(out.data(), in.data(), 1, 5, 5, 1, wsq::builtin_hifilt, 7,
                                 wsq::builtin_lofilt, 9, 0));
    EXPECT_FALSE(wsq::merge_lines(out.data(), in.data(), 1, 3, 3, 1, kSynthHi, 9, kSynthLo, 7, 0));
    EXPECT_TRUE(wsq::merge_lines(out.data(), in.data(), 1, 4, 4, 1, kSynthHi, 9, kSynthLo, 7, 0));
    // Long filters from a file must not reach past a short line either.
    std::vector<float> longf(255, 0.1f);
    EXPECT_FALSE(wsq::merge_lines(out.data(), in.data(), 1, 16, 16, 1, longf.data(), 255,
                                  longf.data(), 255, 0));
    // The accepted calls cover at most 5 samples, so only the refused 16-sample merge could have
    // reached this element; its old value shows the refusal came before any write there.
    EXPECT_EQ(out[15], 9.0f);
}

TEST(Transform, SynthesisFitsFrom49Pixels) {
    // Four halvings, rounding up, take 49 to 25, 13, 7 and 4, just the 4 samples a synthesis line
    // needs; 48 ends at 3. One short side is enough to refuse.
    for (auto [w, h, fits] : {std::tuple{49, 49, true}, std::tuple{48, 200, false},
                              std::tuple{200, 48, false}, std::tuple{800, 750, true}}) {
        SplitTrees t;
        wsq::build_split_trees(t, w, h);
        EXPECT_EQ(wsq::synthesis_fits(t.w.data(), 7, 9), fits) << w << " x " << h;
    }
    SplitTrees t;
    wsq::build_split_trees(t, 800, 750);
    EXPECT_FALSE(wsq::synthesis_fits(t.w.data(), 255, 9));
    EXPECT_FALSE(wsq::synthesis_fits(t.w.data(), 0, 9));
}

TEST(Transform, DecomposeThenReconstructRestoresImage) {
    for (auto [w, h] : {std::tuple{81, 81}, std::tuple{160, 97}, std::tuple{545, 622}}) {
        const auto px = testsupport::fingerprint_image(w, h);
        std::vector<float> f(px.size());
        float m, r;
        wsq::conv_img_2_flt(f.data(), &m, &r, px.data(), w * h);
        // The copy is needed because both transforms overwrite f.
        const std::vector<float> orig = f;
        SplitTrees t;
        wsq::build_split_trees(t, w, h);
        ASSERT_EQ(wsq::wsq_decompose(f.data(), w, h, t.w.data(), wsq::builtin_hifilt, 7,
                                     wsq::builtin_lofilt, 9),
                  0);
        ASSERT_NE(f, orig);
        // Lowpass comes first here, while wsq_decompose takes highpass first.
        ASSERT_EQ(wsq::wsq_reconstruct(f.data(), w, h, t.w.data(), kSynthLo, 7, kSynthHi, 9), 0);
        float worst = 0;
        for (size_t i = 0; i < f.size(); ++i) worst = std::max(worst, std::fabs(f[i] - orig[i]));
        // The scale r stays below 2, since no pixel is 255 or more from the mean, so this error is
        // under 0.002 grey levels and rounding must restore the exact pixels.
        EXPECT_LT(worst, 1e-3f) << w << " x " << h;
        std::vector<unsigned char> back(px.size());
        wsq::float_to_pixels(back.data(), f.data(), w, h, m, r);
        EXPECT_EQ(back, px);
    }
}

TEST(Transform, ReconstructNeedsBothFilters) {
    SplitTrees t;
    wsq::build_split_trees(t, 64, 64);
    std::vector<float> f(64 * 64);
    // One capture spans both calls, so the text compared below also fixes the order of the
    // messages.
    testing::internal::CaptureStderr();
    EXPECT_EQ(wsq::wsq_reconstruct(f.data(), 64, 64, t.w.data(), nullptr, 0, kSynthHi, 9), -95);
    EXPECT_EQ(wsq::wsq_reconstruct(f.data(), 64, 64, t.w.data(), kSynthLo, 7, nullptr, 0), -96);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n"
              "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
}

}  // namespace
