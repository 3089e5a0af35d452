#include "imageio/gray_conversion.h"

#include <string>

#include <sys/stat.h>

#include "imagelib/imagelib.h"
#include "imagelib/load_as.h"
#include "imagelib/params.h"
#include "imagelib/pnm.h"
#include "imagelib/rawio.h"
#include "imageio/image_header.h"
#include "wsq/wsq.h"

namespace imageio {

namespace {

library::LoadFacts refused(library::LoadFacts facts, LoadStatus status, std::string reason) {
    facts.status = status;
    facts.reason = std::move(reason);
    return facts;
}

}  // namespace

bool gray_conversion_applies(const std::string &input, const std::string &output, int type) {
    if (type != SaveWsq && type != SavePgm) return false;
    if (names::needs_toolkit(input, output, type)) return false;
    const FileKind kind = names::file_kind(input);
    if (kind != FileKind::Wsq && kind != FileKind::Library) return false;
    const std::string key = names::library_key(input);
    return key == "WSQ" || key == "PGM";
}

// The steps of library::load for these two branches, with the same checks in
// the same order and the same reasons, minus the planar image.
library::LoadFacts GrayCodecs::load(const std::filesystem::path &input, const LoadOptions &options) {
    const std::string path = input.string();
    const std::string key = names::library_key(path);
    library::LoadFacts facts;
    facts.kind = names::file_kind(path);
    if (!gray_conversion_applies(path, std::string(), SaveWsq)) {
        general_loaded_ = true;
        return general_.load(input, options);
    }
    // A file of ordinary size is read once and its header checked from
    // memory (the sizes are near its start: the bytes a header check reads
    // from the file give the same answer). A larger one is checked first, so
    // that an image above the limit is refused before the whole file is read.
    constexpr off_t kReadFirst = off_t{64} << 20;
    struct stat st {};
    const bool small = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kReadFirst;
    HeaderInfo header;
    auto too_large = [&](const HeaderInfo &h) {
        return h.size_known() && library::above_limit(h.width, h.height, options.max_pixels);
    };
    if (!small) {
        header = read_library_header(path);
        if (too_large(header))
            return refused(std::move(facts), LoadStatus::TooLarge,
                           library::too_large_reason(header.width, header.height, options.max_pixels));
    }

    // The file the header check read, by the same bytes of its name.
    const imagelib::ExactNames exact_names;
    unsigned char *data = nullptr;
    int length = 0;
    int status = imagelib::read_raw_from_filesize(path.c_str(), &data, &length);
    file_.reset(data);
    if (small) {
        header = status == 0 ? parse_library_header(key, file_.get(), static_cast<std::size_t>(length))
                             : read_library_header(path);
        if (too_large(header)) {
            file_.reset();
            return refused(std::move(facts), LoadStatus::TooLarge,
                           library::too_large_reason(header.width, header.height, options.max_pixels));
        }
    }
    if (status == 0 && key == "WSQ") {
        unsigned char *gray = nullptr;
        status = imagelib::load_wsq_gray(file_.get(), length, &gray, &width_, &height_);
        decoded_.reset(gray);
        plane_ = gray;
        // The file's bytes are not needed any more.
        file_.reset();
    } else if (status == 0) {
        // A PGM the planar reader refuses or reads as empty: its words for it.
        if (imagelib::pgm_gray_plane(file_.get(), length, scaled_, &plane_, &width_, &height_) != 1) {
            file_.reset();
            general_loaded_ = true;
            return general_.load(input, options);
        }
        status = 1;
    }
    if (status < 0) {
        facts.library_status = status;
        return refused(std::move(facts), LoadStatus::LibraryFailed,
                       library::load_failure_reason(status, key, header.size_known()));
    }
    facts.library_status = status;
    if (library::above_limit(width_, height_, options.max_pixels))
        return refused(std::move(facts), LoadStatus::TooLarge,
                       library::too_large_reason(width_, height_, options.max_pixels));
    facts.width = width_;
    facts.height = height_;
    if (key == "WSQ") library::take_wsq_facts(facts, header.wsq_bitrate ? *header.wsq_bitrate : 0);
    facts.status = LoadStatus::Ok;
    return facts;
}

library::SaveOutcome GrayCodecs::save(const std::filesystem::path &output, int type, const SaveOptions &options) {
    if (general_loaded_) return general_.save(output, type, options);
    const std::string path = output.string();
    if (auto refusal = library::save_refusal(width_, height_, path, type)) return std::move(*refusal);
    const std::string name = names::save_type_name(type);
    if (type == SavePgm) {
        std::string header;
        if (!imagelib::pgm_header(width_, height_, &header)) {
            library::SaveOutcome failed;
            failed.error = SaveError::Encoder;
            failed.reason = "the " + name + " encoder failed (status -1)";
            return failed;
        }
        const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        return library::put_byte_runs(
            path, {{reinterpret_cast<const unsigned char *>(header.data()), header.size()}, {plane_, count}});
    }

    // The values a WSQ save through the library would find stored.
    double bitrate;
    int ppi;
    std::string comment;
    if (options.wsq) {
        bitrate = options.wsq->bitrate;
        ppi = options.wsq->ppi;
        if (options.wsq->comment) comment = options.wsq->comment->c_str();
    } else {
        // The library's writer stores an empty comment in place of none.
        if (get_wsq_comment() == nullptr) set_wsq_comment("");
        bitrate = get_wsq_bitrate();
        ppi = get_wsq_ppi();
        comment = get_wsq_comment();
    }
    unsigned char *bytes = nullptr;
    int length = 0;
    const int status = wsq::wsq_encode_1(&bytes, &length, static_cast<float>(bitrate), plane_, width_, height_,
                                         imagelib::wsq_sample_depth(), ppi, comment.c_str());
    const wsq::MallocPtr<unsigned char> encoded(bytes);
    if (status != 0 || encoded == nullptr || length <= 0) {
        library::SaveOutcome failed;
        failed.error = SaveError::Encoder;
        failed.reason = status != 0 ? "the " + name + " encoder failed (status " + std::to_string(status) + ")"
                                    : "the " + name + " encoder wrote nothing";
        return failed;
    }
    return library::put_bytes(path, encoded.get(), static_cast<std::size_t>(length));
}

}  // namespace imageio
