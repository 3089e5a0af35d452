// The Qt formats module: lorimel-cli's conversions that read or write a
// toolkit format (PNG, JPEG, BMP, TIFF, ICO, PNM) or run the batch engine,
// built as a shared module (liblorimel-qtformats.so) so that the program
// loads Qt only when one of those is asked for. Library formats (WSQ, JPEG
// 2000, PGM, ...) convert without it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/batch.h"
#include "imageio/convert.h"
#include "imageio/library_io.h"
#include "imageio/transaction_export.h"

namespace cli {

// Changes whenever the table or a type it passes changes.
inline constexpr int kQtFormatsInterface = 2;

struct QtFormats {
    int interface_version;
    const char *program_version;  // LORIMEL_VERSION the module was built with
    imageio::ConvertOutcome (*convert_file)(const std::filesystem::path &input, const std::filesystem::path &output,
                                            const imageio::ConvertOptions &options);
    imageio::BatchSummary (*run_batch)(const imageio::BatchSettings &settings,
                                       const imageio::BatchCallbacks &callbacks);
    // Reads a file as the viewer does; the facts without the pixels.
    imageio::library::LoadFacts (*read_image)(const std::string &path, const imageio::LoadOptions &options);
    // ANSI/NIST-ITL transactions: their image records decode through Qt's
    // JPEG and PNG readers, and created ones store PNG.
    imageio::ExtractOutcome (*extract_transaction)(const std::filesystem::path &input,
                                                   const std::filesystem::path &folder,
                                                   const imageio::ExtractOptions &options);
    imageio::CreateOutcome (*create_transaction)(const std::filesystem::path &output,
                                                 const std::vector<std::filesystem::path> &inputs,
                                                 const imageio::CreateOptions &options);
};

// The module's one exported symbol.
#define LORIMEL_QT_FORMATS_ENTRY "lorimel_qt_formats"
extern "C" using QtFormatsEntry = const QtFormats *();

// The module could not be loaded: the message says which file and why.
struct QtFormatsMissing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Loads the module on first use (later calls return the same table): from
// the installed library folder beside the program's own prefix, else from
// the program's own folder (the build tree). Both are found from
// /proc/self/exe, never through a search path. Throws QtFormatsMissing.
const QtFormats &qt_formats();

// Where the module is looked for, in order, for a program at `exe`.
std::vector<std::filesystem::path> qt_formats_candidates(const std::filesystem::path &exe);

}  // namespace cli
