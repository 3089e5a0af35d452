// The library's side of the open and save paths, without Qt: reading a file
// the image library decodes (with the pixel limit, the Type-8 side file and
// the reasons a user reads), and writing planar images through the library
// or the Type-8 encoders. imageio/load.h and imageio/save.h build the QImage
// paths on these; the command-line converter uses them directly when no Qt
// format is involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "imageio/formats.h"

namespace imageio {

enum class LoadStatus {
    Ok,
    ReaderFailed,     // Qt's reader refused the file; reader_message says why
    SideFileMissing,  // ".bin" without its side file; side_file_path names it
    SideFileBad,      // side file present but not three numbers
    LibraryFailed,    // load_image_file returned a negative status
    Empty,            // decoded to nothing (width or height 0, or no memory for it)
    TooLarge,         // above LoadOptions::max_pixels; refused before decoding when the header tells
};

// Images above this many pixels are refused unless the caller raises the
// limit: 128 Mpixel, ImageMagick's default area limit on Debian.
inline constexpr std::int64_t kDefaultMaxPixels = 128'000'000;

struct LoadOptions {
    std::int64_t max_pixels = kDefaultMaxPixels;  // 0: no limit
};

// The WSQ encoder's values for one save.
struct WsqParameters {
    double bitrate = 0.75;
    int ppi = 500;                       // -1: unknown resolution
    std::optional<std::string> comment;  // none: the file gets no comment of the program's own
};

struct SaveOptions {
    // Type-8 only: every gray value 0 becomes 255 and every other value 0
    // before thresholding.
    bool invert_type8 = false;
    // Resolution written into the formats Qt writes (dots per meter), in
    // pixels per inch; 0 or less keeps Qt's default. WSQ files take theirs
    // from `wsq`.
    int ppi = 0;
    // WSQ saves: the encoder's values. None: the values the library holds
    // for the calling thread (set through the flat API's setters).
    std::optional<WsqParameters> wsq;
};

enum class SaveError {
    None,
    UnknownType,   // save type outside 1-14, or a format that cannot be written
    EmptyImage,    // nothing to save (null image, width or height 0)
    TooLarge,      // 3 x width x height does not fit the library's planar image,
                   // or an ICO image above 256 x 256
    Encoder,       // the encoder failed or produced nothing
    Write,         // the file (or side file) could not be created or written
};

namespace library {

// What a file states beside its pixels, whoever read it.
struct FileFacts {
    int ppi = 0;             // resolution the file states, 0 when none
    double wsq_bitrate = 0;  // bitrate of a WSQ file's NISTCOM text, 0 when none
    // Read only after a WSQ load, for the information line.
    int wsq_ppi = 0;
    std::string wsq_comment;  // UTF-8; empty when the file had none
    bool wsq_has_comment = false;
    int wsq_implementation_number = 0;
    // Type-8 side file (".bin" only).
    std::string side_file_path;
    int type8_compression = 0;
    int type8_width = 0;
    int type8_height = 0;
};

// What reading a file told, whoever read it; the pixels only on the library path.
struct LoadFacts : FileFacts {
    LoadStatus status = LoadStatus::Empty;
    FileKind kind = FileKind::Library;
    std::string reason;                 // one line for the user on failure
    std::vector<std::string> warnings;  // problems the file was read despite
    int library_status = 0;             // the load_image_file status
    int width = 0;
    int height = 0;
    // Red, green and blue planes; owned by the library (valid until the
    // thread's next load). Null unless status is Ok on the library path.
    const unsigned char *planar = nullptr;
    bool ok() const { return status == LoadStatus::Ok; }
};

// Decodes a file of any kind but Toolkit through the library.
LoadFacts load(const std::string &path, FileKind kind, const LoadOptions &options);
// The same with the branch named by `key` (as names::library_key names them)
// instead of the one the name's extension selects.
LoadFacts load_as(const std::string &path, FileKind kind, const std::string &key, const LoadOptions &options);

// "the image is W x H pixels (N Mpixel), above the limit of L Mpixel"
std::string too_large_reason(std::int64_t width, std::int64_t height, std::int64_t limit);
// True when a picture of this size is refused under `limit` pixels (0: none).
bool above_limit(std::int64_t width, std::int64_t height, std::int64_t limit);
// For WSQ bytes already in memory (decoded without a file name): the reason
// they are refused from their frame header under `limit` pixels, or empty
// when the header allows them or cannot be read.
std::string wsq_header_refusal(const unsigned char *data, std::size_t size, std::int64_t limit);

// Fills the WSQ facts of `facts` from what the calling thread's last WSQ load
// stored (resolution, comment, implementation number) and the bitrate the
// file's NISTCOM text stated (`header_bitrate`, 0 or less when none).
void take_wsq_facts(FileFacts &facts, double header_bitrate);

// The reason a user reads when the library's load of a file with this
// extension key failed with `library_status` (read failures told by the step
// the thread's last raw read failed at).
std::string load_failure_reason(int library_status, const std::string &key, bool header_size_known);

inline constexpr const char *kNoMemoryForImage = "not enough memory for the image";

struct SaveOutcome {
    SaveError error = SaveError::None;
    std::string reason;     // one line for the user when error != None
    std::string side_file;  // Type-8 saves: the side file written beside the target
    bool ok() const { return error == SaveError::None; }
};

// Red, green and blue planes, one after the other, plus the spare byte the
// library's buffers have always carried.
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;
};

// Writes planes as save type 1 or 6-14 to exactly path (see
// imageio::save_image); types the library leaves to Qt are refused.
SaveOutcome save(const Planes &planes, const std::string &path, int type, const SaveOptions &options = {});

// Why save() refuses a picture of this size as `type` at path before
// encoding anything; none when it takes it.
std::optional<SaveOutcome> save_refusal(int width, int height, const std::string &path, int type);

// Puts bytes in place at path through a temporary file (see common/pending_file.h).
SaveOutcome put_bytes(const std::string &path, const unsigned char *data, std::size_t n);

// The same for a file made of several runs of bytes, written one after the
// other without joining them first.
struct ByteRun {
    const unsigned char *data;
    std::size_t size;
};
SaveOutcome put_byte_runs(const std::string &path, std::initializer_list<ByteRun> runs);

}  // namespace library

}  // namespace imageio
