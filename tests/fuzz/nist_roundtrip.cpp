// The writer and the walk together: records made from arbitrary input
// (tagged ones with text fields free of GS and FS and image data of any
// bytes, binary ones with any header and data) read back cleanly, each with
// its type, IDC, place, fields and data as written.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nist/transaction.h"
#include "nist/writer.h"

namespace {

// Builds a list of records from the fuzz input, writes them as one transaction and compares what
// the reader returns with the plan it kept. Each pass of the build loop draws from one shared
// Taker, so an input byte's meaning depends on all the draws before it. The plan and the records
// handed to the writer grow in step, and the check walks the plan by index against the reader's
// records, shifted by one for the leading Type-1.
constexpr int kTaggedTypes[] = {2, 9, 10, 13, 14, 15, 16, 17, 99};
constexpr int kBinaryTypes[] = {3, 4, 5, 6, 7, 8};
// Runs parallel to kBinaryTypes: entry k is the header size of type kBinaryTypes[k], so Type-7 has
// a single byte, its IDC, and Type-8 has eight. A change to one array needs the same change in the
// other.
constexpr std::size_t kHeader[] = {14, 14, 14, 14, 1, 8};  // after the length

struct Planned {
    int type = 0;
    int idc = 0;
    bool binary = false;
    std::vector<nist::OutField> fields;
    std::vector<std::uint8_t> data;  // binary: header after the length, then data
    std::vector<std::uint8_t> bytes;
};

// Takes up to n bytes and stops early when the input runs out, so the result may be shorter or
// empty. FS and GS become underscores because they delimit records and fields; other control bytes
// pass through.
std::string text(fuzz::Taker &in, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && in.rest_size() > 0; ++i) {
        char c = static_cast<char>(in.byte());
        if (c == 0x1C || c == 0x1D) c = '_';
        s += c;
    }
    return s;
}

}  // namespace

// An empty input still tests something: byte() then yields 0, giving one Type-2 record with IDC 0
// and field 2 alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 1 << 16) return -1;
    fuzz::Taker in(data, size);
    const int count = 1 + static_cast<int>(in.byte() % 12);
    std::vector<Planned> plan;
    std::vector<nist::OutRecord> records;
    for (int i = 0; i < count; ++i) {
        Planned p;
        const unsigned kind = in.byte();
        p.idc = static_cast<int>(in.byte() % 100);
        p.binary = kind & 1;
        if (p.binary) {
            // Bit 0 has already chosen binary, so the type comes from the bits above it: kind 9
            // gives k = 4, a Type-7 record.
            const std::size_t k = (kind >> 1) % 6;
            p.type = kBinaryTypes[k];
            std::vector<std::uint8_t> header(kHeader[k]);
            header[0] = static_cast<std::uint8_t>(p.idc);
            for (std::size_t h = 1; h < header.size(); ++h) header[h] = static_cast<std::uint8_t>(in.byte());
            const std::size_t n = in.byte() % 64;
            std::vector<std::uint8_t> body;
            for (std::size_t b = 0; b < n && in.rest_size() > 0; ++b) body.push_back(static_cast<std::uint8_t>(in.byte()));
            p.bytes = nist::binary_record(header, body);
        } else {
            // Bit 1 helps pick the type and also decides on an image below. Nine types is an odd
            // count, so both outcomes stay possible for each: kind 0 is Type-2 without an image,
            // kind 18 is Type-2 with one.
            p.type = kTaggedTypes[(kind >> 1) % 9];
            p.fields.push_back({2, nist::idc_text(p.idc)});
            std::vector<int> numbers;
            // Gives 3 to 998, keeping clear of 1 and 2 at the front and of 999, which is reserved
            // for image data.
            for (int n = in.byte() % 6; n > 0; --n) numbers.push_back(3 + static_cast<int>(in.u16() % 996));
            std::sort(numbers.begin(), numbers.end());
            numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
            for (int number : numbers) p.fields.push_back({number, text(in, in.byte() % 24)});
            if (kind & 2) {
                std::string image;
                for (std::size_t n = in.u16() % 300; n > 0 && in.rest_size() > 0; --n) image += static_cast<char>(in.byte());
                p.fields.push_back({999, image});
            }
            p.bytes = nist::tagged_record(p.type, p.fields);
        }
        // Must come before the push into plan, which moves p and its bytes away.
        records.push_back({p.type, p.idc, p.bytes});
        plan.push_back(std::move(p));
    }
    nist::Type1Fields type1;
    type1.dat = "20240115";
    type1.tcn = text(in, 12);
    const std::vector<std::uint8_t> bytes = nist::transaction_bytes(type1, records);
    const nist::Transaction t = nist::read_transaction(bytes);
    if (!t.clean()) fuzz::fail("a written transaction reads back with warnings");
    if (t.records.size() != plan.size() + 1) fuzz::fail("record count changed");
    // Records must follow one another without gaps, so the expected offset starts at the end of
    // Type-1 and grows by each length.
    std::size_t offset = t.records[0].length;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const nist::Record &r = t.records[i + 1];
        const Planned &p = plan[i];
        if (r.type != p.type || r.idc != p.idc || r.offset != offset || r.length != p.bytes.size())
            fuzz::fail("record type, IDC or place changed");
        offset += r.length;
        if (p.binary) continue;
        // The extra field is number 1, the record length, which the plan does not hold; planned
        // field f is therefore read field f + 1.
        if (r.fields.size() != p.fields.size() + 1) fuzz::fail("field count changed");
        for (std::size_t f = 0; f < p.fields.size(); ++f) {
            const nist::Field &got = r.fields[f + 1];
            if (got.number != p.fields[f].number) fuzz::fail("field number changed");
            // Binary data is reported as a position counted from the start of the whole file, not
            // of the record, so it is cut from bytes.
            const std::string value = got.binary ? std::string(bytes.begin() + static_cast<std::ptrdiff_t>(got.data_offset),
                                                               bytes.begin() + static_cast<std::ptrdiff_t>(got.data_offset + got.data_length))
                                                 : got.value;
            if (value != p.fields[f].value) fuzz::fail("field value changed");
        }
    }
    return 0;
}
