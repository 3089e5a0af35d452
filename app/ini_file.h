// A small INI reader and writer that keeps the file exactly as it was except
// for the values it writes: strings are stored as given (no quoting, no
// escapes), Booleans as "1"/"0", and every write goes to disk at once.
// Sections and keys match without regard to letter case. The file may hold
// an access token, so it is written readable by its owner only.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace lorimel {

// Takes away any access of group and others from an existing file.
void keep_owner_only(const QString &path);

class IniFile {
public:
    // An empty path gives an ini that reads defaults and never writes.
    explicit IniFile(QString path);

    QString readString(const QString &section, const QString &key, const QString &fallback) const;
    // A value starting with "1" is true, any other non-empty value false;
    // a missing or empty value gives the fallback.
    bool readBool(const QString &section, const QString &key, bool fallback) const;

    // Return false when the file could not be written.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeBool(const QString &section, const QString &key, bool value);

private:
    struct Line {
        QByteArray text;     // without its line ending
        QByteArray ending;   // "\r\n", "\n" or "" for a last line without one
    };
    // Index of the section header line, or -1.
    int findSection(const QString &section) const;
    // Index of the key's line within the section starting at `header`, or -1.
    int findKey(int header, const QString &key) const;
    int sectionEnd(int header) const;
    bool save() const;

    QString path_;
    std::vector<Line> lines_;
    QByteArray newline_ = "\n";
};

}  // namespace lorimel
