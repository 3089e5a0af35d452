#include "common/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace common {

PendingFile::PendingFile(std::string target, const std::string &suffix) : target_(std::move(target)) {
    const std::size_t slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tag;
        for (int i = 0; i < 8; ++i) tag += kAlphabet[rng() % (sizeof kAlphabet - 1)];
        std::string name = dir + "." + base + "." + tag + suffix;
        // O_EXCL: never reuse a name; 0666 less the umask, applied by the system.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path_ = std::move(name);
            return;
        }
        if (errno != EEXIST) {
            error_ = errno;
            return;
        }
    }
    error_ = EEXIST;
}

PendingFile::~PendingFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

std::size_t PendingFile::write_all(const void *data, std::size_t n) {
    const int fd = path_.empty() ? -1 : ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error_ = path_.empty() ? ENOENT : errno;
        return 0;
    }
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, bytes + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0 && done == n) {
        error_ = errno;
        return 0;
    }
    return done;
}

bool PendingFile::commit() {
    if (path_.empty()) return false;
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) ::chmod(path_.c_str(), st.st_mode & 07777);
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    path_.clear();
    return true;
}

}  // namespace common
