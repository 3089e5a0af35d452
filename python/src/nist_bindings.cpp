// ANSI/NIST-ITL transactions: the walk over a file or bytes, the records'
// fields and descriptions, their pictures, the faults `nist check` lists and
// the transaction `nist create` writes, all through imageio's paths.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "imageio/transaction.h"
#include "imageio/transaction_export.h"
#include "imageio/transaction_file.h"
#include "nist/image_record.h"

namespace py = pybind11;

namespace pylorimel {

namespace {

// A transaction that was read: the bytes stay mapped (or held) as long as
// Python keeps the object, so records decode on demand.
struct OpenTransaction {
    // The walk's records hold offsets into this file's bytes, so the two have to stay together.
    imageio::TransactionFile file;
};

std::string record_name(const nist::Record &r) {
    return "record " + std::to_string(r.position) + " (Type-" + std::to_string(r.type) + ")";
}

// The field number is padded to three digits: type 1 and field 3 give "1.003". Two ints of 11
// characters, the dot and the final zero take 24 bytes, so the buffer is large enough.
std::string tag(int type, int field) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", type, field);
    return text;
}

py::list text_list(const std::vector<std::string> &lines) {
    py::list out;
    for (const std::string &line : lines) out.append(text_of(line));
    return out;
}

// Negative means that the record gives no code. Zero is a real code and is returned as 0.
py::object code_or_none(int code) { return code >= 0 ? py::object(py::int_(code)) : py::object(py::none()); }

// Both ways of opening end here, so no NistFile exists for data that could not be walked. An empty
// read_error means the bytes were obtained but are not a usable transaction, which is a
// FormatError; otherwise the reading itself failed.
std::shared_ptr<OpenTransaction> opened(imageio::TransactionFile file) {
    if (!file.readable()) {
        const ErrorKind kind = file.read_error.empty() ? ErrorKind::Format : ErrorKind::Read;
        throw Failure(kind, file.failure(), file.path);
    }
    auto t = std::make_shared<OpenTransaction>();
    t->file = std::move(file);
    return t;
}

std::shared_ptr<OpenTransaction> open_path(const std::string &path) {
    imageio::TransactionFile file;
    {
        // Reading and walking the file touch no Python object, so other threads may run meanwhile.
        py::gil_scoped_release unlocked;
        file = imageio::open_transaction(path);
    }
    return opened(std::move(file));
}

std::shared_ptr<OpenTransaction> open_bytes(py::buffer data) {
    const py::buffer_info info = data.request();
    // size counts items, which equals bytes only when an item is one byte. An int32 array is
    // refused, but an empty buffer passes with any item size and is left for the walk to judge.
    if (info.itemsize != 1 && info.size != 0) throw py::type_error("data must be bytes");
    // A copy: a bytearray could change under the walk's offsets.
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t *>(info.ptr),
                                    static_cast<const std::uint8_t *>(info.ptr) + info.size);
    imageio::TransactionFile file;
    {
        py::gil_scoped_release unlocked;
        // The copy was made with the GIL held and is moved in, so the caller's buffer is not read
        // while other threads run.
        file = imageio::transaction_from_bytes(std::move(bytes));
    }
    return opened(std::move(file));
}

// Indexes count from 0 and the message from 1: index 5 among five records says "no record 6". The
// reference points into the transaction and is valid only as long as it is.
const nist::Record &record_at(const OpenTransaction &t, std::size_t index) {
    if (index >= t.file.walk.records.size()) throw py::index_error("no record " + std::to_string(index + 1));
    return t.file.walk.records[index];
}

py::object description(const OpenTransaction &t, const nist::Record &r) {
    const nist::ImageDescription d = nist::describe_image(t.file.walk, r, t.file.bytes);
    // A record without an image gives None, which tells it apart from an image that is described
    // but not supported.
    if (!d.image) return py::none();
    py::dict out;
    out["width"] = d.width;
    out["height"] = d.height;
    out["ppi"] = d.ppi;
    // Falls back to the horizontal figure when no vertical one is given, so both keys are filled
    // for square pixels.
    out["vertical_ppi"] = d.vertical_ppi > 0 ? d.vertical_ppi : d.ppi;
    out["compression"] = text_of(d.label);
    out["data"] = std::string(nist::encoding_name(d.encoding));
    out["supported"] = d.supported();
    out["bits_per_pixel"] = d.bits_per_pixel;
    // Names that are not known are empty strings in C++ and None in Python, here and for the
    // position and impression below.
    out["colour_space"] = d.colour_space.empty() ? py::object(py::none()) : py::object(text_of(d.colour_space));
    out["position"] = code_or_none(d.position);
    out["position_name"] = d.position_name.empty() ? py::object(py::none()) : py::object(text_of(d.position_name));
    out["impression"] = code_or_none(d.impression);
    out["impression_name"] =
        d.impression_name.empty() ? py::object(py::none()) : py::object(text_of(d.impression_name));
    out["data_length"] = d.data_length;
    out["notes"] = text_list(d.notes);
    return out;
}

// The place of a dict in this list, counted from 0, is the index that fields and picture take.
py::list records(const OpenTransaction &t) {
    py::list out;
    for (const nist::Record &r : t.file.walk.records) {
        py::dict rec;
        rec["position"] = r.position;
        rec["type"] = r.type;
        rec["idc"] = code_or_none(r.idc);
        rec["listed"] = r.listed;
        rec["offset"] = r.offset;
        rec["length"] = r.length;
        rec["description"] = description(t, r);
        out.append(rec);
    }
    return out;
}

// (tag, value) in file order: text as str, binary data as bytes.
py::list fields(const OpenTransaction &t, std::size_t index) {
    const nist::Record &r = record_at(t, index);
    py::list out;
    for (const nist::Field &f : r.fields) {
        py::object value;
        if (f.binary) {
            // Binary fields are stored as an offset and a length into the transaction's bytes. The
            // span copies nothing, but py::bytes does, so the result stays valid after the
            // transaction is gone. They must not go through text_of, which replaces bytes that are
            // not UTF-8.
            const auto data = std::span<const std::uint8_t>(t.file.bytes).subspan(f.data_offset, f.data_length);
            value = py::bytes(reinterpret_cast<const char *>(data.data()), data.size());
        } else {
            value = text_of(f.value);
        }
        out.append(py::make_tuple(tag(r.type, f.number), value));
    }
    return out;
}

// Decodes one record on each call and keeps nothing. On failure the kind is taken from the bare
// reason, before the record's name is put in front, because reason_kind looks at how the text
// begins.
py::dict picture(const OpenTransaction &t, std::size_t index, std::int64_t max_pixels) {
    const nist::Record &r = record_at(t, index);
    imageio::LoadOptions options;
    options.max_pixels = max_pixels;
    imageio::RecordPicture p;
    {
        // Other threads may use the same transaction during decoding, which works because
        // decode_record is handed it as const.
        py::gil_scoped_release unlocked;
        p = imageio::decode_record(t.file, r, options);
    }
    // As `nist extract` reports a record it could not write.
    if (!p.ok()) throw Failure(reason_kind(p.reason), record_name(r) + ": " + p.reason, t.file.path);
    py::dict out;
    // from_image returns H x W when every pixel is gray, even if the record was stored in colour.
    out["pixels"] = from_image(p.image);
    out["ppi"] = p.ppi > 0 ? py::object(py::int_(p.ppi)) : py::object(py::none());
    out["format"] = std::string(nist::encoding_name(p.description.encoding));
    out["warnings"] = text_list(p.warnings);
    return out;
}

// Faults are returned as lines of text, not raised, so an empty list means that none were found.
py::list faults(const OpenTransaction &t) {
    std::vector<std::string> lines;
    {
        py::gil_scoped_release unlocked;
        lines = imageio::transaction_faults(t.file);
    }
    return text_list(lines);
}

py::list create(const std::string &output, const std::vector<std::string> &inputs, const std::string &tot,
                const std::string &dai, const std::string &ori, const std::string &tcn, const std::string &date,
                const std::vector<int> &fgp, std::int64_t max_pixels) {
    // Only the values Python passes are set below; the remaining options keep their defaults.
    imageio::CreateOptions options;
    options.type1.tot = tot;
    options.type1.dai = dai;
    options.type1.ori = ori;
    options.type1.tcn = tcn;
    options.type1.dat = date;
    options.fgp = fgp;
    options.load.max_pixels = max_pixels;
    const std::vector<std::filesystem::path> paths(inputs.begin(), inputs.end());
    imageio::CreateOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        // The date is written into the options as given, and the inputs keep their order in
        // `paths`.
        outcome = imageio::create_transaction(output, paths, options);
    }
    if (!outcome.ok()) {
        // A named input means that reading it failed, so the kind follows from the reason and the
        // exception carries that file. Without one the fault lies with the output and is a
        // WriteError.
        if (!outcome.failed_input.empty())
            throw Failure(reason_kind(outcome.reason), outcome.reason, outcome.failed_input);
        throw Failure(ErrorKind::Write, outcome.reason, output);
    }
    return text_list(outcome.warnings);
}

}  // namespace

void add_nist_bindings(py::module_ &m) {
    // No constructor is bound, so Python gets a NistFile only from nist_open or nist_open_bytes.
    // The holder is a shared_ptr to match what those two return. What is bound here takes the
    // object as const, so an open transaction cannot be changed from Python.
    py::class_<OpenTransaction, std::shared_ptr<OpenTransaction>>(m, "NistFile")
        .def_property_readonly("warnings", [](const OpenTransaction &t) { return text_list(t.file.walk.warnings); })
        .def_property_readonly("size", [](const OpenTransaction &t) { return t.file.walk.size; })
        .def("records", &records)
        .def("fields", &fields, py::arg("index"))
        .def("picture", &picture, py::arg("index"), py::arg("max_pixels"))
        .def("faults", &faults);
    m.def("nist_open", &open_path, py::arg("path"));
    m.def("nist_open_bytes", &open_bytes, py::arg("data"));
    m.def("nist_create", &create, py::arg("output"), py::arg("inputs"), py::arg("tot"), py::arg("dai"),
          py::arg("ori"), py::arg("tcn"), py::arg("date"), py::arg("fgp"), py::arg("max_pixels"));
}

}  // namespace pylorimel
