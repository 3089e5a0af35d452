// WSQ bytes in memory: lorimel.wsq.encode and lorimel.wsq.decode.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "imageio/wsq_memory.h"

namespace py = pybind11;

namespace pylorimel {

namespace {

// The encoder's buffer is released with std::free when the scope ends, so it is returned even if
// building the Python object throws. Copying this struct would free the same buffer twice.
struct FreeOnExit {
    unsigned char *data;
    ~FreeOnExit() { std::free(data); }
};

py::bytes encode(py::handle pixels, std::optional<double> bitrate, std::optional<int> ppi,
                 std::optional<std::string> comment) {
    const PixelsView view = pixels_view(pixels);
    imageio::wsq_memory::Encoded encoded;
    {
        // Encoding runs without the interpreter lock. The view is taken before this block and the
        // bytes object is built after it, because both work on Python objects.
        py::gil_scoped_release unlocked;
        if (view.channels == 1) {
            encoded = imageio::wsq_memory::encode(view.data, view.width, view.height, bitrate, ppi, comment);
        } else {
            // Colour becomes gray as on every save to WSQ: the truncated mean
            // of the three samples.
            const std::size_t n = static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height);
            // The gray buffer has to outlive the encode call, which is why that call sits in this
            // branch. A pixel of 10, 20, 31 sums to 61 and becomes 20.
            std::vector<unsigned char> gray(n);
            for (std::size_t i = 0; i < n; ++i)
                gray[i] = static_cast<unsigned char>((view.data[3 * i] + view.data[3 * i + 1] + view.data[3 * i + 2]) / 3);
            encoded = imageio::wsq_memory::encode(gray.data(), view.width, view.height, bitrate, ppi, comment);
        }
    }
    if (!encoded.ok()) {
        // The start of the reason text decides the exception type, so rewording these messages in
        // the encoder would turn a ValueError into a Failure.
        if (encoded.reason.rfind("the bitrate", 0) == 0 || encoded.reason.rfind("the resolution", 0) == 0)
            throw py::value_error(encoded.reason);
        throw Failure(ErrorKind::Error, encoded.reason);
    }
    // The bytes constructor copies, so the C buffer can go as soon as this returns.
    FreeOnExit owned{encoded.bytes.data};
    return py::bytes(reinterpret_cast<const char *>(encoded.bytes.data), encoded.bytes.size);
}

py::dict decode(py::buffer data, std::int64_t max_pixels) {
    const py::buffer_info info = data.request();
    // An empty buffer passes whatever its item size. With one-byte items, info.size is also the
    // byte count handed to the decoder.
    if (info.itemsize != 1 && info.size != 0) throw py::type_error("data must be bytes");
    imageio::wsq_memory::Decoded decoded;
    {
        py::gil_scoped_release unlocked;
        decoded = imageio::wsq_memory::decode(static_cast<const unsigned char *>(info.ptr),
                                              static_cast<std::size_t>(info.size), max_pixels);
    }
    if (!decoded.ok()) {
        ErrorKind kind = ErrorKind::Format;
        // The size limit is tested first, so a file that is both too large and truncated reports
        // Limit.
        if (decoded.status == imageio::LoadStatus::TooLarge) kind = ErrorKind::Limit;
        else if (decoded.truncated) kind = ErrorKind::Truncated;
        throw Failure(kind, decoded.reason);
    }
    py::dict facts;
    facts["pixels"] = adopt_gray(decoded.gray.data, decoded.width, decoded.height);
    // Zero or less means the file states no value and gives None. Both branches are wrapped in
    // py::object because the conditional needs one common type.
    facts["ppi"] = decoded.ppi > 0 ? py::object(py::int_(decoded.ppi)) : py::object(py::none());
    facts["comment"] = decoded.comment ? py::object(text_of(*decoded.comment)) : py::object(py::none());
    facts["bitrate"] = decoded.bitrate > 0 ? py::object(py::float_(stated_bitrate(decoded.bitrate))) : py::object(py::none());
    facts["implementation"] = decoded.implementation_number;
    facts["format"] = "WSQ";
    return facts;
}

}  // namespace

void add_wsq_bindings(py::module_ &m) {
    // None arrives in encode as an empty optional. For decoding, max_pixels has no default, so the
    // caller must choose a limit.
    m.def("wsq_encode", &encode, py::arg("pixels"), py::arg("bitrate") = py::none(), py::arg("ppi") = py::none(),
          py::arg("comment") = py::none());
    m.def("wsq_decode", &decode, py::arg("data"), py::arg("max_pixels"));
}

}  // namespace pylorimel
