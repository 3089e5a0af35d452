#include "imageio/convert.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imagelib/imagelib.h"
#include "imageio/save.h"

namespace imageio {

namespace {

QString to_qstring(const std::filesystem::path &p) { return QFile::decodeName(QByteArray(p.c_str())); }

std::string load_failure(const LoadResult &r) {
    if (r.status == LoadStatus::SideFileMissing)
        // The viewer's warning, on one line.
        return "Warning: image compression type and width and height file " + r.side_file_path +
               " not found. Please use \"NIST Type-8 signature image converter\" to manually set image "
               "width and height.";
    if (!r.reason.isEmpty()) return r.reason.toStdString();
    return "Unable to load file: the decoded image is empty";
}

}  // namespace

void reset_wsq_parameters() {
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
    set_wsq_comment(nullptr);
}

std::string unreadable_reason(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (ok && S_ISDIR(st.st_mode)) return "is a folder";
    if (ok && !S_ISREG(st.st_mode)) return "not a regular file";
    return "";
}

ConvertOutcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output,
                            const ConvertOptions &options, const std::function<std::string()> &prepare_output) {
    ConvertOutcome outcome;
    if (std::string why = unreadable_reason(input); !why.empty()) {
        outcome.reason = "cannot open: " + why;
        outcome.input_failed = true;
        return outcome;
    }
    reset_wsq_parameters();
    LoadOptions load_options;
    load_options.max_pixels = options.max_pixels;
    const LoadResult loaded = load_image(to_qstring(input), load_options);
    if (!loaded.ok()) {
        outcome.reason = load_failure(loaded);
        outcome.input_failed = true;
        return outcome;
    }
    for (const QString &w : loaded.warnings) outcome.warnings.push_back(w.toStdString());
    if (options.strict && !outcome.warnings.empty()) {
        outcome.reason = outcome.warnings.front();
        outcome.input_failed = true;
        return outcome;
    }

    // A WSQ input keeps its bitrate; any input its resolution.
    if (options.wsq.bitrate) set_wsq_bitrate(*options.wsq.bitrate);
    else if (loaded.wsq_bitrate > 0) set_wsq_bitrate(loaded.wsq_bitrate);
    if (options.wsq.ppi) set_wsq_ppi(*options.wsq.ppi);
    else if (loaded.kind != FileKind::Wsq && loaded.ppi > 0) set_wsq_ppi(loaded.ppi);
    if (options.wsq.comment) set_wsq_comment(options.wsq.comment->c_str());

    if (prepare_output) {
        if (std::string why = prepare_output(); !why.empty()) {
            outcome.reason = why;
            return outcome;
        }
    }
    SaveOptions save_options;
    save_options.ppi = options.wsq.ppi && *options.wsq.ppi > 0 ? *options.wsq.ppi : loaded.ppi;
    const SaveResult saved = save_image(loaded.image, to_qstring(output), options.type, save_options);
    if (!saved.ok()) {
        outcome.reason = saved.reason.toStdString();
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

}  // namespace imageio
