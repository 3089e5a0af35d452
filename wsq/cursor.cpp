/*
 * Reads and writes bytes and big-endian integers through a ReadCursor and an OutputBuffer,
 * checking bounds before memory is touched. The 16- and 32-bit readers go through getc_bytes and
 * the matching writers through putc_bytes, so such a value is transferred whole or not at all.
 * Writers first get space from make_room, which may move the array, and only then advance num.
 */
#include "wsq/cursor.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wsq {

namespace {

// Room for `more` bytes after the ones written: a growable buffer grows by
// half again at least, so that many small writes move it only a few times.
bool make_room(OutputBuffer &out, int more) {
    // Relies on 0 <= num <= alloc: the subtraction then cannot overflow, where num + more could.
    if (more <= out.alloc - out.num) return true;
    if (!out.growable || more > INT_MAX - out.num) return false;
    const long long needed = static_cast<long long>(out.num) + more;
    // With alloc 100, num 90 and more 20, 110 bytes are needed and 150 are taken. With alloc 1 the
    // half rounds down to 0, so the needed size decides.
    long long capacity = static_cast<long long>(out.alloc) + out.alloc / 2;
    if (capacity < needed) capacity = needed;
    if (capacity > INT_MAX) capacity = INT_MAX;
    auto *moved = static_cast<unsigned char *>(std::realloc(out.data, static_cast<std::size_t>(capacity)));
    // A failed realloc leaves the old array allocated; data and alloc still describe it, so its
    // owner can go on to free it.
    if (moved == nullptr) return false;
    out.data = moved;
    out.alloc = static_cast<int>(capacity);
    return true;
}

}  // namespace

int getc_byte(unsigned char *ochar, ReadCursor &cur) {
    if (cur.pos >= cur.end) {
        std::fprintf(stderr, "ERROR : getc_byte : premature End Of Buffer\n");
        return -39;
    }
    *ochar = *cur.pos++;
    return 0;
}

int getc_bytes(unsigned char *ochars, int ilen, ReadCursor &cur) {
    if (ilen < 0 || static_cast<std::size_t>(ilen) > cur.remaining()) {
        std::fprintf(stderr, "ERROR : getc_bytes : premature End Of Buffer\n");
        return -40;
    }
    // An empty read may come with null pointers, which memcpy does not accept even for length 0.
    if (ilen > 0) std::memcpy(ochars, cur.pos, static_cast<std::size_t>(ilen));
    cur.pos += ilen;
    return 0;
}

int getc_u16(unsigned short *oshort, ReadCursor &cur) {
    unsigned char b[2];
    if (int ret = getc_bytes(b, 2, cur)) return ret;
    *oshort = static_cast<unsigned short>((b[0] << 8) | b[1]);
    return 0;
}

// The bytes 00 01 02 03 give 0x00010203. Each shifted byte is made unsigned first, because a top
// byte of 0x80 or more shifted by 24 would not fit a signed int.
int getc_u32(unsigned int *oint, ReadCursor &cur) {
    unsigned char b[4];
    if (int ret = getc_bytes(b, 4, cur)) return ret;
    *oint = (static_cast<unsigned int>(b[0]) << 24) | (static_cast<unsigned int>(b[1]) << 16) |
            (static_cast<unsigned int>(b[2]) << 8) | b[3];
    return 0;
}

int putc_byte(unsigned char ichar, OutputBuffer &out) {
    if (!make_room(out, 1)) {
        std::fprintf(stderr, "ERROR : putc_byte : buffer overlow : alloc = %d, request = %d\n",
                     out.alloc, out.num);
        return -32;
    }
    out.data[out.num++] = ichar;
    return 0;
}

// The pointer holds only until a later write makes the array grow. Since num is not advanced here,
// a caller may reserve an upper bound and count in fewer bytes.
unsigned char *putc_room(int more, OutputBuffer &out) {
    // Compare without forming num + more, which could overflow.
    if (more < 0 || !make_room(out, more)) {
        long long request = static_cast<long long>(out.num) + more;
        std::fprintf(stderr, "ERROR : putc_bytes : buffer overlow : alloc = %d, request = %lld\n",
                     out.alloc, request);
        return nullptr;
    }
    return out.data + out.num;
}

// ichars must not point into out's own array: growing can free that array before the copy is made.
int putc_bytes(const unsigned char *ichars, int ilen, OutputBuffer &out) {
    unsigned char *room = putc_room(ilen, out);
    if (room == nullptr) return -33;
    if (ilen > 0) std::memcpy(room, ichars, static_cast<std::size_t>(ilen));
    out.num += ilen;
    return 0;
}

int putc_u16(unsigned short ishort, OutputBuffer &out) {
    const unsigned char b[2] = {static_cast<unsigned char>(ishort >> 8),
                                static_cast<unsigned char>(ishort)};
    return putc_bytes(b, 2, out);
}

int putc_u32(unsigned int iint, OutputBuffer &out) {
    const unsigned char b[4] = {static_cast<unsigned char>(iint >> 24),
                                static_cast<unsigned char>(iint >> 16),
                                static_cast<unsigned char>(iint >> 8),
                                static_cast<unsigned char>(iint)};
    return putc_bytes(b, 4, out);
}

}  // namespace wsq
