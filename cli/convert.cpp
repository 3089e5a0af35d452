/*
 * Runs one conversion in the Qt module or directly in the library, and adds the library's last
 * stderr line to the reason when it fails. The module is looked up first, then stderr is captured
 * around the conversion alone.
 */
#include "cli/convert.h"

#include <memory>

#include "cli/diagnostics.h"
#include "cli/qt_formats.h"

namespace cli {

namespace {

// Qt is loaded only when the conversion reads or writes one of its formats.
imageio::ConvertOutcome convert(const std::filesystem::path &input, const std::filesystem::path &output,
                                const imageio::ConvertOptions &options, const QtFormats *qt) {
    if (qt) return qt->convert_file(input, output, options);
    return imageio::convert_library_file(input, output, options);
}

}  // namespace

imageio::ConvertOutcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output,
                                     const imageio::ConvertOptions &options, bool capture_diagnostics) {
    // Done before the capture starts, so a throwing qt_formats() leaves stderr untouched.
    const QtFormats *qt =
        imageio::names::needs_toolkit(input.string(), output.string(), options.type) ? &qt_formats() : nullptr;
    if (!capture_diagnostics) return convert(input, output, options, qt);
    auto capture = std::make_unique<StderrCapture>();
    imageio::ConvertOutcome outcome = convert(input, output, options, qt);
    const std::string detail = last_line(capture->finish());
    // Text captured during a successful conversion is dropped.
    if (!outcome.ok && !detail.empty()) outcome.reason += " [" + detail + "]";
    return outcome;
}

}  // namespace cli
