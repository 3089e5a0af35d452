// The codec's share of a thumbnail: a full decode of a WSQ file against its
// low-band preview for a given size, in processor time (median of N calls
// each, interleaved). Usage: bench_wsq_preview FILE.wsq [SIZE] [N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "wsq/preview.h"
#include "wsq/wsq.h"

namespace {

// Processor time of the whole process, summed over its threads, in seconds: 2 s and 500000000 ns
// give 2.5. Only differences between two calls are used.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// With the default of 31 calls this is v[15], the 16th smallest; the list must hold at least one
// value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.wsq [SIZE] [N]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int size = argc > 2 ? std::max(1, std::atoi(argv[2])) : 256;
    const int n = argc > 3 ? std::max(1, std::atoi(argv[3])) : 31;
    std::vector<double> full, preview;
    // Kept outside the loop, so every preview call writes to the same object and the sizes printed
    // at the end come from the last one.
    wsq::ReducedImage reduced;
    for (int i = 0; i < n; ++i) {
        unsigned char *px = nullptr;
        int w, h, d, ppi, lossy, encoder, software;
        double t = cpu_now();
        if (wsq::wsq_decode_mem(&px, &w, &h, &d, &ppi, &lossy, &encoder, &software, file.data(),
                                static_cast<int>(file.size())) != 0)
            return 1;
        full.push_back(cpu_now() - t);
        std::free(px);
        // Restarted after the free, so releasing the full picture counts for neither side.
        t = cpu_now();
        if (wsq::wsq_decode_preview(reduced, file.data(), static_cast<int>(file.size()), size) != 0) return 1;
        preview.push_back(cpu_now() - t);
    }
    // Seconds to milliseconds. The ratio is preview over full decode, so 2 ms against 10 ms prints
    // 0.200.
    const double f = median(full) * 1e3, p = median(preview) * 1e3;
    std::printf("codec, %d x %d at %d px: full decode %.2f ms CPU, preview (level %d, %d x %d) %.2f ms CPU, "
                "ratio %.3f\n",
                reduced.full_width, reduced.full_height, size, f, reduced.level, reduced.width, reduced.height, p,
                p / f);
    return 0;
}
