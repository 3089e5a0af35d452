// Small text helpers shared by the walk, the tables and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nist {

// A tag "T.NNN:" at the start of `text`: record type and field number as
// decimal numbers of 1-9 digits each (any leading zeros).
struct Tag {
    int type = 0;
    int field = 0;
    std::size_t size = 0;  // bytes of the tag, colon included
};
std::optional<Tag> parse_tag(std::string_view text);

// The whole of `text` (blanks around it ignored) as a decimal number of at
// most 18 digits.
std::optional<long long> parse_number(std::string_view text);

// "14.999": a field's tag without the colon, the field number in three digits.
std::string field_tag(int type, int field);

// Upper-cased with blanks around it removed: labels are compared this way.
std::string normalised_label(std::string_view text);

// The bytes as printable text: "\\", "\r", "\n", "\t" escaped, other control
// bytes and bytes above 0x7E as "\xHH", RS as "|" and US as "^" (so a
// value's subfields and items stay visible).
std::string printable(std::string_view text);

inline std::string_view as_text(const std::uint8_t *data, std::size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

}  // namespace nist
