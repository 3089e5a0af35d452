/*
 * Turns a path into a short key by finding its last dot and upper-casing what follows.
 */
#include "imagelib/extension_key.h"

#include <cstring>

#include "common/ascii.h"

namespace imagelib {

std::optional<std::string> extension_key(const char *path) {
    if (path == nullptr) return std::nullopt;
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr) return std::nullopt;
    std::string key;
    // A trailing dot gives an empty key, not nullopt; "dir.d/file" gives "D/F".
    for (const char *p = dot + 1; *p != '\0' && key.size() < 3; ++p) {
        const char c = *p;
        key += common::ascii_upper(c);
    }
    return key;
}

}  // namespace imagelib
