// Filter passes compiled for the SIMD kernels.
#pragma once

#include <vector>

#include "wsq/filter_kernels.h"
#include "wsq/filter_plan.h"

namespace wsq {

// The plan regrouped by output sample: the steps of one sample keep their
// order, and steps before the sample's last Set are dropped (the Set
// overwrites them). A sign factor of +1 or -1 is folded into the tap, which
// is exact: (c * x) * -1 and (-c) * x round to the same value. Plans with
// other sign factors, or samples not started by a Set, stay with the
// reference.
struct Program {
    std::vector<int> first, in;
    std::vector<float> c;
    bool usable = false;
    // The regular runs of the row kernels (in_step 0: none).
    struct Run {
        kernels::Regular r;
        std::vector<int> src, off;
        std::vector<float> c;
    };
    int in_step = 0;
    Run runs[2];
};

// The compiled plan of a pass over lines of n samples; not `usable` when the
// plan has steps the kernels cannot take.
Program compile(const Plan &plan, int n, bool merge, int inv);

}  // namespace wsq
