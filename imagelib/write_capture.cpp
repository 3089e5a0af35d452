/*
 * Keeps the active capture in a per-thread pointer that construction replaces and destruction
 * restores, so captures nest and must be destroyed in reverse order of creation.
 */
#include "imagelib/write_capture.h"

#include <utility>

namespace imagelib {

namespace {
thread_local WriteCapture *g_active = nullptr;
}

WriteCapture::WriteCapture(std::string name) : name_(std::move(name)), previous_(g_active) { g_active = this; }

WriteCapture::~WriteCapture() { g_active = previous_; }

void WriteCapture::take(const unsigned char *data, std::size_t n) {
    bytes_.assign(data, data + n);
    written_ = true;
}

WriteCapture *active_write_capture() { return g_active; }

}  // namespace imagelib
