// Whole-file helpers and file-name handling shared by every branch of the library.
#pragma once

#include <cstdio>
#include <string>

namespace imagelib {

// Converts a UTF-8 name (with its terminating NUL) to UTF-16 in a
// library-owned buffer that the next call replaces. Malformed sequences
// become U+FFFD. Returns null when the buffer cannot be allocated.
const char16_t *utf8_to_utf16(const char *name);

// Opens a UTF-16 file name. On Linux the name is re-encoded to UTF-8 for the
// system call; a U+FFFD that stood for a malformed byte therefore names a
// different (normally absent) file.
std::FILE *wide_fopen(const char16_t *name, const char *mode);

// The name the system call receives for a UTF-16 name (UTF-8 bytes).
std::string utf16_to_system(const char16_t *name);

// Opens a UTF-8 path the way every file of the library is opened.
std::FILE *open_utf8(const char *path, const char *mode);

// While one exists on a thread, the library opens every name that thread
// hands it as the bytes given, without the round trip through UTF-16: Linux
// names are bytes, and a name that is not UTF-8 then opens that very file
// rather than whatever its U+FFFD spelling names. The program's own open and
// save paths hold one; a plain caller of the flat API keeps the wide open.
class ExactNames {
public:
    ExactNames();
    ExactNames(const ExactNames &) = delete;
    ExactNames &operator=(const ExactNames &) = delete;
    ~ExactNames();

private:
    bool previous_;
};

// True while an ExactNames exists on the calling thread.
bool exact_names();

// The step at which the calling thread's last raw helper call failed, with
// the system's errno, so that one status (-3 is a failed seek or a failed
// allocation) can still be told to the user for what it was.
enum class RawStep { None, Open, Seek, Tell, Allocate, Read, Create, Write };
struct RawFailure {
    RawStep step = RawStep::None;
    int error = 0;  // errno of the failed call, 0 when it set none
};
RawFailure last_raw_failure();

// Size of the file in bytes, or -2 (cannot open), -3 (seek failed), -4 (position unreadable).
long filesize(const char *path);

// Reads the whole file into a new malloc'd buffer of exactly its size.
// 0 on success; the code of filesize, -2 (second open), -3 (allocation), -4 (short read).
int read_raw_from_filesize(const char *path, unsigned char **data, int *length);

// Writes the bytes to the path. 0 on success, -2 when the file cannot be
// created, -3 on a short write. The bytes go to a temporary file in the same
// folder that replaces the target only once complete, so a failed write never
// destroys an existing file.
int write_raw_from_memsize(const char *path, const unsigned char *data, int length);

}  // namespace imagelib
