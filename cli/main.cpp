// lorimel-cli: the viewer's conversions without a window.
//
//   lorimel-cli convert INPUT OUTPUT [--type N] [--bitrate R] [--ppi P] [--comment TEXT]
//   lorimel-cli info FILE...
//   lorimel-cli batch --from EXT[,EXT...] --to TYPE [-r] [-j JOBS] [...] INPUT_DIR OUTPUT_DIR
//   lorimel-cli nist list|check|extract|create ...   (cli/nist_command.cpp)
//
// Exit status: 0 success, 1 a file could not be read or written, 2 a usage mistake.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <clocale>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include "common/ascii.h"
#include "cli/args.h"
#include "cli/batch.h"
#include "cli/convert.h"
#include "cli/diagnostics.h"
#include "cli/nist_command.h"
#include "cli/qt_formats.h"
#include "imageio/convert.h"
#include "imageio/formats.h"
#include "imageio/library_io.h"
#include "imageio/transaction_file.h"
#include "lorimel_version.h"

namespace fs = std::filesystem;

namespace {

// Used for messages and the version line; the help texts below spell the name out themselves, so a
// rename has to touch both.
constexpr const char *kProgram = "lorimel-cli";

// Goes to stdout with status 0 when asked for, and to stderr with status 2 when the command is
// missing.
const char *const kMainHelp =
    "Usage: lorimel-cli COMMAND [OPTIONS] ...\n"
    "Converts WSQ fingerprint images and the raster formats around them.\n"
    "\n"
    "Commands:\n"
    "  convert INPUT OUTPUT   convert one file\n"
    "  info FILE...           print the size (and WSQ resolution, comment and\n"
    "                         implementation number) of image files\n"
    "  batch INPUT_DIR OUTPUT_DIR\n"
    "                         convert every file of chosen formats in a folder tree\n"
    "  nist list|check|extract|create ...\n"
    "                         ANSI/NIST-ITL transactions (.eft, .an2, .nist, ...)\n"
    "\n"
    "Options (before or after the command):\n"
    "  -h, --help             show this help (or a command's: lorimel-cli COMMAND --help)\n"
    "      --version          show the version\n"
    "  -v, --verbose          also show the library's own diagnostic lines\n"
    "      --strict           treat a file read despite problems as failed\n"
    "      --max-pixels N     refuse images above N pixels (default 128000000)\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written, 2 usage mistake.\n";

// Shared by the help of convert and batch. The names and numbers describe what parse_type accepts,
// so the two have to change together.
const char *const kTypesHelp =
    "Save types (the number or the extension):\n"
    "   1 WSQ (.wsq)                  8 JPEG 2000 file (.jp2)\n"
    "   2 BMP (.bmp)                  9 JPEG 2000 codestream (.jpc)\n"
    "   3 TIFF (.tif, .tiff)         10 PBM (.pbm)\n"
    "   4 PNG (.png)                 11 PGM (.pgm)\n"
    "   5 JPEG (.jpg, .jpeg)         12 PPM (.ppm)\n"
    "   6 SGI RGB (.rgb)             13 Type-8 uncompressed (.bin)\n"
    "   7 TGA (.tga)                 14 Type-8 Group 4 (.bin)\n"
    "A .bin output also gets its side file (.txt: compression, width, height).\n"
    "pnm and ico name the formats Qt writes by those extensions (binary PPM, ICO).\n"
    "GIF, PCX, PSD, IFF/LBM and CEL/FLI/FLC are read but cannot be written.\n"
    "An output named .png, .jpg, .jpeg, .bmp, .tif, .tiff, .ico or .pnm is\n"
    "written by Qt in the format its extension names, whatever the type.\n";

// The ranges repeat the checks in wsq_settings and must follow them.
const char *const kWsqHelp =
    "      --bitrate R        WSQ bitrate, above 0 and at most 8 (default 0.75, or\n"
    "                         kept from a WSQ input)\n"
    "      --ppi P            resolution in pixels per inch, 1-99999 or -1 for unknown\n"
    "                         (default: the input's, else 500)\n"
    "      --comment TEXT     WSQ comment (default none, or kept from a WSQ input)\n";

const char *const kConvertHelp =
    "Usage: lorimel-cli convert INPUT OUTPUT [--type N] [--bitrate R] [--ppi P] [--comment TEXT]\n"
    "Converts one image file. png, jpg, jpeg, pnm, bmp, ico, tif and tiff are read\n"
    "by Qt; every other extension by the Lorimel library. A .bin input (Type-8\n"
    "signature data) takes its compression, width and height from the .txt side\n"
    "file beside it.\n"
    "\n"
    "Options:\n"
    "  -t, --type N           save type 1-14 or its extension; without it the type\n"
    "                         follows OUTPUT's\n"
    "                         extension (a .bin output needs --type 13 or 14)\n";

// Describes the options of common_defs; an option added there needs its line here.
const char *const kCommonHelp =
    "  -v, --verbose          also show the library's own diagnostic lines\n"
    "      --strict           a file read despite problems (data ending early,\n"
    "                         invalid codes) fails instead of giving a warning\n"
    "      --max-pixels N     refuse images above N pixels (default 128000000)\n"
    "  -h, --help             show this help\n"
    "      --version          show the version\n";

const char *const kInfoHelp =
    "Usage: lorimel-cli info FILE...\n"
    "Prints \"file: FILE\", \"width: W\" and \"height: H\" for each file, and for WSQ files also\n"
    "\"ppi: P\", \"comment: C\" (with \\\\, \\r and \\n for backslash, CR and LF) and\n"
    "\"implementation: N\"; a blank line between files. Exit status 1 when any\n"
    "file could not be read.\n"
    "\n"
    "Options:\n";

// The job limit is plain text here, while command_batch checks against kMaxBatchJobs; keep the two
// in step.
const char *const kBatchHelp =
    "Usage: lorimel-cli batch --from EXT[,EXT...] --to TYPE [-r] [-j JOBS]\n"
    "                         [--bitrate R] [--ppi P] [--comment TEXT] INPUT_DIR OUTPUT_DIR\n"
    "Converts every file of INPUT_DIR whose extension is one of EXT (letter case\n"
    "ignored; one pass per extension, in the order given) into OUTPUT_DIR, keeping\n"
    "the folder layout; folders are created as needed and existing files replaced.\n"
    "A file that fails leaves no output and no folder. A file is never written\n"
    "over one of the run's own inputs, and an OUTPUT_DIR inside INPUT_DIR is not\n"
    "scanned. The summary lists every failed file and every output written twice\n"
    "(the later pass wins).\n"
    "\n"
    "Options:\n"
    "  -f, --from EXT,...     input extensions, for example wsq,png or jpg,jpeg\n"
    "  -t, --to TYPE          save type 1-14 or output extension (wsq, png, pnm, ...)\n"
    "  -r, --recursive        include subfolders\n"
    "  -j, --jobs N           files converted at once, 1-256 (default: every core)\n";

// Each entry is long name, short letter (0 for none) and whether a value follows. convert, info
// and batch all start from this list.
std::vector<cli::OptionDef> common_defs() {
    return {{"help", 'h', false},
            {"version", 0, false},
            {"verbose", 'v', false},
            {"strict", 0, false},
            {"max-pixels", 0, true}};
}

// Parsed apart from parse_int because the count is 64 bits wide: 3000000000 is a valid limit here
// but would overflow a 32-bit int. Without the option the library's own default applies.
std::int64_t max_pixels(const cli::ParsedArgs &args) {
    auto v = args.value("max-pixels");
    if (!v) return imageio::kDefaultMaxPixels;
    std::int64_t n = 0;
    const char *end = v->data() + v->size();
    const auto [ptr, ec] = std::from_chars(v->data(), end, n);
    if (v->empty() || ec != std::errc() || ptr != end || n < 1)
        throw cli::UsageError("--max-pixels: '" + *v + "' is not a number of pixels (1 or more)");
    return n;
}

// Warnings go to stderr, which keeps the output of info on stdout clear of them, and they leave
// the exit status alone.
void report_warnings(const std::string &file, const std::vector<std::string> &warnings) {
    for (const std::string &w : warnings) std::fprintf(stderr, "%s: warning: %s: %s\n", kProgram, file.c_str(), w.c_str());
}

// Kept out of common_defs because info does not take them: "info --ppi 500 FILE" is an unknown
// option.
std::vector<cli::OptionDef> wsq_defs() {
    return {{"bitrate", 0, true}, {"ppi", 0, true}, {"comment", 0, true}};
}

// Appends the lists in the order given. parse_args keeps the last definition that matches, so if
// two lists shared a name or letter, the later list would win.
template <class... Lists>
std::vector<cli::OptionDef> join(Lists... lists) {
    std::vector<cli::OptionDef> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

void print_version() { std::printf("%s %s\n", kProgram, LORIMEL_VERSION); }

void report(const std::string &file, const std::string &reason) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), reason.c_str());
}

// Returns the status for main to pass on. With command "batch" the hint reads "Try 'lorimel-cli
// batch --help'"; with an empty command the extra space is left out as well.
int usage_error(const std::string &command, const std::string &message) {
    std::fprintf(stderr, "%s: %s\nTry '%s%s%s --help' for more information.\n", kProgram, message.c_str(),
                 kProgram, command.empty() ? "" : " ", command.c_str());
    return 2;
}

// Sets only the fields whose options were given; the others stay as WsqSettings initialises them.
// Values out of range throw, so a caller never gets settings that failed a check.
imageio::WsqSettings wsq_settings(const cli::ParsedArgs &args) {
    imageio::WsqSettings wsq;
    if (auto v = args.value("bitrate")) {
        wsq.bitrate = cli::parse_double("bitrate", *v);
        // parse_double has already refused NaN, which would slip through both comparisons.
        if (*wsq.bitrate <= 0 || *wsq.bitrate > 8) throw cli::UsageError("--bitrate: must be above 0 and at most 8");
    }
    if (auto v = args.value("ppi")) {
        wsq.ppi = cli::parse_int("ppi", *v);
        // -1 and 99999 pass; 0, -2 and 100000 are refused.
        if (*wsq.ppi != -1 && (*wsq.ppi < 1 || *wsq.ppi > 99999))
            throw cli::UsageError("--ppi: must be 1-99999, or -1 for an unknown resolution");
    }
    if (auto v = args.value("comment")) wsq.comment = *v;
    return wsq;
}

// Letter case of ASCII letters only: every extension compared is ASCII.
std::string lower(const std::string &text) { return common::ascii_lower(text); }
// Serves the error texts, as in "GIF files can be read but not written"; comparisons use lower.
std::string upper(const std::string &text) { return common::ascii_upper(text); }

// The result of parse_type. batch uses both fields, while convert needs just the number because
// its output path already carries an extension.
struct OutputType {
    int type = 0;
    std::string extension;  // with its dot: ".pnm" and ".ico", which Qt writes by name; else empty
};

// A save type given as a number 1-14 or an output extension, the same for
// every command.
OutputType parse_type(const std::string &option, const std::string &text) {
    // Text made of digits alone is always a number and never tried as an extension. A sign makes
    // it miss this branch, so "-1" is looked up as an extension instead.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        const int type = cli::parse_int(option, text);
        if (!imageio::is_valid_save_type(type)) throw cli::UsageError("--" + option + ": no save type " + text + " (1-14)");
        return {type, {}};
    }
    // Case and one leading dot do not matter: ".PNG" becomes "png" before the lookup.
    std::string ext = lower(text);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (const int type = imageio::names::save_type_for_extension(ext); type != 0) return {type, {}};
    // These two names have no number of their own, so a type stands in and the extension carries
    // the real choice on to the batch settings.
    if (ext == "pnm") return {imageio::SavePpm, ".pnm"};
    if (ext == "ico") return {imageio::SavePng, ".ico"};
    // The name alone cannot choose between types 13 and 14, so it gets a message of its own before
    // the general ones below.
    if (ext == "bin")
        throw cli::UsageError("--" + option + ": bin is Type-8 data; use 13 (uncompressed) or 14 (Group 4)");
    if (imageio::names::is_read_only_extension(ext))
        throw cli::UsageError("--" + option + ": " + upper(ext) + " files can be read but not written");
    throw cli::UsageError("--" + option + ": '" + text + "' is not a save type");
}

// Shared by convert and batch so that the same options mean the same in both. It may throw
// UsageError, and both commands call it before they touch a file.
imageio::ConvertOptions conversion_options(const cli::ParsedArgs &args, int type) {
    imageio::ConvertOptions options;
    options.type = type;
    options.wsq = wsq_settings(args);
    options.max_pixels = max_pixels(args);
    options.strict = args.has("strict");
    return options;
}

// Checks the whole command line first, then converts. Mistakes in the call leave as UsageError for
// main to report; a failed conversion is reported here and gives status 1.
int command_convert(const std::vector<std::string> &rest) {
    const cli::ParsedArgs args = cli::parse_args(rest, join(common_defs(), wsq_defs(),
                                                            std::vector<cli::OptionDef>{{"type", 't', true}}));
    // Looked at before the operands are counted, so "convert --help" works on its own. parse_args
    // has already run, though, so an unknown option is still an error even beside --help.
    if (args.has("help")) {
        std::printf("%s%s%s\n%s", kConvertHelp, kWsqHelp, kCommonHelp, kTypesHelp);
        return 0;
    }
    if (args.has("version")) return print_version(), 0;
    if (args.operands().size() != 2) throw cli::UsageError("convert needs INPUT and OUTPUT");
    const std::string &input = args.operands()[0];
    const std::string &output = args.operands()[1];

    const std::string ext = imageio::names::file_extension(output);
    // Comes before --type is read: an output such as out.gif is refused even with "--type 4". The
    // substr drops the dot for the message.
    if (imageio::names::is_read_only_extension(ext))
        throw cli::UsageError("cannot write '" + output + "': " + upper(ext.substr(1)) +
                              " files can be read but not written");
    int type = 0;
    if (auto t = args.value("type")) {
        // The extension part of the result is not used, as the output's own name decides it.
        type = parse_type("type", *t).type;
    } else {
        type = imageio::names::save_type_for_extension(ext);
        // Qt writes .ico and .pnm by their extension whatever the type says.
        if (type == 0 && imageio::names::is_toolkit_extension(ext)) type = imageio::SavePng;
        // Still no type: .bin gets a message naming its two candidates, and other extensions the
        // general one.
        if (type == 0) {
            if (lower(ext) == ".bin")
                throw cli::UsageError("a .bin output needs --type 13 (uncompressed) or --type 14 (Group 4)");
            throw cli::UsageError("cannot tell the save type from '" + output + "'; use --type N");
        }
    }
    const imageio::ConvertOptions options = conversion_options(args, type);

    // Capturing stderr affects the whole process, which is acceptable here because this command
    // runs a single conversion from the main thread. --verbose turns it off.
    const imageio::ConvertOutcome outcome = cli::convert_file(input, output, options, !args.has("verbose"));
    report_warnings(input, outcome.warnings);
    if (!outcome.ok) {
        // Names the file at fault, so that a full disk is not blamed on the input.
        report(outcome.input_failed ? input : output, outcome.reason);
        return 1;
    }
    return 0;
}

// Keeps a comment on one output line. The backslash is doubled so that a reader can undo the
// escaping: a line feed becomes \n, while a backslash followed by the letter n becomes \\n. Other
// bytes pass unchanged.
std::string escape_comment(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Handles the files one after another. A file that cannot be read is reported, sets status to 1
// and is skipped, and the rest are still printed.
int command_info(const std::vector<std::string> &rest) {
    const cli::ParsedArgs args = cli::parse_args(rest, common_defs());
    if (args.has("help")) {
        std::printf("%s%s", kInfoHelp, kCommonHelp);
        return 0;
    }
    if (args.has("version")) return print_version(), 0;
    if (args.operands().empty()) throw cli::UsageError("info needs at least one FILE");

    imageio::LoadOptions load_options;
    load_options.max_pixels = max_pixels(args);
    const bool strict = args.has("strict");
    int status = 0;
    // Cleared when a file gets as far as printing, so a blank line separates printed blocks and a
    // failed file leaves no stray one.
    bool first = true;
    for (const std::string &file : args.operands()) {
        if (std::string why = imageio::unreadable_reason(file); !why.empty()) {
            report(file, "cannot open: " + why);
            status = 1;
            continue;
        }
        // A transaction is known by its first bytes, whatever its name.
        if (imageio::is_transaction_file(file)) {
            if (!first) std::printf("\n");
            first = false;
            cli::print_transaction_info(file, status);
            continue;
        }
        // Only a toolkit format needs Qt; the library reads the rest.
        const imageio::FileKind kind = imageio::names::file_kind(file);
        // Fetched before stderr is captured, so what loading the module writes there stays
        // visible.
        const cli::QtFormats *qt = kind == imageio::FileKind::Toolkit ? &cli::qt_formats() : nullptr;
        imageio::reset_wsq_parameters();
        std::unique_ptr<cli::StderrCapture> capture;
        if (!args.has("verbose")) capture = std::make_unique<cli::StderrCapture>();
        const imageio::library::LoadFacts r =
            qt ? qt->read_image(file, load_options) : imageio::library::load(file, kind, load_options);
        // The capture has to end before the report calls below, which write to stderr themselves
        // and would otherwise land in the captured text.
        const std::string detail = capture ? cli::last_line(capture->finish()) : std::string();
        const std::vector<std::string> &warnings = r.warnings;
        if (!r.ok() || (strict && !warnings.empty())) {
            // A failed load gives its own reason; under --strict a load that worked but warned
            // gives its first warning.
            std::string reason = !r.ok() ? r.reason : warnings.front();
            if (reason.empty()) reason = "Unable to load file: the decoded image is empty";
            // The captured line is added to real failures only, since a strict refusal already
            // quotes the warning.
            if (!r.ok() && !detail.empty()) reason += " [" + detail + "]";
            report(file, reason);
            status = 1;
            continue;
        }
        report_warnings(file, warnings);
        if (!first) std::printf("\n");
        first = false;
        std::printf("file: %s\nwidth: %d\nheight: %d\n", file.c_str(), r.width, r.height);
        // Decided by the kind the load reported, not by the one that chose the reader above.
        if (r.kind == imageio::FileKind::Wsq)
            std::printf("ppi: %d\ncomment: %s\nimplementation: %d\n", r.wsq_ppi, escape_comment(r.wsq_comment).c_str(),
                        r.wsq_implementation_number);
        // stdout is buffered when it is not a terminal; flushing after each file keeps the blocks
        // in order with the messages on stderr.
        std::fflush(stdout);
    }
    return status;
}

// Splits at commas and drops one leading dot from each part. For "wsq,.png" the parts start at 0
// and 4, giving "wsq" and "png", and start then becomes 9, past the size of 8. Order and
// duplicates are kept.
std::vector<std::string> split_extensions(const std::string &list) {
    std::vector<std::string> exts;
    std::size_t start = 0;
    // The <= lets an empty last part be seen: with "wsq," start reaches 4, equal to the size, and
    // the empty part is refused below.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string ext = list.substr(start, comma - start);
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        // Slashes and wildcards are refused, so "*.png" is an error and not an extension that
        // matches nothing.
        if (ext.empty() || ext.find_first_of("/*?") != std::string::npos)
            throw cli::UsageError("--from: '" + list + "' is not a list of extensions");
        exts.push_back(ext);
        start = comma + 1;
    }
    return exts;
}

// Turns the command line into a BatchRun, checks both folders and hands over to run_batch, whose
// result is the exit status.
int command_batch(const std::vector<std::string> &rest) {
    const cli::ParsedArgs args =
        cli::parse_args(rest, join(common_defs(), wsq_defs(),
                                   std::vector<cli::OptionDef>{{"from", 'f', true},
                                                                {"to", 't', true},
                                                                {"recursive", 'r', false},
                                                                {"jobs", 'j', true}}));
    if (args.has("help")) {
        std::printf("%s%s%s\n%s", kBatchHelp, kWsqHelp, kCommonHelp, kTypesHelp);
        return 0;
    }
    if (args.has("version")) return print_version(), 0;
    if (args.operands().size() != 2) throw cli::UsageError("batch needs INPUT_DIR and OUTPUT_DIR");
    // These two checks are what make it valid to dereference args.value() for "from" and "to"
    // further down.
    if (!args.has("from")) throw cli::UsageError("batch needs --from EXT[,EXT...]");
    if (!args.has("to")) throw cli::UsageError("batch needs --to TYPE");

    cli::BatchRun run;
    imageio::BatchSettings &s = run.settings;
    s.extensions = split_extensions(*args.value("from"));
    const OutputType to = parse_type("to", *args.value("to"));
    s.conversion = conversion_options(args, to.type);
    s.output_extension = to.extension;
    s.recursive = args.has("recursive");
    run.verbose = args.has("verbose");
    // hardware_concurrency may return 0 when the count is unknown, and the clamp makes that 1. The
    // default is clamped to the limit, whereas a --jobs value beyond it is refused.
    s.jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned{imageio::kMaxBatchJobs}));
    if (auto j = args.value("jobs")) {
        s.jobs = cli::parse_int("jobs", *j);
        if (s.jobs < 1) throw cli::UsageError("--jobs: must be at least 1");
        if (s.jobs > imageio::kMaxBatchJobs)
            throw cli::UsageError("--jobs: at most " + std::to_string(imageio::kMaxBatchJobs));
    }
    s.input = args.operands()[0];
    s.output = args.operands()[1];

    std::error_code ec;
    // The error_code overloads report trouble as false instead of throwing a filesystem_error,
    // which the handlers in main do not catch. A bad folder gives status 1, as it is not a mistake
    // in the options.
    if (!fs::is_directory(s.input, ec)) {
        report(s.input.string(), fs::exists(s.input, ec) ? "not a folder" : "input folder does not exist");
        return 1;
    }
    // The output folder is made when the first file is written into it.
    if (fs::exists(s.output, ec) && !fs::is_directory(s.output, ec)) {
        report(s.output.string(), "not a folder");
        return 1;
    }
    return cli::run_batch(run);
}

}  // namespace

// Prepares memory and locale, separates the options written before the command, and passes
// everything else to the command's function. Exceptions for wrong usage and for a missing Qt
// module become exit statuses here.
int main(int argc, char **argv) {
    // Every conversion allocates and frees image-sized buffers. Served from
    // fresh mappings, each one costs page faults and an unmap that stalls the
    // other worker threads; kept in the heap, they are reused file after file.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Up to 256 MiB of free space at the top of the heap is kept for reuse. Requests of 32 MiB and
    // more can still get mappings of their own.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    std::vector<std::string> args(argv + 1, argv + argc);
    // The user's locale (system error texts), as Qt's application object in
    // the Qt formats module adopts it too; numbers the library writes into
    // files (the WSQ comment's bitrate) must keep a decimal point.
    std::setlocale(LC_ALL, "");
    // Must follow the LC_ALL call, which sets the numeric category along with the others and would
    // undo this.
    std::setlocale(LC_NUMERIC, "C");

    // No arguments at all is a usage mistake, so the help goes to stderr.
    if (args.empty()) {
        std::fputs(kMainHelp, stderr);
        return 2;
    }
    // Options before the command belong to it as if written after it.
    std::vector<std::string> leading;
    std::size_t at = 0;
    // Options whose value may be a separate argument. Without this list "--max-pixels 5000 info
    // a.png" would take "5000" for the command. An option with a value that is added to the
    // definitions belongs here too, in its long and short form.
    static const char *const kWithValue[] = {"--max-pixels", "--bitrate", "--ppi", "--comment", "--type", "-t",
                                             "--from", "-f", "--to", "--jobs", "-j"};
    // Stops at the first argument that is not an option. "--" and a lone "-" also stop it and are
    // then taken as the command.
    while (at < args.size() && args[at].size() > 1 && args[at][0] == '-' && args[at] != "--") {
        const std::string &a = args[at];
        // Help before the command is the general one, even if a command follows; after the command
        // it is that command's own.
        if (a == "-h" || a == "--help") {
            std::fputs(kMainHelp, stdout);
            return 0;
        }
        if (a == "--version") return print_version(), 0;
        // a refers to the string itself, not to the index, so it still names the option once at
        // has moved on.
        leading.push_back(a);
        ++at;
        // Whole arguments are compared, so "--type=4" and "-j8" carry their value and take nothing
        // more. For "-j 4 batch" leading gets "-j" and "4", and at ends on "batch". A value
        // missing at the end of the line is left for parse_args to report.
        for (const char *opt : kWithValue)
            if (a == opt && at < args.size()) leading.push_back(args[at++]);
    }
    // Reached when the arguments were options only, as in "lorimel-cli -v".
    if (at >= args.size()) {
        if (!leading.empty()) return usage_error("", "a command is needed after the options");
        std::fputs(kMainHelp, stderr);
        return 2;
    }
    const std::string command = args[at];
    // Leading options come first and the last occurrence wins in parse_args, so in "--ppi 500
    // convert --ppi 1000 ..." the resolution is 1000.
    std::vector<std::string> rest = leading;
    rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
    try {
        if (command == "help") {
            std::fputs(kMainHelp, stdout);
            return 0;
        }
        if (command == "convert") return command_convert(rest);
        if (command == "info") return command_info(rest);
        if (command == "batch") return command_batch(rest);
        if (command == "nist") return cli::command_nist(rest);
        // Only "-" and "--" get here with a dash, since the loop above has taken the longer
        // options.
        if (!command.empty() && command[0] == '-') return usage_error("", "unknown option '" + command + "'");
        return usage_error("", "unknown command '" + command + "'");
    } catch (const cli::UsageError &e) {
        // Passing the command makes the hint point at that command's help.
        return usage_error(command, e.what());
    } catch (const cli::QtFormatsMissing &e) {
        // Counts as a failure to read or write, status 1, because the command line itself was
        // correct.
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 1;
    }
}
