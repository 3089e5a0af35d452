// Converting every file of chosen extensions in a folder tree, on several
// threads at once: the engine behind every batch front end. It knows nothing
// of terminals or windows; it reports through callbacks on the calling thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imageio/convert.h"

namespace imageio {

// More workers than this gain nothing on any machine and only risk running
// out of threads or memory; run_batch() takes at most this many.
inline constexpr int kMaxBatchJobs = 256;

struct BatchSettings {
    std::vector<std::string> extensions;  // one pass per entry, in this order
    bool recursive = false;
    int jobs = 1;  // files converted at once: 1 to kMaxBatchJobs (others are brought into that range)
    ConvertOptions conversion;  // save type, WSQ settings, pixel limit, strictness
    // Extension of the outputs, with its dot; empty: the save type's own. The
    // extension decides the writer for Qt's formats (".pnm", ".ico").
    std::string output_extension;
    std::filesystem::path input;
    std::filesystem::path output;
};

struct BatchFailure {
    std::filesystem::path file;
    std::string reason;
};

struct BatchWarning {
    std::filesystem::path file;
    std::string text;
};

// A target written twice in one run: the later source wins.
struct BatchReplacement {
    std::filesystem::path target;
    std::filesystem::path first;
    std::filesystem::path second;
};

struct BatchSummary {
    std::size_t converted = 0;
    std::vector<BatchFailure> failures;
    std::vector<BatchWarning> warnings;
    std::vector<BatchReplacement> replaced;
    bool stopped = false;
};

struct BatchCallbacks {
    // A pass begins: its extension and how many files it holds.
    std::function<void(const std::string &extension, std::size_t total)> pass_started;
    // A few times a second and at the end of a pass.
    std::function<void(std::size_t done, std::size_t total)> progress;
    // Polled between files, from any thread: true ends the run once the files
    // in hand are finished.
    std::function<bool()> stop_requested;
};

// Files of one pass: names ending in "." + extension (letter case ignored),
// sorted by path with letter case ignored. A folder equal to `skip` (the
// output folder inside the input folder) is not entered. Folders that cannot
// be listed are added to `unlisted` with the reason.
std::vector<std::filesystem::path> find_files(const std::filesystem::path &root, const std::string &extension,
                                              bool recursive,
                                              std::vector<std::pair<std::filesystem::path, std::string>> &unlisted,
                                              const std::filesystem::path &skip = {});

// Output name of an input file: the output folder, the input's path below the
// input folder, and the save type's extension in place of its own.
std::filesystem::path target_for(const std::filesystem::path &file, const std::filesystem::path &input_root,
                                 const std::filesystem::path &output_root, const std::string &extension);

// Creates the missing folders above `target`, adding each one made to
// `created` so a failed save can take them away again. Empty on success,
// else the reason.
std::string make_parent_folders(const std::filesystem::path &target, std::vector<std::filesystem::path> &created);

// Runs the passes. Every file is read before its folder is made, so a failing
// file or an empty run leaves no folder behind; a target that is one of the
// run's own input files is never written. Whatever goes wrong with one file
// (a folder that cannot be looked at, no memory) is that file's failure with
// its reason; when fewer threads can be started than asked for, the run goes
// on with those it has.
BatchSummary run_batch(const BatchSettings &settings, const BatchCallbacks &callbacks = {});

}  // namespace imageio
