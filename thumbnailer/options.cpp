/*
 * Turns the command line into an Options value, or into an exit status when the run ends here. One
 * pass over the arguments handles options and gathers operands, and the checks for a missing size
 * and the operand count follow it. Options is filled only after they pass, so a caller never sees
 * it half set.
 */
#include "thumbnailer/options.h"

#include "lorimel_version.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace thumbnail {

namespace {

// The help text and the size message spell this number out, so all three change together.
constexpr int kMaxSize = 8192;

const char *const kHelp =
    "Usage: lorimel-thumbnailer -s SIZE INPUT OUTPUT.png\n"
    "Writes a PNG preview of INPUT whose longer side is SIZE pixels (1-8192),\n"
    "keeping the aspect ratio; smaller images keep their size. Reads every\n"
    "format the Lorimel viewer opens; a WSQ file is recognised by its content\n"
    "whatever its name.\n"
    "\n"
    "Options:\n"
    "  -s, --size SIZE   longer side of the preview in pixels\n"
    "  -h, --help        show this help\n"
    "      --version     show the version\n"
    "\n"
    "Limits: 512 MiB of address space and 4 s of processor time.\n"
    "\n"
    "Exit status: 0 written, 1 unreadable input, a limit reached or unwritable\n"
    "output (nothing is written), 2 usage mistake.\n";

int usage(const std::string &message) {
    std::fprintf(stderr, "lorimel-thumbnailer: %s\nTry 'lorimel-thumbnailer --help'.\n", message.c_str());
    return 2;
}

// Overflow needs no check of its own: strtol then returns its largest or smallest long, which the
// range test rejects. On failure size is left alone.
bool parse_size(const char *text, int &size) {
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > kMaxSize) return false;
    size = static_cast<int>(value);
    return true;
}

}  // namespace

int parse_arguments(int argc, char **argv, Options &options) {
    int size = 0;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("lorimel-thumbnailer %s\n", LORIMEL_VERSION);
            return 0;
        }
        if (arg == "-s" || arg == "--size" || arg.rfind("--size=", 0) == 0) {
            const char *value = nullptr;
            // Only the --size=N form is both longer than 6 characters and has a second dash; its
            // value starts after the 7 characters of "--size=". An empty value there is refused by
            // parse_size.
            if (arg.size() > 6 && arg[1] == '-') value = argv[i] + 7;
            else if (i + 1 < argc) value = argv[++i];
            if (value == nullptr) return usage(arg + " needs a value");
            if (!parse_size(value, size)) return usage(std::string("size '") + value + "' is not a number from 1 to 8192");
            continue;
        }
        if (arg == "--") {
            for (++i; i < argc; ++i) operands.emplace_back(argv[i]);
            break;
        }
        // A lone "-" passes as an operand.
        if (arg.size() > 1 && arg[0] == '-') return usage("unknown option " + arg);
        operands.push_back(arg);
    }
    // Zero can mean "not given" because parse_size accepts nothing below 1.
    if (size == 0) return usage("the size (-s SIZE) is missing");
    if (operands.size() != 2) return usage("expected INPUT and OUTPUT");
    options.size = size;
    options.input = operands[0];
    options.output = operands[1];
    return -1;
}

}  // namespace thumbnail
