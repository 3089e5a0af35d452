// Converting every file of chosen extensions in a folder tree, on several
// threads at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/convert.h"

namespace cli {

struct BatchSettings {
    std::vector<std::string> extensions;  // one pass per entry, in this order
    int type = 1;                         // save type 1-14
    bool recursive = false;
    int jobs = 1;
    WsqSettings wsq;
    bool verbose = false;  // leave the library's own stderr lines visible
    std::filesystem::path input;
    std::filesystem::path output;
};

// Files of one pass: names ending in "." + extension (letter case ignored),
// in the order the folder walk meets them. Folders that cannot be listed are
// added to `unlisted` with the reason.
std::vector<std::filesystem::path> find_files(const std::filesystem::path &root, const std::string &extension,
                                              bool recursive,
                                              std::vector<std::pair<std::filesystem::path, std::string>> &unlisted);

// Output name of an input file: the output folder, the input's path below the
// input folder, and the save type's extension in place of its own.
std::filesystem::path target_for(const std::filesystem::path &file, const std::filesystem::path &input_root,
                                 const std::filesystem::path &output_root, const std::string &extension);

// Runs the passes, prints the progress line on a terminal and the summary on
// standard output. Returns the exit status: 0 when every file was converted.
int run_batch(const BatchSettings &settings);

}  // namespace cli
