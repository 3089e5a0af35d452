// Keeping the library's stderr lines away from the terminal for a while.
#pragma once

#include <string>

namespace cli {

// Redirects file descriptor 2 into a private temporary file until finish()
// or destruction. Process-wide: use only while no other thread writes to stderr.
class StderrCapture {
public:
    StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    ~StderrCapture();

    // Restores stderr and returns what was written meanwhile.
    std::string finish();

private:
    int saved_ = -1;
    int file_ = -1;
};

// The last non-empty line of text, trimmed.
std::string last_line(const std::string &text);

}  // namespace cli
