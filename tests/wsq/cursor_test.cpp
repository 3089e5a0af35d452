/*
 * Checks that reads through a ReadCursor and writes through an OutputBuffer stop at the end of
 * their buffer, and that a refused call leaves the position where it was. Two tables of boundary
 * cases drive two parameterised tests. In each test the width field picks the helper to call, and
 * stderr is captured around that one call so that return code, message and position can be
 * compared together.
 */
#include "wsq/cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace wsq;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct ReadCase {
    const char *name;
    int available;  // bytes in the buffer
    int width;      // 1: getc_byte, 2: getc_u16, 4: getc_u32, other: getc_bytes(width)
    int expected;
    const char *message;
};

class CursorRead : public testing::TestWithParam<ReadCase> {};

TEST_P(CursorRead, ReadsOnlyInsideTheBuffer) {
    const ReadCase &c = GetParam();
    // Five real bytes back each case, so available must not exceed 5. A smaller value puts the
    // cursor's end in front of memory that does exist, and a read past that end must still be
    // refused.
    const std::vector<unsigned char> data = {0x12, 0x34, 0x56, 0x78, 0x9A};
    ReadCursor cur(data.data(), static_cast<std::size_t>(c.available));
    const unsigned char *start = cur.pos;

    CaptureStderr();
    int ret;
    unsigned long long value = 0;
    if (c.width == 1) {
        unsigned char v = 0;
        ret = getc_byte(&v, cur);
        value = v;
    } else if (c.width == 2) {
        unsigned short v = 0;
        ret = getc_u16(&v, cur);
        value = v;
    } else if (c.width == 4) {
        unsigned int v = 0;
        ret = getc_u32(&v, cur);
        value = v;
    } else {
        unsigned char out[8] = {};
        ret = getc_bytes(out, c.width, cur);
    }
    const std::string err = GetCapturedStderr();

    EXPECT_EQ(ret, c.expected);
    if (ret == 0) {
        const int used = c.width < 0 ? 0 : c.width;
        EXPECT_EQ(cur.pos, start + used);
        EXPECT_EQ(err, "");
        // 0x12 comes first in the buffer and must land in the high half, so this value also pins
        // the big-endian order.
        if (c.width == 2) {
            EXPECT_EQ(value, 0x1234u);
        }
        if (c.width == 4) {
            EXPECT_EQ(value, 0x12345678u);
        }
    } else {
        EXPECT_EQ(cur.pos, start) << "a failed read must not consume";
        EXPECT_EQ(err, std::string(c.message) + "\n");
    }
}

// A one-byte read fails with -39 under its own name, while the 2-byte and 4-byte reads fail with
// -40 and the text of getc_bytes.
const char *kByteEnd = "ERROR : getc_byte : premature End Of Buffer";
const char *kBytesEnd = "ERROR : getc_bytes : premature End Of Buffer";

INSTANTIATE_TEST_SUITE_P(
    Boundaries, CursorRead,
    testing::Values(ReadCase{"byte_empty", 0, 1, -39, kByteEnd},
                    ReadCase{"byte_last", 1, 1, 0, ""},
                    ReadCase{"u16_one_short", 1, 2, -40, kBytesEnd},
                    ReadCase{"u16_exact", 2, 2, 0, ""},
                    ReadCase{"u32_one_short", 3, 4, -40, kBytesEnd},
                    ReadCase{"u32_exact", 4, 4, 0, ""},
                    ReadCase{"bytes_exact", 5, 5, 0, ""},
                    ReadCase{"bytes_one_past", 5, 6, -40, kBytesEnd},
                    ReadCase{"bytes_zero_at_end", 0, 0, 0, ""},
                    ReadCase{"bytes_negative", 5, -1, -40, kBytesEnd}),
    [](const testing::TestParamInfo<ReadCase> &i) { return std::string(i.param.name); });

struct WriteCase {
    const char *name;
    int alloc;
    int num;     // bytes already written
    int width;   // 1: putc_byte, 2: putc_u16, 4: putc_u32, other: putc_bytes(width)
    int expected;
    const char *message;
};

class CursorWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(CursorWrite, WritesOnlyInsideTheCapacity) {
    const WriteCase &c = GetParam();
    // Guard bytes after the capacity catch any write past it.
    std::vector<unsigned char> buf(static_cast<std::size_t>(c.alloc) + 8, 0xEE);
    OutputBuffer out(buf.data(), c.alloc);
    // Setting num directly starts the case part-way into the buffer without any earlier write.
    out.num = c.num;
    // The fixed-width calls below pass these same bytes, high byte first, so one comparison loop
    // serves all widths up to 8.
    const unsigned char src[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

    CaptureStderr();
    int ret;
    if (c.width == 1) ret = putc_byte(0xA1, out);
    else if (c.width == 2) ret = putc_u16(0xA1A2, out);
    else if (c.width == 4) ret = putc_u32(0xA1A2A3A4u, out);
    else ret = putc_bytes(src, c.width, out);
    const std::string err = GetCapturedStderr();

    EXPECT_EQ(ret, c.expected);
    if (ret == 0) {
        EXPECT_EQ(out.num, c.num + c.width);
        for (int i = 0; i < c.width; ++i) EXPECT_EQ(buf[c.num + i], src[i]) << "big-endian order";
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(out.num, c.num) << "a failed write must not advance";
        EXPECT_EQ(err, std::string(c.message) + "\n");
    }
    // The scan starts at the current end, not at the capacity, so a refused write that stored a
    // few bytes before giving up is caught as well. In u16_one_short num stays 3, and bytes 3 to
    // 11 must all still be 0xEE.
    for (std::size_t i = static_cast<std::size_t>(out.num); i < buf.size(); ++i)
        ASSERT_EQ(buf[i], 0xEE) << "byte " << i << " written";
}

// The request in the message differs by helper: putc_byte reports the index it wanted (4 when four
// bytes are in use), putc_bytes the total it would have reached (3 + 2 = 5, or 2 + 8 = 10).
INSTANTIATE_TEST_SUITE_P(
    Boundaries, CursorWrite,
    testing::Values(
        WriteCase{"byte_last_slot", 4, 3, 1, 0, ""},
        WriteCase{"byte_full", 4, 4, 1, -32, "ERROR : putc_byte : buffer overlow : alloc = 4, request = 4"},
        WriteCase{"byte_zero_capacity", 0, 0, 1, -32,
                  "ERROR : putc_byte : buffer overlow : alloc = 0, request = 0"},
        WriteCase{"u16_exact", 4, 2, 2, 0, ""},
        WriteCase{"u16_one_short", 4, 3, 2, -33,
                  "ERROR : putc_bytes : buffer overlow : alloc = 4, request = 5"},
        WriteCase{"u32_exact", 4, 0, 4, 0, ""},
        WriteCase{"u32_one_short", 4, 1, 4, -33,
                  "ERROR : putc_bytes : buffer overlow : alloc = 4, request = 5"},
        WriteCase{"bytes_far_past", 4, 2, 8, -33,
                  "ERROR : putc_bytes : buffer overlow : alloc = 4, request = 10"},
        WriteCase{"bytes_zero_when_full", 4, 4, 0, 0, ""}),
    [](const testing::TestParamInfo<WriteCase> &i) { return std::string(i.param.name); });

}  // namespace
