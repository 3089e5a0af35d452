// One conversion: the viewer's open path, then its save path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cli {

// WSQ parameters given on the command line; the ones left out keep the
// library's value (0.75 and 500, or the resolution and comment of a WSQ input).
struct WsqSettings {
    std::optional<double> bitrate;
    std::optional<int> ppi;
    std::optional<std::string> comment;
};

struct Outcome {
    bool ok = false;
    std::string reason;         // one line, when !ok
    bool input_failed = false;  // the input could not be read (else the output failed)
};

// Converts `input` into `output` with save type `type` (1-14). Uses and
// resets only the calling thread's library state. With capture_diagnostics
// the library's own stderr lines are kept out of the terminal and the last of
// them is added to the reason; only for single-threaded callers, since the
// standard error stream is shared by the whole process.
Outcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output, int type,
                     const WsqSettings &wsq, bool capture_diagnostics);

// Puts the calling thread's WSQ parameters back to their initial values so a
// conversion never inherits the resolution or comment of an earlier file.
void reset_wsq_parameters();

// Why a file cannot be opened for reading ("No such file or directory",
// "is a folder"), or empty when it can.
std::string unreadable_reason(const std::filesystem::path &path);

}  // namespace cli
