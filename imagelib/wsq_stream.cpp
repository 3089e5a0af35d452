// WSQ bytes <-> gray image in memory, independent of the stored WSQ
// parameters (only the last implementation number is updated on decode).
#include <cstdlib>
#include <cstring>
#include <string>

#include "imagelib/imagelib.h"
#include "imagelib/params.h"
#include "wsq/syntax.h"
#include "wsq/wsq.h"

namespace {

// The text of the last comment segment before the first block replaces what
// the slot held. A scan error only ends the scan.
int scan_comments(const unsigned char *bytes, int length, char **comment) {
    wsq::ReadCursor cur(bytes, static_cast<std::size_t>(length));
    unsigned short marker;
    // The scan starts from the first byte with a cursor of its own, so the stream must open with
    // SOI before any other marker is accepted.
    if (int ret = wsq::getc_marker_wsq(&marker, wsq::expect_soi, cur)) return ret;
    if (int ret = wsq::getc_marker_wsq(&marker, wsq::expect_any, cur)) return ret;
    while (marker != wsq::SOB_WSQ) {
        if (marker == wsq::COM_WSQ) {
            std::string text;
            if (wsq::getc_comment(&text, cur)) return 0;
            // The copy comes from malloc because the slot is a C string that is released with
            // free. It is filled before the old text is freed, so a failed allocation leaves the
            // slot as it was.
            char *copy = static_cast<char *>(std::malloc(text.size() + 1));
            if (copy == nullptr) return 0;
            std::memcpy(copy, text.c_str(), text.size() + 1);
            std::free(*comment);
            *comment = copy;
        } else if (wsq::getc_skip_marker_segment(marker, cur)) {
            return 0;
        }
        if (wsq::getc_marker_wsq(&marker, wsq::expect_any, cur)) return 0;
    }
    return 0;
}

}  // namespace

extern "C" int wsq_stream_encode(const unsigned char *gray, int width, int height, double bitrate,
                                 int ppi, const char *comment, unsigned char **out_bytes,
                                 int *out_length) {
    return wsq::wsq_encode_1(out_bytes, out_length, static_cast<float>(bitrate), gray, width,
                             height, 8, ppi, comment);
}

extern "C" int wsq_stream_decode(const unsigned char *bytes, int length, unsigned char **out_gray,
                                 int *out_width, int *out_height, int *out_ppi, char **comment) {
    // Cleared first so that a failed decode leaves 0 behind rather than the number of an earlier
    // image.
    imagelib::set_wsq_implementation_number(0);
    int depth, lossy, encoder, software = 0;
    const int ret = wsq::wsq_decode_mem(out_gray, out_width, out_height, &depth, out_ppi, &lossy,
                                        &encoder, &software, bytes, length);
    // The outputs are reset on failure so that the caller sees no image, no size and a ppi of -1
    // instead of partial results.
    if (ret < 0) {
        *out_gray = nullptr;
        *out_width = 0;
        *out_height = 0;
        *out_ppi = -1;
        return ret;
    }
    imagelib::set_wsq_implementation_number(software);
    if (comment == nullptr) return 1;
    // Runs only after a successful decode and reads the compressed bytes again. The pixels are
    // already in *out_gray here, even when a scan result is returned in place of 1.
    if (int scan = scan_comments(bytes, length, comment)) return scan;
    return 1;
}
