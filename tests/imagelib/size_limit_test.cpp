// The size test every header goes through before anything is allocated: it
// must answer for any pair of sizes, including those whose products do not
// fit 64 bits.
#include <gtest/gtest.h>

#include <climits>

#include "imagelib/result_slot.h"

namespace {

struct SizeCase {
    long long width, height;
    bool ok;
};

class PlanarSizeLimit : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlanarSizeLimit, AnswersWithoutOverflow) {
    const SizeCase &c = GetParam();
    EXPECT_EQ(imagelib::planar_size_ok(c.width, c.height), c.ok) << c.width << " x " << c.height;
    EXPECT_EQ(imagelib::planar_size_ok(c.height, c.width), c.ok) << "symmetric";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PlanarSizeLimit,
    ::testing::Values(SizeCase{0, 0, true}, SizeCase{0, LLONG_MAX, true}, SizeCase{1, 1, true},
                      SizeCase{715827882, 1, true},  // 3 x 715827882 = 2^31 - 2
                      SizeCase{715827883, 1, false}, SizeCase{26754, 26755, true},
                      SizeCase{26755, 26755, false}, SizeCase{INT_MAX, INT_MAX, false},
                      SizeCase{4294967295LL, 4294967295LL, false}, SizeCase{LLONG_MAX, LLONG_MAX, false},
                      SizeCase{LLONG_MAX, 1, false}, SizeCase{-1, 1, false}, SizeCase{LLONG_MIN, -1, false}));

}  // namespace
