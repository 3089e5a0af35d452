#include "type8/side_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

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

}  // namespace

std::string side_file_name(const std::string &data_path) {
    const std::size_t name_start = data_path.find_last_of('/');
    const std::size_t dot = data_path.find_last_of('.');
    if (dot == std::string::npos || (name_start != std::string::npos && dot < name_start)) return data_path + ".txt";
    return data_path.substr(0, dot) + ".txt";
}

bool write_side_file(const std::string &path, int compression, int width, int height) {
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%d\r\n%d\r\n%d\r\n", compression, width, height);

    // Written beside the target and renamed over it once complete, so a failed
    // write leaves an existing side file as it was.
    common::PendingFile file(path);
    return file.created() && file.write_all(text, static_cast<std::size_t>(length)) == static_cast<std::size_t>(length) &&
           file.commit();
}

SideFileResult read_side_file(const std::string &path, int *compression, int *width, int *height) {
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
