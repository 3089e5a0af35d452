/*
 * Builds a transaction in the traditional encoding from ready field values and record bytes.
 * transaction_bytes derives CNT from the records in their given order, writes Type-1 through
 * tagged_record and appends the records' bytes unchanged, so those must already be complete.
 * tagged_record and binary_record make such bytes and work out the length themselves. An empty
 * result means that a limit was exceeded.
 */
#include "nist/writer.h"

#include <cmath>
#include <cstdio>

#include "nist/transaction.h"

namespace nist {

namespace {

std::string field_tag(int type, int number) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%d.%03d:", type, number);
    return tag;
}

}  // namespace

// `base` is the record without its LEN digits. For 97, two digits give 99, which fits; for 98 they
// give 100, so three are needed and the result is 101.
std::size_t solve_length(std::size_t base) {
    // base + d must have exactly d digits; the step at 9/10, 99/100, ...
    // is why this is a search and not a formula.
    for (std::size_t d = 1; d < 20; ++d) {
        std::size_t total = base + d, digits = 0;
        for (std::size_t v = total; v != 0; v /= 10) ++digits;
        if (digits == d) return total;
    }
    return 0;
}

// Writes field 1 itself, so `fields` must start after it.
std::vector<std::uint8_t> tagged_record(int type, const std::vector<OutField> &fields) {
    std::string rest;
    for (const OutField &f : fields) {
        rest += static_cast<char>(GS);
        rest += field_tag(type, f.number);
        rest += f.value;
    }
    rest += static_cast<char>(FS);
    const std::string head = field_tag(type, 1);
    const std::size_t length = solve_length(head.size() + rest.size());
    const std::string len = std::to_string(length);
    std::vector<std::uint8_t> out;
    out.reserve(length);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<std::uint8_t> binary_record(const std::vector<std::uint8_t> &header, const std::vector<std::uint8_t> &data) {
    // Counts the four length bytes too, so `header` begins with the byte after them. The 64-bit
    // sum keeps an oversized total from wrapping before the check.
    const std::uint64_t total = 4 + std::uint64_t(header.size()) + data.size();
    if (total > 0xFFFFFFFFu) return {};
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(total));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(total >> shift));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::string ppmm_text(double ppi) {
    const double ppmm = ppi / 25.4;
    // The negated test also catches NaN. From 99.995 on, rounding would give "100.00", one
    // character too wide; 500 ppi gives "19.69".
    if (!(ppmm > 0) || ppmm >= 99.995) return "00.00";
    char text[16];
    std::snprintf(text, sizeof text, "%05.2f", ppmm);
    return text;
}

std::string idc_text(int idc) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", idc);
    return text;
}

std::vector<std::uint8_t> transaction_bytes(const Type1Fields &type1, const std::vector<OutRecord> &records) {
    // The reader takes no more CNT entries than this.
    if (records.size() > static_cast<std::size_t>(kMaxCntEntries)) return {};
    std::string cnt = "1" + std::string(1, static_cast<char>(US)) + std::to_string(records.size());
    for (const OutRecord &r : records)
        cnt += std::string(1, static_cast<char>(RS)) + std::to_string(r.type) + static_cast<char>(US) + idc_text(r.idc);
    std::vector<OutField> fields{{2, type1.version}, {3, cnt},        {4, type1.tot}, {5, type1.dat},
                                 {7, type1.dai},     {8, type1.ori}, {9, type1.tcn}, {11, type1.nsr},
                                 {12, type1.ntr}};
    fields.insert(fields.end(), type1.extra.begin(), type1.extra.end());
    std::vector<std::uint8_t> out = tagged_record(1, fields);
    for (const OutRecord &r : records) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return out;
}

}  // namespace nist
