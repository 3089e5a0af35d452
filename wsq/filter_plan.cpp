/*
 * Turns the walk of a filter along a line with mirrored ends into a list of steps, and runs such
 * lists. plan_split starts each low or high output with a Set and adds the other taps; plan_merge
 * sets each output from the low half and adds the high half's share. Plan::add checks the indices
 * and clears ok on a bad one, which stops the planning loops. run_plan_scalar checks nothing, so a
 * plan whose ok is false must not be run.
 */
#include "wsq/filter_plan.h"

namespace wsq {

namespace {

// Position, step and end flags of a walk along a line with symmetric
// extension. A set flag repeats the end sample once before turning back.
struct Walk {
    int pos;
    int step;
    bool left;
    bool right;

    // At n = 4 and pos 3 with `right` set, the first call stays at 3 and clears the flag, and the
    // next goes to 2. With the flag clear, the first call already goes to 2.
    void move_on(int n) {
        turn_at_left();
        if (pos == n - 1) {
            if (right) {
                step = 0;
                right = false;
            } else {
                step = -1;
            }
        }
        pos += step;
    }

    // Advance of a start position: only the left end turns it.
    void start_step() {
        turn_at_left();
        pos += step;
    }

private:
    void turn_at_left() {
        if (pos != 0) return;
        if (left) {
            step = 0;
            left = false;
        } else {
            step = 1;
        }
    }
};

}  // namespace

bool plan_split(Plan &plan, int n, const float *hi, int hsz, const float *lo, int lsz, int inv) {
    if (n < 2 || hsz < 1 || lsz < 1) return false;
    // An odd line has one more low sample than high ones: n = 9 gives 5 and 4.
    const int nlow = (n + 1) / 2, nhigh = n / 2;
    const int lo_base = inv ? nhigh : 0, hi_base = inv ? 0 : nlow;

    int so, sh;
    bool lo_flags, hi_flags, negate;
    if (lsz % 2) {
        // With 9 low taps the first walk reads 4 3 2 1 0 1 2 3 4, centred on sample 0. With 7 high
        // taps it starts at 2 and reads 2 1 0 1 2 3 4, centred on sample 1.
        so = (lsz - 1) / 2;
        sh = (hsz - 1) / 2 - 1;
        lo_flags = hi_flags = negate = false;
    } else {
        // With 8 taps the walk reads 2 1 0 0 1 2 3 4: the end sample is repeated, so the centre
        // lies between samples 0 and 1.
        so = lsz / 2 - 2;
        sh = hsz / 2 - 2;
        lo_flags = hi_flags = negate = true;
    }
    Walk lstart{so, -1, lo_flags, lo_flags};
    Walk hstart{sh, -1, hi_flags, hi_flags};
    if (lsz % 2 == 0) {
        // Two taps give a start of -1, before the line. It becomes 0 with the repeat already used
        // up, so the walk reads samples 0 and 1.
        if (so == -1) lstart.pos = 0, lstart.left = false;
        if (sh == -1) hstart.pos = 0, hstart.left = false;
    }
    const bool lo_right = lstart.right, hi_right = hstart.right;

    auto value = [&](const float *f, int fsz, const Walk &start, bool right, int out, bool neg) {
        // Works on a copy, so the walk of one output leaves the start position for the next one
        // untouched.
        Walk w = start;
        w.right = right;
        plan.add(OpKind::Set, out, n, w.pos, n, 0, neg ? -f[0] : f[0]);
        for (int i = 1; i < fsz && plan.ok; ++i) {
            w.move_on(n);
            plan.add(OpKind::Add, out, n, w.pos, n, 0, neg ? -f[i] : f[i]);
        }
    };

    for (int k = 0; k < nhigh && plan.ok; ++k) {
        value(lo, lsz, lstart, lo_right, lo_base + k, false);
        value(hi, hsz, hstart, hi_right, hi_base + k, negate);
        // Two steps for each output, as a split keeps every second position: a start of 4 goes on
        // to 2, 0, 2, 4, turning at the left end.
        lstart.start_step();
        lstart.start_step();
        hstart.start_step();
        hstart.start_step();
    }
    if (n % 2) value(lo, lsz, lstart, lo_right, lo_base + nhigh, false);
    return plan.ok;
}

bool plan_merge(Plan &plan, int n, const float *hi, int hsz, const float *lo, int lsz, int inv) {
    if (n < 2 || hsz < 1 || lsz < 1) return false;
    const int nlow = (n + 1) / 2, m = n / 2;
    const int lo_base = inv ? m : 0, hi_base = inv ? 0 : nlow;
    const bool odd_n = n % 2;

    int so, sh, tl, th, cnt_start;
    float sign_start;
    bool asym, negate;
    Walk lstart{0, -1, false, false}, hstart{0, -1, false, false};
    if (lsz % 2) {
        // Each output uses every second tap, so the starts count in samples of a half line. tl and
        // th tell whether the first round makes two outputs (1) or one (0).
        so = (lsz - 1) / 4;
        sh = (hsz + 1) / 4 - 1;
        tl = ((lsz - 1) / 2) % 2;
        th = ((hsz + 1) / 2) % 2;
        sign_start = 1.0f;
        asym = false;
        cnt_start = 0;
        negate = false;
        lstart = {so, -1, false, !odd_n};
        hstart = {sh, -1, true, odd_n};
    } else {
        so = lsz / 4 - 1;
        sh = hsz / 4 - 1;
        tl = (lsz / 2) % 2;
        th = (hsz / 2) % 2;
        sign_start = -1.0f;
        asym = true;
        cnt_start = 2;
        negate = true;
        lstart = {so, -1, true, !odd_n};
        hstart = {sh, -1, true, true};
        if (so == -1) lstart.pos = 0, lstart.left = false;
        if (sh == -1) hstart.pos = 0, hstart.left = false;
    }
    const bool lo_right = lstart.right, hi_right = hstart.right;
    float run_sign = sign_start;
    int lo_out = 0, hi_out = 0;

    // Makes one low output from taps t, t + 2 and so on. Its Set discards whatever was added to
    // that sample earlier.
    auto low_tap = [&](int t) {
        Walk w = lstart;
        w.right = lo_right;
        // A one-tap lowpass filter has no tap 1: taps past the end of a
        // filter are zero (the walk is still checked, as for any filter).
        plan.add(OpKind::Set, lo_out, n, w.pos, nlow, lo_base, t < lsz ? lo[t] : 0.0f);
        for (int i = t + 2; i < lsz && plan.ok; i += 2) {
            w.move_on(nlow);
            plan.add(OpKind::Add, lo_out, n, w.pos, nlow, lo_base, lo[i]);
        }
        ++lo_out;
    };

    auto high_tap = [&](int t, int counter) {
        Walk w = hstart;
        w.right = hi_right;
        // In the even-length case the mirrored high samples are negated: the sign starts at -1
        // while the walk is in the left mirror, becomes 1 once it turns at sample 0, and is -1
        // again after the right turn.
        float s = run_sign;
        for (int i = t; i < hsz && plan.ok; i += 2) {
            if (w.pos == 0) {
                if (w.left) {
                    w.step = 0;
                    w.left = false;
                } else {
                    w.step = 1;
                    s = 1.0f;
                }
            }
            if (w.pos == m - 1) {
                if (w.right) {
                    w.step = 0;
                    w.right = false;
                    // The high half is one sample short here. From a counter of 2, the last sample
                    // is taken with factor 1, then 0, and then -1 as the walk turns back, which
                    // puts a zero between the samples and their negated mirror. A factor of 0 also
                    // makes compile leave the plan to the scalar path.
                    if (asym && odd_n) {
                        w.right = true;
                        --counter;
                        s = static_cast<float>(counter);
                        if (counter == 0) w.right = false;
                    }
                } else {
                    w.step = -1;
                    if (asym) s = -1.0f;
                }
            }
            plan.add(OpKind::AddSigned, hi_out, n, w.pos, m, hi_base, negate ? -hi[i] : hi[i], s);
            w.pos += w.step;
        }
        ++hi_out;
    };

    // Zero reads no input; position 0 of length 1 is passed just to satisfy the range check in
    // add.
    plan.add(OpKind::Zero, 0, n, 0, 1, 0, 0.0f);
    plan.add(OpKind::Zero, 1, n, 0, 1, 0, 0.0f);

    for (int k = 0; k < m && plan.ok; ++k) {
        // For n = 8 and tl = 0 the rounds make 1 + 2 + 2 + 2 = 7 low outputs, and the code after
        // the loop adds the eighth. With tl = 1 they make all 8.
        for (int t = k == 0 ? tl : 1; t >= 0 && plan.ok; --t) low_tap(t);
        lstart.start_step();
        for (int t = k == 0 ? th : 1; t >= 0 && plan.ok; --t) high_tap(t, cnt_start);
        hstart.start_step();
        if (hstart.pos == 0 && !hstart.left) run_sign = 1.0f;
    }
    if (!plan.ok) return false;

    if (odd_n) {
        for (int t = 1; t >= (tl == 1 ? 1 : 0) && plan.ok; --t) low_tap(t);
        int counter = cnt_start;
        // With two taps the start has moved to m, one past the last high sample. It goes back to m
        // - 1, where a counter of 1 brings the factor to 0.
        if (hsz == 2) {
            hstart.pos -= hstart.step;
            counter = 1;
        }
        for (int t = 1; t >= (th == 1 ? 1 : 0) && plan.ok; --t) high_tap(t, counter);
    } else {
        if (tl == 0) low_tap(1);
        if (th == 0 && plan.ok) high_tap(1, cnt_start);
    }
    return plan.ok;
}

namespace {

// Runs one step of a plan on `count` lines whose starts are `in_gap` values
// apart in the input and `out_gap` in the output.
inline void apply_op(const Op &op, float *out, long out_gap, int out_stride, const float *in,
                     long in_gap, int in_stride, int count) {
    float *o = out + static_cast<long>(op.out) * out_stride;
    const float *x = in + static_cast<long>(op.in) * in_stride;
    const float c = op.c, s = op.s;
    switch (op.kind) {
    case OpKind::Zero:
        for (int l = 0; l < count; ++l) o[l * out_gap] = 0.0f;
        break;
    case OpKind::Set:
        for (int l = 0; l < count; ++l) o[l * out_gap] = c * x[l * in_gap];
        break;
    case OpKind::Add:
        for (int l = 0; l < count; ++l) o[l * out_gap] = o[l * out_gap] + c * x[l * in_gap];
        break;
    case OpKind::AddSigned:
        for (int l = 0; l < count; ++l) o[l * out_gap] = o[l * out_gap] + (c * x[l * in_gap]) * s;
        break;
    }
}

}  // namespace

// Reference: every step of the plan in order, on a group of lines at a time.
void run_plan_scalar(const Plan &plan, float *out, int out_pitch, int out_stride, const float *in,
                     int pitch, int stride, int lines) {
    // Every line takes the same steps, so each step runs across a group of
    // lines at once: all of them when neighbouring lines are adjacent in
    // memory (columns), a few at a time otherwise (rows).
    const int group = pitch == 1 && out_pitch == 1 ? lines : 8;
    // For columns the group is all the lines, so this runs once; with no lines it is not entered
    // and the zero step does no harm.
    for (int first = 0; first < lines; first += group) {
        const int count = first + group < lines ? group : lines - first;
        float *o = out + static_cast<long>(first) * out_pitch;
        const float *x = in + static_cast<long>(first) * pitch;
        for (const Op &op : plan.ops) apply_op(op, o, out_pitch, out_stride, x, pitch, stride, count);
    }
}

}  // namespace wsq
