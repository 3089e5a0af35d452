// The walk over a transaction's records: Type-1 first, then one record per
// CNT entry, each found by its length; tagged records checked for their
// closing FS, binary ones read by their fixed headers. When a length does not
// add up, the record's end is looked for (its first FS, or where the next
// record CNT announces starts) and the fault is reported. Records past the
// ones CNT lists are read as long as they look like tagged records.
#include <algorithm>
#include <string>

#include "nist/text.h"
#include "nist/transaction.h"

namespace nist {

namespace {

std::string at_offset(std::size_t offset) { return "offset " + std::to_string(offset); }

bool binary_type(int type) { return type >= 3 && type <= 8; }

// Sizes include the 4-byte length and the IDC byte after it. That is all Type-7 has, so 5; Type-8
// fields run to offset 11 and the others to offset 17. A type outside 3-8 would also get 18, so
// callers pass binary types only.
std::size_t binary_header_size(int type) {
    if (type == 7) return 5;
    if (type == 8) return 12;
    return 18;
}

// Holds the state of one walk: the bytes, which are never copied as a whole, and the transaction
// being built. Positions are absolute offsets into b_. The read methods return a record without
// storing it, and number it from t_.records.size() + 1, so run() must push each record before it
// reads the next one. An object serves one run(), which moves t_ out.
class Walk {
public:
    explicit Walk(std::span<const std::uint8_t> bytes) : b_(bytes) {}

    Transaction run();

private:
    std::span<const std::uint8_t> b_;
    Transaction t_;

    std::size_t size() const { return b_.size(); }
    std::string_view text(std::size_t from, std::size_t to) const {
        return as_text(b_.data() + from, to - from);
    }
    std::optional<Tag> tag_at(std::size_t pos, std::size_t end) const {
        if (pos >= end) return std::nullopt;
        // A tag is short: looking at a few dozen bytes keeps every probe cheap.
        return parse_tag(text(pos, std::min(end, pos + 24)));
    }
    bool record_start_at(std::size_t pos) const {
        const auto tag = tag_at(pos, size());
        return tag && tag->field == 1;
    }
    // Needs four bytes from pos; the callers check that first, as nothing here does.
    std::uint32_t be32(std::size_t pos) const {
        return std::uint32_t(b_[pos]) << 24 | std::uint32_t(b_[pos + 1]) << 16 | std::uint32_t(b_[pos + 2]) << 8 |
               b_[pos + 3];
    }
    // Gives `to` when the byte is absent, so the result can serve directly as the end of a value,
    // and result + 1 lies past the range and ends the caller's loop.
    std::size_t find_byte(std::size_t from, std::size_t to, unsigned char a) const {
        for (std::size_t i = from; i < to; ++i)
            if (b_[i] == a) return i;
        return to;
    }
    // The next GS or FS: where a text field ends.
    std::size_t find_separator(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to; ++i)
            if (b_[i] == GS || b_[i] == FS) return i;
        return to;
    }
    void warn(const Record &r, const std::string &what) {
        t_.warnings.push_back("record " + std::to_string(r.position) + " (Type-" + std::to_string(r.type) +
                              "): " + what);
    }

    std::size_t tagged_end(std::size_t after_len, const CntEntry *next) const;
    int guess_binary_type(std::size_t pos) const;
    std::size_t binary_end(std::size_t pos, const Record &r, const CntEntry *next) const;
    Record read_tagged(std::size_t pos, const CntEntry *next);
    Record read_binary(std::size_t pos, int type, const CntEntry *next);
    void read_fields(Record &r, std::size_t end);
    void binary_fields(Record &r, std::size_t end);
};

// Where a tagged record whose length cannot be trusted ends. Without field
// 999 it ends at its first FS; with it, where the next record starts: the tag
// CNT announces next (after an FS), a plausible binary record, or else the
// last FS of the file.
std::size_t Walk::tagged_end(std::size_t after_len, const CntEntry *next) const {
    std::size_t i = after_len;
    std::size_t data_start = 0;
    // Steps from field to field, since separators mean what they say until field 999 begins. An FS
    // met before that is the record's end, and the position returned is the one just after it.
    for (;;) {
        const std::size_t sep = find_separator(i, size());
        if (sep >= size()) return size();
        if (b_[sep] == FS) return sep + 1;
        const auto tag = tag_at(sep + 1, size());
        if (tag && tag->field == 999) {
            data_start = sep + 1 + tag->size;
            break;
        }
        i = sep + 1;
    }
    std::size_t last_fs = 0;
    // Image bytes may contain 0x1C by chance, so an FS here is only a candidate and is accepted
    // when the announced record follows it. last_fs is set before the checks below, so that with
    // no next record the loop runs on to the last FS of the file.
    for (std::size_t f = data_start; f < size(); ++f) {
        if (b_[f] != FS) continue;
        last_fs = f + 1;
        const std::size_t c = f + 1;
        if (next == nullptr || c >= size()) continue;
        if (!binary_type(next->type)) {
            const auto tag = tag_at(c, size());
            if (tag && tag->field == 1 && tag->type == next->type) return c;
        } else if (size() - c >= 4 && b_[c] == 0) {
            const std::size_t len = be32(c);
            // The leading zero byte tested above limits this to lengths below 16,777,216. The
            // length must also cover the header, stay inside the file and lead to its end, to a
            // field-1 tag or to another zero byte; one test alone would match image data too
            // easily.
            if (len >= binary_header_size(next->type) && len <= size() - c &&
                (c + len == size() || record_start_at(c + len) || b_[c + len] == 0))
                return c;
        }
    }
    return last_fs != 0 ? last_fs : size();
}

// Where a binary record whose length cannot be trusted ends: before the tag
// of the next tagged record CNT announces, at the end of uncompressed data of
// the stated size, or at the end of the file when it is the last record.
std::size_t Walk::binary_end(std::size_t pos, const Record &r, const CntEntry *next) const {
    const std::size_t header = binary_header_size(r.type);
    if (size() - pos < header) return size();
    if (r.type != 7) {
        // The same offsets at which binary_fields reads width and height: 8 and 10 in Type-8, 13
        // and 15 in the 18-byte header. Type-7 is left out because its header need not hold any
        // size.
        const std::size_t width_at = r.type == 8 ? 8 : 13, height_at = r.type == 8 ? 10 : 15;
        const std::uint64_t w = std::uint64_t(b_[pos + width_at]) << 8 | b_[pos + width_at + 1];
        const std::uint64_t h = std::uint64_t(b_[pos + height_at]) << 8 | b_[pos + height_at + 1];
        const bool raw = r.type == 8 ? b_[pos + 6] == 0 : b_[pos + 17] == 0;
        // Counts bytes, not bits. Types 5, 6 and 8 pack eight pixels to a byte with each row
        // padded to a whole byte: 13 wide and 2 high gives (13 + 7) / 8 * 2 = 4. The other types
        // take one byte per pixel. Two 16-bit factors cannot overflow 64 bits.
        const std::uint64_t bits = r.type == 8 || r.type == 5 || r.type == 6 ? (w + 7) / 8 * h : w * h;
        if (raw && w > 0 && h > 0 && bits <= size() - pos - header) {
            const std::size_t end = pos + header + static_cast<std::size_t>(bits);
            // The size is believed only if something like a record start, or the file's end,
            // follows. The comparison with size() must come first, because b_[end] does not exist
            // there.
            if (end == size() || record_start_at(end) || b_[end] == 0) return end;
        }
    }
    if (next != nullptr && !binary_type(next->type)) {
        for (std::size_t c = pos + header; c < size(); ++c) {
            // A cheap test on one byte, so that the tag parser is not run at every offset of the
            // image data.
            if (b_[c] < '1' || b_[c] > '9') continue;
            const auto tag = tag_at(c, size());
            if (tag && tag->field == 1 && tag->type == next->type) return c;
        }
    }
    return size();
}

// Type-8 headers have a signature flag, a kind (0-2) and a resolution flag
// where Type-4 has its finger positions, whose unused bytes are 255.
int Walk::guess_binary_type(std::size_t pos) const {
    // Offset 7 is the second of the six finger positions, so a Type-4 record that names one finger
    // has 255 there. This is tested before the Type-8 ranges. For example, 0, 1, 1 at offsets 5 to
    // 7 gives Type-8, while 0, 1, 255 gives Type-4, as does anything that fits neither.
    if (size() - pos >= 18 && b_[pos + 7] == 255) return 4;
    if (size() - pos >= 12 && b_[pos + 5] <= 1 && b_[pos + 6] <= 2 && b_[pos + 7] <= 1) return 8;
    return 4;
}

void Walk::read_fields(Record &r, std::size_t end) {
    // The closing FS belongs to the record but to no field, so it is cut off here. A record that
    // ran to the end of the file without one keeps its last byte.
    const std::size_t content_end = end > r.offset && b_[end - 1] == FS ? end - 1 : end;
    std::size_t i = r.offset;
    bool foreign_warned = false;
    while (i < content_end) {
        if (r.fields.size() >= kMaxFields) {
            warn(r, "more than " + std::to_string(kMaxFields) + " fields; the rest are skipped");
            break;
        }
        const auto tag = tag_at(i, content_end);
        if (!tag) {
            const std::size_t gs = find_byte(i, content_end, GS);
            warn(r, "a field without a readable tag at " + at_offset(i) + " is skipped");
            // Skips to the field after the next GS. Without another GS, gs equals content_end and
            // the loop ends.
            i = gs + 1;
            continue;
        }
        if (tag->type != r.type && !foreign_warned) {
            warn(r, "field " + std::to_string(tag->type) + "." + std::to_string(tag->field) +
                        " carries another record type in its tag");
            foreign_warned = true;
        }
        Field f;
        f.number = tag->field;
        const std::size_t value = i + tag->size;
        if (tag->field == 999) {
            f.binary = true;
            f.data_offset = value;
            // The data takes everything up to the closing FS and parsing stops here, since a GS
            // inside the image would otherwise be taken for a new field.
            f.data_length = content_end - value;
            r.fields.push_back(std::move(f));
            break;
        }
        const std::size_t gs = find_byte(value, content_end, GS);
        f.value.assign(text(value, gs));
        r.fields.push_back(std::move(f));
        i = gs + 1;
    }
}

// Reads the record at pos, using LEN if it passes every check and tagged_end if not. `next` is the
// CNT entry after this one, or null, and only helps that recovery.
Record Walk::read_tagged(std::size_t pos, const CntEntry *next) {
    Record r;
    r.position = static_cast<int>(t_.records.size()) + 1;
    r.kind = RecordKind::Tagged;
    r.offset = pos;
    const auto tag = tag_at(pos, size());  // the caller checked it is a field-1 tag
    r.type = tag->type;
    std::size_t q = pos + tag->size;
    const std::size_t digits_start = q;
    while (q < size() && b_[q] >= '0' && b_[q] <= '9' && q - digits_start < 20) ++q;
    // The loop above takes up to 20 digits while parse_number accepts 18, so an overlong LEN comes
    // back as no number instead of being cut to a plausible one.
    const std::string_view len_text = text(digits_start, q);
    const auto declared = parse_number(len_text);
    const bool separated = q < size() && (b_[q] == GS || b_[q] == FS);
    std::size_t end = 0;
    // LEN must at least cover the tag, its own digits and one separator: for "1.001:60" and a GS,
    // q - pos is 8 and the minimum is 9. The bounds are tested before the last byte is looked up,
    // so a LEN past the end never reaches the index. With LEN 60, the byte at pos + 59 must be FS.
    if (declared && separated && *declared >= static_cast<long long>(q - pos + 1) &&
        static_cast<unsigned long long>(*declared) <= size() - pos && b_[pos + *declared - 1] == FS) {
        r.declared_length = static_cast<std::size_t>(*declared);
        end = pos + r.declared_length;
    } else {
        end = tagged_end(separated ? q + 1 : q, next);
        std::string what;
        if (!declared || !separated)
            what = "its length (field " + std::to_string(r.type) + ".001) is not a number";
        else if (static_cast<unsigned long long>(*declared) > size() - pos)
            what = "LEN " + std::to_string(*declared) + " runs past the end of the file (" +
                   std::to_string(size() - pos) + " bytes left)";
        else
            what = "LEN " + std::to_string(*declared) + " does not end on the record's FS";
        if (declared) r.declared_length = static_cast<std::size_t>(std::min<long long>(*declared, 1LL << 62));
        if (end > pos && b_[end - 1] == FS)
            what += "; the record was taken to end at " + at_offset(end) + " (" + std::to_string(end - pos) +
                    " bytes)";
        else
            what += "; no FS closes it, so it was taken to run to the end of the file";
        warn(r, what);
    }
    r.length = end - pos;
    read_fields(r, end);
    // Field 2 of Type-1 is the version, not an IDC, so that record keeps idc at -1.
    if (r.type != 1) {
        if (const auto idc = r.number(2); idc && *idc <= 1'000'000) r.idc = static_cast<int>(*idc);
        else if (r.field(2) == nullptr) warn(r, "no IDC (field 2)");
        else warn(r, "its IDC '" + printable(r.text(2)) + "' is not a number");
    }
    return r;
}

// Turns the fixed header into numbered fields with decimal text, so that binary records can be
// queried like tagged ones. A header cut short by the end of the file leaves the fields before the
// cut and no data field. Every read is preceded by a check of n.
void Walk::binary_fields(Record &r, std::size_t end) {
    const std::size_t pos = r.offset;
    const std::size_t n = end - pos;
    auto add = [&](int number, std::string value) {
        Field f;
        f.number = number;
        f.value = std::move(value);
        r.fields.push_back(std::move(f));
    };
    auto u8 = [&](std::size_t at) { return std::to_string(b_[pos + at]); };
    // Big-endian: the bytes 0x01 0xF4 become "500".
    auto u16 = [&](std::size_t at) { return std::to_string(unsigned(b_[pos + at]) << 8 | b_[pos + at + 1]); };
    auto add_data = [&](int number, std::size_t header) {
        Field f;
        f.number = number;
        f.binary = true;
        f.data_offset = pos + header;
        // Cannot wrap, because each call comes after a check that n covers the header. It may be 0
        // when the record is nothing but its header.
        f.data_length = n - header;
        r.fields.push_back(std::move(f));
    };
    add(1, std::to_string(r.declared_length));
    if (n < 5) return;
    add(2, u8(4));
    r.idc = b_[pos + 4];
    if (r.type == 8) {
        if (n < 12) return;
        add(3, u8(5));
        add(4, u8(6));
        add(5, u8(7));
        add(6, u16(8));
        add(7, u16(10));
        add_data(8, 12);
        return;
    }
    if (r.type == 7) {
        // An older habit puts the Type-4 header here; take it only when
        // every value of it is plausible.
        bool image_header = n >= 18 && b_[pos + 5] <= 39 && b_[pos + 12] <= 1 && b_[pos + 17] <= 6;
        // Offsets 6 to 11 would be the six finger positions; a single value out of range is enough
        // to reject the Type-4 layout.
        for (std::size_t i = 6; image_header && i < 12; ++i)
            image_header = b_[pos + i] <= 54 || b_[pos + i] == 255;
        // OR-ing the two bytes of a 16-bit value tells whether it is non-zero, so both width and
        // height must be present.
        image_header = image_header && (b_[pos + 13] | b_[pos + 14]) != 0 && (b_[pos + 15] | b_[pos + 16]) != 0;
        if (!image_header) {
            // Without the Type-4 layout, everything after the IDC is data and goes into field 3.
            add_data(3, 5);
            return;
        }
        r.type7_with_image_header = true;
    }
    if (n < 18) return;
    add(3, u8(5));
    std::string fgp;
    // The six positions become one value with RS between them, so split_value returns them as six
    // subfields, the unused ones as "255".
    for (std::size_t i = 6; i < 12; ++i) {
        if (i > 6) fgp += static_cast<char>(RS);
        fgp += u8(i);
    }
    add(4, fgp);
    add(5, u8(12));
    add(6, u16(13));
    add(7, u16(15));
    add(8, u8(17));
    add_data(9, 18);
}

// The type is passed in because the bytes do not state it. The end is settled first, from LEN or
// by binary_end, and only then are the fields read, as the data length depends on it.
Record Walk::read_binary(std::size_t pos, int type, const CntEntry *next) {
    Record r;
    r.position = static_cast<int>(t_.records.size()) + 1;
    r.kind = RecordKind::Binary;
    r.type = type;
    r.offset = pos;
    const std::size_t header = binary_header_size(type);
    std::size_t end = size();
    if (size() - pos < 4) {
        warn(r, "the file ends inside its length field");
    } else {
        const std::size_t len = be32(pos);
        r.declared_length = len;
        const bool fits = len >= header && len <= size() - pos;
        // A binary record has no closing byte to confirm its length; where
        // it leads must at least look like a record start (or the end).
        const bool leads_somewhere =
            fits && (pos + len == size() || record_start_at(pos + len) || b_[pos + len] == 0);
        // For the last announced record a LEN that fits is enough: there is no next record to
        // search for, and run() deals with whatever follows.
        if (fits && (leads_somewhere || next == nullptr)) {
            end = pos + len;
        } else if (fits) {
            end = binary_end(pos, r, next);
            // With a record still to come, size() means that the search found no better end. LEN
            // fits the file, so it is kept, without a warning; otherwise this record would swallow
            // all the others.
            if (end == size() && next != nullptr) end = pos + len;
            else
                warn(r, "LEN " + std::to_string(len) + " does not lead to the next record; the record was taken to be " +
                            std::to_string(end - pos) + " bytes long");
        } else {
            end = binary_end(pos, r, next);
            warn(r, "LEN " + std::to_string(len) +
                        (len < header ? " is shorter than the record's " + std::to_string(header) + "-byte header"
                                      : " runs past the end of the file (" + std::to_string(size() - pos) +
                                            " bytes left)") +
                        "; the record was taken to be " + std::to_string(end - pos) + " bytes long");
        }
        if (end - pos < header) warn(r, "the file ends inside its " + std::to_string(header) + "-byte header");
    }
    r.length = end - pos;
    binary_fields(r, end);
    return r;
}

Transaction Walk::run() {
    t_.size = size();
    // This check also guarantees that a field-1 tag stands at offset 0, which read_tagged
    // dereferences without testing.
    if (!looks_like_transaction(b_)) {
        t_.failure = "not an ANSI/NIST-ITL transaction (it does not start with a Type-1 record, \"1.001:\")";
        return std::move(t_);
    }
    // CNT is inside this record, so nothing is known yet about what follows it and `next` is null.
    t_.records.push_back(read_tagged(0, nullptr));
    std::size_t pos = t_.records[0].length;

    Cnt cnt;
    if (const Field *f = t_.records[0].field(3); f != nullptr) {
        cnt = parse_cnt(f->value);
        for (const std::string &fault : cnt.faults) warn(t_.records[0], "CNT (1.003): " + fault);
        // A bad first subfield only causes a warning; the entries that could be read still drive
        // the loop below.
        if (!cnt.valid) warn(t_.records[0], "CNT (1.003) does not start with \"1\" and the record count");
        else if (cnt.stated_count != static_cast<int>(cnt.entries.size()) && !cnt.capped)
            warn(t_.records[0], "CNT (1.003) says " + std::to_string(cnt.stated_count) + " records follow but lists " +
                                    std::to_string(cnt.entries.size()));
        if (cnt.capped)
            warn(t_.records[0], "CNT (1.003) lists more than " + std::to_string(kMaxCntEntries) +
                                    " records; the rest of the list is ignored");
    } else {
        warn(t_.records[0], "no CNT (1.003); the records after it are found by their tags");
    }

    for (std::size_t k = 0; k < cnt.entries.size(); ++k) {
        const CntEntry &entry = cnt.entries[k];
        // Points into cnt.entries, which no longer changes, so the pointer stays valid through the
        // read.
        const CntEntry *next = k + 1 < cnt.entries.size() ? &cnt.entries[k + 1] : nullptr;
        if (pos >= size()) {
            warn(t_.records[0], "CNT (1.003) lists " + std::to_string(cnt.entries.size()) +
                                    " records but the file ends after " + std::to_string(k));
            break;
        }
        const auto tag = tag_at(pos, size());
        const bool tagged_here = tag && tag->field == 1;
        Record r;
        // A tag at this place outweighs a binary type in CNT. A tag starts with a digit, and even
        // '0' (0x30) as the top byte of a binary length would mean at least 805,306,368 bytes.
        if (binary_type(entry.type) && !(tagged_here && b_[pos] != 0)) {
            r = read_binary(pos, entry.type, next);
        } else if (tagged_here) {
            r = read_tagged(pos, next);
            if (r.type != entry.type)
                warn(r, "CNT (1.003) lists a Type-" + std::to_string(entry.type) + " record here");
        } else if (b_[pos] == 0 && size() - pos >= 5) {
            // A binary record where CNT announces a tagged one: CNT left one
            // out. Its type is guessed from its header.
            r = read_binary(pos, guess_binary_type(pos), next);
            warn(r, "CNT (1.003) lists a Type-" + std::to_string(entry.type) +
                        " record here, but a binary record starts here; read as Type-" + std::to_string(r.type));
        } else {
            // Filled only so that warn() can name the place; it is not added to the records.
            Record where;
            where.position = static_cast<int>(t_.records.size()) + 1;
            where.type = entry.type;
            warn(where, "no record starts at " + at_offset(pos) + " (no tag there); the walk stops");
            break;
        }
        // Compared only when the types agree, since a wrong type has been reported already. An idc
        // of -1 means that none was read.
        if (r.idc >= 0 && r.idc != entry.idc && r.type == entry.type)
            warn(r, "IDC " + std::to_string(r.idc) + " differs from the " + std::to_string(entry.idc) +
                        " that CNT (1.003) lists");
        // Every record takes at least one byte, so pos always moves forward and both loops end. It
        // must be computed before r is moved away.
        pos = r.offset + r.length;
        t_.records.push_back(std::move(r));
    }

    while (pos < size()) {
        std::size_t junk = pos;
        while (junk < size() && (b_[junk] == 0 || b_[junk] == ' ' || b_[junk] == '\t' || b_[junk] == '\r' ||
                                 b_[junk] == '\n'))
            ++junk;
        if (junk == size()) {
            t_.warnings.push_back(std::to_string(size() - pos) +
                                  " bytes of blanks or zeros after the last record (ignored)");
            break;
        }
        // The count includes Type-1, so unlisted records are read until 999 follow it, the same
        // limit as for CNT.
        if (!record_start_at(pos) || t_.records.size() > static_cast<std::size_t>(kMaxCntEntries)) {
            t_.warnings.push_back(std::to_string(size() - pos) + " bytes after the last record at " +
                                  at_offset(pos) + " are no record (ignored)");
            break;
        }
        Record r = read_tagged(pos, nullptr);
        r.listed = false;
        warn(r, "not listed in CNT (1.003); read by its tag");
        pos = r.offset + r.length;
        t_.records.push_back(std::move(r));
    }
    // t_ is a member, so a plain return would copy it with all its records.
    return std::move(t_);
}

}  // namespace

const Field *Record::field(int n) const {
    // If a number occurs twice, the first one in file order wins. The pointer is good only while
    // `fields` is unchanged.
    for (const Field &f : fields)
        if (f.number == n) return &f;
    return nullptr;
}

// The view refers to the record's own string and must not outlive it.
std::string_view Record::text(int n) const {
    const Field *f = field(n);
    return f == nullptr || f->binary ? std::string_view() : std::string_view(f->value);
}

std::optional<long long> Record::number(int n) const {
    const Field *f = field(n);
    if (f == nullptr || f->binary) return std::nullopt;
    return parse_number(f->value);
}

const Field *Record::data() const {
    for (const Field &f : fields)
        if (f.binary) return &f;
    return nullptr;
}

bool looks_like_transaction(std::span<const std::uint8_t> bytes) {
    const auto tag = parse_tag(as_text(bytes.data(), std::min<std::size_t>(bytes.size(), 24)));
    return tag && tag->type == 1 && tag->field == 1;
}

Transaction read_transaction(std::span<const std::uint8_t> bytes) { return Walk(bytes).run(); }

std::vector<std::vector<std::string>> split_value(std::string_view value) {
    // Starts with one subfield holding one empty item, so an empty value yields that and not an
    // empty list. "1 US 2 RS 14 US 00" yields {"1", "2"} and {"14", "00"}, and adjacent separators
    // yield empty items.
    std::vector<std::vector<std::string>> out(1, std::vector<std::string>(1));
    for (char c : value) {
        if (static_cast<unsigned char>(c) == RS) out.emplace_back(1);
        else if (static_cast<unsigned char>(c) == US) out.back().emplace_back();
        else out.back().back() += c;
    }
    return out;
}

// Splits at RS, then at the first US. "1 US 1 RS 14 US 00" gives valid, a stated count of 1 and
// the entry {14, 0}. The stated count never limits the entries; run() compares the two.
Cnt parse_cnt(std::string_view value) {
    Cnt cnt;
    std::size_t at = 0;
    int index = 0;
    // One subfield at a time, so a huge value costs no more than its scan.
    while (at <= value.size()) {
        std::size_t rs = value.find(static_cast<char>(RS), at);
        if (rs == std::string_view::npos) rs = value.size();
        const std::string_view sub = value.substr(at, rs - at);
        const std::size_t us = sub.find(static_cast<char>(US));
        const auto a = parse_number(sub.substr(0, us));
        std::optional<long long> b;
        if (us != std::string_view::npos) b = parse_number(sub.substr(us + 1));
        // -1 stands for a missing or unreadable second item, since parse_number gives no negative
        // value for digits alone.
        const long long second = b.value_or(-1);
        if (index == 0) {
            cnt.valid = a && *a == 1 && second >= 0;
            // Clamped so that a count of up to 18 digits fits an int.
            if (second >= 0) cnt.stated_count = static_cast<int>(second < 1'000'000'000 ? second : 1'000'000'000);
        } else if (cnt.entries.size() >= static_cast<std::size_t>(kMaxCntEntries)) {
            cnt.capped = true;
            break;
        } else if (a && *a <= 99 && second >= 0 && second <= 1'000'000) {
            cnt.entries.push_back({static_cast<int>(*a), static_cast<int>(second)});
        } else if (cnt.faults.size() < 10) {
            cnt.faults.push_back("entry " + std::to_string(index) + " ('" + printable(sub.substr(0, 40)) +
                                 "') is not a record type and IDC; skipped");
        }
        ++index;
        at = rs + 1;
    }
    return cnt;
}

}  // namespace nist
