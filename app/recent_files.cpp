/*
 * Keeps the list of recently opened files and moves it between memory and the settings file.
 * read() fills the list and a second copy of it; add, remove and clear change only the list, and
 * write() compares the two to see whether the file needs touching.
 */
#include "app/recent_files.h"

#include "app/ini_file.h"

#include <QDir>
#include <QFileInfo>

namespace lorimel {

namespace {

const char *const kSection = "Recent";

QString key_of(int index) { return QStringLiteral("file%1").arg(index + 1); }

}  // namespace

QStringList recent_after_open(QStringList list, const QString &path, int max) {
    if (path.isEmpty()) return list;
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > max) list.removeLast();
    return list;
}

QString recent_entry_text(int index, const QString &path) {
    const QFileInfo info(path);
    // "&" in a name would turn the next letter into a mnemonic.
    auto plain = [](QString s) { return s.replace(u'&', QStringLiteral("&&")); };
    // Both texts go in with one arg() call, so a "%3" inside a file name is not taken for a
    // placeholder.
    return QStringLiteral("&%1 %2  (%3)")
        .arg((index + 1) % 10)
        .arg(plain(info.fileName()), plain(QDir::toNativeSeparators(info.absolutePath())));
}

void RecentFiles::read(const IniFile &ini) {
    files_.clear();
    for (int i = 0; i < kRecentFilesMax; ++i) {
        const QString path = ini.readString(kSection, key_of(i), QString());
        // Empty keys and repeats are skipped, and later entries move up.
        if (!path.isEmpty() && !files_.contains(path)) files_ << path;
    }
    stored_ = files_;
}

void RecentFiles::write(IniFile &ini) const {
    if (files_ == stored_) return;
    for (int i = 0; i < kRecentFilesMax; ++i) {
        // Keys past the end of the list are blanked, or removed files would return at the next
        // read().
        const QString value = i < files_.size() ? files_[i] : QString();
        if (ini.readString(kSection, key_of(i), QString()) != value) ini.writeString(kSection, key_of(i), value);
    }
}

}  // namespace lorimel
