/*
 * Regroups a plan by output sample into flat arrays, where the taps of sample j are entries
 * first[j] up to first[j + 1] of in and c. compile finds where each sample really starts, counts
 * its steps, and places them in a second sweep. find_runs then looks for stretches of outputs that
 * share their taps at evenly moving positions, which the row kernels can run along the line. An
 * early return leaves usable false, and the pass then takes the scalar path.
 */
#include "wsq/filter_program.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace wsq {

namespace {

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
    // The middle member serves as the model because the mirrored ends of the line affect it least.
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
    // The run is the half-open range k0 to k1 and holds at least the middle member.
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
            // A split reads even and odd input samples as two sources, 1 and 2, each indexed by
            // half the position. With mid 10, position 23 gives source 2 and offset 11 - 10 = 1;
            // member 11 then reads odd sample 12, which is position 25.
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
        // Merge outputs alternate between two tap patterns, so even and odd samples form the
        // classes; in a split they are the low and high halves.
        find_run(p.runs[0], p, 0, 2, (n + 1) / 2, 1);
        find_run(p.runs[1], p, 1, 2, n / 2, 1);
    } else {
        const int nlow = (n + 1) / 2, nhigh = n / 2;
        find_run(p.runs[0], p, inv ? nhigh : 0, 1, nlow, 2);
        find_run(p.runs[1], p, inv ? 0 : nlow, 1, nhigh, 2);
    }
    const int covered = p.runs[0].r.k1 - p.runs[0].r.k0 + p.runs[1].r.k1 - p.runs[1].r.k0;
    // For n = 40 the runs must cover at least 20 outputs. Otherwise in_step is 0 and row passes go
    // through transposed tiles.
    p.in_step = covered * 2 >= n && n >= 16 ? (merge ? 1 : 2) : 0;
}

}  // namespace

Program compile(const Plan &plan, int n, bool merge, int inv) {
    Program p;
    // Index of the last Set of each sample. A Zero resets it to -1, so a sample with no Set after
    // it makes the plan unusable.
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
        // Counts are stored one place up, so that the running sum below gives first[0] = 0 and
        // first[j + 1] as the end of sample j.
        if (static_cast<int>(i) >= start[static_cast<size_t>(op.out)]) ++count[static_cast<size_t>(op.out) + 1];
    }
    p.first.assign(static_cast<size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j) p.first[static_cast<size_t>(j) + 1] = p.first[static_cast<size_t>(j)] + count[static_cast<size_t>(j) + 1];
    p.in.resize(static_cast<size_t>(p.first[static_cast<size_t>(n)]));
    p.c.resize(p.in.size());
    // Next free entry of each sample. Filling in plan order keeps the steps of a sample in order,
    // and with it the rounding of their sum.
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

}  // namespace wsq
