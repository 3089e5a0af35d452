#pragma once
// Entropy coding of quantized coefficients: symbol formation (zero runs,
// small values, escapes) and bit packing with 0xFF stuffing
// (huffman_encode.cpp), and the decoder's bit reader and symbol decoder
// (huffman_decode.cpp), over the code tables of huffman_tables.h.
#include <cstdint>
#include <vector>

#include "wsq/cursor.h"
#include "wsq/huffman_tables.h"
#include "wsq/tables.h"

namespace wsq {

// The symbol alphabet: 1 to 100 are zero runs of that length, 101 to 106
// escapes followed by extra bits, 107 to 254 small coefficients.
constexpr int POS_8BIT = 101;   // positive coefficient, value in 8 bits
constexpr int NEG_8BIT = 102;   // negative coefficient, magnitude in 8 bits
constexpr int POS_16BIT = 103;
constexpr int NEG_16BIT = 104;
constexpr int ZRUN_8BIT = 105;  // zero run, length in 8 bits
constexpr int ZRUN_16BIT = 106;
constexpr int COEFF_BASE = 180; // symbol of a small coefficient p is p + 180

// Bit reader: the current data byte and its unread bits (0 to 8).
struct BitReader {
    unsigned char code = 0;
    int bit_count = 0;
};

// --- encoder ---------------------------------------------------------------

// Sets `counts` to HUFF_SYMBOLS zeros; -48 (with the count_block message)
// when there is no memory for them.
int zeroed_symbol_counts(std::vector<std::int64_t> &counts);

// Symbol counts of one block; count 256 is set to 1.
int count_block(std::vector<std::int64_t> *ocounts, const short *sip, int sip_siz,
                int MaxCoeff, int MaxZRun);

// Table from one or more consecutive blocks starting at sip: a 257-entry
// symbol-indexed code table, the 16 DHT counts and the DHT values.
int make_huffman_table(std::vector<HuffCode> *ohuffcode_table, unsigned char ohuffbits[MAX_HUFFBITS],
                       unsigned char ohuffvalues[MAX_HUFFCOUNTS_WSQ], const short *sip,
                       const int *block_sizes, int num_sizes);

// Packs one block into outbuf (capacity bytes); *obytes receives the number
// of bytes stored, stuffing and padding included.
int compress_block(unsigned char *outbuf, int capacity, int *obytes, const short *sip, int sip_siz,
                   int MaxCoeff, int MaxZRun, const HuffCode *codes);

// The same in two steps, so that a block is read only once: its symbols
// (at most sip_siz) are stored at `syms` and added to `counts` (257
// entries), returning how many there are; a table made from the counts
// then packs them.
long block_symbols(std::uint32_t *syms, std::vector<std::int64_t> &counts, const short *sip,
                   int sip_siz, int MaxCoeff, int MaxZRun);
int compress_symbols(unsigned char *outbuf, int capacity, int *obytes, const std::uint32_t *syms,
                     long count, const HuffCode *codes);

// --- decoder ---------------------------------------------------------------

// Reads bits_req (1, 8 or 16) bits. A marker met while a single bit is
// wanted is reported through *omarker (non-zero) instead of a value.
int getc_nextbits_wsq(unsigned short *obits, unsigned short *omarker, int bits_req,
                      ReadCursor &cur, BitReader &br);

// *osymbol is -1 when a marker ended the data (marker in *omarker).
int next_symbol(int *osymbol, unsigned short *omarker, const HuffDecodeTable &table,
                const unsigned char *values, ReadCursor &cur, BitReader &br);

// Decodes every block of a file into ip (capacity values; it is never
// written outside). The cursor stands after the frame header on entry and
// after EOI on success. tables.frame supplies width and height, q_tree the
// subband areas.
int huffman_decode_data_mem(short *ip, std::int64_t capacity, DecoderTables &tables,
                            const Subband q_tree[Q_TREELEN], ReadCursor &cur);

// The same in two steps, so that the decoder allocates nothing before the
// tables in front of the first block are read: first those tables (the
// cursor after the frame header; *omarker receives SOB), then the blocks
// from that SOB on. With `zeroed` the store is known to hold zeros already.
int read_tables_to_first_block(unsigned short *omarker, DecoderTables &tables, ReadCursor &cur);
// From `stop_at` coefficients on, the rest of the data is passed over to each
// block's end marker without being decoded (the segments between blocks are
// still read): a reduced decode wants only the leading subbands.
int decode_blocks(short *ip, std::int64_t capacity, bool zeroed, DecoderTables &tables,
                  const Subband q_tree[Q_TREELEN], ReadCursor &cur, unsigned short marker,
                  std::int64_t stop_at = INT64_MAX);

// From the start of the file through the frame header, tables included.
int read_through_frame_header(DecoderTables &tables, ReadCursor &cur);

}  // namespace wsq
