// Replacing a file without ever leaving it half-written.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace common {

// The output side of every file the program writes.
//
// - A regular file (or a new name) is written to an unnamed temporary file in
//   the target's folder (O_TMPFILE; a hidden name beside the target where the
//   file system has no unnamed files). Either one is created readable by its
//   owner only. commit() flushes it to the disk, gives it the replaced file's
//   owner and permission bits (a new file: 0666 less the umask), puts it in
//   place in one step and flushes the folder. So a failed, killed or short
//   write never destroys an existing file, a reader never sees a partial one,
//   nobody else can read the new contents before they are in place, and a
//   power loss leaves either the old or the new file.
// - The target's folder is opened once, when the object is made, and every
//   later step names the file relative to it: a folder or link swapped in
//   meanwhile cannot redirect the write.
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
    // What tells the file being written from any other: device and inode
    // (reused once a file is deleted), size and modification time. Not for
    // direct targets; taken after the last write, so a caller can later tell
    // whether the target is this file.
    struct Identity {
        unsigned long long device = 0, inode = 0, size = 0, mtime_ns = 0;
        bool operator==(const Identity &) const = default;
    };
    bool identity(Identity &id) const;
    static Identity identity_of(const struct stat &st);

    // Appends the bytes. Returns how many were written; fewer than n on failure.
    std::size_t write_all(const void *data, std::size_t n);

    // Asks commit() to keep the file it replaces under a hidden name until
    // this object ends, so that restore_previous() can undo the commit. Used
    // where several files are replaced together.
    void keep_previous() { keep_previous_ = true; }
    // Puts the written file in place (see above). False on failure, with
    // error(); placed() then tells whether the file stands at the target all
    // the same (only the flush of the folder failed).
    bool commit();
    bool placed() const { return placed_; }
    // Undoes a commit: the replaced file returns (keep_previous() needed), a
    // new name is removed again. True when the target is as before.
    bool restore_previous();

    // For tests: false makes every PendingFile made afterwards use the hidden
    // name, as on file systems without unnamed files (NFS, CIFS, FUSE).
    static void allow_unnamed_files(bool allowed);

private:
    bool open_temporary();
    bool link_into_place();
    void discard();

    std::string target_;
    std::string suffix_;
    std::string name_;           // target_'s last component, in folder_fd_
    std::string temp_name_;      // the hidden name, when O_TMPFILE was not used
    std::string previous_name_;  // the replaced file, kept for restore_previous()
    int folder_fd_ = -1;
    int fd_ = -1;
    int error_ = 0;
    bool direct_ = false;
    bool replaces_ = false;  // an existing regular file is being replaced
    bool keep_previous_ = false;
    bool placed_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;  // the permission bits the file gets at commit
    dev_t device_ = 0;  // of the temporary file, for restore_previous()
    ino_t inode_ = 0;
};

// Lets the commits made on one thread leave the flush of their folders to
// one call: a batch that writes thousands of files into a few folders then
// flushes each folder once instead of once a file. Every file's own data is
// still on the disk before its name points at it, so a power loss before
// flush() can lose renames (the old file, or no file, then stands) but never
// leaves a half-written file under a target's name.
class FolderFlushes {
public:
    // From here on, commits on this thread note their folder here.
    FolderFlushes();
    // Flushes what is left (failures are lost: call flush() to see them);
    // commits on this thread then flush their folders again.
    ~FolderFlushes();
    FolderFlushes(const FolderFlushes &) = delete;
    FolderFlushes &operator=(const FolderFlushes &) = delete;

    struct Failure {
        std::string folder;
        int error = 0;
        // "cannot flush the folder to the disk: " and the system's words.
        std::string reason() const;
    };
    // Flushes each folder noted since the last call once.
    std::vector<Failure> flush();
    // Folders waiting for flush().
    std::size_t pending() const { return noted_.size(); }

    // The scope commits on this thread report to, if any.
    static FolderFlushes *current();
    // Notes the folder of a commit (a folder already noted is not noted
    // twice); flushes on the spot when it cannot keep it. 0 or an errno.
    int note(int folder_fd, const std::string &folder);

private:
    struct Noted {
        dev_t device;
        ino_t inode;
        int fd;
        std::string folder;
    };
    std::vector<Noted> noted_;
    std::vector<Failure> failures_;  // of flushes made early, for the next flush()
    FolderFlushes *outer_ = nullptr;
};

}  // namespace common
