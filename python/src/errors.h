// The package's exceptions: C++ code throws Failure, which reaches Python as
// the lorimel.Error subclass of its kind (defined in lorimel/_errors.py),
// carrying the reason lorimel-cli prints and the file it concerns.
#pragma once

#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

#include "imageio/convert.h"

namespace pylorimel {

enum class ErrorKind { Error, Read, Format, Truncated, Limit, Write };

struct Failure : std::runtime_error {
    Failure(ErrorKind kind, std::string reason, std::string path = {})
        : std::runtime_error(reason), kind(kind), reason(std::move(reason)), path(std::move(path)) {}
    ErrorKind kind;
    std::string reason;
    std::string path;
};

void register_errors(pybind11::module_ &m);

// The kind of a failed read, from what the open path told.
ErrorKind read_failure_kind(imageio::LoadStatus status, imageio::FileKind kind, int library_status,
                            const std::string &reason);

// The kind of an input's failure from its reason alone: a file that cannot
// be opened, a picture above the limit, WSQ or other data that ends early,
// else a format fault.
ErrorKind reason_kind(const std::string &reason);

// Throws the Failure of a conversion that did not succeed.
[[noreturn]] void throw_conversion_failure(const imageio::ConvertOutcome &outcome, const std::string &input,
                                           const std::string &output);

}  // namespace pylorimel
