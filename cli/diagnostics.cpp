/*
 * Swaps file descriptor 2 for an in-memory file, then puts it back and returns the text, from
 * which last_line picks one line. The constructor keeps the old descriptor in saved_ for finish()
 * to restore.
 */
#include "cli/diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace cli {

StderrCapture::StderrCapture() {
    file_ = ::memfd_create("lorimel-cli-stderr", MFD_CLOEXEC);
    if (file_ < 0) return;
    std::fflush(stderr);
    saved_ = ::dup(2);
    if (saved_ < 0 || ::dup2(file_, 2) < 0) {
        if (saved_ >= 0) ::close(saved_);
        ::close(file_);
        // Both at -1 mean no capture: finish() then returns an empty text.
        saved_ = file_ = -1;
    }
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
    std::string text;
    if (saved_ < 0) return text;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    // Marks the capture as over, so the destructor's finish() does nothing after an explicit one.
    saved_ = -1;
    ::lseek(file_, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    // The tail is what matters; a runaway writer cannot make this grow without bound.
    while ((n = ::read(file_, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > 65536) text.erase(0, text.size() - 16384);
    }
    ::close(file_);
    file_ = -1;
    return text;
}

std::string last_line(const std::string &text) {
    std::size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    // For "a\n b " end is 3 and the break is at 1, so begin moves from 2 to 3 and the result is
    // "b".
    std::size_t begin = text.find_last_of("\r\n", end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    begin = text.find_first_not_of(" \t", begin);
    return text.substr(begin, end + 1 - begin);
}

}  // namespace cli
