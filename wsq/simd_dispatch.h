// Choice of the code path for the filter bank and the other sweeps over the
// image. Every path gives the same bits: lanes only process several lines (or
// samples) side by side, never reorder the operations of one sample. The plain
// scalar path is the reference the others are tested against.
#pragma once

#include <string>
#include <vector>

namespace wsq::simd {

enum class Path { Scalar, Sse2, Avx2, Avx512 };

// The environment variable that names the path every program and library
// user starts with (benchmarks and bug reports can then name theirs):
// "avx512", "avx2", "sse2" or "scalar".
constexpr const char *ISA_VARIABLE = "LORIMEL_WSQ_ISA";

// The path in use: the best the processor has, unless forced (by the
// variable at start, or by force_path).
Path active_path();
// The path a value of the variable selects (null or empty: the best). A path
// the processor lacks, or a value that names none, gives the best path and a
// one-line complaint (no line end) in *complaint; otherwise it is cleared.
Path path_from_setting(const char *value, std::string *complaint);
const char *path_name(Path p);
// Paths this processor can run, scalar first.
std::vector<Path> available_paths();
// Uses path p from now on (tests and benchmarks); false when unavailable.
bool force_path(Path p);
bool force_path(const std::string &name);

}  // namespace wsq::simd
