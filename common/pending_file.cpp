#include "common/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

namespace common {

namespace {

std::atomic<bool> g_unnamed_files{true};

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

std::string hidden_name(const std::string &name, const std::string &suffix) {
    return "." + name + "." + random_tag() + suffix;
}

// The process's umask, read without changing it (umask() would, for every
// thread at once): from /proc, else from the mode an empty probe file gets.
mode_t current_umask(int folder_fd) {
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string probe = hidden_name("umask", "");
        const int fd = ::openat(folder_fd, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        ::close(fd);
        ::unlinkat(folder_fd, probe.c_str(), 0);
        if (known) return static_cast<mode_t>(~st.st_mode & 0666);
        break;
    }
    return 022;
}

// Makes a rename (or link) in the folder survive a power loss. File systems
// that cannot flush a folder say so with EINVAL; that is no failure.
int flush_folder(int folder_fd) {
    if (::fsync(folder_fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
    return errno;
}

}  // namespace

void PendingFile::allow_unnamed_files(bool allowed) { g_unnamed_files.store(allowed); }

namespace {

thread_local FolderFlushes *t_folder_flushes = nullptr;
// Folders one scope keeps open at most; past that it flushes them all.
constexpr std::size_t kMaxNotedFolders = 64;

}  // namespace

FolderFlushes::FolderFlushes() : outer_(t_folder_flushes) { t_folder_flushes = this; }

FolderFlushes::~FolderFlushes() {
    (void)flush();
    t_folder_flushes = outer_;
}

FolderFlushes *FolderFlushes::current() { return t_folder_flushes; }

std::string FolderFlushes::Failure::reason() const {
    return "cannot flush the folder to the disk: " + std::string(std::strerror(error));
}

std::vector<FolderFlushes::Failure> FolderFlushes::flush() {
    std::vector<Failure> failures = std::move(failures_);
    failures_.clear();
    for (Noted &n : noted_) {
        if (const int why = flush_folder(n.fd); why != 0) failures.push_back({n.folder, why});
        ::close(n.fd);
    }
    noted_.clear();
    return failures;
}

int FolderFlushes::note(int folder_fd, const std::string &folder) {
    struct stat st {};
    if (::fstat(folder_fd, &st) != 0) return flush_folder(folder_fd);
    for (const Noted &n : noted_)
        if (n.device == st.st_dev && n.inode == st.st_ino) return 0;
    if (noted_.size() >= kMaxNotedFolders) failures_ = flush();  // reported by the next flush()
    const int fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return flush_folder(folder_fd);
    noted_.push_back({st.st_dev, st.st_ino, fd, folder});
    return 0;
}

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
    } else if (char *real = ::realpath(target_.c_str(), nullptr)) {
        // The file behind any links is the one replaced.
        target_ = real;
        std::free(real);
    }

    // From here on everything happens inside this folder, whatever its path
    // comes to name.
    folder_fd_ = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) {
        error_ = errno;
        return;
    }
    name_ = base_of(target_);
    if (::fstatat(folder_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error_ = EISDIR;
            return;
        }
        if (!S_ISREG(st.st_mode)) {  // swapped for a link or device since the look above
            error_ = ELOOP;
            return;
        }
        // The rename would only need the folder's permission; the file's own
        // says whether the user may change it (root may, as with cp).
        if (::faccessat(folder_fd_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
            error_ = errno;
            return;
        }
        replaces_ = true;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        mode_ = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        error_ = errno;
        return;
    } else {
        mode_ = 0666 & ~current_umask(folder_fd_);
    }
    if (!open_temporary()) return;
    if (::fstat(fd_, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

bool PendingFile::open_temporary() {
    // Owner only until commit: the new contents of a file others may not
    // read must not be readable under the temporary name either.
    if (g_unnamed_files.load()) {
        // Unnamed until complete: a killed process leaves nothing behind.
        fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) return true;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = hidden_name(name_, suffix_);
        fd_ = ::openat(folder_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            temp_name_ = std::move(name);
            return true;
        }
        if (errno != EEXIST) {
            error_ = errno;
            return false;
        }
    }
    error_ = EEXIST;
    return false;
}

PendingFile::~PendingFile() {
    discard();
    if (!previous_name_.empty()) ::unlinkat(folder_fd_, previous_name_.c_str(), 0);
    if (folder_fd_ >= 0) ::close(folder_fd_);
}

void PendingFile::discard() {
    if (!temp_name_.empty()) ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
    temp_name_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

PendingFile::Identity PendingFile::identity_of(const struct stat &st) {
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<unsigned long long>(st.st_size),
            static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                static_cast<unsigned long long>(st.st_mtim.tv_nsec)};
}

bool PendingFile::identity(Identity &id) const {
    struct stat st {};
    if (direct_ || fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    id = identity_of(st);
    return true;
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
    if (keep_previous_ && replaces_) {
        // A second name for the file about to be replaced; without it (a file
        // system without hard links) the commit simply cannot be undone.
        for (int attempt = 0; attempt < 100 && previous_name_.empty(); ++attempt) {
            const std::string name = hidden_name(name_, ".previous");
            if (::linkat(folder_fd_, name_.c_str(), folder_fd_, name.c_str(), 0) == 0) previous_name_ = name;
            else if (errno != EEXIST) break;
        }
    }
    if (!temp_name_.empty()) {
        if (::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str()) != 0) {
            error_ = errno;
            return false;
        }
        temp_name_.clear();
        return true;
    }
    // An unnamed file gets its name through its /proc entry (AT_EMPTY_PATH
    // would need a privilege). A link never replaces a name: a new target is
    // linked directly, an existing one through a hidden name renamed over it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!replaces_) {
        if (::linkat(AT_FDCWD, self.c_str(), folder_fd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) {
            error_ = errno;
            return false;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hidden_name(name_, suffix_);
        if (::linkat(AT_FDCWD, self.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            error_ = errno;
            return false;
        }
        if (::renameat(folder_fd_, name.c_str(), folder_fd_, name_.c_str()) != 0) {
            error_ = errno;
            ::unlinkat(folder_fd_, name.c_str(), 0);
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
    // Best effort: only root may give a file away; chown before chmod, since
    // a change of owner clears the set-id bits.
    if (replaces_ && ::fchown(fd_, owner_, group_) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
    if (::fchmod(fd_, mode_) != 0) {
        // Some file systems (FAT) fix the bits themselves; what matters is
        // that the file ends up with the bits it should have.
        const int why = errno;
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || (st.st_mode & 07777) != mode_) {
            error_ = why;
            discard();
            return false;
        }
    }
    if (!link_into_place()) {
        discard();
        return false;
    }
    placed_ = true;
    ::close(fd_);
    fd_ = -1;
    // Within a FolderFlushes scope the folder is flushed later, with others.
    FolderFlushes *later = FolderFlushes::current();
    if (const int why = later ? later->note(folder_fd_, folder_of(target_)) : flush_folder(folder_fd_); why != 0) {
        error_ = why;
        return false;
    }
    return true;
}

bool PendingFile::restore_previous() {
    if (!placed_) return true;
    if (!previous_name_.empty()) {
        if (::renameat(folder_fd_, previous_name_.c_str(), folder_fd_, name_.c_str()) != 0) {
            error_ = errno;
            return false;
        }
        previous_name_.clear();
    } else if (!replaces_) {
        // Only while the name still holds this file: never someone else's.
        struct stat st {};
        if (::fstatat(folder_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device_ &&
            st.st_ino == inode_ && ::unlinkat(folder_fd_, name_.c_str(), 0) != 0) {
            error_ = errno;
            return false;
        }
    } else {
        error_ = ENOTSUP;
        return false;
    }
    placed_ = false;
    if (const int why = flush_folder(folder_fd_); why != 0) {
        error_ = why;
        return false;
    }
    return true;
}

}  // namespace common
