// liblorimel-qtformats.so: the conversions of lorimel-cli that need Qt (see
// cli/qt_formats.h). Everything else of the program runs without loading it.
#include <QCoreApplication>

#include <clocale>

#include "cli/qt_formats.h"
#include "imageio/load.h"
#include "lorimel_version.h"

namespace {

// Qt's plugin paths (the TIFF, JPEG and ICO plugins) are set up by the
// application object; no window system is touched. It lives as long as the
// process, as it did when the program made it in main.
void start_qt() {
    static int argc = 1;
    static char name[] = "lorimel-cli";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() != nullptr) return;
    new QCoreApplication(argc, argv);
    // The application object adopts the user's locale; numbers the library
    // writes into files (the WSQ comment's bitrate) must keep a decimal point.
    std::setlocale(LC_NUMERIC, "C");
}

imageio::ConvertOutcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output,
                                     const imageio::ConvertOptions &options) {
    return imageio::convert_file(input, output, options);
}

imageio::library::LoadFacts read_image(const std::string &path, const imageio::LoadOptions &options) {
    imageio::reset_wsq_parameters();
    return imageio::facts_of(imageio::load_image(std::filesystem::path(path), options));
}

const cli::QtFormats kTable{cli::kQtFormatsInterface, LORIMEL_VERSION,          convert_file,
                            imageio::run_batch,        read_image,               imageio::extract_transaction,
                            imageio::create_transaction};

}  // namespace

extern "C" __attribute__((visibility("default"))) const cli::QtFormats *lorimel_qt_formats() {
    start_qt();
    return &kTable;
}
