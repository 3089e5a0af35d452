/*
 * Turns the image records of a transaction into picture files, and picture files into a new
 * transaction. Extraction takes each wanted record by one of two routes, a plain copy of recorded
 * WSQ bytes or decode_record followed by save_image, and keeps a result per record so that one
 * failure doesn't stop the rest. Creation fills an ImageForRecord from each input, makes a Type-14
 * record of it and stops at the first input that fails, so the output is written only once every
 * input is in. The WSQ encoder parameters are shared library state: extraction sets them before
 * each save_image call and resets them after the loop.
 */
#include "imageio/transaction_export.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "imagelib/imagelib.h"
#include "imageio/load.h"
#include "imageio/save.h"
#include "imageio/transaction.h"
#include "nist/check.h"
#include "nist/image_record.h"

namespace imageio {

namespace fs = std::filesystem;

namespace {

// Stands in when a picture states no resolution. The warning in png_input spells the number out,
// so the two must change together.
constexpr int kDefaultPpi = 500;

// A requested position that matches no record is passed over in silence, since only positions
// found in the walk are tested here.
bool wanted(const ExtractOptions &options, int position) {
    return options.records.empty() ||
           std::find(options.records.begin(), options.records.end(), position) != options.records.end();
}

// The WSQ parameters an encoded output takes: the user's bitrate and
// comment, the record's resolution.
void set_wsq_output(const WsqSettings &wsq, int ppi) {
    // The parameters outlast a call, so without the reset a bitrate or comment set earlier would
    // carry over into an output that asks for neither.
    reset_wsq_parameters();
    if (wsq.bitrate) set_wsq_bitrate(*wsq.bitrate);
    // An explicit wsq.ppi wins over the picture's own resolution.
    set_wsq_ppi(wsq.ppi ? *wsq.ppi : ppi);
    if (wsq.comment) set_wsq_comment(wsq.comment->c_str());
}

// The current time in UTC, in a strftime format.
std::string utc_now(const char *format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    // The longest result here is 14 digits plus the terminator. When a result doesn't fit,
    // strftime leaves the contents unspecified, so a longer format needs a larger buffer.
    char text[32];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

std::string today() { return utc_now("%Y%m%d"); }
std::string now_stamp() { return utc_now("%Y%m%d%H%M%S"); }

// An empty file counts as read: ok stays true and the vector is empty, which leaves it to the
// later steps to turn it down.
std::vector<std::uint8_t> read_all(const fs::path &path, bool &ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ok = ok && !in.bad();
    return bytes;
}

// What one input adds to its Type-14 record. wsq_input doesn't set bpx and relies on the default
// of 8.
struct ImageForRecord {
    std::string label;
    int width = 0, height = 0, ppi = 0, bpx = 8;
    std::vector<std::uint8_t> data;
};

// A WSQ input kept as it is; the decode checks it and gives size and resolution.
std::string wsq_input(const std::vector<std::uint8_t> &bytes, const LoadOptions &options, ImageForRecord &out) {
    // The decoder takes its length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > INT32_MAX) return "the file is too large";
    // Comes before the decode so that a picture above options.max_pixels is refused without its
    // pixels being unpacked.
    if (std::string refusal = library::wsq_header_refusal(bytes.data(), bytes.size(), options.max_pixels);
        !refusal.empty())
        return refusal;
    // Both start null so that the frees below are harmless if the decoder fails before allocating.
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    const int status = wsq_stream_decode(bytes.data(), static_cast<int>(bytes.size()), &gray, &out.width,
                                         &out.height, &out.ppi, &comment);
    // The pixels aren't needed: the decode only shows that the stream can be read and fills in
    // size and resolution.
    std::free(gray);
    std::free(comment);
    if (status != 1 || out.width <= 0 || out.height <= 0)
        return "truncated or malformed WSQ data (decoder status " + std::to_string(status) + ")";
    out.label = "WSQ20";
    out.data = bytes;
    return {};
}

// Returns an empty string on success, else the reason. The picture is encoded afresh, so even a
// PNG input isn't stored with its original bytes.
std::string png_input(const fs::path &path, const LoadOptions &options, ImageForRecord &out,
                      std::vector<std::string> &warnings) {
    const LoadResult loaded = load_image(QString::fromStdString(path.string()), options);
    if (!loaded.ok()) return loaded.reason.toStdString();
    for (const QString &w : loaded.warnings) warnings.push_back(path.string() + ": " + w.toStdString());
    const bool gray = loaded.image.allGray();
    QImage image = loaded.image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    out.ppi = loaded.ppi > 0 ? loaded.ppi : kDefaultPpi;
    if (loaded.ppi <= 0) warnings.push_back(path.string() + ": no resolution stated; 500 ppi written");
    // PNG holds resolution per metre: 500 ppi / 0.0254 = 19685.04, rounded to 19685. Setting it
    // keeps the stored picture in step with the record's resolution fields.
    const int dpm = static_cast<int>(std::lround(out.ppi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return "the PNG encoder failed: " + writer.errorString().toStdString();
    out.label = "PNG";
    out.width = image.width();
    out.height = image.height();
    out.bpx = gray ? 8 : 24;
    out.data.assign(png.begin(), png.end());
    return {};
}

}  // namespace

// Stricter than having every record written, as a single warning is enough for false. No failure,
// no warnings and no records at all still counts as clean.
bool ExtractOutcome::clean() const {
    if (!failure.empty() || !walk_warnings.empty()) return false;
    for (const ExtractedRecord &r : records)
        if (!r.ok() || !r.warnings.empty()) return false;
    return true;
}

// Position 7 of Type-14 gives "007-type14" and the extension, which must bring its own dot.
// Positions above 999 simply take more digits.
std::string extracted_name(int position, int type, int save_type) {
    char name[64];
    std::snprintf(name, sizeof name, "%03d-type%d%s", position, type, names::save_type_extension(save_type).c_str());
    return name;
}

ExtractOutcome extract_transaction(const fs::path &input, const fs::path &folder, const ExtractOptions &options) {
    ExtractOutcome outcome;
    const TransactionFile file = open_transaction(input.string());
    if (!file.readable()) {
        outcome.failure = file.failure();
        return outcome;
    }
    outcome.walk_warnings = file.walk.warnings;
    std::error_code ec;
    // A folder that already exists is not an error here.
    fs::create_directories(folder, ec);
    if (ec) {
        outcome.failure = "cannot make the folder " + folder.string() + ": " + ec.message();
        return outcome;
    }
    for (const nist::Record &r : file.walk.records) {
        if (!wanted(options, r.position)) continue;
        const nist::ImageDescription d = nist::describe_image(file.walk, r, file.bytes);
        if (!d.image) {
            // Records without a picture are skipped quietly when everything was asked for, but
            // reported when the caller named positions, as that request could not be met.
            if (!options.records.empty()) {
                ExtractedRecord e{r.position, r.type, {}, "not an image record (or its image data is absent)", {}};
                outcome.records.push_back(std::move(e));
            }
            continue;
        }
        ExtractedRecord e;
        e.position = r.position;
        e.type = r.type;
        e.file = (folder / extracted_name(r.position, r.type, options.type)).string();
        // This branch doesn't decode the picture, so options.wsq has no effect on it.
        if (options.type == SaveWsq && d.encoding == nist::Encoding::Wsq) {
            // WSQ stays WSQ: the bytes as recorded, no second compression.
            e.warnings = d.notes;
            const auto data = file.data(d);
            if (const auto refusal = library::wsq_header_refusal(data.data(), data.size(), options.load.max_pixels);
                !refusal.empty())
                e.reason = refusal;
            else if (const library::SaveOutcome saved = library::put_bytes(e.file, data.data(), data.size());
                     !saved.ok())
                e.reason = saved.reason;
            outcome.records.push_back(std::move(e));
            continue;
        }
        RecordPicture picture = decode_record(file, r, options.load);
        // Copied before the success test so that a failed record keeps its warnings too.
        e.warnings = picture.warnings;
        if (!picture.ok()) {
            e.reason = picture.reason;
            outcome.records.push_back(std::move(e));
            continue;
        }
        // Set anew for each record because the resolution can differ between them.
        set_wsq_output(options.wsq, picture.ppi);
        SaveOptions save;
        save.ppi = picture.ppi;
        const SaveResult saved = save_image(picture.image, QString::fromStdString(e.file), options.type, save);
        if (!saved.ok()) e.reason = saved.reason.toStdString();
        outcome.records.push_back(std::move(e));
    }
    // The loop has no early return, so the last record's settings don't leak into later WSQ
    // encoding.
    reset_wsq_parameters();
    return outcome;
}

CreateOutcome create_transaction(const fs::path &output, const std::vector<fs::path> &inputs,
                                 const CreateOptions &options) {
    CreateOutcome outcome;
    // The limit also keeps idc, counted from 1 below, within two digits.
    if (inputs.empty() || inputs.size() > 99) {
        outcome.reason = "a transaction is made of 1 to 99 pictures";
        return outcome;
    }
    std::vector<nist::OutRecord> records;
    int low_ppi = 0, high_ppi = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const fs::path &path = inputs[i];
        bool read_ok = false;
        const std::vector<std::uint8_t> bytes = read_all(path, read_ok);
        ImageForRecord image;
        std::string why;
        if (!read_ok) why = "cannot open the file";
        else if (nist::sniff_encoding(bytes) == nist::Encoding::Wsq) why = wsq_input(bytes, options.load, image);
        else why = png_input(path, options.load, image, outcome.warnings);
        if (!why.empty()) {
            outcome.reason = why;
            outcome.failed_input = path.string();
            return outcome;
        }
        // Matters for WSQ inputs, as png_input has already put in its own default.
        if (image.ppi <= 0) image.ppi = kDefaultPpi;
        // Zero means no image seen yet. Images of 500 and 1000 ppi end with low 500 and high 1000.
        low_ppi = low_ppi == 0 ? image.ppi : std::min(low_ppi, image.ppi);
        high_ppi = std::max(high_ppi, image.ppi);
        const int idc = static_cast<int>(i) + 1;
        const int fgp = i < options.fgp.size() ? options.fgp[i] : 0;
        // The conditional makes a temporary string either way, and the reference keeps it alive to
        // the end of the loop body.
        const std::string &dat = options.type1.dat.empty() ? today() : options.type1.dat;
        // The image bytes go last, in field 999, as a std::string built from iterators so that
        // zero bytes don't cut it short.
        std::vector<nist::OutField> fields{{2, nist::idc_text(idc)},
                                           {3, "29"},
                                           {4, options.type1.ori},
                                           {5, dat},
                                           {6, std::to_string(image.width)},
                                           {7, std::to_string(image.height)},
                                           {8, "1"},
                                           {9, std::to_string(image.ppi)},
                                           {10, std::to_string(image.ppi)},
                                           {11, image.label},
                                           {12, std::to_string(image.bpx)},
                                           {13, std::to_string(fgp)},
                                           {999, std::string(image.data.begin(), image.data.end())}};
        records.push_back({14, idc, nist::tagged_record(14, fields)});
    }
    // Works on a copy and fills only what the caller left empty.
    nist::Type1Fields type1 = options.type1;
    if (type1.dat.empty()) type1.dat = today();
    if (type1.tcn.empty()) type1.tcn = now_stamp();
    // NSR takes the highest resolution and NTR the lowest, in pixels per millimetre: 1000 and 500
    // ppi are about 39.37 and 19.69. A text the checks don't accept becomes "00.00".
    const std::string nsr = nist::ppmm_text(high_ppi), ntr = nist::ppmm_text(low_ppi);
    type1.nsr = nist::valid_nsr(nsr) ? nsr : "00.00";
    type1.ntr = nist::valid_ntr(ntr) ? ntr : "00.00";
    const std::vector<std::uint8_t> bytes = nist::transaction_bytes(type1, records);
    const library::SaveOutcome saved = library::put_bytes(output.string(), bytes.data(), bytes.size());
    // failed_input stays empty here, which tells a failed write from a failed input.
    if (!saved.ok()) outcome.reason = saved.reason;
    return outcome;
}

}  // namespace imageio
