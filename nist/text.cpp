/*
 * Parses and formats the small pieces of text that records are made of: tags, numbers, labels and
 * printable values. The parsers accept a whole well-formed text or return nullopt, never a partial
 * value, so callers can tell a missing number from zero.
 */
#include "nist/text.h"

#include <cstdio>

#include "nist/transaction.h"

namespace nist {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool blank(char c) { return c == ' ' || c == '\t'; }

// 1-9 digits at text[at...]; the number and where it stops.
std::optional<std::pair<int, std::size_t>> small_number(std::string_view text, std::size_t at) {
    std::size_t end = at;
    int value = 0;
    while (end < text.size() && digit(text[end]) && end - at < 9) value = value * 10 + (text[end++] - '0');
    // Nine digits always fit in an int. A tenth digit rejects the number instead of splitting it.
    if (end == at || (end < text.size() && digit(text[end]))) return std::nullopt;
    return std::pair{value, end};
}

}  // namespace

std::optional<Tag> parse_tag(std::string_view text) {
    const auto type = small_number(text, 0);
    if (!type || type->second >= text.size() || text[type->second] != '.') return std::nullopt;
    const auto field = small_number(text, type->second + 1);
    if (!field || field->second >= text.size() || text[field->second] != ':') return std::nullopt;
    // The last member is the offset where the value starts: "14.013:" gives type 14, field 13 and
    // offset 7.
    return Tag{type->first, field->first, field->second + 1};
}

std::optional<long long> parse_number(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // Eighteen digits fit in a long long, so the loop cannot overflow. Signs are not digits, so
    // results are never negative.
    if (text.empty() || text.size() > 18) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (!digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string normalised_label(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string field_tag(int type, int field) {
    char text[32];
    // The field number is padded to three digits, so 1 and 2 give "1.002".
    std::snprintf(text, sizeof text, "%d.%03d", type, field);
    return text;
}

std::string printable(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, so that bytes above 0x7F compare as large values and index the hex digits
        // correctly: 0xE9 becomes \xE9.
        const auto c = static_cast<unsigned char>(ch);
        // Backslashes are doubled so that a literal one cannot be mistaken for the start of an
        // escape.
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == RS) out += '|';
        else if (c == US) out += '^';
        else if (c < 0x20 || c > 0x7E) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace nist
