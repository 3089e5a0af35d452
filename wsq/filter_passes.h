// The filter passes of one image: each line length planned once, compiled
// for the active SIMD kernels, and run over sets of parallel lines.
#pragma once

#include <cstddef>
#include <vector>

#include "wsq/filter_kernels.h"
#include "wsq/filter_plan.h"
#include "wsq/filter_program.h"

namespace wsq {

// One planned pass, compiled for the SIMD kernels when they can run it.
struct Pass {
    int len = 0;
    int inv = 0;
    Plan plan;  // its steps are let go once prog can run the pass
    Program prog;
    bool compiled = false;  // prog was made (it is only for the SIMD paths)
};

// The kernels' view of a compiled pass.
kernels::Program kernel_program(const Pass &pass);

// The passes of one image: the 40 passes of the tree use only a few distinct
// line lengths, each planned once. The last set of each direction is kept for
// the next image of this thread with the same filters.
class PassSet {
public:
    PassSet(bool merge, const float *hi, int hsz, const float *lo, int lsz);
    ~PassSet();

    PassSet(const PassSet &) = delete;
    PassSet &operator=(const PassSet &) = delete;

    // Null when the filters would walk outside a line of this length.
    const Pass *get(int len, int inv);

    bool run(float *out, const float *in, int lines, int len, int pitch, int stride, int inv);
    // The same pass written back over its input, through tiles of a few
    // lines rather than a second image.
    bool run_in_place(float *base, int lines, int len, int pitch, int stride, int inv);

    // A row pass over lines `pitch` apart written as pixels; false when the
    // active path cannot (the caller then runs the pass and converts).
    bool run_to_pixels(unsigned char *px, const float *in, int lines, int len, int pitch, int inv,
                       float r_scale, float m_shift);

    // Memory of the caller's that the passes may use for their tiles while
    // it lies idle (null: none); otherwise they use a tile of this thread's,
    // kept for its next image.
    void lend(float *spare, std::size_t count);
    // A tile of at least `count` floats whose old values are lost.
    float *tile(std::size_t count);

    // The steps of a pass for the scalar path: its own, or planned again
    // when they were let go after compiling.
    const Plan &steps(const Pass &pass);

private:
    bool merge_;
    const float *hi_, *lo_;
    int hsz_, lsz_;
    std::vector<Pass> passes_;
    Plan replanned_;
    int replanned_len_ = -1, replanned_inv_ = -1;
    float *spare_ = nullptr;
    std::size_t spare_count_ = 0;
};

// Memory lent to a pass set for as long as this lives.
class LentTiles {
public:
    LentTiles(PassSet &passes, float *spare, std::size_t count) : passes_(passes) {
        passes.lend(spare, count);
    }
    ~LentTiles() { passes_.lend(nullptr, 0); }
    LentTiles(const LentTiles &) = delete;
    LentTiles &operator=(const LentTiles &) = delete;

private:
    PassSet &passes_;
};

}  // namespace wsq
