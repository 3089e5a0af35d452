/*
 * Watches folders and reports a burst of changes as one signal, and works out where a list
 * position goes once the list is read again. Each notification restarts a single-shot timer, and
 * `changed` goes out when that timer runs out.
 */
#include "app/folder_watch.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lorimel {

int index_after_refresh(const QStringList &before, int index, const QStringList &after) {
    if (after.isEmpty()) return -1;
    if (index < 0 || index >= before.size()) return std::clamp(index, 0, static_cast<int>(after.size()) - 1);
    if (const qsizetype same = after.indexOf(before[index]); same >= 0) return static_cast<int>(same);
    // With a, b, c at index 1 and b gone, this finds a at 0, so the next step shows c.
    for (int i = index - 1; i >= 0; --i)
        if (const qsizetype found = after.indexOf(before[i]); found >= 0) return static_cast<int>(found);
    // Nothing before it is left: the last entry, whose next is the first.
    return static_cast<int>(after.size()) - 1;
}

FolderWatch::FolderWatch(QObject *parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(250);
    // Starting a running timer begins its 250 ms again, so steady changes keep postponing the
    // signal.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    connect(&settle_, &QTimer::timeout, this, &FolderWatch::changed);
}

void FolderWatch::watch(const QStringList &folders) {
    QStringList wanted;
    for (const QString &f : folders) {
        if (f.isEmpty()) continue;
        // Cleaned paths make "/scans/" and "/scans" count as one folder.
        const QString clean = QDir::cleanPath(f);
        if (!wanted.contains(clean) && QFileInfo(clean).isDir()) wanted << clean;
    }
    // Only the differences are applied, so folders that stay wanted are watched without a break.
    QStringList current = watcher_.directories();
    for (const QString &f : current)
        if (!wanted.contains(f)) watcher_.removePath(f);
    for (const QString &f : wanted)
        if (!current.contains(f)) watcher_.addPath(f);
}

}  // namespace lorimel
