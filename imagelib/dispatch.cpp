// load_image_file and save_image_file: pick a codec by the file name's
// extension key (loading) or by the format code (saving), and convert
// between that codec's own layout and the planar image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/extension_key.h"
#include "imagelib/imagelib.h"
#include "imagelib/jpeg2000.h"
#include "imagelib/load_as.h"
#include "imagelib/params.h"
#include "imagelib/pnm.h"
#include "imagelib/raster_image.h"
#include "imagelib/raster_read.h"
#include "imagelib/rawio.h"
#include "imagelib/result_slot.h"
#include "type8/type8.h"
#include "wsq/cursor.h"
#include "wsq/syntax.h"
#include "wsq/wsq.h"

namespace imagelib {
namespace {

// One planar result per load branch; each stays valid until its branch runs
// again on the same thread.
struct LoadSlots {
    ResultSlot wsq, jp2, jpc, pbm, pgm, ppm, type8, raster;
};

// The slots belong to the calling thread, so two threads can load at once without overwriting each
// other's planes. The slots go away with their thread, and a returned pointer must not outlive it.
LoadSlots &slots() {
    thread_local LoadSlots s;
    return s;
}

// The code of the last raster reader, kept apart from the last error that the
// conversion after it overwrites.
thread_local int g_raster_read_code = RASTER_NO_ERROR;

// Longest output name, terminating NUL included.
constexpr std::size_t kMaxOutputName = 4096;

// For buffers that come from malloc, as the C-style codecs return them; delete would be wrong for
// these.
struct MallocDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
};
using MallocBytes = std::unique_ptr<unsigned char, MallocDeleter>;

// Raster records released on every path out of a call.
struct RasterRecord {
    raster_image image;
    // Initialised at once, so the destructor can release the record even if nothing was ever
    // allocated in it.
    RasterRecord() { init_raster_image(&image); }
    // A copy would hold the same pixel pointer, and both destructors would release it.
    RasterRecord(const RasterRecord &) = delete;
    RasterRecord &operator=(const RasterRecord &) = delete;
    ~RasterRecord() { free_raster_image(&image); }
};

// A file's bytes with their length; a status other than 0 means the read failed and the data must
// not be used.
struct RawFile {
    MallocBytes data;
    int length = 0;
    int status = 0;
};

RawFile read_whole_file(const char *path) {
    RawFile f;
    unsigned char *data = nullptr;
    f.status = read_raw_from_filesize(path, &data, &f.length);
    // Taken over before anyone looks at the status, so a buffer returned along with an error is
    // freed as well.
    f.data.reset(data);
    return f;
}

// The failure exit of the loader branches: the caller sees 0 x 0 and a null image along with the
// status, not values left from an earlier load.
int fail_load(int status, int *width, int *height, unsigned char **planar) {
    *width = 0;
    *height = 0;
    *planar = nullptr;
    return status;
}

// A gray image into all three planes of a fresh result.
unsigned char *gray_to_planar(const unsigned char *gray, int width, int height, ResultSlot &slot) {
    // Widened before multiplying, so the product is not computed in int. Pixel i ends up at i, n +
    // i and 2n + i.
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    unsigned char *planar = slot.replace(3 * n);
    if (planar == nullptr) return nullptr;
    for (std::size_t p = 0; p < 3; ++p) std::memcpy(planar + p * n, gray, n);
    return planar;
}

// The stored comment becomes the text of the last comment segment before the
// first block. A parse error ends the scan; what was found so far stays.
void scan_wsq_comments(const unsigned char *data, int length) {
    wsq::ReadCursor cur(data, static_cast<std::size_t>(length));
    unsigned short marker = 0;
    if (wsq::getc_marker_wsq(&marker, wsq::expect_soi, cur) != 0) return;
    if (wsq::getc_marker_wsq(&marker, wsq::expect_any, cur) != 0) return;
    // Stops at the first block marker, so compressed data is never searched for markers.
    while (marker != wsq::SOB_WSQ) {
        if (marker == wsq::COM_WSQ) {
            std::string text;
            if (wsq::getc_comment(&text, cur) != 0) return;
            // One byte more than the text, for the terminating NUL that c_str() supplies to the
            // copy below.
            auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
            if (copy == nullptr) return;
            std::memcpy(copy, text.c_str(), text.size() + 1);
            // The copy is not freed here: ownership goes with the call. It comes from malloc for
            // that reason.
            adopt_wsq_comment(copy);
        } else if (wsq::getc_skip_marker_segment(marker, cur) != 0) {
            return;
        }
        if (wsq::getc_marker_wsq(&marker, wsq::expect_any, cur) != 0) return;
    }
}

// Decodes to gray, copies that into the three planes of the WSQ slot, and records comment and
// resolution in the library's state only once the image is complete. Status 1 is success; the
// decoder's own success value is 0.
int load_wsq(const char *path, int *width, int *height, unsigned char **planar) {
    const RawFile file = read_whole_file(path);
    if (file.status != 0) return fail_load(file.status, width, height, planar);

    // Cleared first, so a failed decode does not leave the number of an earlier image behind.
    set_wsq_implementation_number(0);
    unsigned char *gray_raw = nullptr;
    int w = 0, h = 0, depth = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
    const int status = wsq::wsq_decode_mem(&gray_raw, &w, &h, &depth, &ppi, &lossy, &encoder,
                                           &software, file.data.get(), file.length);
    if (status != 0) return fail_load(status, width, height, planar);
    // Owned from here on, so the gray buffer is freed on both the failure and the success path.
    const MallocBytes gray(gray_raw);
    set_wsq_implementation_number(software);

    // The size is tested before three planes are allocated. An unusable size and a failed
    // allocation both give null and end in the same -3.
    unsigned char *result = planar_size_ok(w, h) ? gray_to_planar(gray.get(), w, h, slots().wsq)
                                                 : nullptr;
    if (result == nullptr) {
        std::fprintf(stderr, "ERROR : load_image_file : malloc : planar image\n");
        return fail_load(-3, width, height, planar);
    }
    scan_wsq_comments(file.data.get(), file.length);
    set_wsq_ppi(ppi);
    *width = w;
    *height = h;
    *planar = result;
    return 1;
}

}  // namespace

// The gray-only counterpart of load_wsq: same decoder and same library state, but no planes and no
// slot. On success the caller owns the malloc'd pixels. On failure the decoder's status is
// returned and the three outputs are left as they were.
int load_wsq_gray(const unsigned char *data, int length, unsigned char **gray, int *width,
                  int *height) {
    set_wsq_implementation_number(0);
    unsigned char *pixels = nullptr;
    int w = 0, h = 0, depth = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
    const int status = wsq::wsq_decode_mem(&pixels, &w, &h, &depth, &ppi, &lossy, &encoder,
                                           &software, data, length);
    if (status != 0) return status;
    set_wsq_implementation_number(software);
    scan_wsq_comments(data, length);
    set_wsq_ppi(ppi);
    *gray = pixels;
    *width = w;
    *height = h;
    return 1;
}

namespace {

// Serves both JP2 and JPC; `format` tells the decoder which, and each has its own slot. The
// decoder writes straight into the slot, so there is no intermediate buffer to free.
int load_jpeg2000(const char *path, const char *format, ResultSlot &slot, int *width, int *height,
                  unsigned char **planar) {
    const RawFile file = read_whole_file(path);
    if (file.status != 0) return fail_load(file.status, width, height, planar);
    int w = 0, h = 0;
    // Success is 0 for this decoder. Any other status is flattened to -1, so the caller does not
    // see the codec's own code.
    if (jpeg2000_decode_mem(file.data.get(), file.length, slot, &w, &h, format) != 0)
        return fail_load(-1, width, height, planar);
    *width = w;
    *height = h;
    *planar = slot.get();
    return 1;
}

using PnmDecoder = int (*)(const unsigned char *, int, ResultSlot &, int *, int *);

int load_pnm(const char *path, PnmDecoder decode, ResultSlot &slot, int *width, int *height,
             unsigned char **planar) {
    const RawFile file = read_whole_file(path);
    if (file.status != 0) return fail_load(file.status, width, height, planar);
    int w = 0, h = 0;
    // Success is 1 for these decoders, unlike the JPEG 2000 one, so the two tests cannot be
    // swapped.
    if (decode(file.data.get(), file.length, slot, &w, &h) != 1)
        return fail_load(-1, width, height, planar);
    *width = w;
    *height = h;
    *planar = slot.get();
    return 1;
}

// Type-8 data carries no size: width, height and compression come from the
// stored Type-8 parameters. An unknown compression, a size the library cannot
// hold, or data the decoder rejects all fail with -1 and no image.
int load_type8(const char *path, int *width, int *height, unsigned char **planar) {
    const RawFile file = read_whole_file(path);
    if (file.status != 0) return fail_load(file.status, width, height, planar);
    const Type8Params p = type8_params();
    // Checked before decoding, because the file offers nothing to correct a bad width or height
    // with.
    if (p.width <= 0 || p.height <= 0 || !planar_size_ok(p.width, p.height)) {
        std::fprintf(stderr, "ERROR : load_image_file : Type-8 size %d x %d not usable\n", p.width,
                     p.height);
        return fail_load(-1, width, height, planar);
    }
    // The decoded pixels are only borrowed: they are copied into the slot below and not freed
    // here.
    const unsigned char *gray = nullptr;
    if (p.compression == 0) {
        gray = type8_decode_uncompressed(file.data.get(), file.length, p.width, p.height);
    } else if (p.compression == 1) {
        gray = type8_decode_group4(file.data.get(), file.length, p.width, p.height);
    } else {
        std::fprintf(stderr, "ERROR : load_image_file : unknown Type-8 compression %d\n",
                     p.compression);
        return fail_load(-1, width, height, planar);
    }
    if (gray == nullptr) return fail_load(-1, width, height, planar);
    unsigned char *result = gray_to_planar(gray, p.width, p.height, slots().type8);
    if (result == nullptr) return fail_load(-3, width, height, planar);
    *width = p.width;
    *height = p.height;
    *planar = result;
    return 1;
}

// Turns the first work record into planes (rows bottom-up in the record,
// blue-green-red bytes). Whatever cannot be converted gives an empty image.
int load_raster(raster_image &source, int *width, int *height, unsigned char **planar) {
    RasterRecord converted;
    // Set before the conversion, which is what gives this record its pixel layout.
    converted.image.row_align4 = 1;
    ResultSlot &slot = slots().raster;
    const int code = convert_to_truecolor(&source, &converted.image);
    const raster_image &img = converted.image;

    // Stays 0 x 0 unless each check below passes. The call then still returns 1, with an empty
    // image, so callers must look at the size as well as the status.
    int w = 0, h = 0;
    if (code == RASTER_NO_ERROR) {
        if (img.depth != 24 && img.depth != 32) {
            std::fprintf(stderr, "ERROR: image depth = %d not 8 or 24\n", img.depth);
        } else {
            const std::uint64_t pixel_bytes = img.depth / 8;
            // Guards the copy loop against a record whose fields disagree. The row test runs in 64
            // bits: 5 pixels at 24 bits need 15 bytes, so a row padded to 16 passes and one of 14
            // does not.
            const bool fits = img.pixels != nullptr &&
                              planar_size_ok(img.width, img.height) &&
                              img.row_bytes >= img.width * pixel_bytes;
            if (fits) {
                w = static_cast<int>(img.width);
                h = static_cast<int>(img.height);
            }
        }
    }
    // Called even for an empty image, which replaces the slot's former content.
    unsigned char *out = slot.replace(3 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (out == nullptr) return fail_load(-3, width, height, planar);

    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const std::size_t step = img.depth / 8;
    // The record is bottom-up and the planes are top-down: with h 3, y 0 reads record row 2. For
    // an empty image the loop does not run, so the record's pixels are not touched.
    for (int y = 0; y < h; ++y) {
        // A 32-bit pixel is blue, green, red, alpha: alpha is left out.
        const unsigned char *row = img.pixels + static_cast<std::size_t>(h - 1 - y) * img.row_bytes;
        const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            // The record's bytes are blue, green, red; the planes are red, then green, then blue,
            // hence the reversed indices.
            const unsigned char *px = row + x * step;
            out[base + x] = px[2];
            out[n + base + x] = px[1];
            out[2 * n + base + x] = px[0];
        }
    }
    *width = w;
    *height = h;
    *planar = out;
    return 1;
}

// ---- saving ----

struct SaveFormat {
    const char *name;       // extension key that needs no extra extension
    const char *extension;  // appended otherwise
};

// Maps codes 1 to 12 to table rows, so the order of the rows is part of the interface: code 9
// picks the ninth row, JPC. A new format needs a row at the end and a higher bound in the check.
const SaveFormat *save_format(int code) {
    static const SaveFormat formats[] = {
        {"WSQ", ".wsq"}, {"BMP", ".bmp"}, {"TIF", ".tif"}, {"PNG", ".png"},
        {"JPG", ".jpg"}, {"RGB", ".rgb"}, {"TGA", ".tga"}, {"JP2", ".jp2"},
        {"JPC", ".jpc"}, {"PBM", ".pbm"}, {"PGM", ".pgm"}, {"PPM", ".ppm"},
    };
    if (code < 1 || code > 12) return nullptr;
    return &formats[code - 1];
}

// Gray as the plain truncated mean of the three planes.
std::vector<unsigned char> planar_to_gray(const unsigned char *planar, int width, int height) {
    // The three samples are added as int, so the sum cannot overflow a byte. Levels 10, 10 and 12
    // add up to 32 and give 10.
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<unsigned char> gray(n);
    for (std::size_t i = 0; i < n; ++i)
        gray[i] = static_cast<unsigned char>((planar[i] + planar[n + i] + planar[2 * n + i]) / 3);
    return gray;
}

// 24-bit record, rows bottom-up, bytes blue, green, red. The raster last error
// tells whether it could be allocated.
bool planar_to_record(const unsigned char *planar, int width, int height, raster_image &rec) {
    // Size, depth and alignment must be in place before the allocation, which works out row_bytes
    // and the pixel buffer from them.
    rec.width = static_cast<std::uint32_t>(width);
    rec.height = static_cast<std::uint32_t>(height);
    rec.depth = 24;
    rec.row_align4 = 1;
    if (allocate_raster_image(&rec) != RASTER_NO_ERROR) return false;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (int y = 0; y < height; ++y) {
        // The reverse of the copy in load_raster: plane row 0 goes to the record's last row.
        // Stepping by row_bytes rather than 3 * width skips any padding.
        unsigned char *row = rec.pixels + static_cast<std::size_t>(height - 1 - y) * rec.row_bytes;
        const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = planar[2 * n + base + x];
            row[3 * x + 1] = planar[n + base + x];
            row[3 * x + 2] = planar[base + x];
        }
    }
    return true;
}

// Bitrate, resolution, sample depth and comment are not arguments but library state, so they must
// be set before the save.
int save_wsq(const std::string &name, const unsigned char *planar, int width, int height) {
    const std::vector<unsigned char> gray = planar_to_gray(planar, width, height);
    // The encoder gets a text in every case. The empty comment stays stored after the save.
    if (get_wsq_comment() == nullptr) set_wsq_comment("");
    unsigned char *bytes = nullptr;
    int length = 0;
    const int status = wsq::wsq_encode_1(&bytes, &length, static_cast<float>(get_wsq_bitrate()),
                                         gray.data(), width, height, wsq_sample_depth(),
                                         get_wsq_ppi(), get_wsq_comment());
    if (status != 0) return status;
    const MallocBytes owned(bytes);
    const int written = write_raw_from_memsize(name.c_str(), owned.get(), length);
    // The writer reports success as 0, but save_image_file uses 0 for an unknown format code, so
    // success is turned into 1 here.
    return written != 0 ? written : 1;
}

int save_jpeg2000(const std::string &name, const char *format, const unsigned char *planar,
                  int width, int height) {
    unsigned char *bytes = nullptr;
    int length = 0;
    const int status = jpeg2000_encode_mem(planar, width, height, &bytes, &length, format);
    // Taken over before the status is tested, so a buffer left by a failed encode is freed.
    const MallocBytes owned(bytes);
    if (status != 0) return status;
    const int written = write_raw_from_memsize(name.c_str(), owned.get(), length);
    return written != 0 ? written : 1;
}

using PnmEncoder = void (*)(const unsigned char *, int, int, unsigned char **, int *);

// Shared by PBM, PGM and PPM, which differ only in the encoder passed in.
int save_pnm(const std::string &name, PnmEncoder encode, const unsigned char *planar, int width,
             int height) {
    unsigned char *bytes = nullptr;
    int length = 0;
    encode(planar, width, height, &bytes, &length);
    const MallocBytes owned(bytes);
    // The encoder returns nothing, so a null buffer is the only sign that it failed.
    if (owned == nullptr) {
        std::fprintf(stderr, "ERROR : save_image_file : cannot encode %s\n", name.c_str());
        return -1;
    }
    const int written = write_raw_from_memsize(name.c_str(), owned.get(), length);
    return written != 0 ? written : 1;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

// Loads by the given key and does not look at the file name's extension. Keys with a decoder of
// their own are tried first; every other key goes through a raster record and load_raster.
int imagelib::load_image_as(const char *path, const std::string &key, int *width, int *height,
                            unsigned char **planar) {
    set_raster_last_error(RASTER_NO_ERROR);
    g_raster_read_code = RASTER_NO_ERROR;
    LoadSlots &s = slots();
    if (key == "WSQ") return load_wsq(path, width, height, planar);
    if (key == "JP2") return load_jpeg2000(path, "jp2", s.jp2, width, height, planar);
    if (key == "JPC") return load_jpeg2000(path, "jpc", s.jpc, width, height, planar);
    if (key == "PBM") return load_pnm(path, pbm_decode_mem, s.pbm, width, height, planar);
    if (key == "PGM") return load_pnm(path, pgm_decode_mem, s.pgm, width, height, planar);
    if (key == "PPM") return load_pnm(path, ppm_decode_mem, s.ppm, width, height, planar);
    if (key == "BIN") return load_type8(path, width, height, planar);

    RasterRecord record;
    record.image.row_align4 = 1;
    // For TIF nothing is read into the record and the read code stays RASTER_NO_ERROR. For other
    // keys a failed read does not end the call: its code is kept and load_raster goes on with the
    // record as it is.
    if (key != "TIF") g_raster_read_code = read_raster_as(path, key, &record.image);
    return load_raster(record.image, width, height, planar);
}

// Lets a caller tell why a raster load gave an empty image, since load_raster returns 1 for that
// too. The value belongs to the calling thread and is reset by the next load.
int imagelib::last_raster_read_code() { return g_raster_read_code; }

extern "C" int load_image_file(const char *path, int *width, int *height,
                               unsigned char **planar) {
    // Reset here as well as in load_image_as, because a name without a key returns before that
    // call and would otherwise show the codes of an earlier load.
    set_raster_last_error(RASTER_NO_ERROR);
    g_raster_read_code = RASTER_NO_ERROR;
    const auto key = extension_key(path);
    // Unlike the loaders' failures, this return leaves width, height and planar as the caller had
    // them.
    if (!key) return 8;
    return load_image_as(path, *key, width, height, planar);
}

// Returns 0 for an unknown format, -2 for a missing or overlong name and -1 for an unusable image;
// otherwise the result of the format's save function, or 1 for the raster formats.
extern "C" int save_image_file(const char *path, int format, int width, int height,
                               const unsigned char *planar) {
    const SaveFormat *f = save_format(format);
    if (f == nullptr) return 0;
    // Must come before the std::string is built, since constructing one from null is undefined.
    if (path == nullptr) return -2;

    const auto key = extension_key(path);
    std::string name = path;
    // Another format's extension is kept and the right one added: a name with the key BMP saved as
    // PNG becomes a.bmp.png. A name without a key counts as a mismatch too.
    if (key.value_or("") != f->name) name += f->extension;
    // Measured after the extension is added, with one more for the NUL: 4095 characters pass and
    // 4096 are refused.
    if (name.size() + 1 > kMaxOutputName) {
        std::fprintf(stderr, "ERROR : save_image_file : output name of %zu bytes too long\n",
                     name.size());
        return -2;
    }
    // Nothing sensible can be written from an impossible size or a missing image.
    const bool usable = width >= 0 && height >= 0 && planar_size_ok(width, height) &&
                        (planar != nullptr || static_cast<long long>(width) * height == 0);
    // The four formats named here are not written by this library, so an unusable image is no
    // error for them; they leave further down with 1.
    if (!usable && format != IMAGELIB_FORMAT_BMP && format != IMAGELIB_FORMAT_TIFF &&
        format != IMAGELIB_FORMAT_PNG && format != IMAGELIB_FORMAT_JPEG) {
        std::fprintf(stderr, "ERROR : save_image_file : no image of %d x %d to write\n", width,
                     height);
        return -1;
    }

    // These six formats encode from the planes directly and return from here. The remaining codes
    // fall out of the switch to the raster part below.
    switch (format) {
        case IMAGELIB_FORMAT_WSQ: return save_wsq(name, planar, width, height);
        case IMAGELIB_FORMAT_JP2: return save_jpeg2000(name, "jp2", planar, width, height);
        case IMAGELIB_FORMAT_JPC: return save_jpeg2000(name, "jpc", planar, width, height);
        case IMAGELIB_FORMAT_PBM: return save_pnm(name, pbm_encode_mem, planar, width, height);
        case IMAGELIB_FORMAT_PGM: return save_pnm(name, pgm_encode_mem, planar, width, height);
        case IMAGELIB_FORMAT_PPM: return save_pnm(name, ppm_encode_mem, planar, width, height);
        default: break;
    }

    // Codes 2-7 go through a 24-bit raster record; the library itself writes
    // only SGI RGB and TGA (the application writes BMP, TIFF, PNG and JPEG).
    // A writer's failure is left as the raster last error.
    // The status stays 1 either way; the line says why no file was written.
    if (!usable) return 1;
    RasterRecord record;
    int code = RASTER_NO_ERROR;
    // A record that could not be allocated skips the writers. For BMP, TIFF, PNG and JPEG no
    // writer follows, so that allocation is the only step that can set a code.
    if (!planar_to_record(planar, width, height, record.image)) code = raster_last_error();
    else if (format == IMAGELIB_FORMAT_SGI_RGB) code = write_sgi_rgb(name.c_str(), &record.image);
    else if (format == IMAGELIB_FORMAT_TGA) code = write_tga(name.c_str(), &record.image);
    if (code != RASTER_NO_ERROR)
        std::fprintf(stderr, "ERROR : save_image_file : %s not written : %s\n", name.c_str(),
                     raster_error_text(code));
    return 1;
}
