// Whole-file reads and writes.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/pending_file.h"
#include "imagelib/rawio.h"
#include "imagelib/write_capture.h"
#include "wsq/work_buffer.h"

namespace imagelib {
namespace {

// unique_ptr skips its deleter for a null pointer, so fclose never receives the null of a failed
// open.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One record per thread, so a failure on one thread cannot overwrite the details another is about
// to report.
thread_local RawFailure g_failure;

// Records the step with the errno the failed call left.
void failed_at(RawStep step) { g_failure = {step, errno}; }

}  // namespace

RawFailure last_raw_failure() { return g_failure; }

long filesize(const char *path) {
    g_failure = {};
    // Cleared so that a call which fails without setting errno is recorded as 0, not as some older
    // error.
    errno = 0;
    File f(open_utf8(path, "rb"));
    if (!f) {
        // Recorded before the message is printed, because fprintf may itself change errno.
        failed_at(RawStep::Open);
        std::fprintf(stderr, "ERROR : filesize : file %s could not be opened\n", path);
        return -2;
    }
    if (std::fseek(f.get(), 0L, SEEK_END) != 0) {
        failed_at(RawStep::Seek);
        std::fprintf(stderr, "ERROR : filesize : seeking to EOF of file %s failed\n", path);
        return -3;
    }
    // At the end of a binary stream the position equals the size in bytes.
    const long size = std::ftell(f.get());
    if (size < 0) {
        failed_at(RawStep::Tell);
        std::fprintf(stderr, "ERROR : filesize : ftell at EOF of file %s failed\n", path);
        return -4;
    }
    return size;
}

int read_raw_from_filesize(const char *path, unsigned char **data, int *length) {
    // filesize has already cleared or filled the failure record, so its negative code passes
    // straight through with the details intact.
    const long size = filesize(path);
    if (size < 0) return static_cast<int>(size);
    errno = 0;
    // The file was closed after measuring and is opened anew, so it may have changed in between. A
    // shorter file fails the count check below; a longer one is read only up to the measured size.
    File f(open_utf8(path, "rb"));
    if (!f) {
        failed_at(RawStep::Open);
        std::fprintf(stderr, "ERORR : read_raw_from_filesize : fopen : %s\n", path);
        return -2;
    }
    // Lengths are 32-bit throughout the library; a larger file cannot be held.
    unsigned char *buffer =
        size > INT_MAX ? nullptr
                       : static_cast<unsigned char *>(wsq::malloc_large(static_cast<std::size_t>(size)));
    if (buffer == nullptr) {
        // Set by hand because the branch for files above INT_MAX calls no allocator and would
        // leave errno at 0.
        errno = ENOMEM;
        failed_at(RawStep::Allocate);
        std::fprintf(stderr, "ERORR : read_raw_from_filesize : malloc : idata\n");
        return -3;
    }
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), f.get());
    if (got != static_cast<std::size_t>(size)) {
        failed_at(RawStep::Read);
        std::fprintf(stderr, "ERORR : main : read_raw_from_filesize : ");
        std::fprintf(stderr, "%d of %d bytes read from %s\n", static_cast<int>(got),
                     static_cast<int>(size), path);
        std::free(buffer);
        return -4;
    }
    *data = buffer;
    *length = static_cast<int>(size);
    // The outputs are assigned only after a complete read, so on failure the caller's pointer and
    // length keep their old values. On success the buffer belongs to the caller, who releases it
    // with free.
    return 0;
}

int write_raw_from_memsize(const char *path, const unsigned char *data, int length) {
    // With a capture active on the writing side, the bytes go to it and the path is not used at
    // all.
    if (WriteCapture *capture = active_write_capture()) {
        capture->take(data, length > 0 ? static_cast<std::size_t>(length) : 0);
        return 0;
    }
    g_failure = {};
    // The target is named exactly as the wide open would name it, unless the
    // caller asked for the bytes it gave.
    std::string target = path;
    if (!exact_names()) {
        const char16_t *wide = utf8_to_utf16(path);
        if (wide == nullptr) {
            g_failure = {RawStep::Create, ENOMEM};
            std::fprintf(stderr, "ERROR: write_raw_from_memsize : fopen : %s\n", path);
            return -2;
        }
        // Copied into a string at once, since the next conversion replaces the buffer behind the
        // wide name.
        target = utf16_to_system(wide);
    }
    common::PendingFile file(target);
    if (!file.created()) {
        g_failure = {RawStep::Create, file.error()};
        std::fprintf(stderr, "ERROR: write_raw_from_memsize : fopen : %s\n", path);
        return -2;
    }
    // A negative length counts as zero, which produces an empty file.
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    const std::size_t written = file.write_all(data, n);
    if (written != n) {
        g_failure = {RawStep::Write, file.error()};
        std::fprintf(stderr, "ERROR: write_raw_from_memsize : fwrite : ");
        std::fprintf(stderr, "only %d of %d bytes written from file %s\n", static_cast<int>(written), length,
                     path);
        return -3;
    }
    // The target is replaced only at this step. A failure here shares status -2 and the Create
    // step with a failed creation, so only the message or errno can add detail.
    if (!file.commit()) {
        g_failure = {RawStep::Create, file.error()};
        std::fprintf(stderr, "ERROR: write_raw_from_memsize : fopen : %s\n", path);
        return -2;
    }
    return 0;
}

}  // namespace imagelib
