#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "support/fingerprint.h"
#include "wsq/quantize.h"

namespace {

TEST(Quantizer, ValuesAroundTheZeroBin) {
    struct Case { float v; std::int16_t q; };
    for (const Case &c : {Case{1.2f, 0}, Case{-1.2f, 0}, Case{0.0f, 0}, Case{1.3f, 1},
                          Case{5.3f, 3}, Case{-5.3f, -3}, Case{-1.3f, -1}}) {
        EXPECT_EQ(wsq::quantize_value(c.v, 2.0f, 2.4f), c.q) << c.v;
    }
}

TEST(Dequantizer, BinCentres) {
    struct Case { std::int16_t s; float v; };
    for (const Case &c : {Case{3, 6.32f}, Case{-1, -2.32f}, Case{0, 0.0f}}) {
        const float v = wsq::dequantize_value(c.s, 2.0f, 2.4f, 0.44f);
        EXPECT_NEAR(v, c.v, 1e-6f) << c.s;
    }
    // The half zero-bin is added in double before the one rounding to single.
    const float q = 0.3f, z = 0.7f;
    EXPECT_EQ(wsq::dequantize_value(5, q, z, 0.44f),
              static_cast<float>(static_cast<double>(q * (5.0f - 0.44f)) + z / 2.0));
}

// A subband table of 64 separate 2 x 5 cells side by side in a 128 x 5
// image. The central region of a 2 x 5 subband is its single column 0, rows
// 1 and 2, so whole-area and central measurements are told apart.
struct Cells {
    std::vector<wsq::Subband> table;
    std::vector<float> image;
    Cells() : table(64), image(128 * 5, 0.0f) {
        for (int b = 0; b < 64; ++b) table[b] = {2 * b, 0, 2, 5};
    }
    float &at(int band, int x, int y) { return image[y * 128 + 2 * band + x]; }
};

TEST(SubbandVariances, CentralSumDecidesTheMeasuredArea) {
    struct Case { float first_peak; bool whole_area; };
    // Central variance of a cell holding v and 0 is v * v / 2: peaks of 100
    // give 5000 per subband and a sum of exactly 20000.
    for (const Case &c : {Case{100.0f, false}, Case{std::sqrt(9999.8f), true}}) {
        Cells cells;
        for (int b = 0; b < 4; ++b) cells.at(b, 0, 1) = 100.0f;
        cells.at(0, 0, 1) = c.first_peak;
        for (int b = 4; b < 60; ++b) {
            cells.at(b, 0, 1) = 4.0f;   // central: variance 8
            cells.at(b, 1, 4) = 40.0f;  // outside the centre
        }
        wsq::QuantValues qv;
        wsq::subband_variances(qv, cells.table.data(), cells.image.data(), 128);
        float sum = 0.0f;
        for (int b = 0; b < 4; ++b) sum = sum + qv.variance[b];
        if (c.whole_area) {
            EXPECT_LT(sum, 20000.0f);
            // Whole cell of ten values, 4 and 40 among zeros.
            EXPECT_FLOAT_EQ(qv.variance[30], (1616.0f - 44.0f * 44.0f / 10.0f) / 9.0f);
            EXPECT_FLOAT_EQ(qv.variance[1], (10000.0f - 1000.0f) / 9.0f);
        } else {
            EXPECT_EQ(sum, 20000.0f);
            EXPECT_EQ(qv.variance[30], 8.0f);
            EXPECT_EQ(qv.variance[1], 5000.0f);
        }
    }
}

struct Allocation {
    wsq::QuantValues qv;
    std::vector<float> image = std::vector<float>(128 * 5, 0.0f);
    std::vector<wsq::Subband> table = Cells().table;
    std::int16_t *sip = nullptr;
    int count = -1;
    explicit Allocation(float r) { qv.r = r; }
    ~Allocation() { std::free(sip); }
    void run() { ASSERT_EQ(wsq::quantize_wsq(qv, table.data(), image.data(), 128, 5, &sip, &count), 0); }
};

TEST(BitAllocation, NothingCodedWithoutVariance) {
    Allocation a(0.75f);
    a.run();
    for (int b = 0; b < 64; ++b) EXPECT_EQ(a.qv.Q[b], 0.0f);
    EXPECT_EQ(a.count, 0);
}

TEST(BitAllocation, SmallSetsKeepUnitScale) {
    // Only subbands 0 to 3 (area share 4/1024) or a single subband of 4 to 50
    // (1/256): the share is below 0.004 and q stays 1.
    Allocation low(0.75f);
    for (int b = 0; b < 4; ++b) low.qv.variance[b] = 100.0f;
    low.run();
    for (int b = 0; b < 4; ++b) EXPECT_EQ(low.qv.Q[b], 1.0f);
    EXPECT_EQ(low.qv.Z[0], static_cast<float>(1.2));
    EXPECT_EQ(low.count, 40);

    Allocation one(0.75f);
    one.qv.variance[10] = 50.0f;
    one.run();
    EXPECT_EQ(one.qv.Q[10], 10.0f / static_cast<float>(std::log(50.0)));
    EXPECT_EQ(one.qv.Z[10], static_cast<float>(1.2 * static_cast<double>(one.qv.Q[10])));
    EXPECT_EQ(one.qv.Q[9], 0.0f);
}

TEST(BitAllocation, DroppedSubbandKeepsFinalScale) {
    Allocation a(2.25f);
    for (int b = 0; b < 60; ++b) a.qv.variance[b] = 400.0f + 10.0f * b;
    a.qv.variance[20] = 1.02f;  // tiny spread: coarse Q' against a small sigma
    a.qv.variance[5] = 1.0f;    // below the threshold: never coded
    a.run();
    EXPECT_EQ(a.qv.Q[5], 0.0f);
    ASSERT_GT(a.qv.Q[20], 0.0f);
    const double q = static_cast<double>(a.qv.Qprime[30]) / a.qv.Q[30];
    EXPECT_NEAR(static_cast<double>(a.qv.Qprime[20]) / a.qv.Q[20], q, q * 1e-6);
    EXPECT_NE(q, 1.0);
    // It was dropped: its Q' / q is at least five sigmas.
    EXPECT_GE(a.qv.Q[20], 5.0 * std::sqrt(1.02));
}

TEST(BitAllocation, BlockSizesAddUpToTheCount) {
    for (float r : {0.75f, 2.25f}) {
        const int w = 160, h = 150;
        const auto px = testsupport::fingerprint_image(w, h, 3);
        std::vector<float> f(px.size());
        float m, rs;
        wsq::conv_img_2_flt(f.data(), &m, &rs, px.data(), w * h);
        wsq::SplitTrees t;
        wsq::build_split_trees(t, w, h);
        ASSERT_EQ(wsq::wsq_decompose(f.data(), w, h, t.w.data(), wsq::builtin_hifilt, 7,
                                     wsq::builtin_lofilt, 9),
                  0);
        wsq::QuantValues qv;
        qv.r = r;
        wsq::subband_variances(qv, t.q.data(), f.data(), w);
        std::int16_t *sip = nullptr;
        int count = 0;
        ASSERT_EQ(wsq::quantize_wsq(qv, t.q.data(), f.data(), w, h, &sip, &count), 0);
        int s1, s2, s3;
        wsq::block_sizes(&s1, &s2, &s3, qv, t.w.data(), t.q.data());
        EXPECT_EQ(s1 + s2 + s3, count);
        EXPECT_GT(s1, 0);

        // Dequantizing gives values within half a bin of the originals.
        float *back = nullptr;
        ASSERT_EQ(wsq::unquantize(&back, true, qv.Q, qv.Z, 0.44f, t.q.data(), sip, w, h), 0);
        for (int b = 0; b < 60; ++b) {
            if (qv.Q[b] == 0.0f) continue;
            const wsq::Subband &sb = t.q[b];
            for (int y = sb.y; y < sb.y + sb.ly; ++y)
                for (int x = sb.x; x < sb.x + sb.lx; ++x)
                    ASSERT_LE(std::fabs(back[y * w + x] - f[y * w + x]), qv.Z[b]) << b;
        }
        std::free(back);
        std::free(sip);
    }
}

TEST(Dequantizer, RefusedWithoutTable) {
    std::vector<wsq::Subband> table = Cells().table;
    float q[64] = {}, z[64] = {};
    float *out = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wsq::unquantize(&out, false, q, z, 0.44f, table.data(), nullptr, 128, 5), -92);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: unquantize : quantization table parameters not defined!\n");
    EXPECT_EQ(out, nullptr);
}

}  // namespace
