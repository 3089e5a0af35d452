// One conversion without any window: the open path, then the save path, with
// the WSQ parameters and the resolution carried from one to the other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imageio/library_io.h"

namespace imageio {

// WSQ parameters the user chose; the ones left out come from the input (a
// WSQ file's bitrate, resolution and comment; another file's resolution) or
// are the library's defaults (0.75, 500, none).
struct WsqSettings {
    std::optional<double> bitrate;
    std::optional<int> ppi;  // -1: unknown resolution
    std::optional<std::string> comment;
};

// The ranges every front end accepts: a bitrate above 0 and at most 8 bits
// per pixel; a resolution of 1-99999 pixels per inch, or -1 for unknown.
inline bool wsq_bitrate_in_range(double bitrate) { return bitrate > 0 && bitrate <= 8; }
inline bool wsq_ppi_in_range(int ppi) { return ppi == -1 || (ppi >= 1 && ppi <= 99999); }

// What a save writes beside the pixels: the WSQ encoder's values and the
// resolution the other writers record.
struct CarriedFacts {
    WsqParameters wsq;  // for the WSQ encoder
    int ppi = 0;        // for the other writers; 0: none stated
};

// The facts a save of a picture read from a file of `kind` carries: what the
// user chose, else what the file stated (a WSQ file's bitrate, resolution and
// comment; any file's resolution), else the library's defaults. Every front
// end (the window's Save, lorimel-cli convert, the batch engine) uses this.
CarriedFacts carried_facts(const library::FileFacts &file, FileKind kind, const WsqSettings &chosen);


struct ConvertOptions {
    int type = 1;  // save type 1-14
    WsqSettings wsq;
    std::int64_t max_pixels = kDefaultMaxPixels;
    bool strict = false;  // a file read despite problems (warnings) fails
    bool invert_type8 = false;  // Type-8 outputs: black and white swapped
};

struct ConvertOutcome {
    bool ok = false;
    std::string reason;         // one line, when !ok
    bool input_failed = false;  // the input could not be read (else the output failed)
    std::vector<std::string> warnings;  // problems the input was read despite
};

// Converts `input` into `output`. Uses and resets only the calling thread's
// library state. `prepare_output`, when given, runs after the input was read
// and before anything is written; a non-empty answer is a failure reason.
// Reads and writes through Qt where a toolkit format is involved (this one
// needs lorimel_imageio and QtGui).
ConvertOutcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output,
                            const ConvertOptions &options,
                            const std::function<std::string()> &prepare_output = {});

// The same without Qt, for conversions where names::needs_toolkit is false:
// the library reads and writes, and the bytes written are those convert_file
// writes.
ConvertOutcome convert_library_file(const std::filesystem::path &input, const std::filesystem::path &output,
                                    const ConvertOptions &options,
                                    const std::function<std::string()> &prepare_output = {});

// The reader and writer of one conversion: the image read stays inside.
class ConversionCodecs {
public:
    virtual ~ConversionCodecs() = default;
    // Pixels stay with the codecs; `planar` of the answer is not used.
    virtual library::LoadFacts load(const std::filesystem::path &input, const LoadOptions &options) = 0;
    virtual library::SaveOutcome save(const std::filesystem::path &output, int type, const SaveOptions &options) = 0;
};

// The steps of every conversion, whoever reads and writes: reading, the
// warnings and --strict, the WSQ parameters and resolution carried from the
// input, then writing.
ConvertOutcome run_conversion(const std::filesystem::path &input, const std::filesystem::path &output,
                              const ConvertOptions &options, const std::function<std::string()> &prepare_output,
                              ConversionCodecs &codecs);

// Puts the calling thread's WSQ parameters back to their initial values so a
// conversion never inherits the resolution or comment of an earlier file.
void reset_wsq_parameters();

// Why a file cannot be opened for reading ("No such file or directory",
// "is a folder"), or empty when it can.
std::string unreadable_reason(const std::filesystem::path &path);

}  // namespace imageio
