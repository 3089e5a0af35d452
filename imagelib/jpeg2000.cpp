// JPEG 2000 glue over OpenJPEG: memory streams both ways, the components we
// accept and how their samples become planar bytes, and the encoding
// parameters with the size-dependent rate.
#include "imagelib/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace imagelib {
namespace {

// Upper bound on what one decode may hold in decoded samples (OpenJPEG keeps
// 32 bits per sample per component).
constexpr std::uint64_t kMaxMemory = 0x40000000;  // 1 GiB

// Nothing in OpenJPEG needs global initialisation; the one-time step checks
// that the library we run against is the 2.x series the glue is written for.
// A failed check is retried on the next call.
bool setup() {
    thread_local bool ready = false;
    if (ready) return true;
    const char *version = opj_version();
    ready = version != nullptr && version[0] == '2' && version[1] == '.';
    return ready;
}

void quiet(const char *, void *) {}

void report_error(const char *msg, void *) { std::fprintf(stderr, "ERROR : jpeg2000 : %s", msg); }

void set_handlers(opj_codec_t *codec) {
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, report_error, nullptr);
}

bool codec_format(const char *format, OPJ_CODEC_FORMAT *codec) {
    if (format == nullptr) return false;
    if (std::strcmp(format, "jp2") == 0) {
        *codec = OPJ_CODEC_JP2;
        return true;
    }
    if (std::strcmp(format, "jpc") == 0) {
        *codec = OPJ_CODEC_J2K;
        return true;
    }
    return false;
}

struct CodecDeleter {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

// ---- reading from memory ----

struct Source {
    const unsigned char *data;
    std::size_t size;
    std::size_t pos;
};

OPJ_SIZE_T source_read(void *buffer, OPJ_SIZE_T n, void *user) {
    auto *s = static_cast<Source *>(user);
    if (s->pos >= s->size) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t take = std::min<std::size_t>(n, s->size - s->pos);
    std::memcpy(buffer, s->data + s->pos, take);
    s->pos += take;
    return take;
}

OPJ_OFF_T source_skip(OPJ_OFF_T n, void *user) {
    auto *s = static_cast<Source *>(user);
    if (n < 0) {
        if (static_cast<std::uint64_t>(-n) > s->pos) return -1;
    } else if (static_cast<std::uint64_t>(n) > s->size - s->pos) {
        s->pos = s->size;
        return -1;
    }
    s->pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(s->pos) + n);
    return n;
}

OPJ_BOOL source_seek(OPJ_OFF_T to, void *user) {
    auto *s = static_cast<Source *>(user);
    if (to < 0 || static_cast<std::uint64_t>(to) > s->size) return OPJ_FALSE;
    s->pos = static_cast<std::size_t>(to);
    return OPJ_TRUE;
}

Stream open_source(Source *src) {
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream) return stream;
    opj_stream_set_read_function(stream.get(), source_read);
    opj_stream_set_skip_function(stream.get(), source_skip);
    opj_stream_set_seek_function(stream.get(), source_seek);
    opj_stream_set_user_data(stream.get(), src, nullptr);
    opj_stream_set_user_data_length(stream.get(), src->size);
    return stream;
}

// ---- writing to memory ----

struct Sink {
    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
};

OPJ_SIZE_T sink_write(void *buffer, OPJ_SIZE_T n, void *user) {
    auto *s = static_cast<Sink *>(user);
    try {
        if (s->pos + n > s->bytes.size()) s->bytes.resize(s->pos + n);
    } catch (const std::bad_alloc &) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    std::memcpy(s->bytes.data() + s->pos, buffer, n);
    s->pos += n;
    return n;
}

OPJ_OFF_T sink_skip(OPJ_OFF_T n, void *user) {
    auto *s = static_cast<Sink *>(user);
    if (n < 0 && static_cast<std::uint64_t>(-n) > s->pos) return -1;
    s->pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(s->pos) + n);
    return n;
}

OPJ_BOOL sink_seek(OPJ_OFF_T to, void *user) {
    if (to < 0) return OPJ_FALSE;
    static_cast<Sink *>(user)->pos = static_cast<std::size_t>(to);
    return OPJ_TRUE;
}

// ---- sample conversion ----

// Maps samples of `prec` bits onto 0..255, rounding to nearest.
struct Scale {
    std::int64_t max;
    unsigned char operator()(OPJ_INT32 v) const {
        if (v <= 0) return 0;
        if (v >= max) return 255;
        return static_cast<unsigned char>((static_cast<std::int64_t>(v) * 255 + max / 2) / max);
    }
};

// The components that carry the picture: the gray one, or red, green, blue.
// Alpha channels declared by the file are passed over.
bool select_components(const opj_image_t &img, std::vector<const opj_image_comp_t *> &picked) {
    std::vector<const opj_image_comp_t *> colour;
    for (OPJ_UINT32 c = 0; c < img.numcomps; ++c)
        if (img.comps[c].alpha == 0) colour.push_back(&img.comps[c]);
    std::size_t wanted;
    switch (img.color_space) {
        case OPJ_CLRSPC_SRGB: wanted = 3; break;
        case OPJ_CLRSPC_GRAY: wanted = 1; break;
        case OPJ_CLRSPC_UNSPECIFIED:
        case OPJ_CLRSPC_UNKNOWN:
            // A bare codestream (or a file described by an ICC profile only):
            // three or more components are read as RGB, fewer as gray.
            wanted = colour.size() >= 3 ? 3 : 1;
            break;
        default: return false;  // YCbCr, CMYK and anything else
    }
    if (colour.size() < wanted) return false;
    picked.assign(colour.begin(), colour.begin() + static_cast<long>(wanted));
    return true;
}

bool component_ok(const opj_image_t &img, const opj_image_comp_t &c) {
    return c.x0 == 0 && c.y0 == 0 && c.dx == 1 && c.dy == 1 && c.w == img.x1 - img.x0 &&
           c.h == img.y1 - img.y0 && c.sgnd == 0 && c.prec >= 1 && c.prec <= 31 &&
           c.factor == 0;
}

// Checks the declared geometry before any sample is decoded, so a small file
// that claims a huge picture is refused without the memory it would take.
bool header_acceptable(const opj_image_t &img) {
    if (img.x1 <= img.x0 || img.y1 <= img.y0 || img.numcomps == 0) return false;
    const std::uint64_t w = img.x1 - img.x0, h = img.y1 - img.y0;
    if (!planar_size_ok(static_cast<long long>(w), static_cast<long long>(h))) return false;
    return w * h * img.numcomps * 4 <= kMaxMemory;
}

}  // namespace

double jpeg2000_rate(int width, int height) {
    const double pixels = static_cast<double>(width) * height;
    if (pixels <= 2500) return 1.0;
    const double raw = pixels * 3 * 3;  // bytes a pixel times the component count
    const double overhead = 550 + 142 * (3 - 1);
    return (raw * 100 / (15.0 * 15.0) + overhead) / raw;
}

namespace {

// A decoder positioned after the main header, and the image that header
// describes (geometry only, no samples yet).
struct HeaderRead {
    Source src;
    Stream stream;
    Codec codec;
    Image image;
};

bool read_header(const unsigned char *data, int length, const char *format, HeaderRead &r) {
    OPJ_CODEC_FORMAT kind;
    if (!setup() || !codec_format(format, &kind) || data == nullptr || length <= 0) return false;
    r.src = Source{data, static_cast<std::size_t>(length), 0};
    r.stream = open_source(&r.src);
    r.codec.reset(opj_create_decompress(kind));
    if (!r.stream || !r.codec) return false;
    set_handlers(r.codec.get());
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(r.codec.get(), &params)) return false;
    opj_image_t *raw = nullptr;
    const bool header = opj_read_header(r.stream.get(), r.codec.get(), &raw);
    r.image.reset(raw);
    return header && r.image;
}

}  // namespace

int jpeg2000_header_size(const unsigned char *data, int length, const char *format, long long *width,
                         long long *height) {
    HeaderRead r;
    if (!read_header(data, length, format, r)) return -1;
    const opj_image_t &img = *r.image;
    *width = img.x1 > img.x0 ? static_cast<long long>(img.x1 - img.x0) : 0;
    *height = img.y1 > img.y0 ? static_cast<long long>(img.y1 - img.y0) : 0;
    return 0;
}

int jpeg2000_decode_mem(const unsigned char *data, int length, ResultSlot &slot, int *width,
                        int *height, const char *format) {
    HeaderRead r;
    if (!read_header(data, length, format, r) || !header_acceptable(*r.image)) return -1;
    Stream &stream = r.stream;
    Codec &codec = r.codec;
    Image &image = r.image;
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get())) {
        return -1;
    }

    std::vector<const opj_image_comp_t *> comps;
    if (!select_components(*image, comps)) return -1;
    for (const auto *c : comps)
        if (!component_ok(*image, *c) || c->data == nullptr) return -1;

    const int w = static_cast<int>(image->x1 - image->x0);
    const int h = static_cast<int>(image->y1 - image->y0);
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    unsigned char *planar = slot.replace(3 * n);
    if (planar == nullptr) return -1;
    for (std::size_t p = 0; p < 3; ++p) {
        const opj_image_comp_t &c = *comps[comps.size() == 1 ? 0 : p];
        const Scale scale{(std::int64_t{1} << c.prec) - 1};
        unsigned char *dst = planar + p * n;
        for (std::size_t i = 0; i < n; ++i) dst[i] = scale(c.data[i]);
    }
    *width = w;
    *height = h;
    return 0;
}

int jpeg2000_encode_mem(const unsigned char *planar, int width, int height, unsigned char **out,
                        int *length, const char *format) {
    *out = nullptr;
    *length = 0;
    OPJ_CODEC_FORMAT kind;
    if (!setup() || !codec_format(format, &kind)) return -1;
    if (planar == nullptr || width <= 0 || height <= 0 || !planar_size_ok(width, height)) return -1;

    opj_image_cmptparm_t parts[3];
    std::memset(parts, 0, sizeof parts);
    for (auto &p : parts) {
        p.dx = 1;
        p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(width);
        p.h = static_cast<OPJ_UINT32>(height);
        p.prec = 8;
        p.sgnd = 0;
    }
    Image image(opj_image_create(3, parts, OPJ_CLRSPC_SRGB));
    if (!image) return -1;
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t c = 0; c < 3; ++c) {
        OPJ_INT32 *dst = image->comps[c].data;
        const unsigned char *src = planar + c * n;
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
    }

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    const double rate = jpeg2000_rate(width, height);
    // The rate is a fraction of the raw size; OpenJPEG takes a compression
    // ratio, and 0 for lossless.
    params.tcp_rates[0] = rate >= 1.0 ? 0.0f : static_cast<float>(1.0 / rate);
    params.cp_disto_alloc = 1;
    params.irreversible = 0;  // reversible 5/3 integer wavelet
    params.tcp_mct = 1;       // reversible colour transform over R, G, B
    // Every resolution level needs at least one sample on the shorter side.
    const int shorter = std::min(width, height);
    params.numresolution = 1;
    while (params.numresolution < 6 && (1 << params.numresolution) <= shorter)
        ++params.numresolution;

    Codec codec(opj_create_compress(kind));
    if (!codec) return -1;
    set_handlers(codec.get());

    Sink sink;
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream) return -1;
    opj_stream_set_write_function(stream.get(), sink_write);
    opj_stream_set_skip_function(stream.get(), sink_skip);
    opj_stream_set_seek_function(stream.get(), sink_seek);
    opj_stream_set_user_data(stream.get(), &sink, nullptr);

    const bool ok = opj_setup_encoder(codec.get(), &params, image.get()) &&
                    opj_start_compress(codec.get(), image.get(), stream.get()) &&
                    opj_encode(codec.get(), stream.get()) &&
                    opj_end_compress(codec.get(), stream.get());
    stream.reset();  // the stream holds nothing back once compression has ended
    if (sink.bytes.size() > static_cast<std::size_t>(INT_MAX)) return -2;

    auto *bytes = static_cast<unsigned char *>(std::malloc(sink.bytes.empty() ? 1 : sink.bytes.size()));
    if (bytes == nullptr) return -1;
    if (!sink.bytes.empty()) std::memcpy(bytes, sink.bytes.data(), sink.bytes.size());
    *out = bytes;
    *length = static_cast<int>(sink.bytes.size());
    return ok ? 0 : -2;
}

}  // namespace imagelib
