// The batch progress line: files done of total, files per second, time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace cli {

// Text of the progress line (without the carriage return), for example
// "wsq  [##########----------]  100/200 files  12.5 files/s  0:08 left".
std::string progress_line(const std::string &label, std::size_t done, std::size_t total, double seconds);

// Redraws the progress line on a terminal file descriptor; does nothing when
// disabled (standard error is not a terminal).
class ProgressBar {
public:
    ProgressBar(int fd, bool enabled) : fd_(fd), enabled_(enabled) {}
    void start(const std::string &label, std::size_t total);
    void update(std::size_t done);
    void clear();  // removes the line before other output

private:
    int fd_;
    bool enabled_;
    std::string label_;
    std::size_t total_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace cli
