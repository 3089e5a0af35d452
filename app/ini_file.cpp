#include "app/ini_file.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace lorimel {

namespace {

QByteArray trimmed(const QByteArray &s) { return s.trimmed(); }

bool is_section_header(const QByteArray &text) {
    const QByteArray t = trimmed(text);
    return t.startsWith('[') && t.endsWith(']');
}

QString section_name(const QByteArray &text) {
    const QByteArray t = trimmed(text);
    return QString::fromUtf8(t.mid(1, t.size() - 2)).trimmed();
}

bool is_comment(const QByteArray &text) {
    const QByteArray t = trimmed(text);
    return t.startsWith(';') || t.startsWith('#');
}

}  // namespace

void keep_owner_only(const QString &path) {
    if (path.isEmpty()) return;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) chmod(name.constData(), st.st_mode & (S_IRWXU));
}

IniFile::IniFile(QString path) : path_(std::move(path)) {
    if (path_.isEmpty()) return;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray content = file.readAll();
    qsizetype start = 0;
    bool ending_seen = false;
    while (start < content.size()) {
        qsizetype nl = content.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.text = content.mid(start);
            start = content.size();
        } else {
            qsizetype end = nl;
            if (end > start && content[end - 1] == '\r') --end;
            line.text = content.mid(start, end - start);
            line.ending = content.mid(end, nl + 1 - end);
            start = nl + 1;
            if (!ending_seen) {
                newline_ = line.ending;
                ending_seen = true;
            }
        }
        lines_.push_back(std::move(line));
    }
}

int IniFile::findSection(const QString &section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (is_section_header(lines_[i].text) &&
            section_name(lines_[i].text).compare(section, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

int IniFile::sectionEnd(int header) const {
    size_t i = static_cast<size_t>(header) + 1;
    while (i < lines_.size() && !is_section_header(lines_[i].text)) ++i;
    return static_cast<int>(i);
}

int IniFile::findKey(int header, const QString &key) const {
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QByteArray &text = lines_[static_cast<size_t>(i)].text;
        if (is_comment(text)) continue;
        const qsizetype eq = text.indexOf('=');
        if (eq < 0) continue;
        if (QString::fromUtf8(text.left(eq)).trimmed().compare(key, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &fallback) const {
    const int header = findSection(section);
    if (header < 0) return fallback;
    const int line = findKey(header, key);
    if (line < 0) return fallback;
    const QByteArray &text = lines_[static_cast<size_t>(line)].text;
    return QString::fromUtf8(trimmed(text.mid(text.indexOf('=') + 1)));
}

bool IniFile::readBool(const QString &section, const QString &key, bool fallback) const {
    const QString value = readString(section, key, QString());
    if (value.isEmpty()) return fallback;
    return value.startsWith('1');
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value) {
    if (path_.isEmpty()) return false;
    const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();
    int header = findSection(section);
    if (header >= 0) {
        const int line = findKey(header, key);
        if (line >= 0) {
            Line &l = lines_[static_cast<size_t>(line)];
            l.text = l.text.left(l.text.indexOf('=')) + '=' + value.toUtf8();
        } else {
            // After the section's last non-blank line, so blank separators stay put.
            int at = sectionEnd(header);
            while (at - 1 > header && trimmed(lines_[static_cast<size_t>(at - 1)].text).isEmpty()) --at;
            if (lines_[static_cast<size_t>(at - 1)].ending.isEmpty())
                lines_[static_cast<size_t>(at - 1)].ending = newline_;
            lines_.insert(lines_.begin() + at, Line{entry, newline_});
        }
    } else {
        if (!lines_.empty()) {
            if (lines_.back().ending.isEmpty()) lines_.back().ending = newline_;
            if (!trimmed(lines_.back().text).isEmpty()) lines_.push_back(Line{QByteArray(), newline_});
        }
        lines_.push_back(Line{'[' + section.toUtf8() + ']', newline_});
        lines_.push_back(Line{entry, newline_});
    }
    return save();
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value) {
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::save() const {
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Before the first byte, so the content is never readable by others.
    if (fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return false;
    }
    for (const Line &l : lines_) {
        file.write(l.text);
        file.write(l.ending);
    }
    return file.commit();
}

}  // namespace lorimel
