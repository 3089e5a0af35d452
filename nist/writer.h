// Writing transactions in the traditional encoding: tagged records with their
// self-counting length solved, binary records with their 32-bit length, and
// Type-1 with a CNT that lists the records in the order they are written.
// Field numbers are written with three digits, IDCs with two; data bytes are
// copied verbatim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nist {

struct OutField {
    int number = 0;
    std::string value;  // bytes as written: text with RS/US, or image data for 999
};

// A tagged record: "T.001:LEN" then the fields in the order given, GS between
// them, FS at the end. LEN is the smallest length whose own digits it counts.
std::vector<std::uint8_t> tagged_record(int type, const std::vector<OutField> &fields);

// The digits of a tagged record's LEN for a record that, without those
// digits, takes `base` bytes.
std::size_t solve_length(std::size_t base);

// A binary record: the 32-bit big-endian length, then the rest of the header
// (IDC onwards) and the data. Empty when the total does not fit 32 bits.
std::vector<std::uint8_t> binary_record(const std::vector<std::uint8_t> &header_after_length,
                                        const std::vector<std::uint8_t> &data);

struct OutRecord {
    int type = 0;
    int idc = 0;
    std::vector<std::uint8_t> bytes;  // the whole record
};

struct Type1Fields {
    std::string version = "0500";
    std::string tot = "TEST";
    std::string dat;  // YYYYMMDD
    std::string dai;
    std::string ori;
    std::string tcn;
    std::string nsr = "00.00";
    std::string ntr = "00.00";
    std::vector<OutField> extra;  // further Type-1 fields (numbers above 12), in order
};

// "19.69" for 500 ppi; "00.00" when the value does not fit dd.dd.
std::string ppmm_text(double ppi);

// Type-1 and every record after it, CNT made from `records`. At most 999
// records; more are refused with an empty result.
std::vector<std::uint8_t> transaction_bytes(const Type1Fields &type1, const std::vector<OutRecord> &records);

// Two-digit text of an IDC (0-99), as validators ask for.
std::string idc_text(int idc);

}  // namespace nist
