// lorimel-thumbnailer: a PNG preview of any image Lorimel opens, for file
// managers that follow the freedesktop.org thumbnailer convention.
//
//   lorimel-thumbnailer -s SIZE INPUT OUTPUT.png
//
// Exit status: 0 written, 1 the input could not be read or the output not
// written (no output file is left behind), 2 a usage mistake.
//
// File managers run it unasked on whatever a folder holds, so it caps its own
// address space and processor time before reading anything: a file that
// would need more fails with status 1 instead of taking the machine.
#include "lorimel_version.h"
#include "thumbnailer/thumbnail.h"

#include <QCoreApplication>
#include <QString>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kMaxSize = 8192;

// The caps (stated in the man page). 512 MiB of address space hold the
// program itself (under 80 MiB mapped, Qt included) and a colour picture of
// some 110 Mpixel read by Qt, near the pixel limit; a WSQ file needs far
// less, as only the low bands a thumbnail shows are decoded. Four seconds of
// processor time are about twice what such a picture takes.
constexpr rlim_t kAddressSpace = rlim_t{512} << 20;
constexpr rlim_t kCpuSeconds = 4;

// Out of time (SIGXCPU) or told to stop: nothing written so far is left
// behind. The output is only ever written with these signals blocked, into a
// temporary file that takes the output's name in one step.
const int kStopSignals[] = {SIGXCPU, SIGTERM, SIGINT, SIGHUP};

extern "C" void stop(int signal) {
    static const char kTime[] = "lorimel-thumbnailer: processor time limit reached\n";
    static const char kStopped[] = "lorimel-thumbnailer: stopped\n";
    if (signal == SIGXCPU) (void)!::write(STDERR_FILENO, kTime, sizeof kTime - 1);
    else (void)!::write(STDERR_FILENO, kStopped, sizeof kStopped - 1);
    ::_exit(1);
}

void cap_resources() {
    // The hard processor limit (SIGKILL) a second later catches a stop that hangs.
    const rlimit cpu{kCpuSeconds, kCpuSeconds + 1};
    const rlimit memory{kAddressSpace, kAddressSpace};
    rlimit current{};
    // Never raise a limit someone set lower.
    if (::getrlimit(RLIMIT_CPU, &current) == 0 && current.rlim_cur > cpu.rlim_cur) ::setrlimit(RLIMIT_CPU, &cpu);
    if (::getrlimit(RLIMIT_AS, &current) == 0 && current.rlim_cur > memory.rlim_cur) ::setrlimit(RLIMIT_AS, &memory);
    struct sigaction action {};
    action.sa_handler = stop;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) ::sigaction(s, &action, nullptr);
}

void block_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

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

bool parse_size(const char *text, int &size) {
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > kMaxSize) return false;
    size = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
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
        if (arg.size() > 1 && arg[0] == '-') return usage("unknown option " + arg);
        operands.push_back(arg);
    }
    if (size == 0) return usage("the size (-s SIZE) is missing");
    if (operands.size() != 2) return usage("expected INPUT and OUTPUT");

    cap_resources();
    try {
        QCoreApplication app(argc, argv);
        std::setlocale(LC_NUMERIC, "C");

        const QString input = QString::fromLocal8Bit(operands[0].c_str());
        std::string error;
        const QImage image = thumbnail::load(input, size, error);
        if (image.isNull()) {
            std::fprintf(stderr, "lorimel-thumbnailer: %s: %s\n", operands[0].c_str(), error.c_str());
            return 1;
        }
        const QImage thumb = thumbnail::fit(image, size);
        if (thumb.isNull()) {
            std::fprintf(stderr, "lorimel-thumbnailer: %s: not enough memory for the preview\n", operands[0].c_str());
            return 1;
        }
        // From here on the process ends through this function, signals or
        // not: a stop that arrives while the file is written stays pending.
        block_stop_signals();
        if (!thumbnail::write_png(thumb, operands[1], error)) {
            std::fprintf(stderr, "lorimel-thumbnailer: %s: %s\n", operands[1].c_str(), error.c_str());
            return 1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "lorimel-thumbnailer: %s: not enough memory within the limit of %llu MiB\n",
                     operands[0].c_str(), static_cast<unsigned long long>(kAddressSpace >> 20));
        return 1;
    }
}
