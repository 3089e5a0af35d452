// Replacing a file without ever leaving it half-written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace common {

// The output side of every file the program writes.
//
// - A regular file (or a new name) is written to an unnamed temporary file in
//   the target's folder (O_TMPFILE; a hidden name beside the target where the
//   file system has no unnamed files). commit() flushes it to the disk, gives
//   it the replaced file's owner and permission bits, puts it in place in one
//   step and flushes the folder. So a failed, killed or short write never
//   destroys an existing file, a reader never sees a partial one, and a power
//   loss leaves either the old or the new file.
// - A symbolic link is followed: its final target is replaced, the link stays.
// - A device, FIFO or socket is written directly, as shell redirection does
//   (so /dev/null works as a sink and a full device reports its error).
// - A folder is refused (EISDIR), and so is an existing file the user may not
//   write (EACCES), although the folder would allow replacing it.
//
// Safe to use from several threads at once: nothing process-wide (such as the
// umask) is changed.
class PendingFile {
public:
    // `suffix` ends the fallback temporary name (kept for callers that named
    // their format by it).
    explicit PendingFile(std::string target, const std::string &suffix = std::string());
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    ~PendingFile();

    bool created() const { return fd_ >= 0; }
    // errno of the last failure.
    int error() const { return error_; }
    // The file that commit() replaces: the target with its symbolic links followed.
    const std::string &resolved_target() const { return target_; }
    // True when the bytes go straight into a device or FIFO.
    bool direct() const { return direct_; }

    // Appends the bytes. Returns how many were written; fewer than n on failure.
    std::size_t write_all(const void *data, std::size_t n);
    // Puts the written file in place (see above). False on failure, with error().
    bool commit();

private:
    bool link_into_place();
    void discard();

    std::string target_;
    std::string suffix_;
    std::string temp_path_;  // the hidden name, when O_TMPFILE was not available
    int fd_ = -1;
    int error_ = 0;
    bool direct_ = false;
    bool replaces_ = false;  // an existing regular file is being replaced
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
};

}  // namespace common
