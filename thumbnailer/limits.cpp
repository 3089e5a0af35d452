#include "thumbnailer/limits.h"

#include <csignal>

#include <unistd.h>

// AddressSanitizer reserves terabytes of address space for its shadow
// memory: under it only the processor time is capped.
#if defined(__SANITIZE_ADDRESS__)
#define LORIMEL_CAP_ADDRESS_SPACE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LORIMEL_CAP_ADDRESS_SPACE 0
#endif
#endif
#ifndef LORIMEL_CAP_ADDRESS_SPACE
#define LORIMEL_CAP_ADDRESS_SPACE 1
#endif

namespace thumbnail {

namespace {

const int kStopSignals[] = {SIGXCPU, SIGTERM, SIGINT, SIGHUP};

// Nothing is ever half written when this runs: the output is written with
// these signals blocked, into a temporary file that takes the output's name
// in one step.
extern "C" void stop(int signal) {
    static const char kTime[] = "lorimel-thumbnailer: processor time limit reached\n";
    static const char kStopped[] = "lorimel-thumbnailer: stopped\n";
    if (signal == SIGXCPU) (void)!::write(STDERR_FILENO, kTime, sizeof kTime - 1);
    else (void)!::write(STDERR_FILENO, kStopped, sizeof kStopped - 1);
    ::_exit(1);
}

}  // namespace

void cap_resources() {
    // The hard processor limit (SIGKILL) a second later catches a stop that hangs.
    const rlimit cpu{kCpuSeconds, kCpuSeconds + 1};
    const rlimit memory{kAddressSpace, kAddressSpace};
    rlimit current{};
    if (::getrlimit(RLIMIT_CPU, &current) == 0 && current.rlim_cur > cpu.rlim_cur) ::setrlimit(RLIMIT_CPU, &cpu);
    if (LORIMEL_CAP_ADDRESS_SPACE && ::getrlimit(RLIMIT_AS, &current) == 0 && current.rlim_cur > memory.rlim_cur)
        ::setrlimit(RLIMIT_AS, &memory);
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

}  // namespace thumbnail
