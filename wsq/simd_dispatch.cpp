#include "wsq/simd_dispatch.h"

#include <atomic>

#include "wsq/filter_kernels.h"

namespace wsq::simd {

namespace {

bool runs(Path p) {
    switch (p) {
    case Path::Scalar:
        return true;
#if defined(__x86_64__)
    case Path::Sse2:
        return true;
    case Path::Avx2:
        return __builtin_cpu_supports("avx2");
    case Path::Avx512:
        return __builtin_cpu_supports("avx512f");
#endif
    default:
        return false;
    }
}

Path best() {
    for (Path p : {Path::Avx512, Path::Avx2, Path::Sse2})
        if (runs(p)) return p;
    return Path::Scalar;
}

std::atomic<int> &current() {
    static std::atomic<int> path{static_cast<int>(best())};
    return path;
}

}  // namespace

Path active_path() { return static_cast<Path>(current().load(std::memory_order_relaxed)); }

const char *path_name(Path p) {
    switch (p) {
    case Path::Scalar: return "scalar";
    case Path::Sse2: return "sse2";
    case Path::Avx2: return "avx2";
    case Path::Avx512: return "avx512";
    }
    return "?";
}

std::vector<Path> available_paths() {
    std::vector<Path> out;
    for (Path p : {Path::Scalar, Path::Sse2, Path::Avx2, Path::Avx512})
        if (runs(p)) out.push_back(p);
    return out;
}

bool force_path(Path p) {
    if (!runs(p)) return false;
    current().store(static_cast<int>(p), std::memory_order_relaxed);
    return true;
}

bool force_path(const std::string &name) {
    for (Path p : {Path::Scalar, Path::Sse2, Path::Avx2, Path::Avx512})
        if (name == path_name(p)) return force_path(p);
    return false;
}

}  // namespace wsq::simd

namespace wsq::kernels {

const Set *active_set() {
#if defined(__x86_64__)
    switch (simd::active_path()) {
    case simd::Path::Sse2: return &sse2::set;
    case simd::Path::Avx2: return &avx2::set;
    case simd::Path::Avx512: return &avx512::set;
    case simd::Path::Scalar: break;
    }
#endif
    return nullptr;
}

}  // namespace wsq::kernels
