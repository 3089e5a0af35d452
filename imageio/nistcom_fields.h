// The name-value entries of a WSQ file's NISTCOM comment, in file order, for
// showing them to the user.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace imageio {

using NistcomFields = std::vector<std::pair<std::string, std::string>>;

// Empty when the bytes carry no NISTCOM comment before the first block, or
// are not WSQ. An entry without a value has an empty value.
NistcomFields nistcom_fields(const unsigned char *data, std::size_t size);

// The same for a file; only its first kNistcomHeadBytes are read, which holds
// every comment of any real file.
inline constexpr std::size_t kNistcomHeadBytes = 4 * 1024 * 1024;
NistcomFields nistcom_fields_of_file(const std::string &path);

}  // namespace imageio
