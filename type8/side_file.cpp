#include "type8/side_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "common/ascii.h"
#include "common/pending_file.h"

namespace type8 {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One value from `text` at `pos`: 0 when only blanks and line ends remain.
bool read_value(const std::string &text, std::size_t &pos, int &value) {
    while (pos < text.size() && (is_blank(text[pos]) || is_line_end(text[pos]))) ++pos;
    if (pos == text.size()) {
        value = 0;
        return true;
    }
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
    if (pos == text.size() || !is_digit(text[pos])) return false;
    long long magnitude = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
    }
    if (pos < text.size() && !is_blank(text[pos]) && !is_line_end(text[pos])) return false;
    const long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(signed_value);

    // Skip the rest of the line, CR LF, LF or a lone CR included.
    while (pos < text.size() && !is_line_end(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    return true;
}

std::atomic<bool (*)()> g_commit_hook{nullptr};

std::string folder_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string journal_name(const std::string &side_path) {
    return folder_of(side_path) + "." + base_of(side_path) + ".pair";
}

// The journal of an unfinished pair: the side file's values and the data file
// they belong to.
struct Journal {
    int values[3] = {0, 0, 0};
    common::PendingFile::Identity data;
    std::string data_name;  // in the side file's folder
};

// The three values as in a side file, the data file's identity on one line,
// then its name.
std::string journal_text(const int values[3], const common::PendingFile::Identity &id,
                         const std::string &data_name) {
    return side_file_text(values[0], values[1], values[2]) + std::to_string(id.device) + " " +
           std::to_string(id.inode) + " " + std::to_string(id.size) + " " + std::to_string(id.mtime_ns) + "\r\n" +
           data_name + "\r\n";
}

std::optional<Journal> read_journal(const std::string &side_path) {
    // Only a regular file: a FIFO put there must not stall the reader.
    const int fd = ::open(journal_name(side_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Three numbers, four more and a file name: anything longer is not ours.
    std::string text(1024 + 256, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got <= 0 || static_cast<std::size_t>(got) == text.size()) return std::nullopt;
    text.resize(static_cast<std::size_t>(got));

    Journal j;
    std::size_t pos = 0;
    for (int &value : j.values)
        if (!read_value(text, pos, value)) return std::nullopt;
    char *end = nullptr;
    const char *line = text.c_str() + pos;
    unsigned long long *fields[4] = {&j.data.device, &j.data.inode, &j.data.size, &j.data.mtime_ns};
    for (int i = 0; i < 4; ++i) {
        if (*line < '0' || *line > '9') return std::nullopt;
        *fields[i] = std::strtoull(line, &end, 10);
        if (*end != (i < 3 ? ' ' : '\r')) return std::nullopt;
        line = end + 1;
    }
    if (*line != '\n') return std::nullopt;
    pos = static_cast<std::size_t>(line + 1 - text.c_str());
    if (text.size() < pos + 3 || text.compare(text.size() - 2, 2, "\r\n") != 0) return std::nullopt;
    j.data_name = text.substr(pos, text.size() - 2 - pos);
    if (j.data_name.find('/') != std::string::npos || j.data_name.find('\0') != std::string::npos)
        return std::nullopt;
    return j;
}

// True when the data file the journal names is the one it was written for:
// the new data file is in place, so the journal's values are the side file's.
bool journal_applies(const std::string &side_path, const Journal &j) {
    struct stat st {};
    return ::stat((folder_of(side_path) + j.data_name).c_str(), &st) == 0 &&
           common::PendingFile::identity_of(st) == j.data;
}

std::string describe(const char *what, const std::string &path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error != 0 ? error : EIO);
}

// The old data file an interrupted write_pair() kept for undoing
// (PendingFile::keep_previous names it ".NAME.XXXXXXXX.previous").
void remove_kept_previous(const std::string &side_path, const std::string &data_name) {
    const std::string prefix = "." + data_name + ".";
    const std::string suffix = ".previous";
    std::error_code ec;
    const std::string folder = folder_of(side_path).empty() ? "." : folder_of(side_path);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 8 + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// Finishes what an interrupted write_pair() left: the side file gets the
// journal's values when the new data file made it into place; then the
// journal goes. Empty, or why it could not be done.
std::string settle_journal(const std::string &side_path) {
    const std::string journal = journal_name(side_path);
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0) return {};
    const std::optional<Journal> j = read_journal(side_path);
    if (j && journal_applies(side_path, *j)) {
        const std::string text = side_file_text(j->values[0], j->values[1], j->values[2]);
        common::PendingFile side(side_path);
        if (!side.created() || side.write_all(text.data(), text.size()) != text.size() || !side.commit())
            return describe("cannot complete the side file", side_path, side.error());
    }
    if (j) remove_kept_previous(side_path, j->data_name);
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return describe("cannot remove", journal, errno);
    return {};
}

bool same_name_ignoring_case(const std::string &a, const std::string &b) { return common::ascii_equal_folded(a, b); }

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::string side_file_name(const std::string &data_path) {
    const std::size_t name_start = data_path.find_last_of('/');
    const std::size_t dot = data_path.find_last_of('.');
    if (dot == std::string::npos || (name_start != std::string::npos && dot < name_start)) return data_path + ".txt";
    return data_path.substr(0, dot) + ".txt";
}

std::string side_file_text(int compression, int width, int height) {
    return std::to_string(compression) + "\r\n" + std::to_string(width) + "\r\n" + std::to_string(height) + "\r\n";
}

bool write_side_file(const std::string &path, int compression, int width, int height) {
    const std::string text = side_file_text(compression, width, height);
    // Written beside the target and renamed over it once complete, so a failed
    // write leaves an existing side file as it was.
    common::PendingFile file(path);
    return file.created() && file.write_all(text.data(), text.size()) == text.size() && file.commit();
}

void set_pair_commit_hook(bool (*hook)()) { g_commit_hook.store(hook); }

PairWrite write_pair(const std::string &data_path, const unsigned char *data, std::size_t length, int compression,
                     int width, int height) {
    PairWrite result;
    result.side_file = side_file_name(data_path);
    const std::string &side_path = result.side_file;
    if (same_name_ignoring_case(side_path, data_path) || same_file(side_path, data_path)) {
        result.failure = "cannot save Type-8 data as " + data_path + ": its side file would have the same name";
        return result;
    }
    if (std::string why = settle_journal(side_path); !why.empty()) {
        result.failure = why;
        return result;
    }

    common::PendingFile data_file(data_path);
    if (!data_file.created()) {
        result.failure = describe("cannot create", data_path, data_file.error());
        return result;
    }
    common::PendingFile side_file(side_path);
    if (!side_file.created()) {
        result.failure = describe("cannot create", side_path, side_file.error());
        return result;
    }
    if (data_file.resolved_target() == side_file.resolved_target()) {
        result.failure = "cannot save Type-8 data as " + data_path + ": its side file is the same file";
        return result;
    }
    if (data_file.write_all(data, length) != length) {
        result.failure = describe("cannot write", data_path, data_file.error());
        return result;
    }
    const int values[3] = {compression, width, height};
    const std::string text = side_file_text(compression, width, height);
    if (side_file.write_all(text.data(), text.size()) != text.size()) {
        result.failure = describe("cannot write", side_path, side_file.error());
        return result;
    }

    // A device or FIFO has no old contents to keep: written in order.
    common::PendingFile::Identity identity;
    if (!data_file.identity(identity)) {
        if (!data_file.commit()) result.failure = describe("cannot write", data_path, data_file.error());
        else if (!side_file.commit()) result.failure = describe("cannot create", side_path, side_file.error());
        return result;
    }

    // From the journal on, the new pair counts.
    const std::string journal = journal_name(side_path);
    {
        const std::string entry = journal_text(values, identity, base_of(data_path));
        common::PendingFile journal_file(journal);
        if (!journal_file.created() || journal_file.write_all(entry.data(), entry.size()) != entry.size() ||
            !journal_file.commit()) {
            result.failure = describe("cannot create", journal, journal_file.error());
            ::unlink(journal.c_str());
            return result;
        }
    }
    data_file.keep_previous();
    if (!data_file.commit()) {
        result.failure = describe("cannot create", data_path, data_file.error());
        if (data_file.restore_previous()) ::unlink(journal.c_str());
        return result;
    }
    bool (*hook)() = g_commit_hook.load();
    const bool side_placed = (hook == nullptr || hook()) ? side_file.commit() : false;
    if (!side_placed && !side_file.placed()) {
        result.failure = describe("cannot create", side_path, side_file.error());
        // Back to the old pair; should even that fail, the journal keeps
        // telling readers the new side file's values.
        if (data_file.restore_previous()) ::unlink(journal.c_str());
        return result;
    }
    if (!side_placed) result.failure = describe("cannot create", side_path, side_file.error());
    ::unlink(journal.c_str());
    return result;
}

SideFileResult read_side_file(const std::string &path, int *compression, int *width, int *height) {
    if (const std::optional<Journal> j = read_journal(path); j && journal_applies(path, *j)) {
        if (compression != nullptr) *compression = j->values[0];
        if (width != nullptr) *width = j->values[1];
        if (height != nullptr) *height = j->values[2];
        return SideFileResult::ok;
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return SideFileResult::missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) return SideFileResult::missing;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return SideFileResult::missing;

    std::size_t pos = 0;
    int values[3] = {0, 0, 0};
    for (int &value : values) {
        if (!read_value(text, pos, value)) return SideFileResult::bad_number;
    }
    if (compression != nullptr) *compression = values[0];
    if (width != nullptr) *width = values[1];
    if (height != nullptr) *height = values[2];
    return SideFileResult::ok;
}

}  // namespace type8
