#include "cli/convert.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/diagnostics.h"
#include "imagelib/imagelib.h"
#include "imageio/load.h"
#include "imageio/save.h"

namespace cli {

namespace {

QString to_qstring(const std::filesystem::path &p) { return QFile::decodeName(QByteArray(p.c_str())); }

std::string load_failure(const imageio::LoadResult &r) {
    switch (r.status) {
    case imageio::LoadStatus::ReaderFailed:
        return "cannot read image: " + r.reader_message.toStdString();
    case imageio::LoadStatus::SideFileMissing:
        // The viewer's warning, on one line.
        return "Warning: image compression type and width and height file " + r.side_file_path +
               " not found. Please use \"NIST Type-8 signature image converter\" to manually set image "
               "width and height.";
    case imageio::LoadStatus::SideFileBad:
        return "side file " + r.side_file_path + " does not hold three numbers (compression, width, height)";
    case imageio::LoadStatus::LibraryFailed:
        return "failed to open image (library status " + std::to_string(r.library_status) + ")";
    case imageio::LoadStatus::Empty:
    default:
        return "Unable to load file: the decoded image is empty";
    }
}

Outcome convert_loaded(const std::filesystem::path &input, const std::filesystem::path &output, int type,
                       const WsqSettings &wsq) {
    reset_wsq_parameters();
    const imageio::LoadResult loaded = imageio::load_image(to_qstring(input));
    if (!loaded.ok()) return {false, load_failure(loaded), true};

    if (wsq.bitrate) set_wsq_bitrate(*wsq.bitrate);
    if (wsq.ppi) set_wsq_ppi(*wsq.ppi);
    if (wsq.comment) set_wsq_comment(wsq.comment->c_str());

    const imageio::SaveResult saved = imageio::save_image(loaded.image, to_qstring(output), type);
    if (!saved.ok()) return {false, saved.reason.toStdString(), false};
    return {true, {}, false};
}

}  // namespace

void reset_wsq_parameters() {
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
    set_wsq_comment(nullptr);
}

std::string unreadable_reason(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    const bool is_dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return is_dir ? "is a folder" : "";
}

Outcome convert_file(const std::filesystem::path &input, const std::filesystem::path &output, int type,
                     const WsqSettings &wsq, bool capture_diagnostics) {
    if (std::string why = unreadable_reason(input); !why.empty()) return {false, "cannot open: " + why, true};
    if (!capture_diagnostics) return convert_loaded(input, output, type, wsq);

    std::unique_ptr<StderrCapture> capture = std::make_unique<StderrCapture>();
    Outcome outcome = convert_loaded(input, output, type, wsq);
    const std::string detail = last_line(capture->finish());
    if (!outcome.ok && !detail.empty()) outcome.reason += " [" + detail + "]";
    return outcome;
}

}  // namespace cli
