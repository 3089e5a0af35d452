#pragma once
// Bounded byte-buffer cursor of the codec. Every codestream piece is read and
// written through these primitives; a request that does not fit fails before
// anything is consumed or written, leaving the cursor or length unchanged.
#include <cstddef>

namespace wsq {

// Reader: current position and one past the last byte of the input.
struct ReadCursor {
    const unsigned char *pos = nullptr;
    const unsigned char *end = nullptr;

    ReadCursor() = default;
    ReadCursor(const unsigned char *data, std::size_t len) : pos(data), end(data + len) {}
    std::size_t remaining() const { return static_cast<std::size_t>(end - pos); }
};

// Writer: an array owned by the caller, its capacity and the number of bytes
// written so far. A growable one holds a malloc'd array that a write which
// does not fit moves to a larger one (realloc), up to INT_MAX bytes; a fixed
// one refuses such a write.
struct OutputBuffer {
    unsigned char *data = nullptr;
    int alloc = 0;
    int num = 0;
    bool growable = false;

    OutputBuffer() = default;
    OutputBuffer(unsigned char *buf, int capacity, bool grows = false)
        : data(buf), alloc(capacity), growable(grows) {}
};

int getc_byte(unsigned char *ochar, ReadCursor &cur);
int getc_bytes(unsigned char *ochars, int ilen, ReadCursor &cur);
int getc_u16(unsigned short *oshort, ReadCursor &cur);   // big-endian
int getc_u32(unsigned int *oint, ReadCursor &cur);       // big-endian

int putc_byte(unsigned char ichar, OutputBuffer &out);
int putc_bytes(const unsigned char *ichars, int ilen, OutputBuffer &out);
// Room for up to `more` bytes at the end of the written ones, to be filled in
// place and then counted into `num` (null, with the message of putc_bytes,
// when the buffer cannot hold them).
unsigned char *putc_room(int more, OutputBuffer &out);
int putc_u16(unsigned short ishort, OutputBuffer &out);  // big-endian
int putc_u32(unsigned int iint, OutputBuffer &out);      // big-endian

}  // namespace wsq
