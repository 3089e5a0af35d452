/*
 * Loads the whole file into one byte buffer and works on it by line offsets instead of a parsed
 * tree, which keeps comments, blank lines and order intact. A read finds the section header, then
 * the key's line below it, and decodes what follows the equals sign. A write edits a copy of the
 * buffer, saves that through a temporary file and adopts it only on success, so a failed save
 * leaves the buffer as it was. A refusal recorded while loading blocks later writes.
 */
#include "app/ini_file.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorimel {

namespace {

bool is_section_header(QByteArrayView text) {
    const QByteArrayView t = text.trimmed();
    return t.startsWith('[') && t.endsWith(']');
}

// Needs text that is_section_header accepted. A lone "[" fails there, so at least two bytes are
// present and one can be cut from each end: "[ Show ]" gives "Show".
QString section_name(QByteArrayView text) {
    const QByteArrayView t = text.trimmed();
    return QString::fromUtf8(t.sliced(1, t.size() - 2)).trimmed();
}

bool is_comment(QByteArrayView text) {
    const QByteArrayView t = text.trimmed();
    return t.startsWith(';') || t.startsWith('#');
}

bool is_control(char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as below 0x20
    // without the cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool has_control(QByteArrayView bytes) {
    for (const char c : bytes)
        if (is_control(c)) return true;
    return false;
}

// A section or key name written by us must stay one name on one line.
bool fits_section(const QByteArray &name) {
    return !name.isEmpty() && !has_control(name) && !name.contains('[') && !name.contains(']') &&
           name.trimmed() == name;
}

// An equals sign in the name would move the point where findKey splits the line, and a leading ";"
// or "#" would turn the entry into a comment that findKey skips.
bool fits_key(const QByteArray &name) {
    return !name.isEmpty() && !has_control(name) && !name.contains('=') && name.trimmed() == name &&
           !is_comment(name) && !is_section_header(name);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads at most IniFile::kMaxBytes of a regular file; anything else is
// refused with the reason. A missing file reads as empty.
QString read_bounded(const QString &path, QByteArray &content) {
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that a pipe put in the file's place cannot hang the start.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    // Closes the descriptor on each return below, the error returns included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return QStringLiteral("it is not a regular file");
    const QString tooLarge = QStringLiteral("it is larger than %1 MiB").arg(IniFile::kMaxBytes / (1024 * 1024));
    if (st.st_size > IniFile::kMaxBytes) return tooLarge;
    // Room for one byte more than the file's size tells a file that grew
    // meanwhile; it may grow up to one byte past the limit.
    QByteArray buffer(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == buffer.size()) {
            // A full buffer that already has the extra byte proves the file too large; a smaller
            // one doubles, capped at the limit plus one. A steady 100-byte file gets 101 bytes at
            // first, so the read after its last byte returns 0 and nothing grows.
            if (buffer.size() > IniFile::kMaxBytes) break;
            buffer.resize(std::min(2 * buffer.size(), IniFile::kMaxBytes + 1));
        }
        const ssize_t n = ::read(fd, buffer.data() + filled, static_cast<size_t>(buffer.size() - filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        if (n == 0) break;
        filled += n;
    }
    if (filled > IniFile::kMaxBytes) return tooLarge;
    buffer.truncate(filled);
    buffer.squeeze();
    content = std::move(buffer);
    return QString();
}

}  // namespace

QByteArray encode_ini_value(const QString &value) {
    const QByteArray bytes = value.toUtf8();
    // A tab at either end counts as a control character, so only spaces need their own test. A
    // value with quotes at both ends is quoted again, as decoding would otherwise strip them; a
    // single quote mark alone stays bare because decoding needs two.
    const bool quoted = has_control(bytes) || (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.back() == ' ')) ||
                        (bytes.size() >= 2 && bytes.front() == '"' && bytes.back() == '"');
    if (!quoted) return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (const char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (is_control(c)) {
            static const char digits[] = "0123456789ABCDEF";
            const auto u = static_cast<unsigned char>(c);
            out += "\\x";
            // The high four bits pick the first digit and the low four the second: a line feed,
            // 0x0A, becomes \x0A.
            out += digits[u >> 4];
            out += digits[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

QString decode_ini_value(const QByteArray &stored) {
    // Text that does not parse as the encoder's output comes back whole, quotes included. A
    // hand-written "C:\dir" in quotes therefore keeps its backslash, because \d is no escape.
    if (stored.size() < 2 || stored.front() != '"' || stored.back() != '"') return QString::fromUtf8(stored);
    QByteArray out;
    out.reserve(stored.size());
    for (qsizetype i = 1; i < stored.size() - 1; ++i) {
        const char c = stored[i];
        if (c == '"') return QString::fromUtf8(stored);  // not our quoting: as stored
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash just before the closing quote has nothing left to escape, so the value is
        // taken as typed.
        if (i + 1 >= stored.size() - 1) return QString::fromUtf8(stored);
        const char e = stored[++i];
        if (e == '\\' || e == '"') {
            out += e;
        } else if (e == 'x' && i + 2 < stored.size() - 1 && hex_digit(stored[i + 1]) >= 0 &&
                   hex_digit(stored[i + 2]) >= 0) {
            // Escapes give bytes, not characters: \x41 is 4 * 16 + 1 = 65. The UTF-8 conversion
            // waits until all bytes are collected.
            out += static_cast<char>(hex_digit(stored[i + 1]) * 16 + hex_digit(stored[i + 2]));
            i += 2;
        } else {
            return QString::fromUtf8(stored);
        }
    }
    return QString::fromUtf8(out);
}

void keep_owner_only(const QString &path) {
    if (path.isEmpty()) return;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Keeps the owner's bits and drops the rest, so 0644 becomes 0600. A file already closed to
    // others is not touched.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) chmod(name.constData(), st.st_mode & (S_IRWXU));
}

IniFile::IniFile(QString path) : path_(std::move(path)) {
    if (path_.isEmpty()) return;
    const QString reason = read_bounded(path_, content_);
    if (!reason.isEmpty()) {
        content_.clear();
        refusal_ = QStringLiteral("The settings file \"%1\" was not read: %2.\n"
                                  "Lorimel uses its default settings and leaves the file as it is.")
                       .arg(path_, reason);
        return;
    }
    // The first line's ending sets the one used for added lines; a file without a line break keeps
    // "\n".
    const qsizetype nl = content_.indexOf('\n');
    if (nl > 0 && content_[nl - 1] == '\r') newline_ = "\r\n";
}

// In "a=1\r\nb=2", offset 0 gives start 0, end 3, next 5, and offset 5 gives 5, 8, 8. End equals
// next just when the last line has no ending, which writeString relies on. Below the buffer's end,
// next lies past the given offset, so the scanning loops finish.
IniFile::Line IniFile::lineAt(qsizetype at) const {
    const qsizetype nl = content_.indexOf('\n', at);
    if (nl < 0) return {at, content_.size(), content_.size()};
    qsizetype end = nl;
    if (end > at && content_[end - 1] == '\r') --end;
    return {at, end, nl + 1};
}

QByteArray IniFile::textOf(const Line &line) const { return content_.sliced(line.start, line.end - line.start); }

std::optional<IniFile::Line> IniFile::findSection(const QString &section) const {
    for (qsizetype at = 0; at < content_.size();) {
        const Line line = lineAt(at);
        const QByteArrayView text(content_.constData() + line.start, line.end - line.start);
        if (is_section_header(text) && section_name(text).compare(section, Qt::CaseInsensitive) == 0) return line;
        at = line.next;
    }
    return std::nullopt;
}

// Stops at the next header, so a second section of the same name is not searched. Of duplicate
// keys the first one counts.
std::optional<IniFile::Line> IniFile::findKey(const Line &header, const QString &key) const {
    for (qsizetype at = header.next; at < content_.size();) {
        const Line line = lineAt(at);
        const QByteArrayView text(content_.constData() + line.start, line.end - line.start);
        if (is_section_header(text)) break;
        at = line.next;
        if (is_comment(text)) continue;
        const qsizetype eq = text.indexOf('=');
        if (eq < 0) continue;
        if (QString::fromUtf8(text.first(eq)).trimmed().compare(key, Qt::CaseInsensitive) == 0) return line;
    }
    return std::nullopt;
}

IniFile::Line IniFile::lastFilledLine(const Line &header) const {
    Line last = header;
    for (qsizetype at = header.next; at < content_.size();) {
        const Line line = lineAt(at);
        const QByteArrayView text(content_.constData() + line.start, line.end - line.start);
        if (is_section_header(text)) break;
        // Comment lines count as filled, so a new key lands below a comment that closes the
        // section.
        if (!text.trimmed().isEmpty()) last = line;
        at = line.next;
    }
    return last;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &fallback) const {
    const auto header = findSection(section);
    if (!header) return fallback;
    const auto line = findKey(*header, key);
    if (!line) return fallback;
    const QByteArray text = textOf(*line);
    // Splits at the first equals sign, so "k=a=b" reads as "a=b"; findKey has made sure there is
    // one. Trimming comes before decoding, which keeps spaces inside quotes.
    return decode_ini_value(text.mid(text.indexOf('=') + 1).trimmed());
}

bool IniFile::readBool(const QString &section, const QString &key, bool fallback) const {
    const QString value = readString(section, key, QString());
    if (value.isEmpty()) return fallback;
    return value.startsWith('1');
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value) {
    if (path_.isEmpty() || !refusal_.isEmpty()) return false;
    const QByteArray sectionName = section.toUtf8();
    const QByteArray keyName = key.toUtf8();
    if (!fits_section(sectionName) || !fits_key(keyName)) return false;
    const QByteArray stored = encode_ini_value(value);

    // The edits go into this copy while content_ stays unchanged, so the offsets found in content_
    // hold for the one insertion or replacement made here.
    QByteArray content = content_;
    if (const auto header = findSection(section)) {
        if (const auto line = findKey(*header, key)) {
            const qsizetype valueStart = line->start + textOf(*line).indexOf('=') + 1;
            // Replaces all text behind the equals sign but not the line ending: "k = old" becomes
            // "k =new".
            content.replace(valueStart, line->end - valueStart, stored);
        } else {
            // After the section's last non-blank line, so blank separators stay put.
            const Line last = lastFilledLine(*header);
            QByteArray entry = keyName + '=' + stored + newline_;
            if (last.end == last.next) entry.prepend(newline_);  // the file's last line had no ending
            content.insert(last.next, entry);
        }
    } else {
        if (!content.isEmpty()) {
            qsizetype at = 0;
            Line last;
            while (at < content_.size()) {
                last = lineAt(at);
                at = last.next;
            }
            // First ends an unfinished last line, then adds a blank one unless the last line is
            // blank already. A file ending in "x=1" without a break thus gets two line breaks
            // before the new header.
            if (last.end == last.next) content += newline_;
            if (!textOf(last).trimmed().isEmpty()) content += newline_;
        }
        content += '[' + sectionName + ']' + newline_ + keyName + '=' + stored + newline_;
    }
    // The next start would refuse a larger file.
    if (content.size() > kMaxBytes) return false;
    if (!save(content)) return false;
    content_ = std::move(content);
    return true;
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value) {
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::save(const QByteArray &content) {
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Before the first byte, so the content is never readable by others.
    if (fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return false;
    }
    // The write's result needs no test of its own: commit fails if an earlier write did, and the
    // old file stays in place until commit replaces it.
    file.write(content);
    return file.commit();
}

}  // namespace lorimel
