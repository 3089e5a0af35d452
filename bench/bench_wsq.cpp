// Encode and decode throughput of the WSQ codec at 800 x 750 and 1600 x 1500,
// with the achieved bits per pixel and PSNR reported beside the timings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample_image.h"
#include "support/fingerprint.h"
#include "wsq/wsq.h"

namespace {

using bench::Image;
using bench::read_pgm;

// Directory of the sample images. main fills it before the benchmarks run; while it is empty,
// image() generates its pictures.
std::string g_samples;


// Loads or generates a picture once per size and hands out the same one afterwards. The cache
// stores pointers, so references given out earlier stay valid when the vector grows.
const Image &image(int w, int h) {
    static std::vector<Image *> cache;
    for (Image *i : cache)
        if (i->w == w && i->h == h) return *i;
    auto *img = new Image;
    const std::string path =
        g_samples + "/fingerprint_" + std::to_string(w) + "x" + std::to_string(h) + ".pgm";
    // A sample whose real dimensions differ from its file name is replaced too, so the pixels
    // match the size the benchmark was asked for.
    if (g_samples.empty() || !read_pgm(path, *img) || img->w != w || img->h != h) {
        img->w = w;
        img->h = h;
        img->px = testsupport::fingerprint_image(w, h);
        img->source = "generated";
    } else {
        img->source = "sample";
    }
    cache.push_back(img);
    return *img;
}

// Gives an empty vector when encoding fails. The encoder's buffer is copied and then released with
// free, so the caller owns only the vector.
std::vector<unsigned char> encode(const Image &img, float r) {
    unsigned char *data = nullptr;
    int len = 0;
    if (wsq::wsq_encode_1(&data, &len, r, img.px.data(), img.w, img.h, 8, 500, nullptr) != 0)
        return {};
    std::vector<unsigned char> out(data, data + len);
    std::free(data);
    return out;
}

void set_rate(benchmark::State &state, const Image &img) {
    // The value is the total of megapixels over all iterations, which kIsRate divides by the
    // measured time. One 800 x 750 pass adds 0.6.
    state.counters["MPix/s"] = benchmark::Counter(
        static_cast<double>(img.w) * img.h * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
    state.SetLabel(img.source);
}

void BM_Encode(benchmark::State &state) {
    const Image &img = image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const float r = static_cast<float>(state.range(2)) / 100.0f;
    size_t bytes = 0;
    for (auto _ : state) {
        unsigned char *data = nullptr;
        int len = 0;
        if (wsq::wsq_encode_1(&data, &len, r, img.px.data(), img.w, img.h, 8, 500, nullptr) != 0) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("encode failed");
            break;
        }
        // Every pass encodes the same input at the same rate, so the length from the last one
        // serves for the bpp counter.
        bytes = static_cast<size_t>(len);
        std::free(data);
    }
    set_rate(state, img);
    // For 800 x 750, 56250 bytes are 450000 bits over 600000 pixels, or 0.75 bpp. This is the
    // achieved rate, which may differ from the requested r.
    state.counters["bpp"] = 8.0 * static_cast<double>(bytes) / (static_cast<double>(img.w) * img.h);
}

void BM_Decode(benchmark::State &state) {
    const Image &img = image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Encoding happens before the loop, so its cost stays out of the decode timing.
    const std::vector<unsigned char> file = encode(img, static_cast<float>(state.range(2)) / 100.0f);
    for (auto _ : state) {
        unsigned char *px = nullptr;
        int w, h, d, ppi, lossy, enc, sw;
        if (wsq::wsq_decode_mem(&px, &w, &h, &d, &ppi, &lossy, &enc, &sw, file.data(),
                                static_cast<int>(file.size())) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        // Each decode hands back a new buffer, so it is released within the pass; the free is
        // therefore part of the time measured.
        std::free(px);
    }
    set_rate(state, img);
    // The error is measured once, outside the timed loop.
    unsigned char *px = nullptr;
    int w, h, d, ppi, lossy, enc, sw;
    if (wsq::wsq_decode_mem(&px, &w, &h, &d, &ppi, &lossy, &enc, &sw, file.data(),
                            static_cast<int>(file.size())) != 0)
        return;
    double se = 0.0;
    // Sums the squared differences between decoded and source pixels; the subtraction is done in
    // double, so negative differences survive.
    for (size_t i = 0; i < img.px.size(); ++i) {
        const double e = static_cast<double>(px[i]) - img.px[i];
        se += e * e;
    }
    std::free(px);
    // Peak squared over mean squared error, in decibels, with the pixel count moved into the
    // numerator. A mean squared error of 25 gives 65025 / 25 = 2601, about 34.2 dB.
    state.counters["PSNR"] =
        10.0 * std::log10(255.0 * 255.0 * static_cast<double>(img.px.size()) / se);
}

// Arguments: width, height, bitrate x 100.
BENCHMARK(BM_Encode)->Args({800, 750, 75})->Args({800, 750, 225})->Args({1600, 1500, 75})
    ->Args({1600, 1500, 225})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Args({800, 750, 75})->Args({800, 750, 225})->Args({1600, 1500, 75})
    ->Args({1600, 1500, 225})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Read first, so that a --samples= argument overrides the environment.
    if (const char *env = std::getenv("LORIMEL_SAMPLES")) g_samples = env;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        // The option is kept out of args because the benchmark library does not know it and would
        // report it as unrecognized.
        if (std::strncmp(argv[i], "--samples=", 10) == 0)
            g_samples = argv[i] + 10;
        else
            args.push_back(argv[i]);
    }
    // Initialize takes its own flags out of args and lowers n, so whatever is left besides the
    // program name is an unknown argument and ends the run with 1.
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
