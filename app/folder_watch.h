// Tells when files appear in or vanish from the folders the viewer steps
// through. The system's file notifications do the watching, so an idle
// folder costs nothing; a burst of changes (a copy of many scans) is
// reported once, after it settles.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace lorimel {

// Where a position in a folder list goes when the list is made again: to the
// same file, or, when that file vanished, to the one listed before it, so the
// next step shows the file that followed it. -1 for an empty list.
int index_after_refresh(const QStringList &before, int index, const QStringList &after);

class FolderWatch : public QObject {
    Q_OBJECT
public:
    explicit FolderWatch(QObject *parent = nullptr);

    // Watches exactly these folders (empty names are left out).
    void watch(const QStringList &folders);
    QStringList folders() const { return watcher_.directories(); }

signals:
    void changed();

private:
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

}  // namespace lorimel
