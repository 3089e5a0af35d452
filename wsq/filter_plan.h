// Filter passes, planned. The positions a filter visits along a line depend
// only on the line length, the filter lengths and the inversion flag, never on
// the data. A pass is therefore planned once as a list of multiply-add steps
// and then run over every line of the set; each line sees exactly the same
// operation sequence, so the lines can be processed together.
#pragma once

#include <cstdint>
#include <vector>

namespace wsq {

enum class OpKind : std::uint8_t { Zero, Set, Add, AddSigned };

struct Op {
    OpKind kind;
    int out;  // sample index in the output line
    int in;   // sample index in the input line
    float c;  // filter tap
    float s;  // sign factor (AddSigned only)
};

// The steps of one pass; `ok` false when a step would fall outside a line.
class Plan {
public:
    std::vector<Op> ops;
    bool ok = true;

    void add(OpKind kind, int out, int out_len, int in_pos, int in_len, int in_base, float c,
             float s = 1.0f) {
        if (out < 0 || out >= out_len || in_pos < 0 || in_pos >= in_len) {
            ok = false;
            return;
        }
        ops.push_back({kind, out, in_base + in_pos, c, s});
    }
};

// The passes of an analysis (split) or synthesis (merge) filter bank over a
// line of n samples; false when the filters would walk outside it.
bool plan_split(Plan &plan, int n, const float *hi, int hsz, const float *lo, int lsz, int inv);
bool plan_merge(Plan &plan, int n, const float *hi, int hsz, const float *lo, int lsz, int inv);

// Reference: every step of the plan in order, on a group of lines at a time.
// Line l, sample s is in[l * pitch + s * stride] and goes to
// out[l * out_pitch + s * out_stride]; out and in do not overlap.
void run_plan_scalar(const Plan &plan, float *out, int out_pitch, int out_stride, const float *in,
                     int pitch, int stride, int lines);

}  // namespace wsq
