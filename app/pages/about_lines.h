// The texts of the About page and the Help message, built from plain inputs so
// they can be checked without a screen or a particular machine.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace lorimel {

// The fixed description, line by line; `webAddress` is the maker's site.
QStringList about_description_lines(const QString &webAddress);
QString help_contents_text();
QString product_label(const QString &version);

// Everything the system information block is made of.
struct SystemFacts {
    int implementationNumber = 0;
    QString buildTarget;   // e.g. "Linux 64-bit (x86_64)"
    QString buildDate;     // "YYYY-MM-DD"
    QString buildTime;     // "HH:MM" or "HH:MM:SS"
    QString settingsFile;
    QString meminfo;       // text of /proc/meminfo
    QString osRelease;     // text of /etc/os-release
    QString kernelRelease; // uname's release, e.g. "6.1.0-18-amd64"
    int wordSize = 64;     // of the running system
};

// Six lines: implementation number, build, settings file (two lines),
// available memory, operating system.
QStringList system_information_lines(const SystemFacts &facts, const QLocale &locale);

// MemAvailable of a meminfo text in bytes (MemFree on kernels without it).
std::optional<quint64> available_memory_bytes(const QString &meminfo);
// PRETTY_NAME of an os-release text, unquoted; NAME when it is missing, then "Linux".
QString os_pretty_name(const QString &osRelease);

struct KernelVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};
// "6.1.0-18-amd64" -> 6, 1, 0; missing or malformed numbers read as 0.
KernelVersion kernel_version(const QString &release);

}  // namespace lorimel
