// Choice of the code path for the filter bank and the other sweeps over the
// image. Every path gives the same bits: lanes only process several lines (or
// samples) side by side, never reorder the operations of one sample. The plain
// scalar path is the reference the others are tested against.
#pragma once

#include <string>
#include <vector>

namespace wsq::simd {

enum class Path { Scalar, Sse2, Avx2, Avx512 };

// The path in use: the best the processor has, unless forced.
Path active_path();
const char *path_name(Path p);
// Paths this processor can run, scalar first.
std::vector<Path> available_paths();
// Uses path p from now on (tests and benchmarks); false when unavailable.
bool force_path(Path p);
bool force_path(const std::string &name);

}  // namespace wsq::simd
