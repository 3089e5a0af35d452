/*
 * Loads a transaction's bytes, has them walked into records, and compares the sizes the records
 * state with those in their codec headers. Both ways of loading end in the same TransactionFile,
 * where bytes is a view, storage owns the memory behind it, and the walk is made last because it
 * reads through that view. The size functions choose a header reader by nist::Encoding, and
 * transaction_faults runs them over the walked records after the structure checks.
 */
#include "imageio/transaction_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "imageio/image_header.h"
#include "nist/check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imageio {

namespace {

// The caller must make sure that four bytes exist at `at`, as the span doesn't check. The casts
// come before the shifts so that a high first byte can't run into an int's sign bit.
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
}

std::optional<PictureSize> png_size(std::span<const std::uint8_t> d) {
    // Signature, then the IHDR chunk: length, "IHDR", width, height.
    if (d.size() < 24 || std::memcmp(d.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    // The 8-byte signature and 4-byte length put "IHDR" at 12, width at 16 and height at 20, hence
    // the minimum of 24 bytes. The signature itself isn't compared here.
    return PictureSize{be32(d, 16), be32(d, 20)};
}

// Hops from segment to segment until a start of frame, the one that holds the size.
std::optional<PictureSize> jpeg_size(std::span<const std::uint8_t> d) {
    // Skips the two-byte start-of-image marker.
    std::size_t at = 2;
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF) return std::nullopt;
        const unsigned marker = d[at + 1];
        // Extra 0xFF bytes may pad a marker, so this moves one byte and looks again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers stand alone; reading a length after them would take the next marker's
        // bytes for one.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t(d[at + 2]) << 8 | d[at + 3];
        // 0xC4, 0xC8 and 0xCC lie in the frame range but are not frame headers: Huffman tables, a
        // reserved marker and arithmetic conditioning.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > d.size()) return std::nullopt;
            // Height comes before width, after the marker, length and precision. Bytes 02 58 03 20
            // from at + 5 give height 600 and width 800.
            return PictureSize{std::int64_t(d[at + 7]) << 8 | d[at + 8], std::int64_t(d[at + 5]) << 8 | d[at + 6]};
        }
        // The length counts its own two bytes, so less than 2 is malformed. A length of 16 at
        // offset 2 leads to the next marker at 20.
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

TransactionFile open_transaction(const std::string &path) {
    TransactionFile f;
    f.path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        f.read_error = std::string("cannot open the file: ") + std::strerror(errno);
        return f;
    }
    struct stat st {};
    // An empty mapping isn't allowed, and some special files report size 0 yet have content, so
    // size 0 goes to the read loop.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            ::close(fd);
            // The mapping outlives the closed descriptor and is released with the last copy of
            // storage; munmap needs the size, so the deleter carries it.
            f.storage = std::shared_ptr<const void>(map, [size](const void *p) { ::munmap(const_cast<void *>(p), size); });
            f.bytes = std::span(static_cast<const std::uint8_t *>(map), size);
            f.walk = nist::read_transaction(f.bytes);
            return f;
        }
    }
    // Pipes, devices and files that cannot be mapped are read instead.
    auto buffer = std::make_shared<std::vector<std::uint8_t>>();
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        // What was read so far is dropped: bytes stays empty and no walk is made.
        if (n < 0) {
            f.read_error = std::string("the file could not be read: ") + std::strerror(errno);
            ::close(fd);
            return f;
        }
        if (n == 0) break;
        buffer->insert(buffer->end(), chunk, chunk + n);
    }
    ::close(fd);
    // Taken once the buffer has stopped growing, since an insert could move its data. Moving the
    // shared pointer afterwards leaves the vector where it is.
    f.bytes = std::span<const std::uint8_t>(buffer->data(), buffer->size());
    f.storage = std::move(buffer);
    f.walk = nist::read_transaction(f.bytes);
    return f;
}

TransactionFile transaction_from_bytes(std::vector<std::uint8_t> bytes) {
    TransactionFile f;
    // The vector moves to shared storage so that the span stays valid when the result is returned
    // or copied.
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    f.bytes = std::span<const std::uint8_t>(buffer->data(), buffer->size());
    f.storage = std::move(buffer);
    f.walk = nist::read_transaction(f.bytes);
    return f;
}

const std::vector<std::string> &transaction_extensions() {
    static const std::vector<std::string> extensions = {"eft", "an2", "nist", "int", "ebts"};
    return extensions;
}

bool is_transaction_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char head[24] = {};
    in.read(head, sizeof head);
    // A shorter file gives a shorter span, and one that can't be opened gives an empty one.
    const auto n = static_cast<std::size_t>(in.gcount());
    return nist::looks_like_transaction(std::span(reinterpret_cast<const std::uint8_t *>(head), n));
}

std::optional<PictureSize> encoded_picture_size(nist::Encoding encoding, std::span<const std::uint8_t> data) {
    HeaderInfo h;
    switch (encoding) {
    case nist::Encoding::Wsq: h = parse_library_header("WSQ", data.data(), data.size()); break;
    case nist::Encoding::Jpeg2000: {
        // FF 4F starts a bare JPEG 2000 codestream; other data is taken as the JP2 file format.
        const bool codestream = data.size() >= 2 && data[0] == 0xFF && data[1] == 0x4F;
        h = parse_library_header(codestream ? "JPC" : "JP2", data.data(), data.size());
        break;
    }
    case nist::Encoding::Png: return png_size(data);
    case nist::Encoding::Jpeg:
    case nist::Encoding::JpegLossless: return jpeg_size(data);
    default: return std::nullopt;
    }
    if (!h.size_known()) return std::nullopt;
    return PictureSize{h.width, h.height};
}

std::vector<PenPoint> pen_points(std::span<const std::uint8_t> data) {
    std::vector<PenPoint> points;
    points.reserve(data.size() / 5);
    // A last group of fewer than 5 bytes is ignored.
    for (std::size_t at = 0; at + 5 <= data.size(); at += 5) {
        const int pressure = data[at + 4];
        // The end mark's own position is not added.
        if (pressure == 255) break;
        // Bytes 01 2C 00 64 80 give x 300, y 100, pressure 128.
        points.push_back({data[at] << 8 | data[at + 1], data[at + 2] << 8 | data[at + 3], pressure});
    }
    return points;
}

std::optional<PictureSize> record_picture_size(const nist::ImageDescription &d, std::span<const std::uint8_t> data) {
    switch (d.encoding) {
    case nist::Encoding::Raw:
    case nist::Encoding::Bilevel:
    case nist::Encoding::Group4:
        if (d.width <= 0 || d.height <= 0) return std::nullopt;
        return PictureSize{d.width, d.height};
    case nist::Encoding::Vectors: {
        int max_x = 0, max_y = 0;
        for (const PenPoint &p : pen_points(data)) {
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
        }
        // Positions count from 0, hence the 1, and the margin goes on both sides: a largest x of
        // 300 gives 301 + 16 = 317. Data without points gives 17 x 17.
        return PictureSize{max_x + 1 + 2 * kVectorMargin, max_y + 1 + 2 * kVectorMargin};
    }
    default: return encoded_picture_size(d.encoding, data);
    }
}

std::vector<std::string> header_size_faults(const nist::ImageDescription &d, std::span<const std::uint8_t> data) {
    const auto size = encoded_picture_size(d.encoding, data);
    // An unknown header size yields no fault here; transaction_faults reports that case itself.
    if (!size || (size->width == d.width && size->height == d.height)) return {};
    std::string fault = "HLL x VLL " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                        " differ from the " + std::to_string(size->width) + " x " + std::to_string(size->height) +
                        " of the " + std::string(nist::encoding_name(d.encoding)) + " data";
    if (size->width == d.height && size->height == d.width) fault += " (HLL and VLL swapped)";
    return {fault};
}

std::vector<std::string> transaction_faults(const TransactionFile &file) {
    std::vector<std::string> faults = nist::check_transaction(file.walk, file.bytes);
    for (const nist::Record &r : file.walk.records) {
        const nist::ImageDescription d = nist::describe_image(file.walk, r, file.bytes);
        if (!d.image || !d.supported()) continue;
        const std::string name = "record " + std::to_string(r.position) + " (Type-" + std::to_string(r.type) + "): ";
        const auto data = file.data(d);
        // These four have no codec header to read, and without the exclusion each such record
        // would be reported as unreadable.
        const bool codec = d.encoding != nist::Encoding::Raw && d.encoding != nist::Encoding::Bilevel &&
                           d.encoding != nist::Encoding::Group4 && d.encoding != nist::Encoding::Vectors;
        if (codec && !encoded_picture_size(d.encoding, data)) {
            faults.push_back(name + "the " + std::string(nist::encoding_name(d.encoding)) + " data's header cannot be read");
            continue;
        }
        // Without both stated sizes there is nothing to compare, and the header's size would be
        // reported as differing from zero.
        if (d.width <= 0 || d.height <= 0) continue;
        for (const std::string &f : header_size_faults(d, data)) faults.push_back(name + f);
    }
    return faults;
}

}  // namespace imageio
