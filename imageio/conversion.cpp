// The Qt-free half of imageio/convert.h: the steps of a conversion and the
// library's reader and writer for it.
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imagelib/imagelib.h"
#include "imageio/convert.h"
#include "imageio/gray_conversion.h"

namespace imageio {

namespace {

// The missing side file is tested first because its message needs the path, and it wins over a
// reason the reader may also have given. The last line covers a failed load that states no reason,
// so the outcome never fails with an empty one.
std::string load_failure(const library::LoadFacts &r) {
    if (r.status == LoadStatus::SideFileMissing)
        // The viewer's warning, on one line.
        return "Warning: image compression type and width and height file " + r.side_file_path +
               " not found. Please use \"NIST Type-8 signature image converter\" to manually set image "
               "width and height.";
    if (!r.reason.empty()) return r.reason;
    return "Unable to load file: the decoded image is empty";
}

// load() leaves the picture in planes_ and save() writes from there, so a save only has the
// input's pixels after a load that succeeded.
class LibraryCodecs : public ConversionCodecs {
public:
    library::LoadFacts load(const std::filesystem::path &input, const LoadOptions &options) override {
        library::LoadFacts facts = library::load(input.string(), names::file_kind(input.string()), options);
        if (!facts.ok()) return facts;
        // The library's buffer is replaced by its next call on this thread.
        const std::size_t plane = static_cast<std::size_t>(facts.width) * static_cast<std::size_t>(facts.height);
        try {
            // One allocation: the planes and the closing zero byte.
            planes_.bytes.clear();
            // For a picture of 100 x 50 a plane is 5000 bytes, so this reserves 15001: the assign
            // takes 15000 and the push_back the last one, and neither has to grow the buffer.
            planes_.bytes.reserve(3 * plane + 1);
            planes_.bytes.assign(facts.planar, facts.planar + 3 * plane);
            planes_.bytes.push_back(0);
        } catch (const std::bad_alloc &) {
            // Built afresh so that neither the good status nor the pixel pointer of the finished
            // load goes out with the failure. The reason is filled in because load_failure() would
            // otherwise call the decoded image empty.
            library::LoadFacts failed;
            failed.kind = facts.kind;
            failed.status = LoadStatus::Empty;
            failed.reason = library::kNoMemoryForImage;
            return failed;
        }
        planes_.width = facts.width;
        planes_.height = facts.height;
        // Cleared so that no caller holds a pointer the next library call on this thread would
        // make stale.
        facts.planar = nullptr;
        return facts;
    }
    library::SaveOutcome save(const std::filesystem::path &output, int type, const SaveOptions &options) override {
        return library::save(planes_, output.string(), type, options);
    }

private:
    library::Planes planes_;
};

}  // namespace

void reset_wsq_parameters() {
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
    set_wsq_comment(nullptr);
}

// Each value is settled by itself, so a chosen bitrate can go with the file's own resolution and
// comment. A field that no branch sets keeps the default of CarriedFacts.
CarriedFacts carried_facts(const library::FileFacts &file, FileKind kind, const WsqSettings &chosen) {
    CarriedFacts facts;
    const bool wsq = kind == FileKind::Wsq;
    if (chosen.bitrate) facts.wsq.bitrate = *chosen.bitrate;
    else if (file.wsq_bitrate > 0) facts.wsq.bitrate = file.wsq_bitrate;
    if (chosen.ppi) facts.wsq.ppi = *chosen.ppi;
    else if (wsq) facts.wsq.ppi = file.wsq_ppi;  // -1 stays: the file said "unknown"
    else if (file.ppi > 0) facts.wsq.ppi = file.ppi;
    if (chosen.comment) facts.wsq.comment = *chosen.comment;
    else if (wsq && file.wsq_has_comment) facts.wsq.comment = file.wsq_comment;
    // A chosen -1 reaches only the WSQ encoder: with -1 chosen and 300 in the file, wsq.ppi is -1
    // while the other writers still get 300.
    facts.ppi = chosen.ppi && *chosen.ppi > 0 ? *chosen.ppi : file.ppi;
    return facts;
}

std::string unreadable_reason(const std::filesystem::path &path) {
    // O_NONBLOCK keeps the open from waiting on a named pipe that nobody writes to; the file type
    // test below then turns the pipe down.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (ok && S_ISDIR(st.st_mode)) return "is a folder";
    if (ok && !S_ISREG(st.st_mode)) return "not a regular file";
    return "";
}

ConvertOutcome run_conversion(const std::filesystem::path &input, const std::filesystem::path &output,
                              const ConvertOptions &options, const std::function<std::string()> &prepare_output,
                              ConversionCodecs &codecs) {
    ConvertOutcome outcome;
    if (std::string why = unreadable_reason(input); !why.empty()) {
        outcome.reason = "cannot open: " + why;
        outcome.input_failed = true;
        return outcome;
    }
    // Done before the load, since these values belong to the thread and outlive a conversion: a
    // batch thread would otherwise start with those of its previous file.
    reset_wsq_parameters();
    LoadOptions load_options;
    load_options.max_pixels = options.max_pixels;
    const library::LoadFacts loaded = codecs.load(input, load_options);
    if (!loaded.ok()) {
        outcome.reason = load_failure(loaded);
        outcome.input_failed = true;
        return outcome;
    }
    // Copied before the strict test, so a file refused for its warnings still hands all of them to
    // the caller, with the first one as the reason.
    outcome.warnings = loaded.warnings;
    if (options.strict && !outcome.warnings.empty()) {
        outcome.reason = outcome.warnings.front();
        outcome.input_failed = true;
        return outcome;
    }

    const CarriedFacts facts = carried_facts(loaded, loaded.kind, options.wsq);

    // Called only once the input has passed every test, so a refused file creates nothing. A
    // failure from here on leaves input_failed false, which tells the caller that the output side
    // is at fault.
    if (prepare_output) {
        if (std::string why = prepare_output(); !why.empty()) {
            outcome.reason = why;
            return outcome;
        }
    }
    SaveOptions save_options;
    save_options.invert_type8 = options.invert_type8;
    save_options.ppi = facts.ppi;
    save_options.wsq = facts.wsq;
    const library::SaveOutcome saved = codecs.save(output, options.type, save_options);
    if (!saved.ok()) {
        outcome.reason = saved.reason;
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

ConvertOutcome convert_library_file(const std::filesystem::path &input, const std::filesystem::path &output,
                                    const ConvertOptions &options,
                                    const std::function<std::string()> &prepare_output) {
    LibraryCodecs codecs;
    if (gray_conversion_applies(input.string(), output.string(), options.type)) {
        // The wrapper is given the library codecs declared outside this block, so they are still
        // there for as long as it is in use.
        GrayCodecs gray(codecs);
        return run_conversion(input, output, options, prepare_output, gray);
    }
    return run_conversion(input, output, options, prepare_output, codecs);
}

}  // namespace imageio
