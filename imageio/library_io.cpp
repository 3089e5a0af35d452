/*
 * Turns image files into pixels plus facts about them, and pixels into image files, through the
 * flat API of the imagelib library. Loading checks the size stated by a side file or header first,
 * decodes next, then checks the decoded size again before the pixels are handed on. Saving first
 * asks whether the size, name and type can be written, then encodes in memory, and only a complete
 * encoding goes to the output path. The library keeps WSQ values, Type-8 parameters and last error
 * codes as state outside the calls, so parameters are set before the call that uses them and
 * results are read right after it.
 */
#include "imageio/library_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "common/ascii.h"
#include "common/pending_file.h"
#include "imagelib/imagelib.h"
#include "imagelib/load_as.h"
#include "imagelib/raster_image.h"
#include "imagelib/rawio.h"
#include "imagelib/write_capture.h"
#include "imageio/image_header.h"
#include "type8/g4_decode.h"
#include "type8/side_file.h"

namespace imageio::library {

namespace {

// Takes the facts by value and gives them back, so what was gathered before the refusal, such as
// the kind and the side file's numbers, still reaches the caller.
LoadFacts too_large(LoadFacts result, std::int64_t width, std::int64_t height, std::int64_t limit) {
    result.status = LoadStatus::TooLarge;
    result.reason = too_large_reason(width, height, limit);
    result.planar = nullptr;
    return result;
}

// Gives the name shown in messages for a reader key. Keys shared by several extensions, or unclear
// on their own, are spelled out; any other key, such as PCX, is returned unchanged.
std::string format_name(const std::string &key) {
    if (key == "JP2" || key == "JPC") return "JPEG 2000";
    if (key == "RGB") return "SGI RGB";
    if (key == "CEL") return "CEL/FLI/FLC";
    return key;
}

// An error number of 0 means no system cause was recorded, and the text then stays as it is
// instead of gaining a meaningless strerror text.
std::string with_errno(std::string text, int err) {
    if (err != 0) text += std::string(": ") + std::strerror(err);
    return text;
}

// The read helpers' statuses share numbers between steps (-3 is a failed seek
// or a failed allocation); the step they failed at tells them apart.
std::string read_failure_reason(int status) {
    // The recorded step decides first. The status is consulted only when that step is none of
    // those listed here.
    const imagelib::RawFailure f = imagelib::last_raw_failure();
    switch (f.step) {
    case imagelib::RawStep::Open: return with_errno("cannot open the file", f.error);
    case imagelib::RawStep::Seek: return with_errno("cannot seek to the end of the file", f.error);
    case imagelib::RawStep::Tell: return with_errno("cannot tell the size of the file", f.error);
    case imagelib::RawStep::Allocate: return "not enough memory to read the file";
    case imagelib::RawStep::Read: return "the file could not be read to its end";
    default: break;
    }
    // Without a known step, -3 is reported as lack of memory, and -4 falls to the default along
    // with every other status.
    switch (status) {
    case -2: return "cannot open the file";
    case -3: return "not enough memory to read the file";
    default: return "the file could not be read to its end";
    }
}

}  // namespace

// Copies what the library stored while decoding, so it has to run after the decode of this file
// and before anything else changes those values. A null comment becomes an empty text with
// wsq_has_comment false, which keeps it distinct from a comment that is present but empty. A
// header_bitrate of 0 means the header stated none, and wsq_bitrate is then left alone, just as
// ppi is when the stored figure is not positive.
void take_wsq_facts(FileFacts &facts, double header_bitrate) {
    facts.wsq_ppi = get_wsq_ppi();
    const char *comment = get_wsq_comment();
    facts.wsq_comment = comment ? comment : "";
    facts.wsq_has_comment = comment != nullptr;
    facts.wsq_implementation_number = get_wsq_implementation_number();
    if (facts.wsq_ppi > 0) facts.ppi = facts.wsq_ppi;
    if (header_bitrate > 0) facts.wsq_bitrate = header_bitrate;
}

// Statuses -4 to -2 are taken as failures to read the file whatever the key, so they are tested
// before the wording for each format. For WSQ, a readable header size is what separates damaged
// data from a file that is not WSQ at all. For example, status -1 with a known size gives
// "truncated or malformed WSQ data (decoder status -1)".
std::string load_failure_reason(int library_status, const std::string &key, bool header_size_known) {
    if (library_status >= -4 && library_status <= -2) return read_failure_reason(library_status);
    if (key == "WSQ") {
        if (!header_size_known) return "not a WSQ file, or its header is malformed";
        return "truncated or malformed WSQ data (decoder status " + std::to_string(library_status) + ")";
    }
    if (key == "BIN") return "the Type-8 data cannot be decoded with the side file's values";
    return "not a " + format_name(key) + " file, or its header is malformed";
}

namespace {

// Used when load_as gets no image although the status was not negative. It asks for the code of
// the last raster read, so no other raster read may come between the decode and this call.
std::string raster_failure_reason(const std::string &key) {
    const std::string name = format_name(key);
    // The reader's own code: the conversion after a failed read only says
    // that the record stayed empty.
    switch (imagelib::last_raster_read_code()) {
    case imagelib::RASTER_OPEN_FAILED: return "cannot open the file";
    case imagelib::RASTER_READ_ERROR: return "truncated " + name + " data";
    case imagelib::RASTER_UNSUPPORTED: return "not a " + name + " file, or a variant of it that cannot be read";
    case imagelib::RASTER_NO_MEMORY: return "not enough memory to read the file";
    case imagelib::RASTER_BAD_SIZE: return "malformed " + name + " header (image size)";
    case imagelib::RASTER_BAD_BITS_PER_PIXEL: return "unsupported " + name + " variant (bits per pixel)";
    case imagelib::RASTER_BAD_EXTENSION: return "no reader for this file extension";
    case imagelib::RASTER_CORRUPTED:
    case imagelib::RASTER_CORRUPT_FILE: return "corrupted " + name + " data";
    default: return "the decoded image is empty";
    }
}

// Rows a Group 4 stream delivers before it ends or breaks; the decoder fills
// the rest white without a word.
int group4_rows(const std::string &path, int width, int height) {
    // Decodes the file a second time just to count rows, and the pixels in out are thrown away. A
    // file too long for the decoder's int length returns the full height, so the caller gives no
    // warning for it.
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (data.size() > INT32_MAX) return height;
    // One bit per pixel over the whole image, rounded up to bytes: 10 x 3 pixels give (30 + 7) / 8
    // = 4.
    std::vector<unsigned char> out((static_cast<std::size_t>(width) * height + 7) / 8);
    int length = 0;
    return type8::grp4_decompress(data.data(), static_cast<int>(data.size()), width, height, out.data(), &length);
}

SaveOutcome failure(SaveError error, std::string reason) {
    SaveOutcome r;
    r.error = error;
    r.reason = std::move(reason);
    return r;
}

std::string cannot_create(const std::string &path, int err) {
    return "cannot create " + path + ": " + std::strerror(err);
}

// Whether the gray value of each pixel (the mean of its three samples), or
// with `invert` 255 for black and 0 for the rest.
std::vector<unsigned char> to_gray(const Planes &planes, bool invert) {
    // The three sample planes lie one after another in planes.bytes, which must therefore hold at
    // least 3 * n bytes.
    const std::size_t n = static_cast<std::size_t>(planes.width) * static_cast<std::size_t>(planes.height);
    const unsigned char *r = planes.bytes.data(), *g = r + n, *b = g + n;
    std::vector<unsigned char> gray(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The division truncates, so samples 255, 254, 254 give 763 / 3 = 254. With invert, a
        // pixel counts as black when its sum is at most 2: samples 1, 1, 0 become 255, while 1, 1,
        // 1 have mean 1 and become 0.
        const int v = (r[i] + g[i] + b[i]) / 3;
        gray[i] = static_cast<unsigned char>(invert ? (v == 0 ? 255 : 0) : v);
    }
    return gray;
}

// Frees the encoder's output on every way out of save_type8. The pointer starts as null, which
// free accepts, so an encoder that allocates nothing is covered too.
struct MallocBuffer {
    unsigned char *data = nullptr;
    ~MallocBuffer() { std::free(data); }
};

SaveOutcome save_type8(const Planes &planes, const std::string &path, int type, bool invert) {
    const std::vector<unsigned char> gray = to_gray(planes, invert);
    // The same number picks the encoder and goes to write_pair with the data, so the recorded
    // compression matches the bytes.
    const int compression = type == SaveType8Group4 ? 1 : 0;
    MallocBuffer encoded;
    int length = 0;
    const int status =
        compression == 1
            ? type8_encode_group4(gray.data(), planes.width, planes.height, &encoded.data, &length)
            : type8_encode_uncompressed(gray.data(), planes.width, planes.height, &encoded.data, &length);
    // Success is status 1 here, unlike encoders that return 0. A missing buffer or a length that
    // is not positive counts as failure even with that status.
    if (status != 1 || encoded.data == nullptr || length <= 0)
        return failure(SaveError::Encoder, "the " + names::save_type_name(type) + " encoder failed");

    // The pair is replaced as a pair; see type8::write_pair.
    const type8::PairWrite written =
        type8::write_pair(path, encoded.data, static_cast<std::size_t>(length), compression, planes.width,
                          planes.height);
    if (!written.ok()) return failure(SaveError::Write, written.failure);
    SaveOutcome done;
    done.side_file = written.side_file;
    return done;
}

// Words the failures of the SGI RGB and TGA writers, the two types it is called for. That is why
// the article is "a" for TGA and "an" otherwise.
std::string raster_write_reason(int type, const Planes &planes, int code) {
    const std::string name = names::save_type_name(type);
    switch (code) {
    case imagelib::RASTER_BAD_SIZE:
        return (type == SaveTga ? "a " : "an ") + name + " image can be at most 65535 x 65535 pixels; this one is " +
               std::to_string(planes.width) + " x " + std::to_string(planes.height);
    case imagelib::RASTER_NO_MEMORY: return "not enough memory to encode the " + name + " image";
    default: return "the " + name + " encoder failed (" + imagelib::raster_error_text(code) + ")";
    }
}

// The library's stored WSQ values replaced for one save and put back after
// it: the flat API keeps them per thread, and this save must not change what
// a later caller of that API finds.
class ScopedWsqParameters {
public:
    // Without wanted values the object does nothing, and the save uses whatever the library has
    // stored. Otherwise the old values are copied before the first setter runs, since the comment
    // pointer belongs to the library and may not outlive the change.
    explicit ScopedWsqParameters(const std::optional<WsqParameters> &wanted) : active_(wanted.has_value()) {
        if (!active_) return;
        bitrate_ = get_wsq_bitrate();
        ppi_ = get_wsq_ppi();
        if (const char *c = get_wsq_comment()) comment_ = c;
        set_wsq_bitrate(wanted->bitrate);
        set_wsq_ppi(wanted->ppi);
        // Null is set when no comment is wanted, so that a comment left from an earlier load or
        // save does not end up in this file.
        set_wsq_comment(wanted->comment ? wanted->comment->c_str() : nullptr);
    }
    ~ScopedWsqParameters() {
        if (!active_) return;
        set_wsq_bitrate(bitrate_);
        set_wsq_ppi(ppi_);
        set_wsq_comment(comment_ ? comment_->c_str() : nullptr);
    }
    ScopedWsqParameters(const ScopedWsqParameters &) = delete;
    ScopedWsqParameters &operator=(const ScopedWsqParameters &) = delete;

private:
    bool active_;
    double bitrate_ = 0;
    int ppi_ = 0;
    // Holds no value when the library had no comment, so the destructor can put back null and not
    // an empty text.
    std::optional<std::string> comment_;
};

SaveOutcome save_with_library(const Planes &planes, const std::string &path, int type,
                              const std::optional<WsqParameters> &wsq) {
    // The library encodes into memory; the name it is given only needs the
    // type's extension, and an SGI RGB header records the real output path.
    const ScopedWsqParameters parameters(wsq);
    // The capture must exist before save_image_file runs and must last until put_bytes returns,
    // because the bytes written at the end still belong to it.
    imagelib::WriteCapture capture(path);
    const imagelib::ExactNames exact_names;
    const std::string name = names::library_output_name(path, type);
    const int status = save_image_file(name.c_str(), type, planes.width, planes.height, planes.bytes.data());
    // The SGI RGB and TGA writers' failures do not reach the status.
    const int raster_code = imagelib::raster_last_error();
    // Looked at only when the status claims success; any other status gets the general message
    // below.
    if (status == 1 && (type == SaveSgiRgb || type == SaveTga) && raster_code != imagelib::RASTER_NO_ERROR)
        return failure(SaveError::Encoder, raster_write_reason(type, planes, raster_code));
    // Some writers report success without writing: nothing written is a failure too.
    if (status != 1 || !capture.written() || capture.bytes().empty()) {
        return failure(SaveError::Encoder,
                       status != 1 ? "the " + names::save_type_name(type) + " encoder failed (status " +
                                         std::to_string(status) + ")"
                                   : "the " + names::save_type_name(type) + " encoder wrote nothing");
    }
    // The encoder failures above have already returned, so a failed encoding never gets as far as
    // creating the output file.
    return put_bytes(path, capture.bytes().data(), capture.bytes().size());
}

}  // namespace

// A name without an extension gets an empty key, which load_as answers with LoadStatus::Empty, or
// with a side file error first if the kind is Type-8.
LoadFacts load(const std::string &path, FileKind kind, const LoadOptions &options) {
    return load_as(path, kind, names::file_extension(path).empty() ? std::string() : names::library_key(path),
                   options);
}

// The kind decides which side facts are gathered (Type-8 or WSQ), while the key alone picks the
// header parser and the reader, so the file's own extension need not match the key.
LoadFacts load_as(const std::string &path, FileKind kind, const std::string &key, const LoadOptions &options) {
    LoadFacts result;
    result.kind = kind;
    if (kind == FileKind::Type8) {
        result.side_file_path = type8::side_file_name(path);
        int compression = 0, width = 0, height = 0;
        switch (type8::read_side_file(result.side_file_path, &compression, &width, &height)) {
        case type8::SideFileResult::ok: break;
        case type8::SideFileResult::missing:
            result.status = LoadStatus::SideFileMissing;
            result.reason = "side file " + result.side_file_path + " not found";
            return result;
        default:
            result.status = LoadStatus::SideFileBad;
            result.reason = "side file " + result.side_file_path +
                            " does not hold three numbers (compression, width, height)";
            return result;
        }
        // Stored ahead of the limit check so that a refused image still reports the side file's
        // numbers.
        result.type8_compression = compression;
        result.type8_width = width;
        result.type8_height = height;
        if (above_limit(width, height, options.max_pixels))
            return too_large(std::move(result), width, height, options.max_pixels);
        // Must come before load_image_as, which is passed only the path and key and so cannot be
        // given these numbers directly. The order is width, height, compression, while
        // read_side_file delivers the compression first.
        set_type8_params(width, height, compression);
    }

    // Without an extension the library has no reader to choose; it would
    // answer with an empty image.
    if (key.empty()) {
        result.status = LoadStatus::Empty;
        result.reason = "the file name has no extension to tell its format";
        return result;
    }
    // An unknown header size is no reason to refuse: the decoder then judges the file, and the
    // same limit is applied to the decoded size further down.
    const HeaderInfo header = read_library_header(path, key);
    if (header.size_known() && above_limit(header.width, header.height, options.max_pixels))
        return too_large(std::move(result), header.width, header.height, options.max_pixels);
    int width = 0, height = 0;
    unsigned char *planar = nullptr;
    // The file the header check read, by the same bytes of its name.
    const imagelib::ExactNames exact_names;
    result.library_status = imagelib::load_image_as(path.c_str(), key, &width, &height, &planar);
    if (result.library_status < 0) {
        result.status = LoadStatus::LibraryFailed;
        result.reason = load_failure_reason(result.library_status, key, header.size_known());
        return result;
    }
    // The library reports success with an empty image when a raster reader
    // could not make sense of the file, and leaves everything untouched for a
    // name without extension.
    if (width <= 0 || height <= 0 || planar == nullptr) {
        result.status = LoadStatus::Empty;
        result.reason = raster_failure_reason(key);
        return result;
    }
    if (above_limit(width, height, options.max_pixels))
        return too_large(std::move(result), width, height, options.max_pixels);
    // The library's planar images index with 32-bit integers.
    if (3 * static_cast<std::int64_t>(width) * height >= (std::int64_t{1} << 31)) {
        // The first square image refused here is 26755 x 26755: 3 * 26755 * 26755 = 2147490075,
        // which reaches 2147483648, while 26754 x 26754 gives 2147329548 and passes.
        result.status = LoadStatus::Empty;
        result.reason = kNoMemoryForImage;
        return result;
    }
    result.width = width;
    result.height = height;
    // The pixels enter the result only here, after the last size check.
    result.planar = planar;
    if (kind == FileKind::Type8 && result.type8_compression == 1) {
        // Incomplete Group 4 data gives a warning, not a failure: the status still becomes Ok and
        // the image keeps its full height.
        const int rows = group4_rows(path, width, height);
        if (rows < height)
            result.warnings.push_back("the Group 4 data ends or breaks after " + std::to_string(rows) + " of " +
                                      std::to_string(height) + " rows; the rest is white");
    }
    if (kind == FileKind::Wsq) take_wsq_facts(result, header.wsq_bitrate ? *header.wsq_bitrate : 0);
    result.status = LoadStatus::Ok;
    return result;
}

// Header sizes may be any 64-bit figures (a PNM header holds decimal text of
// any length), so the test divides instead of multiplying.
bool above_limit(std::int64_t width, std::int64_t height, std::int64_t limit) {
    // A limit of 0 or less means no limit, and a side that is not positive is never above it,
    // which also keeps the divisor from being 0. Rounding down does not change the answer for
    // whole numbers: with limit 100 and height 7, 100 / 7 is 14, so width 14 (98 pixels) passes
    // and 15 (105) does not.
    return limit > 0 && width > 0 && height > 0 && width > limit / height;
}

// An empty string means no refusal. That covers an unreadable header too, so the answer does not
// show that the data is valid WSQ.
std::string wsq_header_refusal(const unsigned char *data, std::size_t size, std::int64_t limit) {
    const HeaderInfo header = parse_library_header("WSQ", data, size);
    if (!header.size_known() || !above_limit(header.width, header.height, limit)) return {};
    return too_large_reason(header.width, header.height, limit);
}

std::string too_large_reason(std::int64_t width, std::int64_t height, std::int64_t limit) {
    // printf's %.1f and %g give, in the C numeric locale the programs keep,
    // what Qt's QString::arg gives for 'f' and 'g'.
    char text[160];
    // The product is formed in double because two 64-bit sides could overflow an integer. For
    // example, 20000 x 10000 with a limit of 100000000 reads "(200.0 Mpixel), above the limit of
    // 100 Mpixel".
    std::snprintf(text, sizeof text, "the image is %lld x %lld pixels (%.1f Mpixel), above the limit of %.6g Mpixel",
                  static_cast<long long>(width), static_cast<long long>(height),
                  static_cast<double>(width) * static_cast<double>(height) / 1e6, static_cast<double>(limit) / 1e6);
    return text;
}

// Returns no value when the save may go ahead. The tests run from type to image to name, so an
// unknown type is reported even for an empty image. Types and extensions that belong to the
// toolkit are refused as unknown, since the library has no part in writing them.
std::optional<SaveOutcome> save_refusal(int width, int height, const std::string &path, int type) {
    if (!is_valid_save_type(type) || !names::toolkit_format_for_type(type).empty())
        return failure(SaveError::UnknownType, "unknown save type " + std::to_string(type));
    if (width <= 0 || height <= 0) return failure(SaveError::EmptyImage, "the image is empty");
    const std::string ext = names::file_extension(path);
    if (names::is_read_only_extension(ext)) {
        // substr(1) drops the extension's first character and would throw on an empty string, so
        // is_read_only_extension must not accept one.
        return failure(SaveError::UnknownType, common::ascii_upper(ext.substr(1)) + " files can be read but not written");
    }
    if (names::is_toolkit_extension(ext))
        return failure(SaveError::UnknownType, "unknown save type " + std::to_string(type));
    // The library's planar images index with 32-bit integers.
    if (3 * static_cast<std::int64_t>(width) * height >= (std::int64_t{1} << 31))
        return failure(SaveError::TooLarge,
                       "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    return std::nullopt;
}

// The two option groups go separate ways: invert_type8 affects only the Type-8 encoders, and the
// WSQ values reach only the library's writer.
SaveOutcome save(const Planes &planes, const std::string &path, int type, const SaveOptions &options) {
    if (auto refused = save_refusal(planes.width, planes.height, path, type)) return std::move(*refused);
    if (type == SaveType8Uncompressed || type == SaveType8Group4)
        return save_type8(planes, path, type, options.invert_type8);
    return save_with_library(planes, path, type, options.wsq);
}

SaveOutcome put_bytes(const std::string &path, const unsigned char *data, std::size_t n) {
    return put_byte_runs(path, {{data, n}});
}

// Writes the runs one after another as a single file, which lets a caller put a header in front of
// a pixel plane without joining them in memory. The runs only point at the caller's bytes, which
// must stay valid until this returns.
SaveOutcome put_byte_runs(const std::string &path, std::initializer_list<ByteRun> runs) {
    common::PendingFile file(path);
    if (!file.created()) return failure(SaveError::Write, cannot_create(path, file.error()));
    for (const ByteRun &run : runs)
        if (file.write_all(run.data, run.size) != run.size)
            return failure(SaveError::Write, "cannot write " + path + ": " + std::strerror(file.error()));
    // Reached only when every run was written in full, since a short write returns before the
    // commit. A default SaveOutcome is the answer for success.
    if (!file.commit()) return failure(SaveError::Write, cannot_create(path, file.error()));
    return {};
}

}  // namespace imageio::library
