// Keeping the bytes the library would write to a file in memory instead, for
// callers that put files in place themselves.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace imagelib {

// While one exists on a thread, every file that thread's library calls would
// write is collected here instead (the last one wins), and an SGI RGB header
// names `name` rather than the path given to save_image_file.
class WriteCapture {
public:
    explicit WriteCapture(std::string name);
    WriteCapture(const WriteCapture &) = delete;
    WriteCapture &operator=(const WriteCapture &) = delete;
    ~WriteCapture();

    const std::string &name() const { return name_; }
    const std::vector<unsigned char> &bytes() const { return bytes_; }
    bool written() const { return written_; }
    void take(const unsigned char *data, std::size_t n);

private:
    std::string name_;
    std::vector<unsigned char> bytes_;
    bool written_ = false;
    WriteCapture *previous_;
};

// The calling thread's active capture, or null.
WriteCapture *active_write_capture();

}  // namespace imagelib
