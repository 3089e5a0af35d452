#include "wsq/simd_dispatch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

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

// A process may hold more than one copy of the codec (the program's own and
// a plug-in's), each reading the variable: the first to complain leaves its
// process id behind, and the others keep quiet. A child process has another id
// and complains for itself.
void complain_once(const std::string &complaint) {
    constexpr const char *told_variable = "LORIMEL_WSQ_ISA_TOLD";
    const std::string pid = std::to_string(static_cast<long>(::getpid()));
    if (const char *told = std::getenv(told_variable); told != nullptr && pid == told) return;
    ::setenv(told_variable, pid.c_str(), 1);
    std::fprintf(stderr, "%s\n", complaint.c_str());
}

// The first use reads the variable.
Path initial_path() {
    std::string complaint;
    const Path p = path_from_setting(std::getenv(ISA_VARIABLE), &complaint);
    if (!complaint.empty()) complain_once(complaint);
    return p;
}

std::atomic<int> &current() {
    static std::atomic<int> path{static_cast<int>(initial_path())};
    return path;
}

// Read when the program starts, so that the complaint is seen before a
// program hides the codec's own lines (the command-line tool does).
[[maybe_unused]] const bool read_at_start = (current(), true);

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

Path path_from_setting(const char *value, std::string *complaint) {
    complaint->clear();
    const Path fallback = best();
    if (value == nullptr || *value == '\0') return fallback;
    // The value as the complaint shows it: control bytes would break its line.
    std::string shown = value;
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    for (Path p : {Path::Scalar, Path::Sse2, Path::Avx2, Path::Avx512}) {
        if (std::strcmp(value, path_name(p)) != 0) continue;
        if (runs(p)) return p;
        *complaint = std::string(ISA_VARIABLE) + "=" + shown + ": this processor cannot run that code path; using " +
                     path_name(fallback);
        return fallback;
    }
    *complaint = std::string(ISA_VARIABLE) + "=" + shown +
                 ": not a code path (avx512, avx2, sse2 or scalar); using " + path_name(fallback);
    return fallback;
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
