/*
 * Divides an image into the rectangles of a wavelet split, as positions and sizes only.
 * build_split_trees fills t.w from the whole image downwards, each node cut from one that is
 * already set, then derives the final subbands t.q from nodes 0, 14, 4, 5 and 19. Where a side is
 * odd, flags choose which part gets the extra sample. Some calls overwrite entries of earlier
 * ones, so their order matters.
 */
#include "wsq/transform.h"

namespace wsq {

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

// True for extra_right or extra_bottom makes the first part the smaller one: dx 63 gives 31 and
// 32, otherwise 32 and 31.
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

// c steers the columns and r the rows. The second half of either direction is always cut with its
// smaller part first.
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
    // For width 500, n1.dx is 250 and a is 125, so node 4 starts at 125 and splits into 62 and 63,
    // while node 14 splits into 63 and 62.
    const int a = (n1.dx + 1) / 2, b = (n1.dy + 1) / 2;
    t.w[14] = {0, 0, a, b, 0, 0};
    t.w[4] = {a, 0, n1.dx - a, b, 0, 0};
    t.w[5] = {0, b, a, n1.dy - b, 0, 0};
    split_node(t, 4, 6, 7, 8, 9, true, false);
    split_node(t, 5, 10, 11, 12, 13, false, true);
    split_node(t, 14, 15, 16, 17, 18, false, false);
    t.w[19] = {0, 0, (t.w[15].dx + 1) / 2, (t.w[15].dy + 1) / 2, 0, 0};

    // ir marks nodes that are a right part, ic those that are a bottom part; 9, 13 and 18 are
    // both.
    for (int n : {2, 4, 7, 9, 11, 13, 16, 18}) t.w[n].ir = 1;
    for (int n : {3, 5, 8, 9, 12, 13, 17, 18}) t.w[n].ic = 1;

    sixteen_way(t, 3, t.w[14], false, false);
    sixteen_way(t, 19, t.w[4], false, true);
    // This fills 48 to 63, and the next call must follow it, as it replaces 48 to 50 with parts of
    // node 5.
    sixteen_way(t, 48, t.w[0], false, false);
    sixteen_way(t, 35, t.w[5], true, false);
    const SplitNode &n19 = t.w[19];
    // Comes last because it replaces entry 3, which covered all of node 19, with the fourth part
    // of that node.
    four_way(t, 0, n19.x, n19.y, n19.dx, n19.dy, false, false);
}

}  // namespace wsq
