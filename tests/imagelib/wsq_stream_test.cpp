/*
 * Encodes a synthetic fingerprint to WSQ in memory and decodes it again, checking what travels
 * beside the pixels: size, resolution, comment and implementation number. Tests that need altered
 * input edit the encoded bytes, as without_comments does by walking the segments. The library
 * keeps some parameters as global state, so several tests set or read it around a call. Output
 * buffers and comments come from the C heap and are released with std::free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "imagelib/params.h"
#include "support/fingerprint.h"
#include "wsq/syntax.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the encoder's buffer into a vector and frees it, so callers own nothing by hand. The rate
// is fixed at 0.75.
Bytes stream_encode(const Bytes &gray, int w, int h, int ppi, const char *comment) {
    unsigned char *data = nullptr;
    int len = 0;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(wsq_stream_encode(gray.data(), w, h, 0.75, ppi, comment, &data, &len), 0);
    Bytes out(data, data + len);
    std::free(data);
    return out;
}

// Drops every comment segment before the first block.
Bytes without_comments(const Bytes &f) {
    // The start marker has no length field, so it is copied before the segment walk begins.
    Bytes out(f.begin(), f.begin() + 2);
    size_t i = 2;
    for (;;) {
        const unsigned short m = static_cast<unsigned short>(f[i] << 8 | f[i + 1]);
        // Entropy-coded data follows the first block header and cannot be stepped over by length,
        // so the walk ends here and the rest is copied as it is. The input must contain such a
        // header.
        if (m == 0xFFA3) break;
        // The length counts its own two bytes but not the marker, hence the 2 + len steps: a
        // length of 10 advances 12 bytes.
        const size_t len = f[i + 2] << 8 | f[i + 3];
        if (m != 0xFFA8) out.insert(out.end(), f.begin() + i, f.begin() + i + 2 + len);
        i += 2 + len;
    }
    out.insert(out.end(), f.begin() + i, f.end());
    return out;
}

// GoogleTest builds a new fixture for each test, so the image is regenerated every time. Its
// literal dimensions must stay equal to w and h.
class WsqStream : public ::testing::Test {
protected:
    const int w = 120, h = 100;
    const Bytes gray = testsupport::fingerprint_image(120, 100, 4);
};

TEST_F(WsqStream, CommentAndResolutionRoundTrip) {
    const Bytes f = stream_encode(gray, w, h, 333, "x");
    unsigned char *px = nullptr;
    int ow = 0, oh = 0, ppi = 0;
    // Heap-allocated because the slot is later passed to std::free. Starting with text shows that
    // a decoded comment takes its place.
    char *comment = strdup("earlier");
    ASSERT_EQ(wsq_stream_decode(f.data(), static_cast<int>(f.size()), &px, &ow, &oh, &ppi,
                                &comment),
              1);
    EXPECT_EQ(ow, w);
    EXPECT_EQ(oh, h);
    EXPECT_EQ(ppi, 333);
    ASSERT_NE(comment, nullptr);
    EXPECT_STREQ(comment, "x");
    EXPECT_EQ(get_wsq_implementation_number(), wsq::vendor_implementation_number());
    std::free(px);
    std::free(comment);
}

TEST_F(WsqStream, OnlyNistcomCommentIsReported) {
    const Bytes f = stream_encode(gray, w, h, 500, nullptr);
    unsigned char *px = nullptr;
    int ow, oh, ppi;
    char *comment = nullptr;
    ASSERT_EQ(wsq_stream_decode(f.data(), static_cast<int>(f.size()), &px, &ow, &oh, &ppi,
                                &comment),
              1);
    ASSERT_NE(comment, nullptr);
    // With no comment given, the one reported is the NIST_COM block that the encoder writes
    // itself.
    EXPECT_EQ(std::string(comment).rfind("NIST_COM 9\n", 0), 0u);
    std::free(px);
    std::free(comment);
}

TEST_F(WsqStream, NoCommentSegmentsLeaveTheSlot) {
    const Bytes f = without_comments(stream_encode(gray, w, h, 500, "x"));
    // Runs once with an empty slot and once with a held string, since neither may be changed.
    for (const char *held : {static_cast<const char *>(nullptr), "kept"}) {
        unsigned char *px = nullptr;
        int ow, oh, ppi = 0;
        char *comment = held ? strdup(held) : nullptr;
        ASSERT_EQ(wsq_stream_decode(f.data(), static_cast<int>(f.size()), &px, &ow, &oh, &ppi,
                                    &comment),
                  1);
        // The stream was encoded at 500, yet -1 comes back: the resolution is carried in the
        // removed segments.
        EXPECT_EQ(ppi, -1);
        if (held)
            EXPECT_STREQ(comment, held);
        else
            EXPECT_EQ(comment, nullptr);
        std::free(px);
        std::free(comment);
    }
}

TEST_F(WsqStream, FailedDecodeClearsOutputs) {
    // A non-zero start makes the reset to 0 checked at the end visible.
    imagelib::set_wsq_implementation_number(77);
    // A start marker is present but only at offset 2; the decoder must reject the first two bytes
    // rather than search ahead.
    const Bytes junk = {0x12, 0x34, 0xFF, 0xA0};
    // A non-null dummy address, never dereferenced, that shows the output is really set to null.
    unsigned char *px = reinterpret_cast<unsigned char *>(8);
    int ow = 5, oh = 5, ppi = 5;
    char *comment = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wsq_stream_decode(junk.data(), 4, &px, &ow, &oh, &ppi, &comment), -88);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR : getc_marker_wsq : No SOI marker. {1234}\n");
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(ow, 0);
    EXPECT_EQ(oh, 0);
    EXPECT_EQ(ppi, -1);
    EXPECT_EQ(comment, nullptr);
    EXPECT_EQ(get_wsq_implementation_number(), 0);
}

TEST_F(WsqStream, EncodingLeavesStoredParameters) {
    // All three stored values differ from those passed to the encoder, so any overwriting would
    // show.
    set_wsq_bitrate(2.25);
    set_wsq_ppi(1000);
    set_wsq_comment("stored");
    stream_encode(gray, w, h, 250, "given");
    EXPECT_EQ(get_wsq_bitrate(), 2.25);
    EXPECT_EQ(get_wsq_ppi(), 1000);
    EXPECT_STREQ(get_wsq_comment(), "stored");

    unsigned char *data = reinterpret_cast<unsigned char *>(8);
    int len = 9;
    testing::internal::CaptureStderr();
    // A 40 x 40 image is refused. Unlike a failed decode, which clears its outputs, a failed
    // encode leaves the data pointer as it was.
    EXPECT_LT(wsq_stream_encode(gray.data(), 40, 40, 0.75, 500, nullptr, &data, &len), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(data, reinterpret_cast<unsigned char *>(8));
}

}  // namespace
