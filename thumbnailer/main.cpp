// lorimel-thumbnailer: a PNG preview of any image Lorimel opens, for file
// managers that follow the freedesktop.org thumbnailer convention.
//
//   lorimel-thumbnailer -s SIZE INPUT OUTPUT.png
//
// Exit status: 0 written, 1 the input could not be read, a limit was reached
// or the output not written (no output file is left behind), 2 a usage
// mistake.
//
// The program itself carries no Qt: a WSQ file (known by its first bytes,
// whatever its name) is thumbnailed here from its low bands, in a process
// that costs a few milliseconds to start. Every other input goes to
// lorimel-thumbnailer-qt, run in this process's place with the same
// arguments, from beside this program (the build tree) or from LIBDIR/lorimel
// once installed.
#include "thumbnailer/limits.h"
#include "thumbnailer/options.h"
#include "thumbnailer/wsq_thumbnail.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool looks_like_wsq(const unsigned char *b, std::size_t n) {
    return n >= 4 && b[0] == 0xFF && b[1] == 0xA0 && b[2] == 0xFF && b[3] >= 0xA2 && b[3] <= 0xA8;
}

// Reads up to `limit` bytes more; false on a read error.
bool read_some(int fd, std::vector<unsigned char> &bytes, std::size_t limit) {
    while (bytes.size() < limit) {
        unsigned char chunk[65536];
        const std::size_t want = std::min(sizeof chunk, limit - bytes.size());
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return true;
}

std::string folder_of_program() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string self(path, static_cast<std::size_t>(n));
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

int run_qt_helper(char **argv) {
    const std::string folder = folder_of_program();
    for (const std::string &candidate : {folder + "/" LORIMEL_THUMBNAILER_QT,
                                         folder + "/" LORIMEL_THUMBNAILER_QT_INSTALL_DIR "/" LORIMEL_THUMBNAILER_QT}) {
        if (::access(candidate.c_str(), X_OK) != 0) continue;
        ::execv(candidate.c_str(), argv);
    }
    std::fprintf(stderr, "lorimel-thumbnailer: cannot run %s: %s\n", LORIMEL_THUMBNAILER_QT, std::strerror(errno));
    return 1;
}

int fail(const std::string &name, const std::string &why) {
    std::fprintf(stderr, "lorimel-thumbnailer: %s: %s\n", name.c_str(), why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    thumbnail::Options options;
    if (const int status = thumbnail::parse_arguments(argc, argv, options); status >= 0) return status;
    thumbnail::cap_resources();
    try {
        const int fd = ::open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return run_qt_helper(argv);  // says why in the words of the open path
        std::vector<unsigned char> bytes;
        bool read_ok = read_some(fd, bytes, 4);
        if (!read_ok || !looks_like_wsq(bytes.data(), bytes.size())) {
            ::close(fd);
            return run_qt_helper(argv);
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= INT_MAX)
            bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
        read_ok = read_some(fd, bytes, static_cast<std::size_t>(INT_MAX) + 1);
        ::close(fd);
        if (!read_ok) return fail(options.input, std::string("cannot read: ") + std::strerror(errno));
        if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail(options.input, "file too large");

        std::string error;
        const std::vector<unsigned char> png = thumbnail::wsq_thumbnail_png(bytes, options.size, error);
        if (png.empty()) return fail(options.input, error);
        // From here on the process ends through this function, signals or
        // not: a stop that arrives while the file is written stays pending.
        thumbnail::block_stop_signals();
        if (!thumbnail::put_file(png, options.output, error)) return fail(options.output, error);
        return 0;
    } catch (const std::bad_alloc &) {
        return fail(options.input, "not enough memory within the limit of " +
                                       std::to_string(thumbnail::kAddressSpace >> 20) + " MiB");
    }
}
