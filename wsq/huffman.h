#pragma once
// Entropy coding of quantized coefficients: symbol formation (zero runs,
// small values, escapes), code-length construction limited to 16 bits,
// canonical codes, bit packing with 0xFF stuffing, and the decoder's bit
// reader and symbol decoder.
#include <cstdint>
#include <vector>

#include "wsq/cursor.h"
#include "wsq/tables.h"

namespace wsq {

constexpr int HUFF_SYMBOLS = 257;   // symbols 0 to 255 plus the reserved 256
constexpr int MAX_CODE_SIZE = 32;   // longest code before length limiting

// Decoder lookup for one table (index 1 to 16 is the code length).
struct HuffDecodeTable {
    int maxcode[MAX_HUFFBITS + 1] = {};  // -1: no code of that length
    int mincode[MAX_HUFFBITS + 1] = {};
    int valptr[MAX_HUFFBITS + 1] = {};
};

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

// Code sizes from counts (counts is consumed). Sizes may exceed 16 here.
int find_huff_sizes(std::vector<int> *ocodesize, std::vector<std::int64_t> counts);
// Per-length counts (index 0 to 32) of symbols 0 to 255; *adjust set when a
// size exceeds 16. Sizes above 32 are refused.
int find_num_huff_sizes(std::vector<int> *obits, int *adjust, const std::vector<int> &codesize);
// Limit per-length counts to 16 bits; returns the 16 counts for DHT.
int sort_huffbits(unsigned char ohuffbits[MAX_HUFFBITS], const std::vector<int> &bits);
// Symbols 0 to 255 ordered by code size, then value.
int sort_code_sizes(unsigned char ovalues[MAX_HUFFCOUNTS_WSQ], const std::vector<int> &codesize);
// Code list (sizes, then canonical codes) from per-length counts.
int build_huffsizes(std::vector<HuffCode> *ohuffcode_table, int *last_size,
                    const unsigned char huffbits[MAX_HUFFBITS]);
void build_huffcodes(std::vector<HuffCode> &huffcode_table);
// True when some code of the list is all ones for its length.
bool check_huffcodes_wsq(const std::vector<HuffCode> &huffcode_table, int last_size);
int build_huffcode_table(std::vector<HuffCode> *onew_table, const std::vector<HuffCode> &huffcode_table,
                         int last_size, const unsigned char values[MAX_HUFFCOUNTS_WSQ]);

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
// make_huffman_table from finished counts (count 256 already set).
int make_huffman_table_from_counts(std::vector<HuffCode> *ohuffcode_table,
                                   unsigned char ohuffbits[MAX_HUFFBITS],
                                   unsigned char ohuffvalues[MAX_HUFFCOUNTS_WSQ],
                                   const std::vector<std::int64_t> &counts);
int compress_symbols(unsigned char *outbuf, int capacity, int *obytes, const std::uint32_t *syms,
                     long count, const HuffCode *codes);

// --- decoder ---------------------------------------------------------------

// Decoder lookup from the 16 per-length counts of a table.
void gen_decode_table(HuffDecodeTable &table, const unsigned char huffbits[MAX_HUFFBITS]);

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
int decode_blocks(short *ip, std::int64_t capacity, bool zeroed, DecoderTables &tables,
                  const Subband q_tree[Q_TREELEN], ReadCursor &cur, unsigned short marker);

}  // namespace wsq
