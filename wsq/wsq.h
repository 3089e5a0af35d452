// The codec's two entry points: an 8-bit gray image to a complete WSQ file in
// memory, and back. Both return 0 or a negative code (after one line on
// stderr) and set no output on failure. Arrays they return come from malloc
// and belong to the caller.
#pragma once

namespace wsq {

// Smallest image the encoder takes: every subband then holds enough samples
// for the filters and the variance measurement.
constexpr int MIN_ENCODE_SIDE = 81;
constexpr int MAX_SIDE = 65535;

int wsq_encode_1(unsigned char **odata, int *olen, float r_bitrate, const unsigned char *idata,
                 int w, int h, int d, int ppi, const char *comment_text);

// The picture size in a WSQ file's frame header, reached and read exactly as
// wsq_decode_mem reads it and with nothing allocated from it: a size to check
// before decoding. 0 or the decoder's negative code; no output on failure.
int wsq_frame_size(int *ow, int *oh, const unsigned char *idata, int ilen);

int wsq_decode_mem(unsigned char **odata, int *ow, int *oh, int *od, int *oppi, int *lossyflag,
                   int *encoder, int *software, const unsigned char *idata, int ilen);

// True when 3 x w x h stays below 2^31: the library's largest image.
inline bool size_in_range(long w, long h) {
    return w > 0 && h > 0 && w <= MAX_SIDE && h <= MAX_SIDE && 3 * w * h < (1L << 31);
}

}  // namespace wsq
