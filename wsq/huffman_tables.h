#pragma once
// Huffman code tables: code lengths from symbol counts, limited to 16 bits,
// canonical codes, the encoder's symbol-indexed table and the decoder's
// lookup by code length.
#include <cstdint>
#include <vector>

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

// make_huffman_table from finished counts (count 256 already set).
int make_huffman_table_from_counts(std::vector<HuffCode> *ohuffcode_table,
                                   unsigned char ohuffbits[MAX_HUFFBITS],
                                   unsigned char ohuffvalues[MAX_HUFFCOUNTS_WSQ],
                                   const std::vector<std::int64_t> &counts);

// Decoder lookup from the 16 per-length counts of a table.
void gen_decode_table(HuffDecodeTable &table, const unsigned char huffbits[MAX_HUFFBITS]);

}  // namespace wsq
