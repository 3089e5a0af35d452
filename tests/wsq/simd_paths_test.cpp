// Every code path the processor has must give the scalar path's bits: filter
// passes for any filter and line length in both orientations, and whole
// files and decoded images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/fingerprint.h"
#include "wsq/filter_kernels.h"
#include "wsq/filter_passes.h"
#include "wsq/quantize.h"
#include "wsq/simd_dispatch.h"
#include "wsq/transform.h"
#include "wsq/wsq.h"

namespace {

using wsq::simd::Path;

// Restores the default path when a test ends.
struct PathGuard {
    Path saved = wsq::simd::active_path();
    ~PathGuard() { wsq::simd::force_path(saved); }
};

std::vector<float> random_values(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-130.0f, 130.0f);
    std::vector<float> v(n);
    for (float &x : v) x = d(gen);
    return v;
}

// One pass of every kind over `lines` lines of length n, as rows (samples
// adjacent) and as columns (lines adjacent); output bits per path.
std::vector<std::vector<float>> passes(int n, int lines, int lsz, int hsz, int inv) {
    const std::vector<float> lo = random_values(static_cast<size_t>(lsz), 1);
    const std::vector<float> hi = random_values(static_cast<size_t>(hsz), 2);
    const std::vector<float> in = random_values(static_cast<size_t>(n) * lines, 3);
    std::vector<std::vector<float>> out;
    for (int merge = 0; merge < 2; ++merge) {
        for (int rows = 0; rows < 2; ++rows) {
            std::vector<float> o(in.size(), 7.0f);
            const int pitch = rows ? n : 1, stride = rows ? 1 : lines;
            const bool ok = merge ? wsq::merge_lines(o.data(), in.data(), lines, n, pitch, stride,
                                                     hi.data(), hsz, lo.data(), lsz, inv)
                                  : wsq::split_lines(o.data(), in.data(), lines, n, pitch, stride,
                                                     hi.data(), hsz, lo.data(), lsz, inv);
            if (!ok) o.clear();
            out.push_back(o);
        }
    }
    return out;
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    // memcmp may not be handed the null data() of an empty vector.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST(SimdPaths, FilterPassesMatchScalarForAnyFilterAndLength) {
    PathGuard guard;
    const auto paths = wsq::simd::available_paths();
    for (int lsz = 1; lsz <= 10; ++lsz) {
        for (int hsz = 1; hsz <= 10; ++hsz) {
            for (int n : {2, 3, 4, 5, 6, 7, 9, 12, 17, 40, 41, 97}) {
                for (int inv = 0; inv < 2; ++inv) {
                    // 37 lines: full vector groups plus a ragged rest on every path.
                    wsq::simd::force_path(Path::Scalar);
                    const auto ref = passes(n, 37, lsz, hsz, inv);
                    for (Path p : paths) {
                        wsq::simd::force_path(p);
                        const auto got = passes(n, 37, lsz, hsz, inv);
                        for (size_t k = 0; k < ref.size(); ++k)
                            ASSERT_TRUE(same_bits(ref[k], got[k]))
                                << wsq::simd::path_name(p) << " lo " << lsz << " hi " << hsz
                                << " n " << n << " inv " << inv << " pass " << k;
                    }
                }
            }
        }
    }
}

// A pass run in place must leave exactly what the same pass writes into a
// separate array, on every path: row passes of both kinds (regular runs along
// the line and tiles of lines), column passes over more columns than one tile
// holds, and lines neither adjacent nor of adjacent samples. The lines sit
// inside a wider array whose other values must stay untouched.
TEST(SimdPaths, InPlacePassesMatchSeparateOutput) {
    PathGuard guard;
    struct Filters { int lsz, hsz; };
    struct Layout { const char *name; int lines; };
    const Filters filters[] = {{9, 7}, {7, 9}, {3, 5}, {10, 2}, {1, 4}};
    const Layout layouts[] = {{"rows", 37}, {"columns", 37}, {"columns", 300}, {"strided", 11}};
    for (Path path : wsq::simd::available_paths()) {
        wsq::simd::force_path(path);
        for (const Filters &f : filters) {
            const std::vector<float> lo = random_values(static_cast<size_t>(f.lsz), 1);
            const std::vector<float> hi = random_values(static_cast<size_t>(f.hsz), 2);
            for (int merge = 0; merge < 2; ++merge) {
                wsq::PassSet set(merge != 0, hi.data(), f.hsz, lo.data(), f.lsz);
                for (const Layout &layout : layouts) {
                    for (int n : {5, 6, 17, 40, 97, 131}) {
                        for (int inv = 0; inv < 2; ++inv) {
                            const std::string kind = layout.name;
                            const int lines = layout.lines;
                            int pitch, stride;
                            if (kind == "rows") {
                                pitch = n + 3;
                                stride = 1;
                            } else if (kind == "columns") {
                                pitch = 1;
                                stride = lines + 5;
                            } else {
                                pitch = 2 * n + 1;
                                stride = 2;
                            }
                            const size_t size = static_cast<size_t>(lines + 1) * pitch +
                                                static_cast<size_t>(n + 1) * stride;
                            const std::vector<float> img = random_values(size, 4);
                            std::vector<float> want = img, got = img;
                            const float *in = img.data() + 1;
                            const bool ok = set.run(want.data() + 1, in, lines, n, pitch, stride, inv);
                            ASSERT_EQ(set.run_in_place(got.data() + 1, lines, n, pitch, stride, inv), ok);
                            ASSERT_TRUE(same_bits(want, got))
                                << wsq::simd::path_name(path) << " lo " << f.lsz << " hi " << f.hsz
                                << (merge ? " merge " : " split ") << kind << " lines " << lines
                                << " n " << n << " inv " << inv;
                        }
                    }
                }
            }
        }
    }
}

struct Coded {
    std::vector<unsigned char> file, pixels;
};

Coded code(const std::vector<unsigned char> &px, int w, int h, float r) {
    Coded c;
    unsigned char *data = nullptr;
    int len = 0;
    EXPECT_EQ(wsq::wsq_encode_1(&data, &len, r, px.data(), w, h, 8, 500, nullptr), 0);
    if (data == nullptr) return c;
    c.file.assign(data, data + len);
    std::free(data);
    unsigned char *out = nullptr;
    int ow, oh, d, ppi, lossy, enc, sw;
    EXPECT_EQ(wsq::wsq_decode_mem(&out, &ow, &oh, &d, &ppi, &lossy, &enc, &sw, c.file.data(), len), 0);
    if (out == nullptr) return c;
    c.pixels.assign(out, out + static_cast<size_t>(ow) * oh);
    std::free(out);
    return c;
}

TEST(SimdPaths, FilesAndPixelsMatchScalar) {
    PathGuard guard;
    struct Case { int w, h; float r; };
    for (const Case &c : {Case{81, 81, 0.75f}, Case{97, 130, 2.25f}, Case{545, 622, 0.75f},
                          Case{800, 750, 1.5f}, Case{1031, 83, 4.0f}}) {
        const auto px = testsupport::fingerprint_image(c.w, c.h, 5);
        wsq::simd::force_path(Path::Scalar);
        const Coded ref = code(px, c.w, c.h, c.r);
        for (Path p : wsq::simd::available_paths()) {
            wsq::simd::force_path(p);
            const Coded got = code(px, c.w, c.h, c.r);
            EXPECT_TRUE(got.file == ref.file) << wsq::simd::path_name(p) << " " << c.w << "x" << c.h;
            EXPECT_TRUE(got.pixels == ref.pixels) << wsq::simd::path_name(p) << " " << c.w << "x" << c.h;
        }
        // Scalar again, on the passes the SIMD paths compiled and kept (their
        // steps were let go and must be planned anew).
        wsq::simd::force_path(Path::Scalar);
        const Coded again = code(px, c.w, c.h, c.r);
        EXPECT_TRUE(again.file == ref.file && again.pixels == ref.pixels) << c.w << "x" << c.h;
    }
}

// Values at every edge of the per-sample steps: zero bins, the 16- and 32-bit
// limits, pixel clamping, signed zeros, infinities and NaN.
std::vector<float> edge_values() {
    std::vector<float> v = {0.0f, -0.0f, 1.2f, -1.2f, 1.3f, -1.3f, 5.3f, -5.3f, 255.4f, -0.6f,
                            254.49f, 65535.0f, -65536.0f, 2147483520.0f, -2147483520.0f,
                            2147483648.0f, -2147483648.0f, 4294967296.0f, 1e-30f, -1e-30f,
                            1e30f, -1e30f, 1e-42f, __builtin_inff(), -__builtin_inff(),
                            __builtin_nanf("")};
    const std::vector<float> r = random_values(200, 9);
    v.insert(v.end(), r.begin(), r.end());
    for (float x : r) v.push_back(x * 1e6f);
    return v;
}

TEST(SimdPaths, PerSampleStepsMatchScalarAtTheEdges) {
    PathGuard guard;
    const std::vector<float> v = edge_values();
    const int n = static_cast<int>(v.size());
    std::vector<short> s(v.size());
    for (size_t i = 0; i < v.size(); ++i) s[i] = static_cast<short>(static_cast<int>(v[i] * 97.0f) % 40000);
    std::vector<unsigned char> px(v.size());
    for (size_t i = 0; i < v.size(); ++i) px[i] = static_cast<unsigned char>(i * 37 % 256);
    wsq::simd::force_path(Path::Scalar);
    std::vector<unsigned char> ref_px(v.size());
    wsq::float_to_pixels(ref_px.data(), v.data(), n, 1, 12.5f, 1.75f);
    for (Path p : wsq::simd::available_paths()) {
        wsq::simd::force_path(p);
        const wsq::kernels::Set *set = wsq::kernels::active_set();
        if (set == nullptr) continue;
        SCOPED_TRACE(wsq::simd::path_name(p));
        for (auto [q, z] : {std::pair{2.0f, 2.4f}, std::pair{1e-6f, 1.2e-6f}, std::pair{3e-9f, 0.0f}}) {
            std::vector<short> got(v.size());
            set->quantize(got.data(), v.data(), n, q, z);
            for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], wsq::quantize_value(v[i], q, z)) << v[i] << " q " << q;
            std::vector<float> back(v.size());
            set->dequantize(back.data(), s.data(), n, q, 0.44f, static_cast<double>(z) / 2.0);
            for (int i = 0; i < n; ++i) {
                const float want = wsq::dequantize_value(s[i], q, z, 0.44f);
                ASSERT_EQ(std::memcmp(&back[i], &want, sizeof want), 0) << s[i] << " q " << q;
            }
        }
        std::vector<unsigned char> got_px(v.size());
        set->to_pixels(got_px.data(), v.data(), n, 1.75f, 12.5f);
        EXPECT_TRUE(got_px == ref_px);
        unsigned long long sum = 0;
        int lo = -1, hi = -1;
        set->pixel_stats(px.data(), n, &sum, &lo, &hi);
        unsigned long long want_sum = 0;
        for (unsigned char c : px) want_sum += c;
        EXPECT_EQ(sum, want_sum);
        EXPECT_EQ(lo, *std::min_element(px.begin(), px.end()));
        EXPECT_EQ(hi, *std::max_element(px.begin(), px.end()));
        std::vector<float> norm(v.size());
        set->normalize(norm.data(), px.data(), n, 127.3f, 0.93f);
        for (int i = 0; i < n; ++i) {
            const float want = (static_cast<float>(px[i]) - 127.3f) / 0.93f;
            ASSERT_EQ(std::memcmp(&norm[i], &want, sizeof want), 0);
        }
        // Subband peaks: NaN never wins, signed zeros and infinities count
        // by magnitude, whatever lane a value lands in.
        for (int start : {0, 1, 2, 26, 27, 29}) {
            float peak = 0.0f, want = 0.0f;
            set->peak_abs(&peak, v.data() + start, n - start);
            for (int i = start; i < n; ++i) want = std::max(want, std::fabs(v[i]));
            ASSERT_EQ(std::memcmp(&peak, &want, sizeof want), 0) << start;
        }
    }
}

TEST(SimdPaths, UnavailableOrUnknownPathsAreRefused) {
    PathGuard guard;
    EXPECT_TRUE(wsq::simd::force_path("scalar"));
    EXPECT_EQ(wsq::simd::active_path(), Path::Scalar);
    EXPECT_FALSE(wsq::simd::force_path("neon"));
    EXPECT_EQ(wsq::simd::active_path(), Path::Scalar);
}

}  // namespace

namespace {

// The variable's values: a path the processor has is taken silently; one it
// lacks, or a value naming none, gives the best path and one line saying so.
TEST(CodePathVariable, TakesAvailablePathsAndRefusesTheRestInOneLine) {
    using wsq::simd::path_from_setting;
    const std::vector<Path> have = wsq::simd::available_paths();
    const Path best = have.back();
    struct Case {
        const char *value;
        Path named;  // the path the value names; meaningless when `names_one` is false
        bool names_one;
    };
    const Case cases[] = {
        {nullptr, best, false},      {"", best, false},           {"scalar", Path::Scalar, true},
        {"sse2", Path::Sse2, true},  {"avx2", Path::Avx2, true},  {"avx512", Path::Avx512, true},
        {"AVX2", best, false},       {"avx", best, false},        {"avx2 ", best, false},
        {"neon\nx", best, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        std::string complaint = "stale";
        const Path got = path_from_setting(c.value, &complaint);
        const bool available = c.names_one && std::find(have.begin(), have.end(), c.named) != have.end();
        const bool silent = c.value == nullptr || *c.value == '\0' || available;
        EXPECT_EQ(got, available ? c.named : best);
        if (silent) {
            EXPECT_EQ(complaint, "");
            continue;
        }
        EXPECT_EQ(complaint.find('\n'), std::string::npos);
        EXPECT_EQ(complaint.rfind("LORIMEL_WSQ_ISA=", 0), 0u) << complaint;
        const std::string tail = std::string("; using ") + wsq::simd::path_name(best);
        EXPECT_EQ(complaint.substr(complaint.size() - tail.size()), tail) << complaint;
    }
}

}  // namespace
