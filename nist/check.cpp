/*
 * Turns a parsed transaction into a list of fault messages, and an empty list means that nothing
 * was found. Faults from the walk come first, then the formats of the first record's fields, then
 * the image records in order. For each image it relies on describe_image for the size, encoding
 * and notes, and adds its own comparison of stated size and data length.
 */
#include "nist/check.h"

#include "nist/image_record.h"
#include "nist/text.h"

namespace nist {

namespace {

// dd.dd in hundredths, or -1.
int hundredths(std::string_view text) {
    // Exactly five characters are required, so "19.69" becomes 1969 while "19.7" and " 19.69" give
    // -1.
    if (text.size() != 5 || text[2] != '.') return -1;
    int v = 0;
    for (std::size_t i : {0, 1, 3, 4}) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

bool all_digits(std::string_view text, std::size_t n) {
    if (text.size() != n) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string name(const Record &r) {
    return "record " + std::to_string(r.position) + " (Type-" + std::to_string(r.type) + ")";
}

}  // namespace

bool valid_nsr(std::string_view text) {
    const int v = hundredths(text);
    // Comparing whole hundredths avoids rounding at the limits. Malformed text arrives as -1 and
    // fails both tests, while "00.00" arrives as 0 and passes.
    return v == 0 || (v >= 1929 && v <= 9999);
}

bool valid_ntr(std::string_view text) {
    const int v = hundredths(text);
    return v == 0 || (v >= 1929 && v <= 2008) || (v >= 3858 && v <= 4016);
}

std::vector<std::string> check_transaction(const Transaction &t, std::span<const std::uint8_t> bytes) {
    std::vector<std::string> faults = t.warnings;
    // The failure goes in front of the warnings, and the return comes before records[0] is used.
    if (!t.readable()) {
        faults.insert(faults.begin(), t.failure);
        return faults;
    }
    const Record &one = t.records[0];
    const std::string head = name(one) + ": ";
    if (!all_digits(one.text(2), 4)) faults.push_back(head + "VER (1.002) '" + printable(one.text(2)) + "' is not four digits");
    if (!all_digits(one.text(5), 8)) faults.push_back(head + "DAT (1.005) '" + printable(one.text(5)) + "' is not YYYYMMDD");
    for (int n : {4, 7, 8, 9})
        if (one.field(n) == nullptr)
            faults.push_back(head + "the mandatory field 1.00" + std::to_string(n) + " is missing");
    if (!valid_nsr(one.text(11)))
        faults.push_back(head + "NSR (1.011) '" + printable(one.text(11)) + "' is not dd.dd between 19.29 and 99.99, or 00.00");
    if (!valid_ntr(one.text(12)))
        faults.push_back(head + "NTR (1.012) '" + printable(one.text(12)) +
                         "' is not dd.dd in 19.29-20.08 or 38.58-40.16, or 00.00");
    for (const Record &r : t.records) {
        if (r.position == 1) continue;
        if (r.idc > 99) faults.push_back(name(r) + ": IDC " + std::to_string(r.idc) + " is above 99");
        const ImageDescription d = describe_image(t, r, bytes);
        if (!d.image) continue;
        for (const std::string &note : d.notes) faults.push_back(name(r) + ": " + note);
        if (d.encoding == Encoding::Raw || d.encoding == Encoding::Bilevel) {
            const std::uint64_t w = static_cast<std::uint64_t>(d.width), h = static_cast<std::uint64_t>(d.height);
            // Each row is padded to a whole byte before multiplying by the height: 10 bi-level
            // pixels take 2 bytes, so 3 rows take 6, not the 4 that 30 packed bits would need.
            const std::uint64_t expected = d.encoding == Encoding::Bilevel
                                               ? (w + 7) / 8 * h
                                               : (w * static_cast<std::uint64_t>(d.bits_per_pixel) + 7) / 8 * h;
            if (expected != d.data_length)
                faults.push_back(name(r) + ": " + std::to_string(d.data_length) + " bytes of uncompressed data where " +
                                 std::to_string(d.width) + " x " + std::to_string(d.height) + " pixels take " +
                                 std::to_string(expected));
        }
    }
    return faults;
}

}  // namespace nist
