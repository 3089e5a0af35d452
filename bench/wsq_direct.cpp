// The WSQ codec called directly, timed the way bench/python_speed.py times
// lorimel.wsq: the median of N encodes and N decodes of one PGM picture, in
// wall-clock and in processor time (steadier on a shared machine).
// Usage: bench_wsq_direct PICTURE.pgm [BITRATE] [N]; prints one line of JSON.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "sample_image.h"
#include "wsq/wsq.h"

namespace {

// Takes a copy, so sorting leaves the caller's list as it was. The list must not be empty. An even
// count gives the upper of the two middle values: of 4 times, the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE.pgm [BITRATE] [N]\n", argv[0]);
        return 2;
    }
    bench::Image img;
    if (!bench::read_pgm(argv[1], img)) {
        std::fprintf(stderr, "%s: not a binary 8-bit PGM\n", argv[1]);
        return 1;
    }
    const float rate = argc > 2 ? std::strtof(argv[2], nullptr) : 0.75f;
    // atoi gives 0 for text that is not a number, which becomes 1 here. At least one pass means
    // that the medians have a value and that the decode loop has a file to read.
    const int n = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    using clock = std::chrono::steady_clock;
    std::vector<double> enc, dec, enc_cpu, dec_cpu;
    auto cpu_since = [](std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; };
    std::vector<unsigned char> file;
    for (int i = 0; i < n; ++i) {
        unsigned char *data = nullptr;
        int len = 0;
        const auto t0 = clock::now();
        const std::clock_t c0 = std::clock();
        // The timers stop before the copy and the free below, so only the codec call is measured.
        if (wsq::wsq_encode_1(&data, &len, rate, img.px.data(), img.w, img.h, 8, 500, "") != 0) return 1;
        enc_cpu.push_back(cpu_since(c0));
        enc.push_back(std::chrono::duration<double>(clock::now() - t0).count());
        // Each pass replaces the last one's bytes; the decodes below and the printed size use the
        // final encode.
        file.assign(data, data + len);
        std::free(data);
    }
    for (int i = 0; i < n; ++i) {
        unsigned char *px = nullptr;
        int w, h, d, ppi, lossy, encoder, software;
        const auto t0 = clock::now();
        const std::clock_t c0 = std::clock();
        if (wsq::wsq_decode_mem(&px, &w, &h, &d, &ppi, &lossy, &encoder, &software, file.data(),
                                static_cast<int>(file.size())) != 0)
            return 1;
        dec_cpu.push_back(cpu_since(c0));
        dec.push_back(std::chrono::duration<double>(clock::now() - t0).count());
        // The codec hands over a malloc'ed array on each call, so it is released here on every
        // pass, after both times are taken.
        std::free(px);
    }
    std::printf("{\"encode_s\": %.6f, \"decode_s\": %.6f, \"encode_cpu_s\": %.6f, \"decode_cpu_s\": %.6f, "
                "\"bytes\": %zu}\n",
                median(enc), median(dec), median(enc_cpu), median(dec_cpu), file.size());
    return 0;
}
