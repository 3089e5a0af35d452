// Transactions for the tests, built by hand or with the writer.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nist/transaction.h"
#include "nist/writer.h"

namespace nisttest {

using Bytes = std::vector<std::uint8_t>;

// Supplies the NIST tests with bytes to read and with short ways to inspect the result. Sequences
// come from the example file or from builders that fill in one record and leave its length to the
// nist writer; such a record is then passed to nist::transaction_bytes or joined to others with
// operator+. The editing helpers take their bytes by value and return a changed copy, and they
// leave stated lengths alone, which is how the tests produce damaged files. A file that cannot be
// opened reads as empty bytes, not as an error.
inline Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Read afresh on each call, so a caller may alter its copy. The build has to define the directory
// macro as a string.
inline Bytes example() { return read_file(std::string(LORIMEL_FIXTURES_DIR) + "/nist/example.an2"); }

// Text with <FS>, <GS>, <RS> and <US> spelled out, as bytes.
inline Bytes spelled(std::string text) {
    // Each spelled name is four characters long, which the replace call below relies on.
    const std::pair<const char *, char> names[] = {{"<FS>", 0x1C}, {"<GS>", 0x1D}, {"<RS>", 0x1E}, {"<US>", 0x1F}};
    // Every search starts at the front again and ends because the inserted byte can never form a
    // new name. "1<US>3" shrinks from six characters to three bytes.
    for (const auto &[name, byte] : names)
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, 4, 1, byte);
    return Bytes(text.begin(), text.end());
}

// Appends to its own copy of the left operand, so chains such as type2() + type14_ramp() leave
// their parts unchanged.
inline Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Replaces the first occurrence of `from` by `to` (both spelled).
inline Bytes replaced(Bytes bytes, const std::string &from, const std::string &to) {
    const Bytes f = spelled(from), t = spelled(to);
    // Adding on the left avoids an unsigned wrap-around when the pattern is longer than the bytes.
    for (std::size_t i = 0; i + f.size() <= bytes.size(); ++i)
        if (std::equal(f.begin(), f.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i))) {
            // Erase and insert instead of overwriting, so the two texts may differ in length.
            // Later offsets then shift, and a LEN that should still be right has to be changed by
            // the caller.
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(i + f.size()));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(i), t.begin(), t.end());
            return bytes;
        }
    // Empty bytes for a pattern that was not found: the walk refuses them as unreadable, so a
    // mistyped pattern fails its test instead of passing with an undamaged file.
    return {};
}

// The length comes from the iterators, so zero bytes are kept.
inline std::string str(const Bytes &b) { return std::string(b.begin(), b.end()); }

// A Type-4 record: 18-byte header then the data.
inline Bytes type4(int idc, int imp, int fgp, int isr, int width, int height, int gca, const Bytes &data) {
    // These 14 bytes follow the 4-byte LEN that binary_record puts in front, 18 in all. Five
    // unused finger positions are filled with 255. Sizes go high byte first: 500 becomes 1, 244.
    Bytes header{static_cast<std::uint8_t>(idc), static_cast<std::uint8_t>(imp), static_cast<std::uint8_t>(fgp),
                 255, 255, 255, 255, 255, static_cast<std::uint8_t>(isr),
                 static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
                 static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                 static_cast<std::uint8_t>(gca)};
    return nist::binary_record(header, data);
}

// A Type-8 record: 12-byte header then the data.
inline Bytes type8(int idc, int sig, int srt, int isr, int width, int height, const Bytes &data) {
    // Eight bytes plus the 4-byte LEN make the 12-byte header.
    Bytes header{static_cast<std::uint8_t>(idc), static_cast<std::uint8_t>(sig), static_cast<std::uint8_t>(srt),
                 static_cast<std::uint8_t>(isr), static_cast<std::uint8_t>(width >> 8),
                 static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height >> 8),
                 static_cast<std::uint8_t>(height)};
    return nist::binary_record(header, data);
}

// An image record of a tagged type (10, 13-17) with the usual fields.
inline Bytes tagged_image(int type, int idc, int width, int height, int slc, int hps, const std::string &cga,
                          const std::string &bpx_or_csp, const Bytes &data, int position = 1) {
    // Field 1 is missing because tagged_record works out LEN itself. The one hps value serves both
    // directions.
    std::vector<nist::OutField> f{{2, nist::idc_text(idc)},
                                  {3, type == 10 ? "FACE" : "1"},
                                  {4, "ORIG00001"},
                                  {5, "20240115"},
                                  {6, std::to_string(width)},
                                  {7, std::to_string(height)},
                                  {8, std::to_string(slc)},
                                  {9, std::to_string(hps)},
                                  {10, std::to_string(hps)},
                                  {11, cga},
                                  {12, bpx_or_csp}};
    // Type-10 gets no field 13 here, so `position` has no effect for it.
    if (type != 10) f.push_back({13, std::to_string(position)});
    // The data goes last and unescaped: it may contain bytes equal to the separators, so only LEN
    // tells where it ends.
    f.push_back({999, std::string(data.begin(), data.end())});
    return nist::tagged_record(type, f);
}

// The values are those of the example's Type-1 record; changing one breaks the test that rebuilds
// the example byte for byte.
inline nist::Type1Fields type1() {
    nist::Type1Fields t;
    t.dat = "20240115";
    t.dai = "DEST00001";
    t.ori = "ORIG00001";
    t.tcn = "TCN0001";
    t.nsr = "19.69";
    t.ntr = "19.69";
    return t;
}

inline nist::Transaction walk(const Bytes &b) { return nist::read_transaction(b); }

// A substring match, so a test can quote just the telling part of a warning.
inline bool has_warning(const nist::Transaction &t, const std::string &text) {
    for (const std::string &w : t.warnings)
        if (w.find(text) != std::string::npos) return true;
    return false;
}

// One warning per line, empty if there are none; meant as the message of a failed expectation.
inline std::string warnings(const nist::Transaction &t) {
    std::string all;
    for (const std::string &w : t.warnings) all += w + "\n";
    return all;
}

}  // namespace nisttest
