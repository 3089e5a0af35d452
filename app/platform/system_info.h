// What the running Linux system says about itself, read fresh on each call.
#pragma once

#include <QString>

namespace lorimel {

struct SystemReport {
    QString meminfo;        // /proc/meminfo
    QString osRelease;      // /etc/os-release, else /usr/lib/os-release
    QString kernelRelease;  // uname -r
    QString machine;        // uname -m
    int wordSize = 64;      // 64 on a 64-bit system
};

SystemReport read_system_report();

// 64 for machines whose kernels run 64-bit programs, else `programBits`.
int system_word_size(const QString &machine, int programBits);

}  // namespace lorimel
