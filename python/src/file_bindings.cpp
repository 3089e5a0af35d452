// Files: lorimel.read, lorimel.write and lorimel.convert, through the open,
// save and conversion paths lorimel-cli uses.
#include <QFile>

#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "common/ascii.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "imagelib/imagelib.h"
#include "imageio/convert.h"
#include "imageio/formats.h"
#include "imageio/load.h"
#include "imageio/save.h"

namespace py = pybind11;

namespace pylorimel {

namespace {

// Uses Qt's file-name decoding, the reverse of the encoding Qt applies when it opens the file, so
// the name leads back to the same path.
QString qt_name(const std::string &path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string upper(const std::string &text) { return common::ascii_upper(text); }

// "WSQ", "JPEG", "PNG", ...: the save type's name, else the extension.
std::string format_of(const std::string &path) {
    const std::string ext = imageio::names::file_extension(path);
    const std::string name = imageio::names::save_type_name(imageio::names::save_type_for_extension(ext));
    if (!name.empty()) return name;
    // An extension without a save type is shown in capitals without its dot, so ".xyz" gives
    // "XYZ". The empty case is kept apart because substr(1) throws on an empty string.
    return upper(ext.empty() ? ext : ext.substr(1));
}

py::list warning_list(const std::vector<std::string> &warnings) {
    py::list out;
    for (const std::string &w : warnings) out.append(text_of(w));
    return out;
}

// Either reader ends up in the same LoadFacts, so the error checks and the result below are
// written once. Only the pixels are fetched differently: from the QImage for toolkit formats, from
// the library's planar buffer for the others.
py::dict read_file(const std::string &path, std::int64_t max_pixels, bool strict) {
    // Asked before a reader runs, so a file that cannot be opened is a ReadError with the same
    // wording for both.
    if (std::string why = imageio::unreadable_reason(path); !why.empty())
        throw Failure(ErrorKind::Read, "cannot open: " + why, path);
    const imageio::FileKind kind = imageio::names::file_kind(path);
    imageio::LoadOptions options;
    options.max_pixels = max_pixels;
    imageio::library::LoadFacts facts;
    // Declared outside the unlocked block because the picture is turned into an array after the
    // GIL is held again.
    imageio::LoadResult qt_result;
    {
        py::gil_scoped_release unlocked;
        // Clears WSQ settings that an earlier call on this thread may have left.
        imageio::reset_wsq_parameters();
        if (kind == imageio::FileKind::Toolkit) {
            qt_result = imageio::load_image(qt_name(path), options);
            facts = imageio::facts_of(qt_result);
        } else {
            facts = imageio::library::load(path, kind, options);
        }
    }
    if (!facts.ok()) {
        // A failed load may come without a reason. The fallback is settled before the kind is
        // chosen, because read_failure_kind also looks at the text.
        std::string reason = facts.reason.empty() ? "Unable to load file: the decoded image is empty" : facts.reason;
        throw Failure(read_failure_kind(facts.status, facts.kind, facts.library_status, reason), reason, path);
    }
    // In strict mode the first warning becomes the error and no pixels are returned; otherwise the
    // warnings go back with the result.
    if (strict && !facts.warnings.empty()) throw Failure(ErrorKind::Format, facts.warnings.front(), path);
    py::dict out;
    // The library's buffer stays valid until this thread's next load.
    out["pixels"] = kind == imageio::FileKind::Toolkit ? from_image(qt_result.image)
                                                       : from_planar(facts.planar, facts.width, facts.height);
    out["ppi"] = facts.ppi > 0 ? py::object(py::int_(facts.ppi)) : py::object(py::none());
    const bool wsq = facts.kind == imageio::FileKind::Wsq;
    // The flag, not the text, decides, so an empty comment comes back as "" and a missing one as
    // None.
    out["comment"] = wsq && facts.wsq_has_comment ? py::object(text_of(facts.wsq_comment)) : py::object(py::none());
    // Rounded to the precision the file states: 2.2500001 becomes 2.25.
    out["bitrate"] = facts.wsq_bitrate > 0 ? py::object(py::float_(stated_bitrate(facts.wsq_bitrate))) : py::object(py::none());
    out["implementation"] = wsq ? py::object(py::int_(facts.wsq_implementation_number)) : py::object(py::none());
    // Taken from the path's extension, not from what the reader found in the file.
    out["format"] = format_of(path);
    out["warnings"] = warning_list(facts.warnings);
    return out;
}

void write_file(const std::string &path, py::handle pixels, int type, std::optional<int> ppi,
                std::optional<double> bitrate, std::optional<std::string> comment) {
    // The image below borrows this view's memory, so the view must stay in scope until save_image
    // has returned.
    const PixelsView view = pixels_view(pixels);
    const QImage image = image_over(view);
    imageio::SaveResult saved;
    {
        py::gil_scoped_release unlocked;
        // The calling thread's WSQ parameters, as a conversion sets them.
        imageio::reset_wsq_parameters();
        // These settings belong to the thread, so they are made on the one that saves, and after
        // the reset, which would wipe them. An option that was not given is left as the reset put
        // it.
        if (bitrate) set_wsq_bitrate(*bitrate);
        if (ppi) set_wsq_ppi(*ppi);
        if (comment) set_wsq_comment(comment->c_str());
        imageio::SaveOptions options;
        // A missing, zero or negative ppi is passed on as 0.
        options.ppi = ppi && *ppi > 0 ? *ppi : 0;
        saved = imageio::save_image(image, qt_name(path), type, options);
    }
    if (!saved.ok()) {
        // Only an image too large for the format is a LimitError; other save errors become
        // WriteError.
        const ErrorKind kind = saved.error == imageio::SaveError::TooLarge ? ErrorKind::Limit : ErrorKind::Write;
        throw Failure(kind, saved.reason.toStdString(), path);
    }
}


py::list convert_file(const std::string &input, const std::string &output, int type, std::optional<double> bitrate,
                      std::optional<int> ppi, std::optional<std::string> comment, std::int64_t max_pixels,
                      bool strict) {
    const imageio::ConvertOptions options =
        conversion_options(type, bitrate, ppi, std::move(comment), max_pixels, strict);
    imageio::ConvertOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        // As lorimel-cli: Qt only when a toolkit format is read or written.
        outcome = imageio::names::needs_toolkit(input, output, type)
                      ? imageio::convert_file(input, output, options)
                      : imageio::convert_library_file(input, output, options);
    }
    // input_failed in the outcome decides whether the exception names the input or the output.
    // Warnings are returned only on success.
    if (!outcome.ok) throw_conversion_failure(outcome, input, output);
    return warning_list(outcome.warnings);
}

// The save type a name or number gives, as lorimel-cli's --type and --to
// take it: (type, output extension for the formats Qt writes by name).
py::tuple save_type(const std::string &text) {
    // Text made only of digits is a type number and is never tried as an extension.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        // More than two digits become 0, the value that means no type below, so stoi is never
        // given a number that overflows. "07" gives 7, while "007" is refused.
        const int type = text.size() > 2 ? 0 : std::stoi(text);
        if (!imageio::is_valid_save_type(type)) throw py::value_error("no save type " + text + " (1-14)");
        return py::make_tuple(type, "");
    }
    // Case and one leading dot are ignored, so ".PNG" and "png" are the same.
    std::string ext = common::ascii_lower(text);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (const int type = imageio::names::save_type_for_extension(ext); type != 0) return py::make_tuple(type, "");
    // This and the next line are reached only when the extension has no type of its own. They
    // borrow the PPM or PNG type and return the extension too, so that the caller can name the
    // output with it.
    if (ext == "pnm") return py::make_tuple(static_cast<int>(imageio::SavePpm), ".pnm");
    if (ext == "ico") return py::make_tuple(static_cast<int>(imageio::SavePng), ".ico");
    // Tested before the read-only check so that the message can name the types to use instead.
    if (ext == "bin") throw py::value_error("bin is Type-8 data; use 13 (uncompressed) or 14 (Group 4)");
    if (imageio::names::is_read_only_extension(ext))
        throw py::value_error(upper(ext) + " files can be read but not written");
    throw py::value_error("'" + text + "' is not a save type");
}

}  // namespace

// Outside the unnamed namespace because the batch bindings call it too. The optionals are passed
// on as they are, so a value that was not given stays distinct from zero.
imageio::ConvertOptions conversion_options(int type, std::optional<double> bitrate, std::optional<int> ppi,
                                           std::optional<std::string> comment, std::int64_t max_pixels,
                                           bool strict) {
    imageio::ConvertOptions options;
    options.type = type;
    options.wsq.bitrate = bitrate;
    options.wsq.ppi = ppi;
    options.wsq.comment = std::move(comment);
    options.max_pixels = max_pixels;
    options.strict = strict;
    return options;
}

// No argument has a default here, so Python has to pass each one. The names are also the keywords
// it may use.
void add_file_bindings(py::module_ &m) {
    m.def("read_file", &read_file, py::arg("path"), py::arg("max_pixels"), py::arg("strict"));
    m.def("write_file", &write_file, py::arg("path"), py::arg("pixels"), py::arg("type"), py::arg("ppi"),
          py::arg("bitrate"), py::arg("comment"));
    m.def("convert_file", &convert_file, py::arg("input"), py::arg("output"), py::arg("type"), py::arg("bitrate"),
          py::arg("ppi"), py::arg("comment"), py::arg("max_pixels"), py::arg("strict"));
    m.def("save_type", &save_type, py::arg("text"));
    m.def("file_extension", &imageio::names::file_extension, py::arg("path"));
    m.def("save_type_extension", &imageio::names::save_type_extension, py::arg("type"));
    m.def("is_toolkit_extension", &imageio::names::is_toolkit_extension, py::arg("extension"));
    m.def("is_read_only_extension", &imageio::names::is_read_only_extension, py::arg("extension"));
    m.attr("DEFAULT_MAX_PIXELS") = imageio::kDefaultMaxPixels;
}

}  // namespace pylorimel
