/*
 * Builds the description of an image record without decoding it. describe_image first checks that
 * the record has image data within the buffer, then reads size, resolution, compression and
 * position by one of two routes, for binary or for tagged records. Both routes only record what
 * the label claims; a shared last step compares that with the data's leading bytes and settles
 * which encoding to use. Resolution falls back to the first record's values and then to a default,
 * so a described image has a positive ppi unless a rule above fails first.
 */
#include "nist/image_record.h"

#include <cmath>
#include <cstring>

#include "nist/tables.h"
#include "nist/text.h"

namespace nist {

namespace {

constexpr int kDefaultPpi = 500;

// The length test comes first so that memcmp does not read past short or empty data.
bool starts_with(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> magic) {
    if (data.size() < magic.size()) return false;
    return std::memcmp(data.data(), magic.begin(), magic.size()) == 0;
}

bool is_image_type(int type) {
    return (type >= 3 && type <= 8) || type == 10 || (type >= 13 && type <= 17);
}

// The first item of the first subfield of a field, as a number.
int first_code(const Record &r, int field) {
    // Fields can hold several items separated by 0x1E or 0x1F. For "2\x1e" "7" only the 2 is
    // parsed; without a separator the whole text is used. Missing, non-numeric or very large
    // values give -1, which means no code, since 0 is a real code.
    const std::string_view text = r.text(field);
    const std::size_t end = text.find_first_of("\x1e\x1f");
    const auto v = parse_number(text.substr(0, end));
    return v && *v <= 1'000'000 ? static_cast<int>(*v) : -1;
}

// Absent, unreadable or oversized values become 0; the limit also keeps the cast within int.
int stated_int(const Record &r, int field) {
    const auto v = r.number(field);
    return v && *v <= 1'000'000'000 ? static_cast<int>(*v) : 0;
}

int fallback_ppi(const Transaction &t) {
    if (t.records.empty()) return kDefaultPpi;
    const int ntr = ppi_from_ppmm(t.records[0].text(12));
    return ntr > 0 ? ntr : kDefaultPpi;
}

std::size_t raw_size(const ImageDescription &d) {
    const std::uint64_t w = static_cast<std::uint64_t>(d.width), h = static_cast<std::uint64_t>(d.height);
    if (d.encoding == Encoding::Bilevel) return static_cast<std::size_t>((w + 7) / 8 * h);
    return static_cast<std::size_t>((w * static_cast<std::uint64_t>(d.bits_per_pixel) + 7) / 8 * h);
}

}  // namespace

std::string compression_text(const ImageDescription &d) {
    std::string label = d.label.empty() ? "NONE" : d.label;
    // Tested before the mismatch, so an unsupported encoding gets just this one suffix.
    if (!d.supported()) return label + " (unsupported compression)";
    if (d.encoding != d.label_encoding) label += " (data: " + std::string(encoding_name(d.encoding)) + ")";
    return label;
}

std::string_view encoding_name(Encoding e) {
    switch (e) {
    case Encoding::Raw: return "NONE";
    case Encoding::Wsq: return "WSQ";
    case Encoding::Jpeg: return "JPEG";
    case Encoding::JpegLossless: return "JPEGL";
    case Encoding::Jpeg2000: return "JPEG 2000";
    case Encoding::Png: return "PNG";
    case Encoding::Bilevel: return "bi-level";
    case Encoding::Group4: return "Group 4";
    case Encoding::Vectors: return "vectors";
    case Encoding::Unknown: break;
    }
    return "unknown";
}

// Jpeg here means any data that opens with the JPEG start marker, lossless included, so
// JpegLossless is not a possible result. describe_image allows for that when it compares with the
// label.
Encoding sniff_encoding(std::span<const std::uint8_t> data) {
    if (starts_with(data, {0xFF, 0xA0})) return Encoding::Wsq;
    if (starts_with(data, {0xFF, 0xD8})) return Encoding::Jpeg;
    if (starts_with(data, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}) ||
        starts_with(data, {0xFF, 0x4F, 0xFF, 0x51}))
        return Encoding::Jpeg2000;
    if (starts_with(data, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return Encoding::Png;
    return Encoding::Unknown;
}

// Each label in the compression code table has a branch here. A label added there without one
// would be described as Unknown.
Encoding encoding_for_label(std::string_view label) {
    const std::string l = normalised_label(label);
    if (l == "NONE") return Encoding::Raw;
    if (l == "WSQ" || l == "WSQ20") return Encoding::Wsq;
    if (l == "JPEGB") return Encoding::Jpeg;
    if (l == "JPEGL") return Encoding::JpegLossless;
    if (l == "JP2" || l == "JP2L") return Encoding::Jpeg2000;
    if (l == "PNG") return Encoding::Png;
    return Encoding::Unknown;
}

int ppi_from_ppmm(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || text.size() > 8) return 0;
    // A scale of 0 means that no point has been seen yet. "19.69" builds value 1969 and scale 100,
    // giving 19.69, and times 25.4 millimetres per inch that rounds to 500. A second point falls
    // through to the last branch and makes the text unreadable.
    double value = 0, scale = 0;
    for (char c : text) {
        if (c == '.' && scale == 0) scale = 1;
        else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (scale != 0) scale *= 10;
        } else {
            return 0;
        }
    }
    if (scale != 0) value /= scale;
    return static_cast<int>(std::lround(value * 25.4));
}

ImageDescription describe_image(const Transaction &t, const Record &r, std::span<const std::uint8_t> bytes) {
    ImageDescription d;
    const Field *data = r.data();
    if (!is_image_type(r.type) || data == nullptr) return d;
    if (r.type == 7 && !r.type7_with_image_header) return d;
    // The offset is checked first, so the subtraction cannot wrap around, and adding offset and
    // length, which could overflow, is avoided.
    if (data->data_offset > bytes.size() || data->data_length > bytes.size() - data->data_offset) return d;
    d.image = true;
    d.data_offset = data->data_offset;
    d.data_length = data->data_length;
    const std::span<const std::uint8_t> pixels = bytes.subspan(d.data_offset, d.data_length);
    const Encoding sniffed = sniff_encoding(pixels);

    if (r.kind == RecordKind::Binary) {
        const bool type8 = r.type == 8;
        d.width = stated_int(r, 6);
        d.height = stated_int(r, 7);
        const int isr = stated_int(r, 5);
        // Field 5 chooses between the two resolutions in the first record: 1 takes field 11, any
        // other value, including an absent one, takes field 12.
        const std::string_view ppmm = t.records.empty() ? std::string_view() : t.records[0].text(isr == 1 ? 11 : 12);
        d.ppi = ppi_from_ppmm(ppmm);
        if (d.ppi <= 0) d.ppi = kDefaultPpi;
        if (type8) {
            const int srt = stated_int(r, 4);
            d.label = "SRT " + std::to_string(srt);
            d.label_encoding = srt == 0 ? Encoding::Bilevel : srt == 1 ? Encoding::Group4
                               : srt == 2 ? Encoding::Vectors : Encoding::Unknown;
            d.bits_per_pixel = 1;
            // Replaces the pixel resolution found above, and has to come before vertical_ppi is
            // copied from ppi.
            if (d.label_encoding == Encoding::Vectors) d.ppi = 1000;  // positions in 1/1000 inch
        } else {
            // An absent compression code reads as 0, so such a record counts as uncompressed.
            const int code = stated_int(r, 8);
            d.position = first_code(r, 4);
            d.impression = stated_int(r, 3);
            if (r.type == 5 || r.type == 6) {
                d.bits_per_pixel = 1;
                d.label = "code " + std::to_string(code);
                d.label_encoding = code == 0 ? Encoding::Bilevel : Encoding::Unknown;
            } else {
                const std::string_view label = compression_label_for_code(code);
                d.label = label.empty() ? "code " + std::to_string(code) : std::string(label);
                d.label_encoding = label.empty() ? Encoding::Unknown : encoding_for_label(label);
            }
        }
        d.vertical_ppi = d.ppi;
    } else {
        d.width = stated_int(r, 6);
        d.height = stated_int(r, 7);
        const Field *cga = r.field(11);
        d.label = cga == nullptr ? std::string() : normalised_label(cga->value);
        // A missing field 11 means uncompressed, whereas a present one with an unlisted label
        // gives Unknown.
        d.label_encoding = cga == nullptr ? Encoding::Raw : encoding_for_label(d.label);
        if (r.type == 10) {
            d.colour_space = normalised_label(r.text(12));
            // Any colour space other than GRAY, including an absent one, counts as three 8-bit
            // channels.
            d.bits_per_pixel = d.colour_space == "GRAY" ? 8 : 24;
        } else if (const auto bpx = r.number(12); bpx && *bpx >= 1 && *bpx <= 99) {
            d.bits_per_pixel = static_cast<int>(*bpx);
        }
        const auto slc = r.number(8);
        const auto hps = r.number(9), vps = r.number(10);
        // Unit 2 is pixels per centimetre: 197 becomes 197 x 2.54 = 500.38, so 500. Values out of
        // range give 0, which triggers the fallbacks below.
        auto scaled = [&](const std::optional<long long> &v) {
            if (!v || *v <= 0 || *v > 1'000'000) return 0;
            return static_cast<int>(slc && *slc == 2 ? std::lround(static_cast<double>(*v) * 2.54) : *v);
        };
        if (slc && (*slc == 1 || *slc == 2)) {
            d.ppi = scaled(hps);
            d.vertical_ppi = scaled(vps);
        }
        if (d.ppi <= 0) d.ppi = fallback_ppi(t);
        // Must follow the horizontal fallback, because it copies that result.
        if (d.vertical_ppi <= 0) d.vertical_ppi = d.ppi;
        if (r.type == 17) {
            d.position = first_code(r, 3);
        } else if (r.type >= 13 && r.type <= 15) {
            d.position = first_code(r, 13);
            d.impression = first_code(r, 3);
        }
        if (r.type == 9 || r.type == 10) d.impression = -1;
    }

    // The label holds unless the data names another codec. This also rescues labels we do not
    // know: PNG bytes under an unlisted code are read as PNG. Packed bits, Group 4 and pen
    // positions are left out of the comparison. A JPEGL label keeps its meaning over JPEG bytes,
    // since both share the same opening marker.
    d.encoding = d.label_encoding;
    const bool magic_applies = d.label_encoding != Encoding::Bilevel && d.label_encoding != Encoding::Group4 &&
                               d.label_encoding != Encoding::Vectors;
    if (magic_applies && sniffed != Encoding::Unknown && sniffed != d.label_encoding &&
        !(sniffed == Encoding::Jpeg && d.label_encoding == Encoding::JpegLossless)) {
        // Raw pixels may start with any bytes: they only give way to a magic
        // when they do not have the size the fields call for.
        if (d.label_encoding != Encoding::Raw || raw_size(d) != d.data_length) {
            d.notes.push_back("the compression is labelled " + (d.label.empty() ? std::string("NONE") : d.label) +
                              " but the data is " + std::string(encoding_name(sniffed)) + "; read as " +
                              std::string(encoding_name(sniffed)));
            d.encoding = sniffed;
        }
    }
    // Names are looked up only for codes that were found; a code without a name leaves the string
    // empty.
    if (d.position >= 0) d.position_name = std::string(position_name(r.type, d.position));
    if (d.impression >= 0) d.impression_name = std::string(impression_name(d.impression));
    return d;
}

TransactionSummary summarise(const Transaction &t) {
    TransactionSummary s;
    if (t.records.empty()) return s;
    const Record &r = t.records[0];
    // Values pass through printable, so separators and control bytes cannot disturb a listing.
    auto get = [&](int n) { return printable(r.text(n)); };
    s.version = get(2);
    s.tot = get(4);
    s.dat = get(5);
    s.dai = get(7);
    s.ori = get(8);
    s.tcn = get(9);
    s.nsr = get(11);
    s.ntr = get(12);
    return s;
}

}  // namespace nist
