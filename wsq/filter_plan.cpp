#include "wsq/transform.h"

#include <bit>
#include <cstdio>
#include <new>
#include <utility>

#include "wsq/filter_kernels.h"
#include "wsq/simd_dispatch.h"
#include "wsq/work_buffer.h"

namespace wsq {

// The analysis filters as exact single-precision bit patterns.
const float builtin_lofilt[BUILTIN_LO_LEN] = {
    std::bit_cast<float>(0x3D1AF203u), std::bit_cast<float>(0xBCC35FF4u),
    std::bit_cast<float>(0xBDE28F0Cu), std::bit_cast<float>(0x3EC13AF2u),
    std::bit_cast<float>(0x3F5A4A76u), std::bit_cast<float>(0x3EC13AF2u),
    std::bit_cast<float>(0xBDE28F0Cu), std::bit_cast<float>(0xBCC35FF4u),
    std::bit_cast<float>(0x3D1AF203u)};
const float builtin_hifilt[BUILTIN_HI_LEN] = {
    std::bit_cast<float>(0x3D842CF6u), std::bit_cast<float>(0xBD26A9F2u),
    std::bit_cast<float>(0xBED61031u), std::bit_cast<float>(0x3F49DA31u),
    std::bit_cast<float>(0xBED61031u), std::bit_cast<float>(0xBD26A9F2u),
    std::bit_cast<float>(0x3D842CF6u)};

void image_shift_scale(const unsigned char *pixels, int count, float *m_shift, float *r_scale) {
    // The pixel sum is an integer below 2^53: summing in integers gives the
    // double the sum in double precision would.
    const kernels::Set *set = kernels::active_set();
    unsigned long long sum = 0;
    int lo = 255, hi = 0;
    if (set != nullptr) {
        set->pixel_stats(pixels, count, &sum, &lo, &hi);
    } else {
        for (int i = 0; i < count; ++i) {
            const int p = pixels[i];
            sum += static_cast<unsigned long long>(p);
            lo = p < lo ? p : lo;
            hi = p > hi ? p : hi;
        }
    }
    const float mean = static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
    const float low = mean - static_cast<float>(lo);
    const float high = static_cast<float>(hi) - mean;
    const float range = low >= high ? low : high;
    float scale = static_cast<float>(static_cast<double>(range) / 128.0);
    if (scale == 0.0f) scale = 1.0f;  // flat image
    *m_shift = mean;
    *r_scale = scale;
}

namespace {

void normalize_pixels(float *fdata, const unsigned char *pixels, long count, float mean,
                      float scale) {
    if (const kernels::Set *set = kernels::active_set()) {
        set->normalize(fdata, pixels, count, mean, scale);
        return;
    }
    for (long i = 0; i < count; ++i) fdata[i] = (static_cast<float>(pixels[i]) - mean) / scale;
}

}  // namespace

void conv_img_2_flt(float *fdata, float *m_shift, float *r_scale, const unsigned char *pixels,
                    int count) {
    image_shift_scale(pixels, count, m_shift, r_scale);
    normalize_pixels(fdata, pixels, count, *m_shift, *r_scale);
}

// ---------------------------------------------------------------------------
// Split tree and subband table

namespace {

// Halves of a side: first part larger when odd, unless `first_smaller`.
void halves(int n, bool first_smaller, int &first, int &second) {
    if (n % 2 == 0) {
        first = second = n / 2;
    } else if (first_smaller) {
        first = (n - 1) / 2;
        second = first + 1;
    } else {
        first = (n + 1) / 2;
        second = first - 1;
    }
}

// Four parts of a node into tree entries tl, tr, bl, br (br < 0: not a node).
void split_node(SplitTrees &t, int node, int tl, int tr, int bl, int br, bool left_smaller,
                bool top_smaller) {
    const SplitNode &n = t.w[node];
    int w1, w2, h1, h2;
    halves(n.dx, left_smaller, w1, w2);
    halves(n.dy, top_smaller, h1, h2);
    auto set = [&](int idx, int x, int y, int lx, int ly) {
        t.w[idx].x = x;
        t.w[idx].y = y;
        t.w[idx].dx = lx;
        t.w[idx].dy = ly;
    };
    set(tl, n.x, n.y, w1, h1);
    set(tr, n.x + w1, n.y, w2, h1);
    set(bl, n.x, n.y + h1, w1, h2);
    if (br >= 0) set(br, n.x + w1, n.y + h1, w2, h2);
}

void four_way(SplitTrees &t, int p, int x, int y, int dx, int dy, bool extra_right,
              bool extra_bottom) {
    int w1, w2, h1, h2;
    halves(dx, extra_right, w1, w2);
    halves(dy, extra_bottom, h1, h2);
    t.q[p] = {x, y, w1, h1};
    t.q[p + 1] = {x + w1, y, w2, h1};
    t.q[p + 2] = {x, y + h1, w1, h2};
    t.q[p + 3] = {x + w1, y + h1, w2, h2};
}

void sixteen_way(SplitTrees &t, int p, const SplitNode &n, bool r, bool c) {
    int w1, w2, h1, h2;
    halves(n.dx, c, w1, w2);
    halves(n.dy, r, h1, h2);
    four_way(t, p, n.x, n.y, w1, h1, false, false);
    four_way(t, p + 4, n.x + w1, n.y, w2, h1, true, false);
    four_way(t, p + 8, n.x, n.y + h1, w1, h2, false, true);
    four_way(t, p + 12, n.x + w1, n.y + h1, w2, h2, true, true);
}

}  // namespace

void build_split_trees(SplitTrees &t, int width, int height) {
    t = SplitTrees{};
    t.w[0].dx = width;
    t.w[0].dy = height;
    split_node(t, 0, 1, 2, 3, -1, false, false);

    const SplitNode n1 = t.w[1];
    const int a = (n1.dx + 1) / 2, b = (n1.dy + 1) / 2;
    t.w[14] = {0, 0, a, b, 0, 0};
    t.w[4] = {a, 0, n1.dx - a, b, 0, 0};
    t.w[5] = {0, b, a, n1.dy - b, 0, 0};
    split_node(t, 4, 6, 7, 8, 9, true, false);
    split_node(t, 5, 10, 11, 12, 13, false, true);
    split_node(t, 14, 15, 16, 17, 18, false, false);
    t.w[19] = {0, 0, (t.w[15].dx + 1) / 2, (t.w[15].dy + 1) / 2, 0, 0};

    for (int n : {2, 4, 7, 9, 11, 13, 16, 18}) t.w[n].ir = 1;
    for (int n : {3, 5, 8, 9, 12, 13, 17, 18}) t.w[n].ic = 1;

    sixteen_way(t, 3, t.w[14], false, false);
    sixteen_way(t, 19, t.w[4], false, true);
    sixteen_way(t, 48, t.w[0], false, false);
    sixteen_way(t, 35, t.w[5], true, false);
    const SplitNode &n19 = t.w[19];
    four_way(t, 0, n19.x, n19.y, n19.dx, n19.dy, false, false);
}

// ---------------------------------------------------------------------------
// Filter passes
//
// The positions a filter visits along a line depend only on the line length,
// the filter lengths and the inversion flag, never on the data. A pass is
// therefore planned once as a list of multiply-add steps and then run over
// every line of the set; each line sees exactly the same operation sequence,
// so the lines can be processed together.

namespace {

enum class OpKind : std::uint8_t { Zero, Set, Add, AddSigned };

struct Op {
    OpKind kind;
    int out;  // sample index in the output line
    int in;   // sample index in the input line
    float c;  // filter tap
    float s;  // sign factor (AddSigned only)
};

// Position, step and end flags of a walk along a line with symmetric
// extension. A set flag repeats the end sample once before turning back.
struct Walk {
    int pos;
    int step;
    bool left;
    bool right;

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

bool plan_split(Plan &plan, int n, const float *hi, int hsz, const float *lo, int lsz, int inv) {
    if (n < 2 || hsz < 1 || lsz < 1) return false;
    const int nlow = (n + 1) / 2, nhigh = n / 2;
    const int lo_base = inv ? nhigh : 0, hi_base = inv ? 0 : nlow;

    int so, sh;
    bool lo_flags, hi_flags, negate;
    if (lsz % 2) {
        so = (lsz - 1) / 2;
        sh = (hsz - 1) / 2 - 1;
        lo_flags = hi_flags = negate = false;
    } else {
        so = lsz / 2 - 2;
        sh = hsz / 2 - 2;
        lo_flags = hi_flags = negate = true;
    }
    Walk lstart{so, -1, lo_flags, lo_flags};
    Walk hstart{sh, -1, hi_flags, hi_flags};
    if (lsz % 2 == 0) {
        if (so == -1) lstart.pos = 0, lstart.left = false;
        if (sh == -1) hstart.pos = 0, hstart.left = false;
    }
    const bool lo_right = lstart.right, hi_right = hstart.right;

    auto value = [&](const float *f, int fsz, const Walk &start, bool right, int out, bool neg) {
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

    plan.add(OpKind::Zero, 0, n, 0, 1, 0, 0.0f);
    plan.add(OpKind::Zero, 1, n, 0, 1, 0, 0.0f);

    for (int k = 0; k < m && plan.ok; ++k) {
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

// Runs one step of a plan on `count` lines whose starts are `gap` values apart.
inline void apply_op(const Op &op, float *out, const float *in, int count, long gap, int stride) {
    float *o = out + static_cast<long>(op.out) * stride;
    const float *x = in + static_cast<long>(op.in) * stride;
    const float c = op.c, s = op.s;
    switch (op.kind) {
    case OpKind::Zero:
        for (int l = 0; l < count; ++l) o[l * gap] = 0.0f;
        break;
    case OpKind::Set:
        for (int l = 0; l < count; ++l) o[l * gap] = c * x[l * gap];
        break;
    case OpKind::Add:
        for (int l = 0; l < count; ++l) o[l * gap] = o[l * gap] + c * x[l * gap];
        break;
    case OpKind::AddSigned:
        for (int l = 0; l < count; ++l) o[l * gap] = o[l * gap] + (c * x[l * gap]) * s;
        break;
    }
}

// Reference: every step of the plan in order, on a group of lines at a time.
void run_plan_scalar(const Plan &plan, float *out, const float *in, int lines, int pitch,
                     int stride) {
    // Every line takes the same steps, so each step runs across a group of
    // lines at once: all of them when neighbouring lines are adjacent in
    // memory (columns), a few at a time otherwise (rows).
    const int group = pitch == 1 ? lines : 8;
    for (int first = 0; first < lines; first += group) {
        const int count = first + group < lines ? group : lines - first;
        const long base = static_cast<long>(first) * pitch;
        for (const Op &op : plan.ops) apply_op(op, out + base, in + base, count, pitch, stride);
    }
}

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

// The longest run of members of one class around its middle whose taps are
// those of the middle member moved along by `in_step` per member (same tap
// values to the bit). Empty when the class is too small or its taps too many.
void find_run(Program::Run &run, const Program &p, int out0, int out_step, int count,
              int in_step) {
    kernels::Regular &r = run.r;
    r.out0 = out0;
    r.out_step = out_step;
    r.count = count;
    r.k0 = r.k1 = 0;
    if (count < 1) return;
    const int mid = count / 2;
    auto at = [&](int k) { return out0 + out_step * k; };
    const int fm = p.first[static_cast<size_t>(at(mid))];
    const int taps = p.first[static_cast<size_t>(at(mid)) + 1] - fm;
    if (taps < 1 || taps > kernels::MAX_REGULAR_TAPS) return;
    auto same = [&](int k) {
        const int f = p.first[static_cast<size_t>(at(k))];
        if (p.first[static_cast<size_t>(at(k)) + 1] - f != taps) return false;
        for (int t = 0; t < taps; ++t) {
            const size_t a = static_cast<size_t>(f + t), b = static_cast<size_t>(fm + t);
            if (p.in[a] != p.in[b] + in_step * (k - mid) ||
                std::bit_cast<std::uint32_t>(p.c[a]) != std::bit_cast<std::uint32_t>(p.c[b]))
                return false;
        }
        return true;
    };
    int k0 = mid, k1 = mid + 1;
    while (k0 > 0 && same(k0 - 1)) --k0;
    while (k1 < count && same(k1)) ++k1;
    run.src.resize(static_cast<size_t>(taps));
    run.off.resize(static_cast<size_t>(taps));
    run.c.resize(static_cast<size_t>(taps));
    for (int t = 0; t < taps; ++t) {
        const int pos = p.in[static_cast<size_t>(fm + t)];
        if (in_step == 1) {
            run.src[static_cast<size_t>(t)] = 0;
            run.off[static_cast<size_t>(t)] = pos - mid;
        } else {
            run.src[static_cast<size_t>(t)] = 1 + (pos & 1);
            run.off[static_cast<size_t>(t)] = (pos >> 1) - mid;
        }
        run.c[static_cast<size_t>(t)] = p.c[static_cast<size_t>(fm + t)];
    }
    r.k0 = k0;
    r.k1 = k1;
    r.taps = taps;
}

// Row passes run along the line when the regular runs cover most of it.
void find_runs(Program &p, int n, bool merge, int inv) {
    if (merge) {
        find_run(p.runs[0], p, 0, 2, (n + 1) / 2, 1);
        find_run(p.runs[1], p, 1, 2, n / 2, 1);
    } else {
        const int nlow = (n + 1) / 2, nhigh = n / 2;
        find_run(p.runs[0], p, inv ? nhigh : 0, 1, nlow, 2);
        find_run(p.runs[1], p, inv ? 0 : nlow, 1, nhigh, 2);
    }
    const int covered = p.runs[0].r.k1 - p.runs[0].r.k0 + p.runs[1].r.k1 - p.runs[1].r.k0;
    p.in_step = covered * 2 >= n && n >= 16 ? (merge ? 1 : 2) : 0;
}

Program compile(const Plan &plan, int n, bool merge, int inv) {
    Program p;
    std::vector<int> start(static_cast<size_t>(n), -1);
    for (size_t i = 0; i < plan.ops.size(); ++i) {
        const Op &op = plan.ops[i];
        if (op.kind == OpKind::Set) start[static_cast<size_t>(op.out)] = static_cast<int>(i);
        if (op.kind == OpKind::Zero) start[static_cast<size_t>(op.out)] = -1;
        if (op.kind == OpKind::AddSigned && op.s != 1.0f && op.s != -1.0f) return p;
    }
    std::vector<int> count(static_cast<size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j)
        if (start[static_cast<size_t>(j)] < 0) return p;
    for (size_t i = 0; i < plan.ops.size(); ++i) {
        const Op &op = plan.ops[i];
        if (static_cast<int>(i) >= start[static_cast<size_t>(op.out)]) ++count[static_cast<size_t>(op.out) + 1];
    }
    p.first.assign(static_cast<size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j) p.first[static_cast<size_t>(j) + 1] = p.first[static_cast<size_t>(j)] + count[static_cast<size_t>(j) + 1];
    p.in.resize(static_cast<size_t>(p.first[static_cast<size_t>(n)]));
    p.c.resize(p.in.size());
    std::vector<int> at(p.first.begin(), p.first.end() - 1);
    for (size_t i = 0; i < plan.ops.size(); ++i) {
        const Op &op = plan.ops[i];
        const size_t j = static_cast<size_t>(op.out);
        if (static_cast<int>(i) < start[j]) continue;
        const size_t k = static_cast<size_t>(at[j]++);
        p.in[k] = op.in;
        p.c[k] = op.kind == OpKind::AddSigned ? op.c * op.s : op.c;
    }
    p.usable = true;
    find_runs(p, n, merge, inv);
    return p;
}

// One planned pass, compiled for the SIMD kernels when they can run it.
struct Pass {
    int len = 0;
    int inv = 0;
    Plan plan;
    Program prog;
    bool compiled = false;  // prog was made (it is only for the SIMD paths)
};

// The passes planned for the last image of this thread, one set for each
// direction: the next image of the same size and filters reuses them.
// Only sets for lines of moderate length are kept.
struct KeptPasses {
    std::vector<float> hi, lo;
    std::vector<Pass> passes;
};
constexpr int KEEP_PASSES_UP_TO = 8192;  // longest line
thread_local KeptPasses kept_passes[2];

bool same_filter(const std::vector<float> &kept, const float *f, int n) {
    if (kept.size() != static_cast<size_t>(n)) return false;
    for (int i = 0; i < n; ++i)
        if (std::bit_cast<std::uint32_t>(kept[static_cast<size_t>(i)]) != std::bit_cast<std::uint32_t>(f[i]))
            return false;
    return true;
}

kernels::Program kernel_program(const Pass &pass) {
    const Program &prog = pass.prog;
    kernels::Program kp;
    kp.n = pass.len;
    kp.first = prog.first.data();
    kp.in = prog.in.data();
    kp.c = prog.c.data();
    kp.in_step = prog.in_step;
    for (int i = 0; i < 2; ++i) {
        const Program::Run &run = prog.runs[i];
        kp.cls[i] = run.r;
        kp.cls[i].src = run.src.data();
        kp.cls[i].off = run.off.data();
        kp.cls[i].c = run.c.data();
    }
    return kp;
}

// Scratch of a row pass: two lines, or two transposed tiles of lines.
float *row_scratch(std::vector<float> &tile, const Pass &pass, const kernels::Set &set) {
    const size_t len = static_cast<size_t>(pass.len);
    const size_t need = pass.prog.in_step != 0 ? 2 * len : 2 * len * static_cast<size_t>(set.row_tile);
    if (tile.size() < need) tile.resize(need);
    return tile.data();
}

void run_pass(const Pass &pass, float *out, const float *in, int lines, int pitch, int stride,
              std::vector<float> &tile) {
    const kernels::Set *set = kernels::active_set();
    if (set != nullptr && pass.prog.usable && (pitch == 1 || stride == 1)) {
        const kernels::Program kp = kernel_program(pass);
        if (pitch == 1)
            set->columns(out, in, lines, stride, kp);
        else
            set->rows(out, in, lines, pitch, kp, row_scratch(tile, pass, *set));
        return;
    }
    run_plan_scalar(pass.plan, out, in, lines, pitch, stride);
}

// The passes of one image: the 40 passes of the tree use only a few distinct
// line lengths, each planned once.
class PassSet {
public:
    PassSet(bool merge, const float *hi, int hsz, const float *lo, int lsz)
        : merge_(merge), hi_(hi), lo_(lo), hsz_(hsz), lsz_(lsz) {
        KeptPasses &k = kept_passes[merge ? 1 : 0];
        if (hsz >= 1 && lsz >= 1 && same_filter(k.hi, hi, hsz) && same_filter(k.lo, lo, lsz))
            passes_ = std::move(k.passes);
        k.passes.clear();
    }

    ~PassSet() {
        if (hsz_ < 1 || lsz_ < 1) return;
        for (const Pass &p : passes_)
            if (p.len > KEEP_PASSES_UP_TO) return;
        KeptPasses &k = kept_passes[merge_ ? 1 : 0];
        k.hi.assign(hi_, hi_ + hsz_);
        k.lo.assign(lo_, lo_ + lsz_);
        k.passes = std::move(passes_);
    }

    PassSet(const PassSet &) = delete;
    PassSet &operator=(const PassSet &) = delete;

    // Null when the filters would walk outside a line of this length.
    const Pass *get(int len, int inv) {
        for (Pass &p : passes_) {
            if (p.len != len || p.inv != inv) continue;
            if (!p.plan.ok) return nullptr;
            if (!p.compiled && kernels::active_set() != nullptr) {
                p.prog = compile(p.plan, len, merge_, inv);
                p.compiled = true;
            }
            return &p;
        }
        Pass &p = passes_.emplace_back();
        p.len = len;
        p.inv = inv;
        p.plan.ops.reserve(static_cast<size_t>(len) * static_cast<size_t>(hsz_ + lsz_) / 2 + 4);
        const bool ok = merge_ ? plan_merge(p.plan, len, hi_, hsz_, lo_, lsz_, inv)
                               : plan_split(p.plan, len, hi_, hsz_, lo_, lsz_, inv);
        p.plan.ok = ok;
        if (!ok) return nullptr;
        if (kernels::active_set() != nullptr) {
            p.prog = compile(p.plan, len, merge_, inv);
            p.compiled = true;
        }
        return &p;
    }

    bool run(float *out, const float *in, int lines, int len, int pitch, int stride, int inv) {
        const Pass *p = get(len, inv);
        if (p == nullptr) return false;
        run_pass(*p, out, in, lines, pitch, stride, tile_);
        return true;
    }

    // A row pass over lines `pitch` apart written as pixels; false when the
    // active path cannot (the caller then runs the pass and converts).
    bool run_to_pixels(unsigned char *px, const float *in, int lines, int len, int pitch, int inv,
                       float r_scale, float m_shift) {
        const Pass *p = get(len, inv);
        const kernels::Set *set = kernels::active_set();
        if (p == nullptr || set == nullptr || !p->prog.usable) return false;
        set->rows_to_pixels(px, pitch, in, lines, pitch, kernel_program(*p),
                            row_scratch(tile_, *p, *set), r_scale, m_shift);
        return true;
    }

    std::vector<float> &tile() { return tile_; }

private:
    bool merge_;
    const float *hi_, *lo_;
    int hsz_, lsz_;
    std::vector<Pass> passes_;
    std::vector<float> tile_;
};

}  // namespace

bool split_lines(float *out, const float *in, int lines, int len, int pitch, int stride,
                 const float *hi, int hsz, const float *lo, int lsz, int inv) {
    PassSet set(false, hi, hsz, lo, lsz);
    return set.run(out, in, lines, len, pitch, stride, inv);
}

bool merge_lines(float *out, const float *in, int lines, int len, int pitch, int stride,
                 const float *hi, int hsz, const float *lo, int lsz, int inv) {
    PassSet set(true, hi, hsz, lo, lsz);
    return set.run(out, in, lines, len, pitch, stride, inv);
}

void decompose_with(float *fdata, float *scratch, int width, const SplitNode *w_tree,
                    const float *hifilt, int hisz, const float *lofilt, int losz) {
    PassSet passes(false, hifilt, hisz, lofilt, losz);
    for (int node = 0; node < W_TREELEN; ++node) {
        const SplitNode &t = w_tree[node];
        float *base = fdata + static_cast<long>(t.y) * width + t.x;
        // Callers refuse image sizes too small for the built-in filters, so a
        // pass that cannot be planned leaves the node untouched.
        passes.run(scratch, base, t.dy, t.dx, width, 1, t.ir);
        passes.run(base, scratch, t.dx, t.dy, 1, width, t.ic);
    }
}

void decompose_pixels(float *fdata, float *scratch, const unsigned char *pixels, float m_shift,
                      float r_scale, int width, int height, const SplitNode *w_tree,
                      const float *hifilt, int hisz, const float *lofilt, int losz) {
    PassSet passes(false, hifilt, hisz, lofilt, losz);
    const kernels::Set *set = kernels::active_set();
    for (int node = 0; node < W_TREELEN; ++node) {
        const SplitNode &t = w_tree[node];
        float *base = fdata + static_cast<long>(t.y) * width + t.x;
        if (node == 0) {
            // The whole image: its first pass normalises the pixels line by
            // line on the way in, where the kernels can.
            const Pass *p = passes.get(t.dx, t.ir);
            const bool whole = t.x == 0 && t.y == 0 && t.dx == width && t.dy == height;
            if (whole && p != nullptr && set != nullptr && p->prog.usable && p->prog.in_step != 0) {
                std::vector<float> &tile = passes.tile();
                if (tile.size() < 3 * static_cast<size_t>(t.dx)) tile.resize(3 * static_cast<size_t>(t.dx));
                set->rows_from_pixels(scratch, width, pixels, width, t.dy, kernel_program(*p),
                                      tile.data(), m_shift, r_scale);
            } else {
                normalize_pixels(fdata, pixels, static_cast<long>(width) * height, m_shift, r_scale);
                passes.run(scratch, base, t.dy, t.dx, width, 1, t.ir);
            }
        } else {
            passes.run(scratch, base, t.dy, t.dx, width, 1, t.ir);
        }
        passes.run(base, scratch, t.dx, t.dy, 1, width, t.ic);
    }
}

int wsq_decompose(float *fdata, int width, int height, const SplitNode *w_tree, const float *hifilt,
                  int hisz, const float *lofilt, int losz) {
    WorkBuffer buffer;
    if (!buffer.allocate(static_cast<size_t>(width) * height * sizeof(float))) {
        std::fprintf(stderr, "ERROR : wsq_decompose : malloc : fdata1\n");
        return -94;
    }
    decompose_with(fdata, buffer.as<float>(), width, w_tree, hifilt, hisz, lofilt, losz);
    return 0;
}

bool synthesis_fits(const SplitNode *w_tree, int losz, int hisz) {
    if (losz < 1 || hisz < 1) return false;
    // Whether a walk stays inside its line does not depend on the tap values.
    std::vector<float> ones(static_cast<size_t>(losz > hisz ? losz : hisz), 1.0f);
    std::vector<std::pair<int, int>> checked;
    auto fits = [&](int len, int inv) {
        for (auto [l, i] : checked)
            if (l == len && i == inv) return true;
        Plan plan;
        if (!plan_merge(plan, len, ones.data(), hisz, ones.data(), losz, inv)) return false;
        checked.emplace_back(len, inv);
        return true;
    };
    for (int node = 0; node < W_TREELEN; ++node) {
        const SplitNode &t = w_tree[node];
        if (!fits(t.dy, t.ic) || !fits(t.dx, t.ir)) return false;
    }
    return true;
}

int reconstruct_with(float *fdata, float *scratch, int width, int height, const SplitNode *w_tree,
                     const float *lofilt, int losz, const float *hifilt, int hisz) {
    if (lofilt == nullptr) {
        std::fprintf(stderr, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
        return -95;
    }
    if (hifilt == nullptr) {
        std::fprintf(stderr, "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
        return -96;
    }
    PassSet passes(true, hifilt, hisz, lofilt, losz);
    bool fits = losz >= 1 && hisz >= 1;
    for (int node = 0; node < W_TREELEN && fits; ++node) {
        const SplitNode &t = w_tree[node];
        fits = passes.get(t.dy, t.ic) != nullptr && passes.get(t.dx, t.ir) != nullptr;
    }
    if (!fits) {
        std::fprintf(stderr,
                     "ERROR : wsq_reconstruct : image of %d x %d too small for filters of "
                     "%d and %d taps\n",
                     width, height, losz, hisz);
        return -98;
    }
    WorkBuffer buffer;
    if (scratch == nullptr) {
        if (!buffer.allocate(static_cast<size_t>(width) * height * sizeof(float))) {
            std::fprintf(stderr, "ERROR : wsq_reconstruct : malloc : fdata1\n");
            return -97;
        }
        scratch = buffer.as<float>();
    }
    for (int node = W_TREELEN - 1; node >= 0; --node) {
        const SplitNode &t = w_tree[node];
        float *base = fdata + static_cast<long>(t.y) * width + t.x;
        passes.run(scratch, base, t.dx, t.dy, 1, width, t.ic);
        passes.run(base, scratch, t.dy, t.dx, width, 1, t.ir);
    }
    return 0;
}

struct Synthesis::Impl {
    std::vector<float> lo, hi;
    PassSet passes;
    Impl(const float *l, int lsz, const float *h, int hsz)
        : lo(l, l + lsz), hi(h, h + hsz), passes(true, hi.data(), hsz, lo.data(), lsz) {}
};

Synthesis::Synthesis() = default;
Synthesis::~Synthesis() = default;

bool Synthesis::plan(const SplitNode *w_tree, const float *lofilt, int losz, const float *hifilt,
                     int hisz) {
    impl_.reset();
    if (lofilt == nullptr || hifilt == nullptr || losz < 1 || hisz < 1) return false;
    impl_ = std::make_unique<Impl>(lofilt, losz, hifilt, hisz);
    for (int node = 0; node < W_TREELEN; ++node) {
        const SplitNode &t = w_tree[node];
        if (impl_->passes.get(t.dy, t.ic) == nullptr || impl_->passes.get(t.dx, t.ir) == nullptr)
            return false;
    }
    return true;
}

bool Synthesis::planned_with(const float *lofilt, int losz, const float *hifilt, int hisz) const {
    return impl_ != nullptr && lofilt != nullptr && hifilt != nullptr &&
           impl_->lo == std::vector<float>(lofilt, lofilt + losz) &&
           impl_->hi == std::vector<float>(hifilt, hifilt + hisz);
}

void Synthesis::run(float *fdata, float *scratch, int width, const SplitNode *w_tree) {
    for (int node = W_TREELEN - 1; node >= 0; --node) {
        const SplitNode &t = w_tree[node];
        float *base = fdata + static_cast<long>(t.y) * width + t.x;
        impl_->passes.run(scratch, base, t.dx, t.dy, 1, width, t.ic);
        impl_->passes.run(base, scratch, t.dy, t.dx, width, 1, t.ir);
    }
}

void Synthesis::run_to_pixels(unsigned char *pixels, float *fdata, float *scratch, int width,
                              int height, const SplitNode *w_tree, float m_shift, float r_scale) {
    for (int node = W_TREELEN - 1; node >= 0; --node) {
        const SplitNode &t = w_tree[node];
        float *base = fdata + static_cast<long>(t.y) * width + t.x;
        impl_->passes.run(scratch, base, t.dx, t.dy, 1, width, t.ic);
        // Node 0 covers the whole image and is the last pass: its rows can
        // go straight to pixels.
        if (node == 0 && t.x == 0 && t.y == 0 && t.dx == width && t.dy == height &&
            impl_->passes.run_to_pixels(pixels, scratch, t.dy, t.dx, width, t.ir, r_scale, m_shift))
            return;
        impl_->passes.run(base, scratch, t.dy, t.dx, width, 1, t.ir);
    }
    float_to_pixels(pixels, fdata, width, height, m_shift, r_scale);
}

int wsq_reconstruct(float *fdata, int width, int height, const SplitNode *w_tree,
                    const float *lofilt, int losz, const float *hifilt, int hisz) {
    return reconstruct_with(fdata, nullptr, width, height, w_tree, lofilt, losz, hifilt, hisz);
}

void float_to_pixels(unsigned char *pixels, const float *fdata, int width, int height,
                     float m_shift, float r_scale) {
    const long count = static_cast<long>(width) * height;
    if (const kernels::Set *set = kernels::active_set()) {
        set->to_pixels(pixels, fdata, count, r_scale, m_shift);
        return;
    }
    for (long i = 0; i < count; ++i) {
        float t = fdata[i] * r_scale + m_shift;
        t = t + 0.5f;
        if (t < 0.0f)
            pixels[i] = 0;
        else if (t > 255.0f)
            pixels[i] = 255;
        else if (t != t)
            pixels[i] = 0;  // not a number: only a corrupt file gets here
        else
            pixels[i] = static_cast<unsigned char>(t);
    }
}

}  // namespace wsq
