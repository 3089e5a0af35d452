// Replacing a file without ever leaving it half-written.
#pragma once

#include <cstddef>
#include <string>

namespace common {

// A new file under a unique hidden name beside its target, renamed over the
// target by commit() once complete and removed if never committed. So a
// failed or short write never destroys an existing file, and a reader never
// sees a partial one. Safe to use from several threads at once: nothing
// process-wide (such as the umask) is changed.
class PendingFile {
public:
    // `suffix` ends the temporary name (writers that choose their format by
    // the name's extension still see it).
    explicit PendingFile(std::string target, const std::string &suffix = std::string());
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    ~PendingFile();

    bool created() const { return !path_.empty(); }
    // errno of the last failure.
    int error() const { return error_; }
    // The temporary file's name, for writers that open it themselves.
    const std::string &path() const { return path_; }

    // Writes the bytes (replacing whatever the temporary file holds).
    // Returns how many were written; fewer than n on failure.
    std::size_t write_all(const void *data, std::size_t n);
    // Gives the file the target's mode when the target exists (a new file
    // keeps the mode an ordinary create gives it) and renames it over the
    // target in one step.
    bool commit();

private:
    std::string target_;
    std::string path_;
    int error_ = 0;
};

}  // namespace common
