// The extension key both dispatchers branch on.
#pragma once

#include <optional>
#include <string>

namespace imagelib {

// At most three characters after the last "." anywhere in the path, with
// a-z upper-cased (nothing else changes): "scan.jpeg" gives "JPE", "a.tiff"
// "TIF". No "." at all gives nullopt.
std::optional<std::string> extension_key(const char *path);

}  // namespace imagelib
