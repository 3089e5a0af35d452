/*
 * Converts one file with its picture held as a QImage between reading and writing. The entry
 * function wraps the Qt codecs for gray conversion where that applies and hands them to
 * run_conversion(), which loads first and saves after; both steps share the one load result kept
 * in the codecs.
 */
#include "imageio/convert.h"

#include <QFile>
#include <QString>

#include "imageio/gray_conversion.h"
#include "imageio/load.h"
#include "imageio/save.h"

namespace imageio {

namespace {

// Qt's readers and writers for the toolkit formats, the library's for the
// rest, with the image kept as a QImage in between.
class QtCodecs : public ConversionCodecs {
public:
    library::LoadFacts load(const std::filesystem::path &input, const LoadOptions &options) override {
        loaded_ = load_image(input, options);
        return facts_of(loaded_);
    }
    library::SaveOutcome save(const std::filesystem::path &output, int type, const SaveOptions &options) override {
        // The result is rebuilt in the library's terms, with the side file's name encoded to the
        // file system's bytes, so run_conversion() handles no Qt types.
        const SaveResult saved = save_image(loaded_.image, output, type, options);
        library::SaveOutcome outcome;
        outcome.error = saved.error;
        outcome.reason = saved.reason.toStdString();
        outcome.side_file = QFile::encodeName(saved.side_file).toStdString();
        return outcome;
    }

private:
    LoadResult loaded_;
};

}  // namespace

ConvertOutcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output,
                            const ConvertOptions &options, const std::function<std::string()> &prepare_output) {
    QtCodecs codecs;
    if (gray_conversion_applies(input.string(), output.string(), options.type)) {
        GrayCodecs gray(codecs);
        return run_conversion(input, output, options, prepare_output, gray);
    }
    return run_conversion(input, output, options, prepare_output, codecs);
}

}  // namespace imageio
