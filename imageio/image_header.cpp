#include "imageio/image_header.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "imageio/formats.h"
#include "imagelib/iff.h"
#include "imagelib/jpeg2000.h"
#include "imagelib/pnm.h"
#include "wsq/wsq.h"

namespace imageio {

namespace {

// Headers sit at the start; a WSQ file's tables and comments come before its
// frame header but are small.
constexpr std::size_t kHeaderBytes = 1 << 20;

struct Bytes {
    const unsigned char *data;
    std::size_t size;
    bool has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
    // The length for the decoders' int-sized interfaces.
    int int_size() const { return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max())); }
    unsigned u8(std::size_t at) const { return data[at]; }
    unsigned be16(std::size_t at) const { return (unsigned(data[at]) << 8) | data[at + 1]; }
    unsigned le16(std::size_t at) const { return data[at] | (unsigned(data[at + 1]) << 8); }
    std::uint32_t be32(std::size_t at) const { return (std::uint32_t(be16(at)) << 16) | be16(at + 2); }
};

HeaderInfo sized(std::int64_t w, std::int64_t h) {
    HeaderInfo info;
    info.width = w;
    info.height = h;
    return info;
}

std::optional<double> nistcom_bitrate(const std::string &text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        static const std::string kName = "WSQ_BITRATE ";
        if (line.compare(0, kName.size(), kName) == 0) {
            const std::string value = line.substr(kName.size());
            // The text always uses a decimal point; strtod would follow the locale.
            double v = 0;
            std::size_t i = 0, digits = 0;
            for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits) v = v * 10 + (value[i] - '0');
            if (i < value.size() && value[i] == '.') {
                double scale = 0.1;
                for (++i; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits, scale /= 10)
                    v += (value[i] - '0') * scale;
            }
            if (digits == 0 || i != value.size()) return std::nullopt;
            return v;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// WSQ_BITRATE from the first NISTCOM comment in front of the coded blocks
// that states one.
std::optional<double> wsq_bitrate(const Bytes &b) {
    if (!b.has(0, 2) || b.be16(0) != 0xFFA0) return std::nullopt;
    std::size_t at = 2;
    while (b.has(at, 4)) {
        const unsigned marker = b.be16(at);
        const unsigned length = b.be16(at + 2);
        if ((marker & 0xFF00) != 0xFF00 || length < 2) return std::nullopt;
        if (marker == 0xFFA3 || marker == 0xFFA1) return std::nullopt;  // block data or end
        const std::size_t body = at + 2;
        if (marker == 0xFFA8 && b.has(body + 2, length - 2)) {
            const std::string text(reinterpret_cast<const char *>(b.data + body + 2), length - 2);
            if (text.compare(0, 8, "NIST_COM") == 0)
                if (std::optional<double> bitrate = nistcom_bitrate(text)) return bitrate;
        }
        at = body + length;
    }
    return std::nullopt;
}

// The decoder reads the tables by their contents and the frame header whatever
// length it states, so the size comes from the decoder's own reading: a check
// of the size before decoding must see the size that will be decoded.
HeaderInfo wsq(const Bytes &b) {
    HeaderInfo info;
    info.wsq_bitrate = wsq_bitrate(b);
    int width = 0, height = 0;
    if (wsq::wsq_frame_size(&width, &height, b.data, b.int_size()) == 0) {
        info.width = width;
        info.height = height;
    }
    return info;
}

// The readers' own header parser, whose rules (separators, comments, long
// runs of leading zeros) the check must share to see the size they decode.
HeaderInfo pnm(const Bytes &b, char digit) {
    long long width = 0, height = 0;
    if (!imagelib::pnm_header_size(b.data, b.int_size(), digit, &width, &height)) return {};
    return sized(width, height);
}

// OpenJPEG reads the header itself: the box and marker layout it accepts is
// its own, and a size found any other way could differ from the one decoded.
HeaderInfo jpeg2000(const Bytes &b, const char *format) {
    long long width = 0, height = 0;
    if (imagelib::jpeg2000_header_size(b.data, b.int_size(), format, &width, &height) != 0) return {};
    return sized(width, height);
}

// The reader's own chunk walk: the last BMHD counts, and only within the FORM.
HeaderInfo iff(const Bytes &b) {
    long long width = 0, height = 0;
    if (!imagelib::iff_header_size(b.data, b.size, &width, &height)) return {};
    return sized(width, height);
}

HeaderInfo gif(const Bytes &b) {
    // giflib checks only the first three letters of the signature.
    if (!b.has(0, 13) || std::memcmp(b.data, "GIF", 3) != 0) return {};
    if (b.le16(6) > 0 && b.le16(8) > 0) return sized(b.le16(6), b.le16(8));
    // A screen with an empty side shows its first image at the image's own
    // size: walk past the colour table and the extensions to its descriptor.
    std::size_t at = 13;
    if (b.u8(10) & 0x80) at += 3u * (2u << (b.u8(10) & 7));
    while (b.has(at, 1)) {
        if (b.u8(at) == 0x2C) {
            if (!b.has(at, 10)) return {};
            return sized(b.le16(at + 5), b.le16(at + 7));
        }
        if (b.u8(at) != 0x21 || !b.has(at, 2)) return {};
        at += 2;
        while (b.has(at, 1) && b.u8(at) != 0) at += 1 + std::size_t(b.u8(at));
        at += 1;
    }
    return {};
}

}  // namespace

HeaderInfo parse_library_header(const std::string &key, const unsigned char *data, std::size_t size) {
    const Bytes b{data, size};
    if (key == "WSQ") return wsq(b);
    if (key == "PBM") return pnm(b, '4');
    if (key == "PGM") return pnm(b, '5');
    if (key == "PPM") return pnm(b, '6');
    if (key == "JP2") return jpeg2000(b, "jp2");
    if (key == "JPC") return jpeg2000(b, "jpc");
    if (key == "TGA" && b.has(0, 18)) return sized(b.le16(12), b.le16(14));
    if (key == "RGB" && b.has(0, 10) && b.be16(0) == 474)
        return sized(b.be16(6), b.be16(4) == 1 ? 1 : b.be16(8));
    if (key == "PCX" && b.has(0, 12) && b.u8(0) == 10) {
        const int w = int(b.le16(8)) - int(b.le16(4)) + 1, h = int(b.le16(10)) - int(b.le16(6)) + 1;
        return sized(w > 0 ? w : 0, h > 0 ? h : 0);
    }
    if (key == "PSD" && b.has(0, 22) && std::memcmp(data, "8BPS", 4) == 0) return sized(b.be32(18), b.be32(14));
    if (key == "GIF") return gif(b);
    if (key == "IFF") return iff(b);
    if (key == "CEL" || key == "FLI" || key == "FLC") {
        if (b.has(0, 6) && b.le16(0) == 0x9119) return sized(b.le16(2), b.le16(4));
        if (b.has(0, 12) && (b.le16(4) == 0xAF11 || b.le16(4) == 0xAF12)) return sized(b.le16(8), b.le16(10));
    }
    return {};
}

HeaderInfo read_library_header(const std::string &path) { return read_library_header(path, names::library_key(path)); }

HeaderInfo read_library_header(const std::string &path, const std::string &key) {
    if (key.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<unsigned char> bytes(kHeaderBytes);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    HeaderInfo info = parse_library_header(key, bytes.data(), bytes.size());
    // Comments, metadata boxes or extensions may push the size past the first
    // bytes (a WSQ frame header, a JPEG 2000 main header, a long PNM comment, a
    // GIF's first image); the decoder would read on to it, so the check does too.
    if (!info.size_known() && bytes.size() == kHeaderBytes) {
        std::vector<unsigned char> rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        info = parse_library_header(key, bytes.data(), bytes.size());
    }
    return info;
}

}  // namespace imageio
