// One conversion from the command line: the shared conversion (through the
// Qt formats module when a toolkit format is involved), with the library's
// own stderr lines kept for the failure message.
#pragma once

#include <filesystem>

#include "imageio/convert.h"

namespace cli {

// With capture_diagnostics the library's own stderr lines are kept out of the
// terminal and the last of them is added to the reason; only for
// single-threaded callers, since the standard error stream is shared by the
// whole process. Throws QtFormatsMissing when Qt is needed and cannot be loaded.
imageio::ConvertOutcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output,
                                     const imageio::ConvertOptions &options, bool capture_diagnostics);

}  // namespace cli
