/*
 * Draws a one-line batch progress display by rewriting the same terminal line. start() has to run
 * before update(), because it stores the label, total and start time from which update() computes
 * the rate.
 */
#include "cli/progress.h"

#include <cstdio>

#include <unistd.h>

namespace cli {

namespace {

// Continues after a partial write; an error drops the remaining text silently.
void write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string progress_line(const std::string &label, std::size_t done, std::size_t total, double seconds) {
    constexpr int kWidth = 20;
    // done must not exceed total, or the dash count below turns negative. 100 of 200 gives 10 of
    // 20 marks; an empty batch shows a full bar.
    const int filled = total == 0 ? kWidth : static_cast<int>(done * kWidth / total);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '-');

    char tail[96];
    if (done == 0 || seconds <= 0) {
        std::snprintf(tail, sizeof tail, "  %zu/%zu files", done, total);
    } else {
        const double rate = static_cast<double>(done) / seconds;
        // Adding 0.5 rounds to whole seconds: 100 files left at 12.5 per second give 8, shown as
        // 0:08.
        const long left = static_cast<long>(static_cast<double>(total - done) / rate + 0.5);
        std::snprintf(tail, sizeof tail, "  %zu/%zu files  %.1f files/s  %ld:%02ld left", done, total, rate,
                      left / 60, left % 60);
    }
    return label + "  [" + bar + "]" + tail;
}

void ProgressBar::start(const std::string &label, std::size_t total) {
    label_ = label;
    total_ = total;
    started_ = std::chrono::steady_clock::now();
    update(0);
}

void ProgressBar::update(std::size_t done) {
    if (!enabled_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    write_all(fd_, "\r\x1b[K" + progress_line(label_, done, total_, seconds));
}

void ProgressBar::clear() {
    if (enabled_) write_all(fd_, "\r\x1b[K");
}

}  // namespace cli
