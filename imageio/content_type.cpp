#include "imageio/content_type.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace imageio {

namespace {

struct Signature {
    std::size_t offset;
    const char *bytes;
    std::size_t length;
    const char *name;
    const char *extension;
};

// Signatures long enough not to turn up by chance at the start of another
// format's file; the short ones are checked below with more of their header.
const Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1a\n", 8, "PNG", ".png"},
    {0, "\0\0\0\x0cjP  \r\n\x87\n", 12, "JPEG 2000 (JP2)", ".jp2"},
    {0, "\xff\x4f\xff\x51", 4, "JPEG 2000 code stream (JPC)", ".jpc"},
    {0, "\xff\xd8\xff", 3, "JPEG", ".jpg"},
    {0, "GIF87a", 6, "GIF", ".gif"},
    {0, "GIF89a", 6, "GIF", ".gif"},
    {0, "II*\0", 4, "TIFF", ".tif"},
    {0, "MM\0*", 4, "TIFF", ".tif"},
    {0, "8BPS", 4, "PSD", ".psd"},
};

bool has(const unsigned char *data, std::size_t size, const Signature &s) {
    return size >= s.offset + s.length && std::memcmp(data + s.offset, s.bytes, s.length) == 0;
}

unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }
unsigned le32(const unsigned char *p) { return le16(p) | static_cast<unsigned>(le16(p + 2)) << 16; }

bool space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#'; }

}  // namespace

ContentType content_type(const unsigned char *data, std::size_t size) {
    if (data == nullptr) return {};
    // WSQ: the start-of-image marker, then a table, frame or comment marker.
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xA0 && data[2] == 0xFF && data[3] >= 0xA2 && data[3] <= 0xA8)
        return {"WSQ", ".wsq"};
    for (const Signature &s : kSignatures)
        if (has(data, size, s)) return {s.name, s.extension};
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' && space(data[2])) {
        switch (data[1]) {
        case '1':
        case '4': return {"PBM", ".pbm"};
        case '2':
        case '5': return {"PGM", ".pgm"};
        default: return {"PPM", ".ppm"};
        }
    }
    // BMP: "BM" alone is too common; the info header's size settles it.
    if (size >= 18 && data[0] == 'B' && data[1] == 'M') {
        switch (le32(data + 14)) {
        case 12:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124: return {"BMP", ".bmp"};
        default: break;
        }
    }
    if (size >= 12 && std::memcmp(data, "FORM", 4) == 0 &&
        (std::memcmp(data + 8, "ILBM", 4) == 0 || std::memcmp(data + 8, "PBM ", 4) == 0))
        return {"IFF", ".iff"};
    // SGI: magic 474, then the storage (0 or 1) and bytes per channel (1 or 2).
    if (size >= 4 && data[0] == 0x01 && data[1] == 0xDA && data[2] <= 1 && (data[3] == 1 || data[3] == 2))
        return {"SGI RGB", ".rgb"};
    // Animator: a cel's magic at the start, a flic's at byte 4.
    if (size >= 6 && le16(data) == 0x9119) return {"CEL", ".cel"};
    if (size >= 6 && (le16(data + 4) == 0xAF11 || le16(data + 4) == 0xAF12)) return {"FLI/FLC", ".cel"};
    // ICO: reserved 0, type 1, at least one image.
    if (size >= 6 && le16(data) == 0 && le16(data + 2) == 1 && le16(data + 4) > 0) return {"ICO", ".ico"};
    // PCX: maker 10, a known version, run-length encoding, 1-8 bits a plane.
    if (size >= 4 && data[0] == 0x0A && (data[1] <= 5 && data[1] != 1) && data[2] == 1 &&
        (data[3] == 1 || data[3] == 2 || data[3] == 4 || data[3] == 8))
        return {"PCX", ".pcx"};
    return {};
}

ContentType content_type_of_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<unsigned char> bytes(32);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return content_type(bytes.data(), bytes.size());
}

}  // namespace imageio
