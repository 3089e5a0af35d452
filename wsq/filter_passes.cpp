/*
 * Runs split and merge filter passes over sets of parallel lines, planning each distinct length
 * and inversion flag once. PassSet::get finds or makes the pass; the run functions then hand it to
 * the active SIMD kernels when its program is usable and the layout fits, or else to
 * run_plan_scalar. Passes and tile memory stay in thread-local stores between images: the
 * constructor moves matching passes out and the destructor puts them back. The set only points at
 * the caller's filter arrays and reads them again in its destructor, so they must outlive it.
 */
#include "wsq/filter_passes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "wsq/transform.h"

namespace wsq {

namespace {

// The passes planned for the last image of this thread, one set for each
// direction: the next image of the same size and filters reuses them.
// Only sets for lines of moderate length are kept.
struct KeptPasses {
    // Copies of the taps the passes were planned from, since the caller's arrays may be gone by
    // the next image.
    std::vector<float> hi, lo;
    std::vector<Pass> passes;
};
constexpr int KEEP_PASSES_UP_TO = 8192;  // longest line
// Entry 0 holds split passes, entry 1 merge passes.
thread_local KeptPasses kept_passes[2];

// The tile of this thread's passes when the caller lends none large enough;
// kept for the next image unless it grew this large.
constexpr size_t KEEP_TILE_UP_TO = size_t{4} << 20;  // floats
thread_local std::vector<float> kept_tile;

// Compares bit patterns rather than values, so 0.0 and -0.0 count as different taps and a NaN
// matches itself.
bool same_filter(const std::vector<float> &kept, const float *f, int n) {
    if (kept.size() != static_cast<size_t>(n)) return false;
    for (int i = 0; i < n; ++i)
        if (std::bit_cast<std::uint32_t>(kept[static_cast<size_t>(i)]) != std::bit_cast<std::uint32_t>(f[i]))
            return false;
    return true;
}

}  // namespace

// The result only points into the vectors of `pass`, so it must not be used after the pass is
// changed or destroyed.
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
        // Copies the bounds and steps of the run; find_run leaves the array pointers unset, so
        // they are taken from the run's vectors below.
        kp.cls[i] = run.r;
        kp.cls[i].src = run.src.data();
        kp.cls[i].off = run.off.data();
        kp.cls[i].c = run.c.data();
    }
    return kp;
}

namespace {

// Scratch of a row pass: two lines, or two transposed tiles of lines.
float *row_scratch(PassSet &passes, const Pass &pass, const kernels::Set &set) {
    // For a length of 100 and a row_tile of 16 this is 200 floats when the kernels run along the
    // line, and 3200 when they go through transposed tiles.
    const size_t len = static_cast<size_t>(pass.len);
    return passes.tile(pass.prog.in_step != 0 ? 2 * len : 2 * len * static_cast<size_t>(set.row_tile));
}

void run_pass(PassSet &passes, const Pass &pass, float *out, const float *in, int lines, int pitch,
              int stride) {
    const kernels::Set *set = kernels::active_set();
    // The kernels need one direction adjacent in memory: neighbouring lines for columns,
    // neighbouring samples for rows. Other layouts take the scalar path.
    if (set != nullptr && pass.prog.usable && (pitch == 1 || stride == 1)) {
        const kernels::Program kp = kernel_program(pass);
        if (pitch == 1)
            set->columns(out, stride, in, stride, lines, kp);
        else
            set->rows(out, in, lines, pitch, kp, row_scratch(passes, pass, *set));
        return;
    }
    run_plan_scalar(passes.steps(pass), out, pitch, stride, in, pitch, stride, lines);
}

// Rows filtered in place by the scalar path go through a tile of this many.
constexpr int ROW_BLOCK = 8;

void run_pass_in_place(PassSet &passes, const Pass &pass, float *base, int lines, int pitch,
                       int stride) {
    const kernels::Set *set = kernels::active_set();
    const bool simd = set != nullptr && pass.prog.usable;
    const size_t len = static_cast<size_t>(pass.len);
    if (simd && stride == 1 && pitch != 1) {
        set->rows(base, base, lines, pitch, kernel_program(pass), row_scratch(passes, pass, *set));
        return;
    }
    if (pitch == 1) {
        // Columns, a block of them at a time through a tile.
        constexpr int block = kernels::COLUMN_BLOCK;
        float *t = passes.tile(len * block);
        if (simd) {
            set->columns_in_place(base, stride, lines, kernel_program(pass), t);
            return;
        }
        // Sample j of line l sits at t[j * block + l], even in a last block of fewer lines. The
        // whole block is filtered before the copy back, because the steps still read input samples
        // that the output would overwrite.
        for (int first = 0; first < lines; first += block) {
            const int count = lines - first < block ? lines - first : block;
            float *b = base + first;
            run_plan_scalar(passes.steps(pass), t, 1, block, b, 1, stride, count);
            for (size_t j = 0; j < len; ++j)
                std::memcpy(b + static_cast<long>(j) * stride, t + j * block,
                            static_cast<size_t>(count) * sizeof(float));
        }
        return;
    }
    // Rows on the scalar path, or any other layout: a few lines at a time.
    float *t = passes.tile(len * ROW_BLOCK);
    for (int first = 0; first < lines; first += ROW_BLOCK) {
        const int count = lines - first < ROW_BLOCK ? lines - first : ROW_BLOCK;
        float *b = base + static_cast<long>(first) * pitch;
        // In this tile the lines lie end to end: sample s of line l is t[l * len + s].
        run_plan_scalar(passes.steps(pass), t, pass.len, 1, b, pitch, stride, count);
        for (int l = 0; l < count; ++l) {
            float *line = b + static_cast<long>(l) * pitch;
            const float *from = t + static_cast<size_t>(l) * len;
            if (stride == 1) {
                std::memcpy(line, from, len * sizeof(float));
                continue;
            }
            for (size_t s = 0; s < len; ++s) line[static_cast<long>(s) * stride] = from[s];
        }
    }
}

}  // namespace

PassSet::PassSet(bool merge, const float *hi, int hsz, const float *lo, int lsz)
    : merge_(merge), hi_(hi), lo_(lo), hsz_(hsz), lsz_(lsz) {
    KeptPasses &k = kept_passes[merge ? 1 : 0];
    if (hsz >= 1 && lsz >= 1 && same_filter(k.hi, hi, hsz) && same_filter(k.lo, lo, lsz))
        passes_ = std::move(k.passes);
    // Needed in both cases: a moved-from vector has no specified contents, and passes for other
    // filters must not be taken for this set's.
    k.passes.clear();
}

PassSet::~PassSet() {
    // Comes before the early returns so that an oversized tile is freed in any case. The swap
    // gives up the capacity, which clear() would keep.
    if (kept_tile.size() > KEEP_TILE_UP_TO) std::vector<float>().swap(kept_tile);
    if (hsz_ < 1 || lsz_ < 1) return;
    // A single pass that is too long keeps the whole set from being stored.
    for (const Pass &p : passes_)
        if (p.len > KEEP_PASSES_UP_TO) return;
    KeptPasses &k = kept_passes[merge_ ? 1 : 0];
    k.hi.assign(hi_, hi_ + hsz_);
    k.lo.assign(lo_, lo_ + lsz_);
    k.passes = std::move(passes_);
}

// A failed plan stays in the list with ok false, so asking again returns null without planning. A
// returned pointer holds only until a call that adds a pass, as emplace_back may move the
// elements.
const Pass *PassSet::get(int len, int inv) {
    for (Pass &p : passes_) {
        if (p.len != len || p.inv != inv) continue;
        if (!p.plan.ok) return nullptr;
        // Catches passes planned while no SIMD kernels were active; their steps are still there to
        // compile.
        if (!p.compiled && kernels::active_set() != nullptr) {
            p.prog = compile(p.plan, len, merge_, inv);
            p.compiled = true;
        }
        return &p;
    }
    Pass &p = passes_.emplace_back();
    p.len = len;
    p.inv = inv;
    // A split of 100 samples with 7 and 9 taps makes 50 * 7 + 50 * 9 = 800 steps, within the 804
    // reserved here.
    p.plan.ops.reserve(static_cast<size_t>(len) * static_cast<size_t>(hsz_ + lsz_) / 2 + 4);
    const bool ok = merge_ ? plan_merge(p.plan, len, hi_, hsz_, lo_, lsz_, inv)
                           : plan_split(p.plan, len, hi_, hsz_, lo_, lsz_, inv);
    p.plan.ok = ok;
    if (!ok) return nullptr;
    if (kernels::active_set() != nullptr) {
        p.prog = compile(p.plan, len, merge_, inv);
        p.compiled = true;
        // The steps take 20 bytes each, eight for every sample of a line:
        // once compiled they go, so that the next length's plan reuses
        // their memory rather than touching fresh pages.
        if (p.prog.usable) std::vector<Op>().swap(p.plan.ops);
    }
    return &p;
}

// Steps were let go only if the pass compiled to a usable program. One replanned pass is held at a
// time, so a call for another such pass overwrites the plan returned before; repeated calls for
// the same one, as in the block loops, plan nothing.
const Plan &PassSet::steps(const Pass &pass) {
    if (!pass.plan.ops.empty() || !pass.compiled || !pass.prog.usable) return pass.plan;
    if (replanned_len_ != pass.len || replanned_inv_ != pass.inv) {
        replanned_ = Plan{};
        if (merge_)
            plan_merge(replanned_, pass.len, hi_, hsz_, lo_, lsz_, pass.inv);
        else
            plan_split(replanned_, pass.len, hi_, hsz_, lo_, lsz_, pass.inv);
        replanned_len_ = pass.len;
        replanned_inv_ = pass.inv;
    }
    return replanned_;
}

void PassSet::lend(float *spare, size_t count) {
    spare_ = spare;
    spare_count_ = spare != nullptr ? count : 0;
}

// Later calls may return the same memory, and a larger request can move kept_tile, so only one
// tile can be in use at a time.
float *PassSet::tile(size_t count) {
    if (count <= spare_count_) return spare_;
    if (kept_tile.size() < count) kept_tile.resize(count);
    return kept_tile.data();
}

bool PassSet::run(float *out, const float *in, int lines, int len, int pitch, int stride,
                  int inv) {
    const Pass *p = get(len, inv);
    if (p == nullptr) return false;
    run_pass(*this, *p, out, in, lines, pitch, stride);
    return true;
}

bool PassSet::run_in_place(float *base, int lines, int len, int pitch, int stride, int inv) {
    const Pass *p = get(len, inv);
    if (p == nullptr) return false;
    run_pass_in_place(*this, *p, base, lines, pitch, stride);
    return true;
}

bool PassSet::run_to_pixels(unsigned char *px, const float *in, int lines, int len, int pitch,
                            int inv, float r_scale, float m_shift) {
    const Pass *p = get(len, inv);
    const kernels::Set *set = kernels::active_set();
    if (p == nullptr || set == nullptr || !p->prog.usable) return false;
    // The same pitch serves both sides: it counts bytes between pixel rows and floats between
    // input lines.
    set->rows_to_pixels(px, pitch, in, lines, pitch, kernel_program(*p),
                        row_scratch(*this, *p, *set), r_scale, m_shift);
    return true;
}

bool split_lines(float *out, const float *in, int lines, int len, int pitch, int stride,
                 const float *hi, int hsz, const float *lo, int lsz, int inv) {
    // Even a set made for one pass draws on kept_passes, so repeated calls with the same filters
    // and length need not plan again.
    PassSet set(false, hi, hsz, lo, lsz);
    return set.run(out, in, lines, len, pitch, stride, inv);
}

bool merge_lines(float *out, const float *in, int lines, int len, int pitch, int stride,
                 const float *hi, int hsz, const float *lo, int lsz, int inv) {
    PassSet set(true, hi, hsz, lo, lsz);
    return set.run(out, in, lines, len, pitch, stride, inv);
}

}  // namespace wsq
