// The files opened last, newest first, as the File menu offers them and the
// settings file keeps them (section "Recent", keys file1 ... file10).
#pragma once

#include <QString>
#include <QStringList>

namespace lorimel {

class IniFile;

inline constexpr int kRecentFilesMax = 10;

// The list after `path` was opened: it moves to the front, appears once, and
// the oldest entries beyond `max` drop off.
QStringList recent_after_open(QStringList list, const QString &path, int max = kRecentFilesMax);

// A menu entry: "&1 name  (folder)" with the number as its mnemonic (1-9,
// then 0 for the tenth).
QString recent_entry_text(int index, const QString &path);

class RecentFiles {
public:
    void read(const IniFile &ini);
    // Writes only the keys whose value changed since read(), so an unchanged
    // list leaves the file as it was.
    void write(IniFile &ini) const;

    void add(const QString &path) { files_ = recent_after_open(files_, path); }
    void remove(const QString &path) { files_.removeAll(path); }
    void clear() { files_.clear(); }
    const QStringList &files() const { return files_; }

private:
    QStringList files_;
    QStringList stored_;
};

}  // namespace lorimel
