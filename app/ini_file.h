// A small INI reader and writer that keeps the file exactly as it was except
// for the values it writes: strings are stored as given, Booleans as
// "1"/"0", and every write goes to disk at once.
// Sections and keys match without regard to letter case. The file may hold
// an access token, so it is written readable by its owner only.
//
// A value is stored as typed unless typing it would change the file's
// lines or lose characters on reading back: a value holding a control
// character (line breaks above all, which would start a line of their own,
// perhaps a section header), white space at either end, or a double quote
// at both ends is written between double quotes with \\, \" and \xHH
// escapes, and read back the same way.
//
// Only a regular file of at most kMaxBytes is read. Any other file (too
// large, a device, a pipe, unreadable) is refused: reads give the
// defaults, writes are refused, and the file is left as it is.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lorimel {

// Takes away any access of group and others from an existing file.
void keep_owner_only(const QString &path);

class IniFile {
public:
    // A settings file holds a few short lines; far more is not ours to read.
    static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;

    // An empty path gives an ini that reads defaults and never writes.
    explicit IniFile(QString path);

    // Empty when the file was read or does not exist yet; otherwise the
    // message that says why it was refused.
    const QString &refusal() const { return refusal_; }

    QString readString(const QString &section, const QString &key, const QString &fallback) const;
    // A value starting with "1" is true, any other non-empty value false;
    // a missing or empty value gives the fallback.
    bool readBool(const QString &section, const QString &key, bool fallback) const;

    // Return false when nothing was written: no path, a refused file, a
    // section or key name that could not stand on its line, a file that
    // would grow past kMaxBytes, or a failed write.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeBool(const QString &section, const QString &key, bool value);

private:
    // One line of content_: its text is [start, end), its ending [end, next).
    struct Line {
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype next = 0;
    };
    Line lineAt(qsizetype at) const;
    QByteArray textOf(const Line &line) const;
    std::optional<Line> findSection(const QString &section) const;
    std::optional<Line> findKey(const Line &header, const QString &key) const;
    // The section's last line that is not blank (the header when all are).
    Line lastFilledLine(const Line &header) const;
    bool save(const QByteArray &content);

    QString path_;
    QString refusal_;
    QByteArray content_;
    QByteArray newline_ = "\n";
};

// The stored form of a value, and the value a stored form stands for.
QByteArray encode_ini_value(const QString &value);
QString decode_ini_value(const QByteArray &stored);

}  // namespace lorimel
