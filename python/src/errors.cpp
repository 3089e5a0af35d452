/*
 * Sorts failures into kinds and raises them in Python as the matching exception class. The kind
 * comes from a load status and library number where there are any (read_failure_kind), otherwise
 * from the message alone (reason_kind). A thrown Failure then reaches the translator that
 * register_errors installs. Several tests match the text of a reason, so rewording a message
 * elsewhere can change the class a Python caller catches.
 */
#include "errors.h"

#include <cstdlib>

#include "imageio/wsq_memory.h"

namespace py = pybind11;

namespace pylorimel {

namespace {

// The strings are looked up as attributes of lorimel._errors, so they must match the class names
// there.
const char *class_name(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Read: return "ReadError";
    case ErrorKind::Format: return "FormatError";
    case ErrorKind::Truncated: return "TruncatedError";
    case ErrorKind::Limit: return "LimitError";
    case ErrorKind::Write: return "WriteError";
    case ErrorKind::Error: break;
    }
    return "Error";
}

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// "... (decoder status -39)" of a WSQ file that could not be decoded.
bool names_truncation_status(const std::string &reason) {
    const std::string mark = "(decoder status ";
    const std::size_t at = reason.find(mark);
    if (at == std::string::npos) return false;
    // atoi starts just past the mark and stops at the bracket, so "(decoder status -39)" gives
    // -39.
    return imageio::wsq_memory::is_truncation_status(std::atoi(reason.c_str() + at + mark.size()));
}

}  // namespace

void register_errors(py::module_ &) {
    // Only Failure is caught. Another exception type leaves the lambda again, and pybind11 offers
    // it to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Failure &e) {
            // Imported when an error is raised, so loading this module does not depend on
            // lorimel._errors.
            py::object cls = py::module_::import("lorimel._errors").attr(class_name(e.kind));
            py::object path = e.path.empty() ? py::object(py::none()) : py::object(py::str(e.path));
            py::object error = cls(e.reason, path);
            PyErr_SetObject(cls.ptr(), error.ptr());
        }
    });
}

ErrorKind read_failure_kind(imageio::LoadStatus status, imageio::FileKind kind, int library_status,
                            const std::string &reason) {
    using imageio::LoadStatus;
    // Tested first, so an image over the limit is a LimitError whatever the library status says.
    if (status == LoadStatus::TooLarge) return ErrorKind::Limit;
    if (kind == imageio::FileKind::Wsq && imageio::wsq_memory::is_truncation_status(library_status) &&
        !starts_with(reason, "not a WSQ file"))
        return ErrorKind::Truncated;
    if (kind != imageio::FileKind::Wsq && starts_with(reason, "truncated ")) return ErrorKind::Truncated;
    if (library_status == -2 || library_status == -4) return ErrorKind::Read;
    return ErrorKind::Format;
}

ErrorKind reason_kind(const std::string &reason) {
    if (starts_with(reason, "cannot open")) return ErrorKind::Read;
    if (reason.find("above the limit of") != std::string::npos) return ErrorKind::Limit;
    if (names_truncation_status(reason)) return ErrorKind::Truncated;
    // "truncated header" would count as Truncated, but a reason containing "truncated or
    // malformed" leaves the cause open and falls through to Format.
    if (starts_with(reason, "truncated ") && reason.find("truncated or malformed") == std::string::npos)
        return ErrorKind::Truncated;
    return ErrorKind::Format;
}

void throw_conversion_failure(const imageio::ConvertOutcome &outcome, const std::string &input,
                              const std::string &output) {
    const std::string &reason = outcome.reason;
    // The input was read, so the failure is reported against the output path, including a limit
    // met while writing.
    if (!outcome.input_failed) {
        if (reason.find("above the limit of") != std::string::npos) throw Failure(ErrorKind::Limit, reason, output);
        throw Failure(ErrorKind::Write, reason, output);
    }
    throw Failure(reason_kind(reason), reason, input);
}

}  // namespace pylorimel
