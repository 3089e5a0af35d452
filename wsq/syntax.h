#pragma once
// Markers and segments of the WSQ codestream: readers fill the decoder table
// set, writers append whole segments to an output buffer. Every function
// returns 0 or a negative code after writing one line to stderr.
#include <string>

#include "wsq/cursor.h"
#include "wsq/tables.h"

namespace wsq {

constexpr unsigned short SOI_WSQ = 0xFFA0;
constexpr unsigned short EOI_WSQ = 0xFFA1;
constexpr unsigned short SOF_WSQ = 0xFFA2;
constexpr unsigned short SOB_WSQ = 0xFFA3;
constexpr unsigned short DTT_WSQ = 0xFFA4;
constexpr unsigned short DQT_WSQ = 0xFFA5;
constexpr unsigned short DHT_WSQ = 0xFFA6;
constexpr unsigned short COM_WSQ = 0xFFA8;

// What getc_marker_wsq accepts.
enum MarkerExpectation : int {
    expect_soi = 0,           // SOI only
    expect_tables_or_sof = 1, // DTT, DQT, DHT, COM or SOF
    expect_tables_or_sob = 2, // DTT, DQT, DHT, COM or SOB
    expect_any = 3,           // 0xFFA0 to 0xFFA8
};

// Longest comment text a COM segment can frame (L is 16 bits).
constexpr int MAX_COMMENT_LENGTH = 65533;

// Scaled numbers: value = V / 10^S.
struct Scaled16 {
    unsigned char scale = 0;
    unsigned short value = 0;
};
struct Scaled32 {
    unsigned char sign = 0;
    unsigned char scale = 0;
    unsigned int value = 0;
};
// x must be >= 0 and below 65535.
Scaled16 scale_u16(float x);
// |c| must be below 4294967295.
Scaled32 scale_s32(float c);
float unscale(unsigned char sign, unsigned char scale, unsigned int value);

int getc_marker_wsq(unsigned short *omarker, int type, ReadCursor &cur);
int getc_table_wsq(unsigned short marker, DecoderTables &tables, ReadCursor &cur);

int getc_transform_table(TransformTable &dtt, ReadCursor &cur);
int putc_transform_table(const float *lofilt, int losz, const float *hifilt, int hisz,
                         OutputBuffer &out);

int getc_quantization_table(QuantTable &dqt, ReadCursor &cur);
int putc_quantization_table(const QuantValues &qv, OutputBuffer &out);

// With read_table_len != 0 the segment length is read first and *bytes_left
// set from it; every table read takes its bytes off *bytes_left.
int getc_huffman_table(unsigned char *otable_id, unsigned char obits[MAX_HUFFBITS],
                       unsigned char ovalues[MAX_HUFFCOUNTS_WSQ], int read_table_len,
                       int *bytes_left, ReadCursor &cur);
int getc_huffman_segment(HuffmanTable dht[MAX_DHT_TABLES], ReadCursor &cur);
int putc_huffman_table(unsigned short marker, unsigned char table_id,
                       const unsigned char bits[MAX_HUFFBITS], const unsigned char *values,
                       OutputBuffer &out);

int getc_frame_header(FrameHeader &frame, ReadCursor &cur);
int putc_frame_header(int width, int height, float m_shift, float r_scale, OutputBuffer &out);

int getc_block_header(unsigned char *otable, ReadCursor &cur);
int putc_block_header(int table, OutputBuffer &out);

int getc_comment(std::string *ocomment, ReadCursor &cur);
int putc_comment(unsigned short marker, const unsigned char *comment, int len, OutputBuffer &out);

int getc_skip_marker_segment(unsigned short marker, ReadCursor &cur);

// Software implementation number written into every frame header.
unsigned short vendor_implementation_number();

}  // namespace wsq
