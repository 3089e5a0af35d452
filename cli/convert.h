// One conversion from the command line: the shared conversion, with the
// library's own stderr lines kept for the failure message.
#pragma once

#include <filesystem>

#include "imageio/convert.h"

namespace cli {

// With capture_diagnostics the library's own stderr lines are kept out of the
// terminal and the last of them is added to the reason; only for
// single-threaded callers, since the standard error stream is shared by the
// whole process.
imageio::ConvertOutcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output,
                                     const imageio::ConvertOptions &options, bool capture_diagnostics);

}  // namespace cli
