/*
 * Turns the NISTCOM comment at the start of WSQ data into name-value pairs, with the file version
 * reading a bounded head and passing it to the in-memory one.
 */
#include "imageio/nistcom_fields.h"

#include "wsq/fet.h"
#include "wsq/nistcom.h"

#include <climits>
#include <fstream>

namespace imageio {

NistcomFields nistcom_fields(const unsigned char *data, std::size_t size) {
    NistcomFields fields;
    // The parser takes an int length, so larger sizes must stop before the cast.
    if (data == nullptr || size > INT_MAX) return fields;
    wsq::FetPtr fet;
    if (wsq::getc_nistcom(&fet, data, static_cast<int>(size)) != 0 || !fet) return fields;
    for (int i = 0; i < fet->num && i < static_cast<int>(fet->names.size()); ++i) {
        const auto &value = fet->values[static_cast<std::size_t>(i)];
        fields.emplace_back(fet->names[static_cast<std::size_t>(i)], value ? *value : std::string());
    }
    return fields;
}

NistcomFields nistcom_fields_of_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<unsigned char> bytes(kNistcomHeadBytes);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A 10-byte file leaves size 10; unshrunk, the buffer's zero filler would be parsed as file
    // data.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return nistcom_fields(bytes.data(), bytes.size());
}

}  // namespace imageio
