// The transaction walk, the image descriptions and the checks on arbitrary
// bytes: every record and every data field the walk reports lies inside the
// file, records do not overlap, and their number stays bounded.
#include <cstdint>

#include "fuzz_support.h"
#include "nist/check.h"
#include "nist/image_record.h"
#include "nist/transaction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const nist::Transaction t = nist::read_transaction(bytes);
    if (!t.readable()) {
        if (!t.records.empty()) fuzz::fail("records from an unreadable file");
        return 0;
    }
    if (t.records.empty() || t.records[0].type != 1 || t.records[0].offset != 0) fuzz::fail("Type-1 not first");
    if (t.records.size() > static_cast<std::size_t>(nist::kMaxCntEntries) + 2) fuzz::fail("too many records");
    std::size_t end = 0;
    for (const nist::Record &r : t.records) {
        if (r.offset < end || r.length == 0 || r.length > size - r.offset) fuzz::fail("record outside the file");
        end = r.offset + r.length;
        if (r.fields.size() > nist::kMaxFields + 1) fuzz::fail("too many fields");
        for (const nist::Field &f : r.fields)
            if (f.binary && (f.data_offset < r.offset || f.data_length > end - f.data_offset))
                fuzz::fail("data outside its record");
        const nist::ImageDescription d = nist::describe_image(t, r, bytes);
        if (d.image && (d.data_offset < r.offset || d.data_length > end - d.data_offset))
            fuzz::fail("image data outside its record");
    }
    (void)nist::check_transaction(t, bytes);
    (void)nist::summarise(t);
    return 0;
}
