// The files of one task of a distributed batch: the conversion the batch
// engine runs for each file (folders made only once the input was read, and
// taken away again when the file fails), answering with values instead of
// raising, and each output folder flushed to the disk once at the end.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "bindings.h"
#include "common/pending_file.h"
#include "imageio/batch.h"
#include "imageio/convert.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace pylorimel {

namespace {

// Called without the GIL.
imageio::ConvertOutcome convert_one(const std::string &input, const std::string &target, int type,
                                    const imageio::ConvertOptions &options) {
    std::vector<fs::path> created;
    const fs::path out(target);
    auto prepare = [&] { return imageio::make_parent_folders(out, created); };
    imageio::ConvertOutcome outcome = imageio::names::needs_toolkit(input, target, type)
                                          ? imageio::convert_file(input, out, options, prepare)
                                          : imageio::convert_library_file(input, out, options, prepare);
    if (!outcome.ok) {
        std::error_code ec;
        for (auto it = created.rbegin(); it != created.rend(); ++it) fs::remove(*it, ec);  // only when empty
    }
    return outcome;
}

py::tuple outcome_tuple(const imageio::ConvertOutcome &outcome) {
    py::list warnings;
    for (const std::string &w : outcome.warnings) warnings.append(text_of(w));
    return py::make_tuple(outcome.ok, text_of(outcome.reason), warnings);
}

// Several files in order, their folders flushed once at the end:
// ([(ok, reason, warnings) per pair], [(folder, reason) per folder that
// could not be flushed]).
py::tuple convert_many_for_batch(const std::vector<std::pair<std::string, std::string>> &pairs, int type,
                                 std::optional<double> bitrate, std::optional<int> ppi,
                                 std::optional<std::string> comment, std::int64_t max_pixels, bool strict) {
    const imageio::ConvertOptions options =
        conversion_options(type, bitrate, ppi, std::move(comment), max_pixels, strict);
    std::vector<imageio::ConvertOutcome> outcomes;
    std::vector<common::FolderFlushes::Failure> unflushed;
    {
        py::gil_scoped_release unlocked;
        common::FolderFlushes flushes;
        for (const auto &[input, target] : pairs) outcomes.push_back(convert_one(input, target, type, options));
        unflushed = flushes.flush();
    }
    py::list results, failures;
    for (const imageio::ConvertOutcome &o : outcomes) results.append(outcome_tuple(o));
    for (const auto &f : unflushed)
        failures.append(py::make_tuple(text_of(f.folder), text_of(f.reason())));
    return py::make_tuple(results, failures);
}

}  // namespace

void add_batch_bindings(py::module_ &m) {
    m.def("convert_many_for_batch", &convert_many_for_batch, py::arg("pairs"), py::arg("type"), py::arg("bitrate"),
          py::arg("ppi"), py::arg("comment"), py::arg("max_pixels"), py::arg("strict"));
    m.def(
        "target_for",
        [](const std::string &file, const std::string &input_root, const std::string &output_root,
           const std::string &extension) {
            return py::bytes(imageio::target_for(file, input_root, output_root, extension).string());
        },
        py::arg("file"), py::arg("input_root"), py::arg("output_root"), py::arg("extension"));
}

}  // namespace pylorimel
