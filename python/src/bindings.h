// The parts of the _lorimel module, each added by its own file.
#pragma once

#include <pybind11/pybind11.h>

namespace pylorimel {

void add_wsq_bindings(pybind11::module_ &m);
void add_file_bindings(pybind11::module_ &m);
void add_batch_bindings(pybind11::module_ &m);
void add_nist_bindings(pybind11::module_ &m);

}  // namespace pylorimel

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "imageio/convert.h"

namespace pylorimel {

// Text from a file (a comment, a reason) as str; bytes that are not UTF-8
// become U+FFFD rather than an exception.
inline pybind11::str text_of(const std::string &text) {
    PyObject *s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (s == nullptr) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::str>(s);
}

// The options of one conversion as the Python calls name them.
imageio::ConvertOptions conversion_options(int type, std::optional<double> bitrate, std::optional<int> ppi,
                                           std::optional<std::string> comment, std::int64_t max_pixels,
                                           bool strict);

// A WSQ file states its bitrate with six decimals; the figure as stated.
inline double stated_bitrate(double bitrate) { return std::round(bitrate * 1e6) / 1e6; }

}  // namespace pylorimel
