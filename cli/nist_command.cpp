/*
 * Runs the nist subcommands and also prints a short summary of a transaction for callers outside
 * them. command_nist parses the arguments, answers help and version requests, then passes the
 * parsed arguments to one of four handlers, with the subcommand name still at operand 0. The list
 * and check handlers share for_each_transaction, which turns unreadable or faulty files into exit
 * status 1. The extract and create handlers fill an options structure, load the Qt module and call
 * through its function table. Usage mistakes leave as UsageError; results go to stdout, and
 * failures to stderr.
 */
#include "cli/nist_command.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>

#include "cli/args.h"
#include "cli/diagnostics.h"
#include "cli/qt_formats.h"
#include "imageio/formats.h"
#include "imageio/transaction_file.h"
#include "lorimel_version.h"
#include "nist/image_record.h"
#include "nist/tables.h"
#include "nist/text.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

constexpr const char *kProgram = "lorimel-cli";

// The --max-pixels default is written out as text here, while max_pixels() returns
// imageio::kDefaultMaxPixels, so a change of that constant has to be repeated in this text.
const char *const kNistHelp =
    "Usage: lorimel-cli nist list FILE... [--fields] [--json] [--check]\n"
    "       lorimel-cli nist check FILE...\n"
    "       lorimel-cli nist extract FILE OUTDIR [--to TYPE] [--records N,M,...]\n"
    "                                [--bitrate R] [--comment TEXT]\n"
    "       lorimel-cli nist create OUT FILE... [--tot T] [--dai D] [--ori O] [--tcn N]\n"
    "                                [--date YYYYMMDD] [--fgp N,...]\n"
    "ANSI/NIST-ITL transactions (.eft, .an2, .nist, .int, .ebts) in the traditional\n"
    "encoding; the XML encoding is not read.\n"
    "\n"
    "list     a Type-1 summary and one line per record: position, type, IDC and,\n"
    "         for images, size, resolution, compression, position and impression.\n"
    "         Only headers are read. --fields adds every field as T.NNN: [MNEMONIC]\n"
    "         value (subfields split by |, items by ^, binary data as its length);\n"
    "         --json prints the same as JSON; --check adds the faults of check.\n"
    "         Exit status 1 when the walk met faults (they go to stderr).\n"
    "check    the structure faults: CNT against the records, IDCs, lengths and\n"
    "         closing separators, the NSR/NTR and date formats, uncompressed data\n"
    "         against HLL/VLL, codec headers against HLL/VLL, labels against data.\n"
    "extract  one file per image record, named NNN-typeT.EXT (NNN the record's\n"
    "         position, T its type), PNG unless --to says otherwise; the record's\n"
    "         resolution is kept. --to wsq copies WSQ data byte for byte and\n"
    "         encodes the rest. JPEGL and other unsupported compressions are\n"
    "         reported and skipped; exit status 1 when a record was not written.\n"
    "create   a Type-1 (version 0500) and one Type-14 record per picture: WSQ\n"
    "         files stored byte for byte as WSQ20, any other picture stored\n"
    "         lossless as PNG, each with its resolution (500 ppi when it states\n"
    "         none). --fgp gives the finger position of each picture in order\n"
    "         (default 0, unknown finger); --date defaults to today (UTC) and\n"
    "         --tcn to the date and time.\n"
    "\n"
    "Options:\n"
    "      --max-pixels N     refuse images above N pixels (default 128000000)\n"
    "  -v, --verbose          also show the library's own diagnostic lines\n"
    "  -h, --help             show this help\n";

void warn(const std::string &file, const std::string &text) {
    std::fprintf(stderr, "%s: warning: %s: %s\n", kProgram, file.c_str(), text.c_str());
}

void report(const std::string &file, const std::string &text) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), text.c_str());
}

// Gives extract and create their pixel limit. Without the option the library default applies. Text
// that nist::parse_number rejects and values below 1 end as a UsageError, so 0 cannot be used to
// mean "no limit".
std::int64_t max_pixels(const ParsedArgs &args) {
    auto v = args.value("max-pixels");
    if (!v) return imageio::kDefaultMaxPixels;
    const auto n = nist::parse_number(*v);
    if (!n || *n < 1) throw UsageError("--max-pixels: '" + *v + "' is not a number of pixels (1 or more)");
    return *n;
}

// Splits at commas and converts each piece with parse_int, so "1,2,3" gives 1, 2 and 3 in that
// order. Empty text yields no pieces and is refused, so a list that was asked for never comes back
// empty; extract relies on this to tell "no --records" from a given list.
std::vector<int> number_list(const std::string &option, const std::string &text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(parse_int(option, item));
    if (out.empty()) throw UsageError("--" + option + ": needs a list of numbers such as 1,2,3");
    return out;
}

std::string json_string(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : text) {
        // Where plain char is signed, 0xE9 would be negative, and the shift below would then index
        // outside the hex table.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c >= 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// A negative code means the value is not stated and gives an empty string, which record_line takes
// as the sign to leave the column out. A code without a name falls back to the word "code", so 7
// reads "code (7)".
std::string code_text(const std::string &name, int code) {
    if (code < 0) return {};
    return (name.empty() ? std::string("code") : name) + " (" + std::to_string(code) + ")";
}

std::string record_line(const imageio::TransactionFile &file, const nist::Record &r) {
    char head[64];
    // Position 2 with type 14 gives "002  Type-14 ": zeros fill the position and trailing spaces
    // fill the type, each to three characters, so the columns after them line up.
    std::snprintf(head, sizeof head, "%03d  Type-%-3d", r.position, r.type);
    std::string line = head;
    // A negative IDC means the record has none: the text form leaves it out, and json_record
    // writes null.
    if (r.idc >= 0) line += "  IDC " + nist::idc_text(r.idc);
    const nist::ImageDescription d = nist::describe_image(file.walk, r, file.bytes);
    // Records without an image end here with the name of their type, if there is one; the size,
    // resolution and compression below have a meaning only when the description found an image.
    if (!d.image) {
        const std::string_view what = nist::record_type_name(r.type);
        if (!what.empty()) line += "  " + std::string(what);
        if (r.type == 7 && r.data()) line += "  " + std::to_string(r.data()->data_length) + " bytes of user data";
        return line;
    }
    line += "  " + std::to_string(d.width) + "x" + std::to_string(d.height) + "  " + std::to_string(d.ppi) +
            " ppi  " + nist::compression_text(d);
    if (const std::string p = code_text(d.position_name, d.position); !p.empty()) line += "  " + p;
    if (const std::string i = code_text(d.impression_name, d.impression); !i.empty()) line += "  " + i;
    return line;
}

// The header readers' own diagnostic lines stay off the terminal unless verbose.
std::vector<std::string> faults_of(const imageio::TransactionFile &file, bool verbose) {
    // The capture is declared outside the if so that it lasts through the transaction_faults call
    // and ends when the function returns. With verbose the pointer stays null and nothing is
    // captured.
    std::unique_ptr<StderrCapture> capture;
    if (!verbose) capture = std::make_unique<StderrCapture>();
    return imageio::transaction_faults(file);
}

void print_fields(const imageio::TransactionFile &file, const nist::Record &r) {
    for (const nist::Field &f : r.fields) {
        const std::string_view mnemonic = nist::field_mnemonic(r.type, f.number);
        std::string line = "    " + nist::field_tag(r.type, f.number) + ":";
        if (!mnemonic.empty()) line += " [" + std::string(mnemonic) + "]";
        // Binary fields show only their length, because raw image bytes would garble a terminal;
        // other values pass through nist::printable first.
        line += f.binary ? " <" + std::to_string(f.data_length) + " bytes>" : " " + nist::printable(f.value);
        std::printf("%s\n", line.c_str());
    }
    (void)file;
}

// Appends one object to out instead of returning it, so that list can build a single document
// across records and files. The "image" key appears only for image records, and its position and
// impression keys only when their codes are not negative, so readers must treat these as optional.
// The outer "position" is the record's place in the transaction, the inner one is the code that
// "position_name" names.
void json_record(std::string &out, const imageio::TransactionFile &file, const nist::Record &r, bool fields) {
    out += "{\"position\": " + std::to_string(r.position) + ", \"type\": " + std::to_string(r.type) +
           ", \"idc\": " + (r.idc >= 0 ? std::to_string(r.idc) : "null") + ", \"offset\": " + std::to_string(r.offset) +
           ", \"length\": " + std::to_string(r.length) + ", \"listed\": " + (r.listed ? "true" : "false");
    const nist::ImageDescription d = nist::describe_image(file.walk, r, file.bytes);
    if (d.image) {
        out += ", \"image\": {\"width\": " + std::to_string(d.width) + ", \"height\": " + std::to_string(d.height) +
               ", \"ppi\": " + std::to_string(d.ppi) + ", \"compression\": " + json_string(d.label) +
               ", \"data\": " + json_string(nist::encoding_name(d.encoding)) +
               ", \"supported\": " + (d.supported() ? "true" : "false") + ", \"bytes\": " + std::to_string(d.data_length);
        if (d.position >= 0)
            out += ", \"position\": " + std::to_string(d.position) + ", \"position_name\": " + json_string(d.position_name);
        if (d.impression >= 0)
            out += ", \"impression\": " + std::to_string(d.impression) +
                   ", \"impression_name\": " + json_string(d.impression_name);
        out += "}";
    }
    if (fields) {
        out += ", \"fields\": [";
        for (std::size_t i = 0; i < r.fields.size(); ++i) {
            const nist::Field &f = r.fields[i];
            out += std::string(i ? ", " : "") + "{\"tag\": " + json_string(nist::field_tag(r.type, f.number)) +
                   ", \"mnemonic\": " + json_string(nist::field_mnemonic(r.type, f.number));
            // A field carries either "length" or "value", never both: binary data is represented
            // by its size alone.
            out += f.binary ? ", \"length\": " + std::to_string(f.data_length) : ", \"value\": " + json_string(f.value);
            out += "}";
        }
        out += "]";
    }
    out += "}";
}

std::string json_list(const std::vector<std::string> &items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + json_string(items[i]);
    return out + "]";
}

// Opens each FILE operand in turn and hands the readable ones to `use`; one
// that cannot be read is reported and makes the status 1, as does a `use`
// that answers false.
int for_each_transaction(const ParsedArgs &args, const char *command,
                         const std::function<bool(const std::string &, const imageio::TransactionFile &)> &use) {
    if (args.operands().size() < 2) throw UsageError(std::string("nist ") + command + " needs at least one FILE");
    int status = 0;
    // Operand 0 is the subcommand name, so the files start at 1, and the check above asks for two
    // operands to ensure one file. A bad file only sets the status; the loop goes on to the
    // remaining ones.
    for (std::size_t i = 1; i < args.operands().size(); ++i) {
        const std::string &path = args.operands()[i];
        const imageio::TransactionFile file = imageio::open_transaction(path);
        if (!file.readable()) {
            report(path, file.failure());
            status = 1;
        } else if (!use(path, file)) {
            status = 1;
        }
    }
    return status;
}

// Text is printed file by file, while JSON is collected in doc and printed once at the end as one
// array. In both forms a file with faults answers false and so makes the exit status 1. An
// unreadable file never reaches the lambda: it has no entry in the array and shows up only on
// stderr.
int list(const ParsedArgs &args) {
    const bool fields = args.has("fields"), json = args.has("json"), check = args.has("check");
    std::string doc = "[";
    // Cleared only by a file that produced output. A test on the operand index would put a comma
    // at the front of the array whenever the first file could not be read.
    bool first = true;
    const int status = for_each_transaction(args, "list", [&](const std::string &path, const imageio::TransactionFile &file) {
        // Without --check these are just the warnings gathered while the file was opened; --check
        // runs the fuller transaction_faults instead. In JSON mode they go into the "warnings"
        // array rather than to stderr.
        const std::vector<std::string> faults = check ? faults_of(file, args.has("verbose")) : file.walk.warnings;
        if (!json)
            for (const std::string &w : faults) warn(path, w);
        const nist::TransactionSummary s = nist::summarise(file.walk);
        if (json) {
            doc += std::string(first ? "" : ", ") + "{\"file\": " + json_string(path) +
                   ", \"clean\": " + (faults.empty() ? "true" : "false") + ", \"warnings\": " + json_list(faults) +
                   ", \"version\": " + json_string(s.version) + ", \"tot\": " + json_string(s.tot) +
                   ", \"dai\": " + json_string(s.dai) + ", \"ori\": " + json_string(s.ori) +
                   ", \"tcn\": " + json_string(s.tcn) + ", \"date\": " + json_string(s.dat) +
                   ", \"nsr\": " + json_string(s.nsr) + ", \"ntr\": " + json_string(s.ntr) + ", \"records\": [";
            for (std::size_t k = 0; k < file.walk.records.size(); ++k) {
                if (k) doc += ", ";
                json_record(doc, file, file.walk.records[k], fields);
            }
            doc += "]}";
            first = false;
            return faults.empty();
        }
        if (!first) std::printf("\n");
        first = false;
        std::printf("file: %s\nversion: %s\nTOT: %s\nDAI: %s\nORI: %s\nTCN: %s\ndate: %s\nNSR: %s\nNTR: %s\nrecords: %zu\n",
                    path.c_str(), s.version.c_str(), s.tot.c_str(), s.dai.c_str(), s.ori.c_str(), s.tcn.c_str(),
                    s.dat.c_str(), s.nsr.c_str(), s.ntr.c_str(), file.walk.records.size());
        for (const nist::Record &r : file.walk.records) {
            std::printf("%s\n", record_line(file, r).c_str());
            if (fields) print_fields(file, r);
        }
        // Pushes this file's listing out before the next file's warnings, which go to stderr; with
        // stdout buffered, the two would otherwise appear out of order when they share a
        // destination.
        std::fflush(stdout);
        return faults.empty();
    });
    // When no file was readable, doc is still "[", so the output is the valid empty array [].
    if (json) std::printf("%s]\n", doc.c_str());
    return status;
}

// The faults are the result asked for here, so they go to stdout with the path in front, not
// through warn. A file without faults still gets a line with its record count, which shows that it
// was examined.
int check(const ParsedArgs &args) {
    return for_each_transaction(args, "check", [&](const std::string &path, const imageio::TransactionFile &file) {
        const std::vector<std::string> faults = faults_of(file, args.has("verbose"));
        for (const std::string &f : faults) std::printf("%s: %s\n", path.c_str(), f.c_str());
        if (faults.empty()) std::printf("%s: no faults found (%zu records)\n", path.c_str(), file.walk.records.size());
        return faults.empty();
    });
}

// Accepts a save type as a number or as a file extension. Text made up only of digits is taken as
// a number and must be a valid type below SaveType8Uncompressed; anything else, empty text
// included, is looked up as an extension.
int parse_save_type(const std::string &text) {
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        const int type = parse_int("to", text);
        if (!imageio::is_valid_save_type(type) || type >= imageio::SaveType8Uncompressed)
            throw UsageError("--to: no save type " + text + " for pictures (1-12)");
        return type;
    }
    std::string ext = text;
    // One leading dot is dropped and ASCII capitals are lowered before the lookup, so ".PNG" and
    // "png" name the same type. A lookup result of 0 means the extension is unknown.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const int type = imageio::names::save_type_for_extension(ext);
    if (type == 0) throw UsageError("--to: '" + text + "' is not a save type");
    return type;
}

imageio::WsqSettings wsq_settings(const ParsedArgs &args) {
    imageio::WsqSettings wsq;
    if (auto v = args.value("bitrate")) {
        wsq.bitrate = parse_double("bitrate", *v);
        // The lower bound is exclusive and the upper one inclusive: 0 is refused and 8 is
        // accepted. Without the option wsq.bitrate keeps its initial state.
        if (*wsq.bitrate <= 0 || *wsq.bitrate > 8) throw UsageError("--bitrate: must be above 0 and at most 8");
    }
    if (auto v = args.value("comment")) wsq.comment = *v;
    return wsq;
}

int extract(const ParsedArgs &args) {
    if (args.operands().size() != 3) throw UsageError("nist extract needs FILE and OUTDIR");
    imageio::ExtractOptions options;
    if (auto to = args.value("to")) options.type = parse_save_type(*to);
    if (auto records = args.value("records")) options.records = number_list("records", *records);
    options.wsq = wsq_settings(args);
    options.load.max_pixels = max_pixels(args);
    const std::string &input = args.operands()[1];
    // The options are parsed before this point, so a usage mistake is reported without loading Qt.
    // Loading also comes before the capture starts, so a QtFormatsMissing thrown here leaves with
    // stderr untouched.
    const QtFormats &qt = qt_formats();
    std::unique_ptr<StderrCapture> capture;
    if (!args.has("verbose")) capture = std::make_unique<StderrCapture>();
    const imageio::ExtractOutcome outcome = qt.extract_transaction(input, args.operands()[2], options);
    // Has to happen before the warn and report calls below, because they write to the same stderr
    // that is being captured.
    if (capture) capture->finish();
    if (!outcome.failure.empty()) {
        report(input, outcome.failure);
        return 1;
    }
    for (const std::string &w : outcome.walk_warnings) warn(input, w);
    int status = 0;
    for (const imageio::ExtractedRecord &r : outcome.records) {
        const std::string name = "record " + std::to_string(r.position) + " (Type-" + std::to_string(r.type) + ")";
        for (const std::string &w : r.warnings) warn(input, name + ": " + w);
        // A record that was not written sets the status but does not end the loop, so the files
        // that were written are still named on stdout.
        if (!r.ok()) {
            report(input, name + ": " + r.reason);
            status = 1;
        } else {
            std::printf("%s\n", r.file.c_str());
        }
    }
    // Said only when --records was absent, since an empty result for a chosen list of records does
    // not show that the transaction has no images.
    if (options.records.empty() && outcome.records.empty()) warn(input, "the transaction holds no image records");
    return status;
}

int create(const ParsedArgs &args) {
    if (args.operands().size() < 3) throw UsageError("nist create needs OUT and at least one FILE");
    imageio::CreateOptions options;
    // Overwrites its target only when the option was given, so the defaults below have to be
    // assigned before the calls. The range 0x20 to 0x7E also keeps out the control characters 0x1C
    // to 0x1F, which ANSI/NIST-ITL uses as separators and which would split the field.
    auto text_option = [&](const char *name, std::string &into) {
        if (auto v = args.value(name)) {
            for (char c : *v)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                    throw UsageError(std::string("--") + name + ": only printable ASCII characters");
            into = *v;
        }
    };
    options.type1.tot = "TEST";
    options.type1.dai = "UNKNOWN";
    options.type1.ori = "UNKNOWN";
    text_option("tot", options.type1.tot);
    text_option("dai", options.type1.dai);
    text_option("ori", options.type1.ori);
    text_option("tcn", options.type1.tcn);
    text_option("date", options.type1.dat);
    // An empty date skips the test, which is the case when --date is absent. Any other value needs
    // exactly eight digits, so "2024-1-5" is refused although it has eight characters.
    if (!options.type1.dat.empty() &&
        (options.type1.dat.size() != 8 || options.type1.dat.find_first_not_of("0123456789") != std::string::npos))
        throw UsageError("--date: must be YYYYMMDD");
    if (auto fgp = args.value("fgp")) {
        options.fgp = number_list("fgp", *fgp);
        for (int code : options.fgp)
            if (code < 0 || code > 255) throw UsageError("--fgp: position codes are 0-255");
    }
    options.load.max_pixels = max_pixels(args);
    // Operand 0 is "create" and operand 1 the output, so the pictures start at 2. The operand
    // count checked at the top keeps this iterator in range.
    std::vector<fs::path> inputs(args.operands().begin() + 2, args.operands().end());
    if (inputs.size() > 99) throw UsageError("nist create takes at most 99 pictures");
    // Fewer positions than pictures are accepted, so three pictures with --fgp 1,2 pass; a surplus
    // position would have no picture to belong to.
    if (options.fgp.size() > inputs.size()) throw UsageError("--fgp: more positions than pictures");
    const std::string &output = args.operands()[1];
    const QtFormats &qt = qt_formats();
    std::unique_ptr<StderrCapture> capture;
    if (!args.has("verbose")) capture = std::make_unique<StderrCapture>();
    const imageio::CreateOutcome outcome = qt.create_transaction(output, inputs, options);
    if (capture) capture->finish();
    for (const std::string &w : outcome.warnings) warn(output, w);
    if (!outcome.ok()) {
        // An empty failed_input means no single picture was to blame, so the message names the
        // output instead.
        report(outcome.failed_input.empty() ? output : outcome.failed_input, outcome.reason);
        return 1;
    }
    return 0;
}

}  // namespace

int command_nist(const std::vector<std::string> &rest) {
    // One table serves all subcommands, because the subcommand is known only after parsing. The
    // entries hold the long name, the short letter (0 for none) and whether a value follows.
    const ParsedArgs args = parse_args(rest, {{"help", 'h', false},
                                              {"version", 0, false},
                                              {"verbose", 'v', false},
                                              {"strict", 0, false},
                                              {"max-pixels", 0, true},
                                              {"fields", 0, false},
                                              {"json", 0, false},
                                              {"check", 0, false},
                                              {"to", 't', true},
                                              {"records", 0, true},
                                              {"bitrate", 0, true},
                                              {"comment", 0, true},
                                              {"tot", 0, true},
                                              {"dai", 0, true},
                                              {"ori", 0, true},
                                              {"tcn", 0, true},
                                              {"date", 0, true},
                                              {"fgp", 0, true}});
    // Help and version are answered before the operands are looked at, so they work without a
    // subcommand.
    if (args.has("help")) {
        std::fputs(kNistHelp, stdout);
        return 0;
    }
    if (args.has("version")) {
        std::printf("%s %s\n", kProgram, LORIMEL_VERSION);
        return 0;
    }
    if (args.operands().empty()) throw UsageError("nist needs a subcommand: list, check, extract or create");
    const std::string &sub = args.operands()[0];
    if (sub == "list") return list(args);
    if (sub == "check") return check(args);
    if (sub == "extract") return extract(args);
    if (sub == "create") return create(args);
    throw UsageError("unknown nist subcommand '" + sub + "' (list, check, extract or create)");
}

// The return value says whether the file was a transaction, not whether it was read: an unreadable
// one is reported, sets status to 1 and still returns true, so the caller does not try it as
// something else. Otherwise status is left alone, so a caller can carry it across several files.
// Unlike in list, warnings do not change it.
bool print_transaction_info(const std::string &path, int &status) {
    if (!imageio::is_transaction_file(path)) return false;
    const imageio::TransactionFile file = imageio::open_transaction(path);
    if (!file.readable()) {
        report(path, file.failure());
        status = 1;
        return true;
    }
    for (const std::string &w : file.walk.warnings) warn(path, w);
    int images = 0;
    for (const nist::Record &r : file.walk.records)
        if (nist::describe_image(file.walk, r, file.bytes).image) ++images;
    const nist::TransactionSummary s = nist::summarise(file.walk);
    std::printf("file: %s\nformat: ANSI/NIST-ITL transaction\nversion: %s\nrecords: %zu\nimages: %d\n", path.c_str(),
                s.version.c_str(), file.walk.records.size(), images);
    std::fflush(stdout);
    return true;
}

}  // namespace cli
