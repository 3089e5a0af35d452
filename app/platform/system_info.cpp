/*
 * Gathers raw facts about the machine from small system text files and the uname call into one
 * report, with empty text for a file that cannot be opened.
 */
#include "app/platform/system_info.h"

#include <QFile>
#include <QStringList>

#include <sys/utsname.h>

namespace lorimel {

namespace {

// These files are small; a bound keeps a strange one from costing much.
QString read_small_text(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.read(64 * 1024));
}

}  // namespace

int system_word_size(const QString &machine, int programBits) {
    static const QStringList wide = {"x86_64", "amd64", "aarch64", "arm64", "ppc64", "ppc64le",
                                     "s390x", "riscv64", "mips64", "loongarch64", "sparc64", "alpha", "ia64"};
    // A 32-bit program on "x86_64" gives 64 and on "i686" 32; an unlisted machine name falls back
    // on the program's own width.
    return programBits == 64 || wide.contains(machine) ? 64 : programBits;
}

SystemReport read_system_report() {
    SystemReport r;
    r.meminfo = read_small_text("/proc/meminfo");
    r.osRelease = read_small_text("/etc/os-release");
    // A missing file and an empty one look alike here, so either leads to the second path.
    if (r.osRelease.isEmpty()) r.osRelease = read_small_text("/usr/lib/os-release");
    struct utsname names {};
    if (uname(&names) == 0) {
        r.kernelRelease = QString::fromUtf8(names.release);
        r.machine = QString::fromUtf8(names.machine);
    }
    r.wordSize = system_word_size(r.machine, static_cast<int>(sizeof(void *) * 8));
    return r;
}

}  // namespace lorimel
