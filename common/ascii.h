// Letter case of ASCII letters only. File-name extensions, format keys and
// keywords are ASCII; the bytes around them may be in any encoding and must
// pass unchanged, which the C library's locale-dependent tolower does not
// promise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = ascii_lower(c);
    return out;
}

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = ascii_upper(c);
    return out;
}

// Equal when ASCII letter case is ignored.
constexpr bool ascii_equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace common
