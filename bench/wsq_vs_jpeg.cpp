// WSQ encode and decode (0.75 bpp) against libjpeg-turbo (8-bit gray,
// quality 50) on the same images in the same process. Runs are interleaved
// (WSQ encode, JPEG encode, WSQ decode, JPEG decode, then again) so that load
// from other processes falls on both sides alike; medians are printed with the
// ratio WSQ / JPEG.
//
// Usage: bench_wsq_vs_jpeg [--samples=DIR] [--rounds=N] [--isa=NAME] [--image=WxH]
//                          [--wall] [--fresh-heap] [--op=encode|decode]
//        bench_wsq_vs_jpeg --memory=encode|decode|load [--samples=DIR] [--isa=NAME]
//        bench_wsq_vs_jpeg --file=PATH [--isa=NAME]   (one decode: ns/pixel, peak)
// The images are fingerprint_800x750.pgm and fingerprint_1600x1500.pgm from
// --samples=DIR or LORIMEL_SAMPLES; generated images of those sizes otherwise.
// Times are the CPU time of the thread (--wall: wall-clock time).
// The heap is kept warm, as in a long-running process: arrays that either
// codec mallocs are reused instead of coming fresh from the system each time
// (--fresh-heap keeps the C library's defaults, where the first touch of a
// large output array costs page faults on either side).
// --isa picks one code path of the codec (scalar, sse2, avx2, avx512; default:
// the best the processor has); --image=1600x1500 times one of the two sizes
// only. --memory runs one operation on the larger image
// and prints the peak resident size it added, in bytes per pixel.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "sample_image.h"
#include "support/fingerprint.h"
#include "wsq/simd_dispatch.h"
#include "wsq/wsq.h"

namespace {

using bench::Image;
using bench::read_pgm;

Image load(const std::string &dir, int w, int h) {
    Image img;
    const std::string path =
        dir + "/fingerprint_" + std::to_string(w) + "x" + std::to_string(h) + ".pgm";
    if (!dir.empty() && read_pgm(path, img) && img.w == w && img.h == h) {
        img.source = "sample";
    } else {
        img.w = w;
        img.h = h;
        img.px = testsupport::fingerprint_image(w, h);
        img.source = "generated";
    }
    return img;
}

// --- WSQ -------------------------------------------------------------------

std::vector<unsigned char> wsq_encode(const Image &img) {
    unsigned char *data = nullptr;
    int len = 0;
    if (wsq::wsq_encode_1(&data, &len, 0.75f, img.px.data(), img.w, img.h, 8, 500, nullptr) != 0) {
        std::fprintf(stderr, "WSQ encode failed\n");
        std::exit(1);
    }
    std::vector<unsigned char> out(data, data + len);
    std::free(data);
    return out;
}

// Timed forms: the codec's own output array is released, not copied.
size_t wsq_encode_only(const Image &img) {
    unsigned char *data = nullptr;
    int len = 0;
    if (wsq::wsq_encode_1(&data, &len, 0.75f, img.px.data(), img.w, img.h, 8, 500, nullptr) != 0)
        std::exit(1);
    std::free(data);
    return static_cast<size_t>(len);
}

size_t wsq_decode_only(const std::vector<unsigned char> &file) {
    unsigned char *px = nullptr;
    int w, h, d, ppi, lossy, enc, sw;
    if (wsq::wsq_decode_mem(&px, &w, &h, &d, &ppi, &lossy, &enc, &sw, file.data(),
                            static_cast<int>(file.size())) != 0)
        std::exit(1);
    std::free(px);
    return static_cast<size_t>(w) * h;
}

// --- JPEG ------------------------------------------------------------------

// Encoded bytes in a malloc'ed array (*out, returned length); the caller frees.
size_t jpeg_encode_raw(const Image &img, unsigned char **out) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = static_cast<JDIMENSION>(img.w);
    c.image_height = static_cast<JDIMENSION>(img.h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(img.px.data()) +
                       static_cast<size_t>(c.next_scanline) * img.w;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    *out = buf;
    return len;
}

std::vector<unsigned char> jpeg_encode(const Image &img) {
    unsigned char *buf = nullptr;
    const size_t len = jpeg_encode_raw(img, &buf);
    std::vector<unsigned char> out(buf, buf + len);
    std::free(buf);
    return out;
}

size_t jpeg_encode_only(const Image &img) {
    unsigned char *buf = nullptr;
    const size_t len = jpeg_encode_raw(img, &buf);
    std::free(buf);
    return len;
}

// Pixels into a malloc'ed array, like the WSQ decoder's.
size_t jpeg_decode_only(const std::vector<unsigned char> &file) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    const size_t n = static_cast<size_t>(d.output_width) * d.output_height;
    auto *out = static_cast<unsigned char *>(std::malloc(n));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out + static_cast<size_t>(d.output_scanline) * d.output_width;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::free(out);
    return n;
}

// --- timing ----------------------------------------------------------------

// CPU time of this thread (user and system), so that time spent waiting for
// the processor on a shared machine does not count; wall-clock time with
// --wall.
bool g_wall = false;

double now_ms() {
    timespec ts{};
    clock_gettime(g_wall ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <typename F>
double time_ms(F &&f) {
    const double t0 = now_ms();
    f();
    return now_ms() - t0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// --op=encode or --op=decode times one direction only (for profiling).
std::string g_op;

void compare(const Image &img, int rounds) {
    const std::vector<unsigned char> wfile = wsq_encode(img), jfile = jpeg_encode(img);
    std::vector<double> we, je, wd, jd;
    size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        if (g_op != "decode") {
            we.push_back(time_ms([&] { sink += wsq_encode_only(img); }));
            je.push_back(time_ms([&] { sink += jpeg_encode_only(img); }));
        }
        if (g_op != "encode") {
            wd.push_back(time_ms([&] { sink += wsq_decode_only(wfile); }));
            jd.push_back(time_ms([&] { sink += jpeg_decode_only(jfile); }));
        }
    }
    const double pixels = static_cast<double>(img.w) * img.h;
    std::printf("%dx%d (%s), %d rounds; WSQ %.3f bpp, JPEG %.3f bpp\n", img.w, img.h,
                img.source.c_str(), rounds, 8.0 * static_cast<double>(wfile.size()) / pixels,
                8.0 * static_cast<double>(jfile.size()) / pixels);
    if (!we.empty()) {
        const double w = median(we), j = median(je);
        std::printf("  encode: WSQ %8.2f ms  JPEG %7.2f ms  ratio %5.2f\n", w, j, w / j);
    }
    if (!wd.empty()) {
        const double w = median(wd), j = median(jd);
        std::printf("  decode: WSQ %8.2f ms  JPEG %7.2f ms  ratio %5.2f\n", w, j, w / j);
    }
    if (sink == 0) std::printf("\n");
}

// Peak resident size (VmHWM) in KiB; reset_peak() starts a new peak from the
// current size (Linux 4.0 and later).
long max_rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5\n";
}

}  // namespace

int main(int argc, char **argv) {
    std::string samples;
    if (const char *env = std::getenv("LORIMEL_SAMPLES")) samples = env;
    int rounds = 15;
    std::string memory, only;
    bool fresh_heap = false;
    std::string file_arg;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--samples=", 0) == 0) {
            samples = a.substr(10);
        } else if (a.rfind("--rounds=", 0) == 0) {
            rounds = std::max(1, std::atoi(a.c_str() + 9));
        } else if (a.rfind("--op=", 0) == 0) {
            g_op = a.substr(5);
        } else if (a == "--fresh-heap") {
            fresh_heap = true;
        } else if (a == "--wall") {
            g_wall = true;
        } else if (a.rfind("--image=", 0) == 0) {
            only = a.substr(8);
        } else if (a.rfind("--file=", 0) == 0) {
            file_arg = a.substr(7);
        } else if (a.rfind("--memory=", 0) == 0) {
            memory = a.substr(9);
        } else if (a.rfind("--isa=", 0) == 0) {
            if (!wsq::simd::force_path(a.substr(6))) {
                std::fprintf(stderr, "unknown or unavailable code path: %s\n", a.c_str() + 6);
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", a.c_str());
            return 2;
        }
    }
    if (!fresh_heap && memory.empty()) {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
    std::printf("WSQ code path: %s\n", wsq::simd::path_name(wsq::simd::active_path()));

    if (!file_arg.empty()) {
        // One decode of a given file: time per pixel and the peak memory added.
        std::ifstream in(file_arg, std::ios::binary);
        const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        reset_peak();
        const long before = max_rss_kb();
        timespec w0{}, w1{};
        clock_gettime(CLOCK_MONOTONIC, &w0);
        const double c0 = now_ms();
        unsigned char *px = nullptr;
        int w = 0, h = 0, d, ppi, lossy, enc, sw;
        const int ret = wsq::wsq_decode_mem(&px, &w, &h, &d, &ppi, &lossy, &enc, &sw, file.data(),
                                            static_cast<int>(file.size()));
        const double cpu = now_ms() - c0;
        clock_gettime(CLOCK_MONOTONIC, &w1);
        std::free(px);
        const double wall = static_cast<double>(w1.tv_sec - w0.tv_sec) * 1e3 +
                            static_cast<double>(w1.tv_nsec - w0.tv_nsec) / 1e6;
        const double pixels = static_cast<double>(w) * h;
        std::printf("decode %s: result %d, %dx%d, %.1f ms CPU (%.2f ns/pixel), %.1f ms wall, "
                    "peak %.2f bytes/pixel\n",
                    file_arg.c_str(), ret, w, h, cpu, pixels > 0 ? cpu * 1e6 / pixels : 0.0, wall,
                    pixels > 0 ? 1024.0 * static_cast<double>(max_rss_kb() - before) / pixels : 0.0);
        return 0;
    }
    if (!memory.empty()) {
        // Input and (for decoding) the file are made first; the figure is the
        // growth of the peak resident size caused by the one operation.
        const Image img = load(samples, 1600, 1500);
        // The file is made on another thread: the working arrays the codec
        // keeps for a thread's next call go with that thread.
        std::vector<unsigned char> file;
        if (memory == "decode") std::thread([&] { file = wsq_encode(img); }).join();
        reset_peak();
        const long before = max_rss_kb();
        size_t out = 0;
        if (memory == "encode") {
            unsigned char *data = nullptr;
            int len = 0;
            wsq::wsq_encode_1(&data, &len, 0.75f, img.px.data(), img.w, img.h, 8, 500, nullptr);
            out = static_cast<size_t>(len);
            std::free(data);
        } else if (memory == "decode") {
            unsigned char *px = nullptr;
            int w, h, d, ppi, lossy, enc, sw;
            wsq::wsq_decode_mem(&px, &w, &h, &d, &ppi, &lossy, &enc, &sw, file.data(),
                                static_cast<int>(file.size()));
            out = static_cast<size_t>(w) * h;
            std::free(px);
        }
        const long after = max_rss_kb();
        std::printf("%s %dx%d (%s): peak RSS %ld KiB before, %ld KiB after: %.2f bytes/pixel "
                    "(output %zu bytes)\n",
                    memory.c_str(), img.w, img.h, img.source.c_str(), before, after,
                    1024.0 * static_cast<double>(after - before) /
                        (static_cast<double>(img.w) * img.h),
                    out);
        return 0;
    }

    for (auto [w, h] : {std::pair{800, 750}, std::pair{1600, 1500}}) {
        if (only.empty() || only == std::to_string(w) + "x" + std::to_string(h))
            compare(load(samples, w, h), rounds);
    }
    return 0;
}
