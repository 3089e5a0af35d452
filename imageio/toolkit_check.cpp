#include "imageio/toolkit_check.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace imageio::toolkit {

namespace {

// Reads at given offsets without moving the descriptor's position, which the
// reader starts from.
class FileAt {
public:
    explicit FileAt(int fd) : fd_(fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
    }
    // 0 for anything but a regular file: nothing is checked then.
    std::uint64_t size() const { return size_; }
    bool read(std::uint64_t at, unsigned char *out, std::size_t n) const {
        if (at > size_ || n > size_ - at) return false;
        while (n > 0) {
            const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            at += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

std::uint32_t be32(const unsigned char *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t le32(const unsigned char *p) {
    return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
unsigned le16(const unsigned char *p) { return p[0] | unsigned(p[1]) << 8; }

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG: after the signature, chunks of a 4-byte big-endian length, a 4-byte
// type, that many data bytes and a 4-byte CRC, up to IEND. Walks the chunks
// of a PNG stored in [start, end) of the file.
std::string png_refusal(const FileAt &file, std::uint64_t start, std::uint64_t end) {
    std::uint64_t at = start + sizeof kPngSignature;
    unsigned char head[8];
    while (at + 8 <= end && file.read(at, head, sizeof head)) {
        const std::uint64_t length = be32(head);
        std::string type(reinterpret_cast<const char *>(head + 4), 4);
        if (length > 0x7FFFFFFFu || at + 12 + length > end) {
            for (char &c : type)
                if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) c = '?';
            // The chunk's data and CRC would follow its 8-byte header.
            return "malformed PNG data: the " + type + " chunk at byte " + std::to_string(at) + " claims " +
                   std::to_string(length) + " bytes; the file ends " + std::to_string(end - at - 8) +
                   " bytes after its header";
        }
        if (type == "IEND") break;
        at += 12 + length;
    }
    return {};
}

bool png_at(const FileAt &file, std::uint64_t at) {
    unsigned char sig[8];
    return file.read(at, sig, sizeof sig) && std::memcmp(sig, kPngSignature, sizeof sig) == 0;
}

// ICO: a 6-byte header (0, type 1, count) and 16-byte entries whose last two
// fields are the image's byte count and offset; an image may be a whole PNG.
std::string ico_refusal(const FileAt &file) {
    unsigned char head[6];
    if (!file.read(0, head, sizeof head) || le16(head) != 0 || le16(head + 2) != 1) return {};
    const unsigned count = le16(head + 4);
    for (unsigned i = 0; i < count; ++i) {
        unsigned char entry[16];
        if (!file.read(6 + 16 * std::uint64_t(i), entry, sizeof entry)) break;
        const std::uint64_t bytes = le32(entry + 8), offset = le32(entry + 12);
        if (!png_at(file, offset)) continue;
        const std::uint64_t end = offset + bytes < file.size() ? offset + bytes : file.size();
        if (std::string why = png_refusal(file, offset, end); !why.empty()) return why;
    }
    return {};
}

}  // namespace

std::string length_field_refusal(int fd) {
    const FileAt file(fd);
    if (file.size() == 0) return {};
    if (png_at(file, 0)) return png_refusal(file, 0, file.size());
    return ico_refusal(file);
}

std::string bmp_shortfall(int fd) {
    const FileAt file(fd);
    unsigned char h[54] = {};
    if (!file.read(0, h, 26) || h[0] != 'B' || h[1] != 'M') return {};
    const std::uint32_t header_size = le32(h + 14);
    std::int64_t width = 0, height = 0;
    unsigned bits = 0;
    std::uint32_t compression = 0;
    if (header_size == 12) {
        // OS/2 1.x core header: 16-bit sizes, never compressed.
        width = le16(h + 18);
        height = le16(h + 20);
        bits = le16(h + 24);
    } else if (header_size >= 40 && file.read(0, h, 54)) {
        width = static_cast<std::int32_t>(le32(h + 18));
        height = static_cast<std::int32_t>(le32(h + 22));
        if (height < 0) height = -height;
        bits = le16(h + 28);
        compression = le32(h + 30);
        // Run-length and embedded data have no fixed size; an OS/2 2.x header
        // (64 bytes) numbers its compressions differently.
        if (compression != 0 && !(compression == 3 && header_size != 64)) return {};
    } else {
        return {};
    }
    const std::uint64_t offset = le32(h + 10);
    if (width <= 0 || height <= 0 || bits == 0 || offset < 14 + std::uint64_t(header_size)) return {};
    // Every factor is below 2^32 and the row size below 2^46: the product is
    // formed only when it cannot overflow.
    const std::uint64_t row = (std::uint64_t(width) * bits + 31) / 32 * 4;
    const std::uint64_t size = file.size();
    if (size >= offset && row <= (size - offset) / std::uint64_t(height)) return {};
    if (row > (UINT64_MAX - offset) / std::uint64_t(height))
        return "the BMP data ends early (" + std::to_string(size) + " bytes; its header describes more than 2^64)";
    return "the BMP data ends early (" + std::to_string(size) + " of " + std::to_string(offset + row * height) +
           " bytes)";
}

}  // namespace imageio::toolkit
