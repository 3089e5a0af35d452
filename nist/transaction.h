// ANSI/NIST-ITL transactions in the traditional encoding: the records of a
// file, their fields, and where each record's data lies. No codec lives here:
// image data is located, never decoded (imageio/transaction.h decodes it).
//
// A transaction is records written back to back with no file header:
// - Type-1 first, tagged ("1.001:LEN<GS>1.002:VER<GS>1.003:CNT..."), CNT
//   listing every further record (type and IDC) in file order;
// - tagged records (2, 9-99): "T.NNN:value" fields split by GS, closed by FS,
//   the length in field 1; field 999 (image data) last and found by the
//   length alone, since its bytes may hold any separator value;
// - binary records (3-8): a fixed big-endian header starting with a 32-bit
//   length; nothing but CNT tells their type.
//
// The walk trusts no number of the file: every length is checked against the
// bytes there are, CNT is read as at most 999 entries, and what does not add
// up is recovered from with a warning naming the record and the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nist {

inline constexpr unsigned char FS = 0x1C;  // ends a tagged record
inline constexpr unsigned char GS = 0x1D;  // between fields
inline constexpr unsigned char RS = 0x1E;  // between subfields
inline constexpr unsigned char US = 0x1F;  // between items

// Records CNT may list after Type-1.
inline constexpr int kMaxCntEntries = 999;
// Fields kept of one tagged record; the rest is skipped with a warning.
inline constexpr std::size_t kMaxFields = 10000;

struct Field {
    int number = 0;
    // Text fields: the value's bytes as written (RS and US kept). Empty for
    // binary data, which stays in the file's bytes at data_offset.
    std::string value;
    bool binary = false;  // field 999 of a tagged record, or a binary record's data
    std::size_t data_offset = 0;  // binary: where the data starts in the file
    std::size_t data_length = 0;  // binary: its length in bytes
};

enum class RecordKind { Tagged, Binary };

struct Record {
    int position = 0;  // 1-based place in the file; Type-1 is 1
    int type = 0;      // record type (for binary records, the one CNT gives)
    RecordKind kind = RecordKind::Tagged;
    int idc = -1;  // -1 when the record states none
    std::size_t offset = 0;  // first byte in the file
    std::size_t length = 0;  // bytes the walk took for it
    std::size_t declared_length = 0;  // what LEN said
    bool listed = true;  // false for a record found past the ones CNT lists
    // Binary Type-7 read with the Type-4 layout (an older agency habit).
    bool type7_with_image_header = false;
    std::vector<Field> fields;

    const Field *field(int number) const;
    // Text of a field, empty when absent or binary.
    std::string_view text(int number) const;
    // A field's whole value as a non-negative integer (leading and trailing
    // blanks ignored); nothing when absent, empty or not a number.
    std::optional<long long> number(int number) const;
    // The image (or other) data: field 999 of a tagged record, the data after
    // a binary record's header. Null when there is none.
    const Field *data() const;
};

struct Transaction {
    // Empty when the bytes are a traditional transaction (perhaps with
    // warnings); otherwise why nothing could be read.
    std::string failure;
    std::vector<Record> records;  // in file order; records[0] is Type-1
    // Faults the walk recovered from, one line each, naming the record.
    std::vector<std::string> warnings;
    std::size_t size = 0;  // bytes of the file

    bool readable() const { return failure.empty(); }
    bool clean() const { return failure.empty() && warnings.empty(); }
};

// Walks the bytes. The returned offsets point into `bytes`, which the caller
// keeps. Never throws for any input (only std::bad_alloc).
Transaction read_transaction(std::span<const std::uint8_t> bytes);

// Whether the bytes start like a traditional transaction: "1.001:" or "1.01:"
// (any number of zeros before the 1).
bool looks_like_transaction(std::span<const std::uint8_t> bytes);

// A value's subfields (split at RS), each split into items (at US).
std::vector<std::vector<std::string>> split_value(std::string_view value);

// CNT (1.003) as written: the pairs after the leading "1 US n" subfield.
struct CntEntry {
    int type = 0;
    int idc = 0;
};
struct Cnt {
    bool valid = false;  // the first subfield read as "1" and a count
    int stated_count = 0;
    std::vector<CntEntry> entries;  // at most kMaxCntEntries
    bool capped = false;            // more entries than that were written
    std::vector<std::string> faults;  // unreadable entries
};
Cnt parse_cnt(std::string_view value);

}  // namespace nist
