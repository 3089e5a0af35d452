#include "app/image_list.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <memory>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace lorimel {

int navigate_index(NavigationInput input, int index, int count) {
    if (count <= 0) return 0;
    switch (input) {
    case NavigationInput::First: return 0;
    case NavigationInput::Last: return count - 1;
    case NavigationInput::Previous: return index - 1 < 0 ? count - 1 : index - 1;
    case NavigationInput::Next: return index + 1 > count - 1 ? 0 : index + 1;
    }
    return index;
}

namespace {

bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// <0, 0, >0 under the file-manager rules only.
int natural_compare(const QString &a, const QString &b, int &zeros) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            const qsizetype si = i;
            const qsizetype sj = j;
            while (i < a.size() && is_digit(a[i])) ++i;
            while (j < b.size() && is_digit(b[j])) ++j;
            // Compare the values without converting: strip leading zeros,
            // then the longer run is the larger number.
            qsizetype zi = si;
            qsizetype zj = sj;
            while (zi + 1 < i && a[zi] == u'0') ++zi;
            while (zj + 1 < j && b[zj] == u'0') ++zj;
            if (i - zi != j - zj) return i - zi < j - zj ? -1 : 1;
            for (qsizetype k = 0; k < i - zi; ++k)
                if (a[zi + k] != b[zj + k]) return a[zi + k] < b[zj + k] ? -1 : 1;
            if (zeros == 0 && zi - si != zj - sj) zeros = zi - si < zj - sj ? -1 : 1;
            continue;
        }
        const char32_t ca = QChar::toCaseFolded(a[i].unicode());
        const char32_t cb = QChar::toCaseFolded(b[j].unicode());
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

bool natural_less(const QString &a, const QString &b) {
    int zeros = 0;
    if (const int c = natural_compare(a, b, zeros); c != 0) return c < 0;
    if (zeros != 0) return zeros < 0;
    return a < b;
}

QStringList searched_extensions(const QStringList &inputExtensionGroups) {
    QStringList extensions;
    for (qsizetype g = 0; g + 1 < inputExtensionGroups.size(); ++g)
        for (const QString &e : inputExtensionGroups[g].split(u';'))
            // An empty entry would stand for files without an extension,
            // which no reader takes; it finds nothing.
            if (!e.isEmpty()) extensions << e;
    return extensions;
}

QStringList list_folder_images(const QString &folderName, const QStringList &extensions) {
    if (folderName.isEmpty()) return {};
    const QString folder = folderName.endsWith(u'/') ? folderName : folderName + u'/';
    QHash<QString, qsizetype> groupOf;
    for (qsizetype i = 0; i < extensions.size(); ++i) groupOf.insert(extensions[i].toLower(), i);

    // One pass over the folder with readdir: the entry type comes with the
    // name, so a folder of thousands of scans needs no stat per file.
    const QByteArray encoded = QFile::encodeName(folder);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(encoded.constData()), ::closedir);
    if (!dir) return {};
    std::vector<QStringList> groups(static_cast<std::size_t>(extensions.size()));
    while (const dirent *entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;  // hidden, "." and ".."
        const QString name = QFile::decodeName(entry->d_name);
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot <= 0) continue;
        const auto group = groupOf.constFind(name.mid(dot + 1).toLower());
        if (group == groupOf.constEnd()) continue;
        if (entry->d_type != DT_REG) {
            // Links and file systems that do not say: ask. Folders and
            // devices named like images are left out.
            struct stat st {};
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
            if (::stat((encoded + entry->d_name).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        }
        groups[static_cast<std::size_t>(*group)] << name;
    }
    QStringList list;
    for (QStringList &group : groups) {
        std::sort(group.begin(), group.end(), natural_less);
        for (const QString &name : group) list << folder + name;
    }
    return list;
}

int wheel_notches(int &pending, int delta) {
    pending += delta;
    const int notches = pending / 120;
    pending -= notches * 120;
    return notches;
}

}  // namespace lorimel
