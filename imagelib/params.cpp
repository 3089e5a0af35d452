// The stored WSQ and Type-8 parameters. Each thread has its own set, so a
// single caller sees one process-wide store while parallel converters do not
// disturb one another.
#include "imagelib/params.h"

#include <cstdlib>
#include <cstring>

#include "imagelib/imagelib.h"

namespace {

struct CommentSlot {
    char *text = nullptr;
    CommentSlot() = default;
    CommentSlot(const CommentSlot &) = delete;
    CommentSlot &operator=(const CommentSlot &) = delete;
    ~CommentSlot() { std::free(text); }
    void replace(char *fresh) {
        std::free(text);
        text = fresh;
    }
};

struct Params {
    double bitrate = 0.75;
    int ppi = 500;
    CommentSlot comment;
    int depth = 8;
    int implementation_number = 0;
    imagelib::Type8Params type8{0, 0, 0};
};

Params &params() {
    thread_local Params p;
    return p;
}

}  // namespace

namespace imagelib {

int wsq_sample_depth() { return params().depth; }

void set_wsq_implementation_number(int number) { params().implementation_number = number; }

void adopt_wsq_comment(char *comment) { params().comment.replace(comment); }

Type8Params type8_params() { return params().type8; }

}  // namespace imagelib

extern "C" {

void set_wsq_bitrate(double bitrate) { params().bitrate = bitrate; }
double get_wsq_bitrate(void) { return params().bitrate; }
void set_wsq_ppi(int ppi) { params().ppi = ppi; }
int get_wsq_ppi(void) { return params().ppi; }

void set_wsq_comment(const char *comment) {
    if (comment == nullptr) {
        params().comment.replace(nullptr);
        return;
    }
    const std::size_t n = std::strlen(comment) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy == nullptr) return;  // out of memory: keep the old comment
    std::memcpy(copy, comment, n);
    params().comment.replace(copy);
}

const char *get_wsq_comment(void) { return params().comment.text; }
int get_wsq_implementation_number(void) { return params().implementation_number; }

void set_type8_params(int width, int height, int compression) {
    params().type8 = imagelib::Type8Params{width, height, compression};
}

}  // extern "C"
