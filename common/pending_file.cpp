#include "common/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

namespace common {

namespace {

std::string folder_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links the way open() would, so that a link (even one
// whose target does not exist yet) names the file that gets replaced.
bool follow_links(std::string &path, int &error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0) {
            error = errno;
            return false;
        }
        std::string link(buf, static_cast<std::size_t>(n));
        if (link.empty() || link[0] != '/') link = folder_of(path) + "/" + link;
        path = std::move(link);
    }
    error = ELOOP;
    return false;
}

std::string random_tag() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string tag;
    for (int i = 0; i < 8; ++i) tag += kAlphabet[rng() % (sizeof kAlphabet - 1)];
    return tag;
}

std::string hidden_name(const std::string &target, const std::string &suffix) {
    const std::string dir = folder_of(target);
    return (dir == "/" ? dir : dir + "/") + "." + base_of(target) + "." + random_tag() + suffix;
}

// Makes the rename (or link) itself survive a power loss.
void flush_folder(const std::string &dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

PendingFile::PendingFile(std::string target, const std::string &suffix)
    : target_(std::move(target)), suffix_(suffix) {
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0) {
        // A new name, or a link to one: the link's final target is created.
        if (errno != ENOENT) {
            error_ = errno;
            return;
        }
        if (!follow_links(target_, error_)) return;
    } else if (S_ISDIR(st.st_mode)) {
        error_ = EISDIR;
        return;
    } else if (!S_ISREG(st.st_mode)) {
        // Devices and FIFOs cannot be replaced by a file: write into them
        // (through the name given, so /dev/stdout reaches the process's own).
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) error_ = errno;
        direct_ = true;
        return;
    } else {
        // The file behind any links is the one replaced.
        if (char *real = ::realpath(target_.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
        // The rename would only need the folder's permission; the file's own
        // says whether the user may change it (root may, as with cp).
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            error_ = errno;
            return;
        }
        replaces_ = true;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        mode_ = st.st_mode & 07777;
    }

    // Unnamed until complete: a killed process leaves nothing behind.
    // 0666 less the umask, applied by the system.
    fd_ = ::open(folder_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = hidden_name(target_, suffix_);
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_path_ = std::move(name);
            return;
        }
        if (errno != EEXIST) {
            error_ = errno;
            return;
        }
    }
    error_ = EEXIST;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::size_t PendingFile::write_all(const void *data, std::size_t n) {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return 0;
    }
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd_, bytes + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    return done;
}

bool PendingFile::link_into_place() {
    if (!temp_path_.empty()) {
        if (std::rename(temp_path_.c_str(), target_.c_str()) != 0) {
            error_ = errno;
            return false;
        }
        temp_path_.clear();
        return true;
    }
    // An unnamed file gets its name through its /proc entry (AT_EMPTY_PATH
    // would need a privilege). A link never replaces a name: a new target is
    // linked directly, an existing one through a hidden name renamed over it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!replaces_) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) {
            error_ = errno;
            return false;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hidden_name(target_, suffix_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            error_ = errno;
            return false;
        }
        if (std::rename(name.c_str(), target_.c_str()) != 0) {
            error_ = errno;
            ::unlink(name.c_str());
            return false;
        }
        return true;
    }
    error_ = EEXIST;
    return false;
}

bool PendingFile::commit() {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    if (direct_) {
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) {
            error_ = errno;
            return false;
        }
        return true;
    }
    // The data must be on the disk before the name points at it, or a power
    // loss could leave an empty file where a good one stood.
    if (::fsync(fd_) != 0) {
        error_ = errno;
        discard();
        return false;
    }
    if (replaces_) {
        // Best effort: only root may give a file away; chown before chmod,
        // since a change of owner clears the set-id bits.
        if (::fchown(fd_, owner_, group_) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
        ::fchmod(fd_, mode_);
    }
    if (!link_into_place()) {
        discard();
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    flush_folder(folder_of(target_));
    return true;
}

}  // namespace common
