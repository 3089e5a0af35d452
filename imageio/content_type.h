// What a file holds, told by its first bytes rather than by its name: a file
// named ".png" that holds WSQ data is still a fingerprint. Used only once the
// reader its name selects has refused the file, so a name that tells the truth
// never costs a look at the content.
#pragma once

#include <cstddef>
#include <string>

namespace imageio {

struct ContentType {
    std::string name;       // "WSQ", "PNG", "JPEG 2000", ... for messages; empty when unknown
    std::string extension;  // an extension whose reader takes such data (".wsq", ".png", ...)
    bool known() const { return !extension.empty(); }
};

// Recognises the formats with a signature of their own (TGA and Type-8 data
// have none). Reads nothing past `size`.
ContentType content_type(const unsigned char *data, std::size_t size);

// The same from the first bytes of a file; unknown when it cannot be read.
ContentType content_type_of_file(const std::string &path);

}  // namespace imageio
