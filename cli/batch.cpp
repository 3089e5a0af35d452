#include "cli/batch.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "cli/progress.h"
#include "cli/qt_formats.h"

namespace cli {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void request_stop(int) { g_stop.store(true); }

// Ctrl-C (or SIGTERM) lets the files in hand finish and then ends the run with
// its summary, so no half-written file is left behind; a second one kills.
void install_stop_handlers() {
    struct sigaction sa {};
    sa.sa_handler = request_stop;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int run_batch(const BatchRun &run) {
    // The batch engine lives with Qt's readers and writers; loaded before
    // stderr is silenced, so a failure to load is seen.
    const QtFormats &qt = qt_formats();
    const bool tty = ::isatty(2) == 1;
    std::fflush(stderr);
    const int err_fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);

    // The library writes its own diagnostic lines to stderr from every worker;
    // they cannot be told apart, and each failed file gets its reason in the
    // summary anyway.
    int quiet_fd = -1;
    if (!run.verbose && err_fd >= 0) {
        quiet_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet_fd >= 0) ::dup2(quiet_fd, 2);
    }

    g_stop.store(false);
    install_stop_handlers();
    ProgressBar bar(err_fd >= 0 ? err_fd : 2, tty);
    imageio::BatchCallbacks callbacks;
    callbacks.pass_started = [&](const std::string &ext, std::size_t total) { bar.start(ext, total); };
    callbacks.progress = [&](std::size_t done, std::size_t total) {
        bar.update(done);
        if (done == total) bar.clear();
    };
    callbacks.stop_requested = [] { return g_stop.load(); };
    const imageio::BatchSummary summary = qt.run_batch(run.settings, callbacks);
    bar.clear();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);

    if (quiet_fd >= 0) {
        ::dup2(err_fd, 2);
        ::close(quiet_fd);
    }
    if (err_fd >= 0) ::close(err_fd);

    for (const imageio::BatchWarning &w : summary.warnings)
        std::fprintf(stderr, "lorimel-cli: warning: %s: %s\n", w.file.c_str(), w.text.c_str());
    std::printf("converted: %zu\nfailed: %zu\n", summary.converted, summary.failures.size());
    for (const imageio::BatchFailure &f : summary.failures) std::printf("  %s: %s\n", f.file.c_str(), f.reason.c_str());
    if (!summary.replaced.empty()) {
        std::printf("replaced: %zu\n", summary.replaced.size());
        for (const imageio::BatchReplacement &r : summary.replaced)
            std::printf("  %s: from %s, then from %s\n", r.target.c_str(), r.first.c_str(), r.second.c_str());
    }
    if (summary.stopped) std::printf("stopped before the end\n");
    std::fflush(stdout);
    if (summary.stopped) return 130;
    return summary.failures.empty() ? 0 : 1;
}

}  // namespace cli
