#include "cli/convert.h"

#include <memory>

#include "cli/diagnostics.h"

namespace cli {

imageio::ConvertOutcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output,
                                     const imageio::ConvertOptions &options, bool capture_diagnostics) {
    if (!capture_diagnostics) return imageio::convert_file(input, output, options);
    auto capture = std::make_unique<StderrCapture>();
    imageio::ConvertOutcome outcome = imageio::convert_file(input, output, options);
    const std::string detail = last_line(capture->finish());
    if (!outcome.ok && !detail.empty()) outcome.reason += " [" + detail + "]";
    return outcome;
}

}  // namespace cli
