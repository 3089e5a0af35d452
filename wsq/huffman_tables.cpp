/*
 * Builds the encoder's Huffman codes from symbol counts, and the decoder's code ranges from the
 * number of codes of each length. For encoding, the counts become a size per symbol, then a number
 * of codes per length held to MAX_HUFFBITS, then canonical codes, and last a table indexed by
 * symbol. Both sides number codes by the same rule, so the counts per length and the ordered
 * symbol values are enough to describe a code.
 */
#include "wsq/huffman_tables.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <functional>
#include <queue>
#include <utility>

namespace wsq {

// Joins the two rarest trees until one is left; each join puts the symbols of both one level
// deeper. Counts of 5, 2 and 1 for symbols 0, 1 and 256 first join 256 with 1, then that tree of 3
// with 0, giving sizes 1, 2 and 2. A lone symbol keeps size 0.
int find_huff_sizes(std::vector<int> *ocodesize, std::vector<std::int64_t> counts) {
    std::vector<int> codesize, others;
    try {
        codesize.assign(HUFF_SYMBOLS, 0);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : find_huff_sizes : calloc : codesize\n");
        return -2;
    }
    try {
        others.assign(HUFF_SYMBOLS, -1);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : find_huff_sizes : malloc : others\n");
        return -3;
    }
    counts.resize(HUFF_SYMBOLS, 0);
    // The symbols with a non-zero count, each at most once, ordered by count
    // and among equal counts by falling symbol value: the first two are the
    // two smallest counts, ties going to the larger symbol value.
    using Live = std::pair<std::int64_t, int>;
    std::vector<Live> heap;
    heap.reserve(HUFF_SYMBOLS);
    for (int i = 0; i < HUFF_SYMBOLS; ++i)
        if (counts[i] != 0) heap.emplace_back(counts[i], -i);
    std::priority_queue<Live, std::vector<Live>, std::greater<Live>> live(std::greater<Live>{}, std::move(heap));

    while (live.size() >= 2) {
        int s1 = -live.top().second;
        live.pop();
        int s2 = -live.top().second;
        live.pop();

        counts[s1] += counts[s2];
        counts[s2] = 0;
        if (counts[s1] != 0) live.emplace(counts[s1], -s1);
        ++codesize[s1];
        // others links the symbols of one tree, ending in -1. The walk lengthens the codes of s1's
        // tree and also finds its last symbol, where s2's chain is attached.
        while (others[s1] != -1) {
            s1 = others[s1];
            ++codesize[s1];
        }
        others[s1] = s2;
        ++codesize[s2];
        while (others[s2] != -1) {
            s2 = others[s2];
            ++codesize[s2];
        }
    }
    *ocodesize = std::move(codesize);
    return 0;
}

int find_num_huff_sizes(std::vector<int> *obits, int *adjust, const std::vector<int> &codesize) {
    std::vector<int> bits;
    try {
        bits.assign(MAX_CODE_SIZE + 1, 0);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : find_num_huff_sizes : calloc : bits\n");
        return -2;
    }
    *adjust = 0;
    for (int i = 0; i < MAX_HUFFCOUNTS_WSQ - 1; ++i) {  // the reserved symbol is left out
        const int s = codesize[static_cast<std::size_t>(i)];
        if (s == 0) continue;
        // Checked before the size serves as an index into bits.
        if (s > MAX_CODE_SIZE) {
            std::fprintf(stderr, "ERROR : find_num_huff_sizes : code size %d of symbol %d above %d\n", s, i,
                         MAX_CODE_SIZE);
            return -55;
        }
        ++bits[static_cast<std::size_t>(s)];
        if (s > MAX_HUFFBITS) *adjust = 1;
    }
    *obits = std::move(bits);
    return 0;
}

// Shortens codes above MAX_HUFFBITS. Each pass takes a pair from length i: one moves up to their
// parent's place at i - 1, the other shares the place of a shorter code at j, which becomes two
// codes at j + 1. The number of codes stays the same.
int sort_huffbits(unsigned char ohuffbits[MAX_HUFFBITS], const std::vector<int> &bits) {
    std::vector<short> tbits;
    try {
        tbits.assign(MAX_CODE_SIZE + 1, 0);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : sort_huffbits : malloc : tbits\n");
        return -2;
    }
    for (int l = 1; l <= MAX_CODE_SIZE; ++l) tbits[l] = static_cast<short>(bits[static_cast<std::size_t>(l)]);

    for (int i = MAX_CODE_SIZE; i > MAX_HUFFBITS; --i) {
        while (tbits[i] > 0) {
            int j = i - 2;
            while (j > 0 && tbits[j] == 0) --j;
            if (j == 0) {  // a code tree always has a shorter leaf; guard anyway
                std::fprintf(stderr, "ERROR : sort_huffbits : no shorter code to split\n");
                return -55;
            }
            tbits[i] = static_cast<short>(tbits[i] - 2);
            tbits[i - 1] = static_cast<short>(tbits[i - 1] + 1);
            tbits[j + 1] = static_cast<short>(tbits[j + 1] + 2);
            tbits[j] = static_cast<short>(tbits[j] - 1);
        }
        // The reserved symbol lies at the greatest depth but is not in bits, so the count there is
        // odd: 3 goes to 1, then to -1. Setting it to 0 adds one to the total, as if the reserved
        // code had been counted.
        tbits[i] = 0;
    }
    int i = MAX_HUFFBITS;
    while (i > 0 && tbits[i] == 0) --i;
    // Takes that added code out again at the longest length left, which leaves the all-ones code
    // unused.
    if (i > 0) tbits[i] = static_cast<short>(tbits[i] - 1);

    for (int l = 1; l <= MAX_HUFFBITS; ++l) ohuffbits[l - 1] = static_cast<unsigned char>(tbits[l]);
    return 0;
}

// Orders symbols by size, then by rising value. The sizes from before any shortening will do,
// because codes are handed out by position in this list.
int sort_code_sizes(unsigned char ovalues[MAX_HUFFCOUNTS_WSQ], const std::vector<int> &codesize) {
    std::vector<unsigned char> values;
    try {
        values.assign(MAX_HUFFCOUNTS_WSQ, 0);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : sort_code_sizes : calloc : value\n");
        return -2;
    }
    int k = 0;
    for (int size = 1; size <= MAX_CODE_SIZE; ++size) {
        for (int i = 0; i < MAX_HUFFCOUNTS_WSQ - 1; ++i) {
            if (codesize[static_cast<std::size_t>(i)] == size) values[static_cast<std::size_t>(k++)] =
                static_cast<unsigned char>(i);
        }
    }
    for (int i = 0; i < MAX_HUFFCOUNTS_WSQ; ++i) ovalues[i] = values[static_cast<std::size_t>(i)];
    return 0;
}

int build_huffsizes(std::vector<HuffCode> *ohuffcode_table, int *last_size,
                    const unsigned char huffbits[MAX_HUFFBITS]) {
    std::vector<HuffCode> table;
    try {
        // The extra entry leaves room for the size 0 that ends the list, even when it is full.
        table.assign(MAX_HUFFCOUNTS_WSQ + 1, HuffCode{});
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : build_huffsizes : calloc : huffcode_table\n");
        return -2;
    }
    int k = 0;
    for (int len = 1; len <= MAX_HUFFBITS; ++len) {
        for (int n = 0; n < huffbits[len - 1] && k < MAX_HUFFCOUNTS_WSQ; ++n) {
            table[static_cast<std::size_t>(k++)].size = static_cast<short>(len);
        }
    }
    table[static_cast<std::size_t>(k)].size = 0;
    *last_size = k;
    *ohuffcode_table = std::move(table);
    return 0;
}

// Counts upwards and appends a zero bit for each step in length: sizes 2, 2, 3 give 00, 01, 100.
// Sizes must never fall along the list and a 0 must end it, or the loops run on.
void build_huffcodes(std::vector<HuffCode> &table) {
    if (table.empty() || table[0].size == 0) return;
    std::size_t k = 0;
    unsigned int code = 0;
    short si = table[0].size;
    for (;;) {
        do {
            table[k].code = code;
            ++code;
            ++k;
        } while (table[k].size == si);
        if (table[k].size == 0) break;
        do {
            code <<= 1;
            ++si;
        } while (table[k].size != si);
    }
}

// True means the table is unusable: some code is all ones, such as 111 for size 3.
// BitWriter::finish pads with 1 bits, and a short code of that form could be read out of the
// padding.
bool check_huffcodes_wsq(const std::vector<HuffCode> &table, int last_size) {
    for (int k = 0; k < last_size; ++k) {
        const HuffCode &c = table[static_cast<std::size_t>(k)];
        const unsigned int all_ones = (1u << c.size) - 1u;
        if (c.code == all_ones) return true;
    }
    return false;
}

int build_huffcode_table(std::vector<HuffCode> *onew_table, const std::vector<HuffCode> &table, int last_size,
                         const unsigned char values[MAX_HUFFCOUNTS_WSQ]) {
    std::vector<HuffCode> new_table;
    try {
        new_table.assign(HUFF_SYMBOLS, HuffCode{});
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : build_huffcode_table : calloc : new_huffcode_table\n");
        return -2;
    }
    for (int k = 0; k < last_size; ++k) new_table[values[k]] = table[static_cast<std::size_t>(k)];
    *onew_table = std::move(new_table);
    return 0;
}

// The counts need the reserved symbol, to which count_block gives 1. Without it, two symbols would
// get codes 0 and 1, and the second, being all ones, leads to -1. The outputs are written only
// once every step has succeeded.
int make_huffman_table_from_counts(std::vector<HuffCode> *ohuffcode_table,
                                   unsigned char ohuffbits[MAX_HUFFBITS],
                                   unsigned char ohuffvalues[MAX_HUFFCOUNTS_WSQ],
                                   const std::vector<std::int64_t> &counts) {
    std::vector<int> codesize, bits;
    if (int ret = find_huff_sizes(&codesize, counts)) return ret;
    int adjust = 0;
    if (int ret = find_num_huff_sizes(&bits, &adjust, codesize)) return ret;
    unsigned char huffbits[MAX_HUFFBITS];
    if (adjust) {
        if (int ret = sort_huffbits(huffbits, bits)) return ret;
    } else {
        for (int l = 1; l <= MAX_HUFFBITS; ++l) huffbits[l - 1] = static_cast<unsigned char>(bits[l]);
    }
    unsigned char values[MAX_HUFFCOUNTS_WSQ];
    if (int ret = sort_code_sizes(values, codesize)) return ret;

    std::vector<HuffCode> code_list;
    int last_size = 0;
    if (int ret = build_huffsizes(&code_list, &last_size, huffbits)) return ret;
    build_huffcodes(code_list);
    if (check_huffcodes_wsq(code_list, last_size)) {
        std::fprintf(stderr, "ERROR: This huffcode warning is an error for the encoder.\n");
        return -1;
    }
    std::vector<HuffCode> table;
    if (int ret = build_huffcode_table(&table, code_list, last_size, values)) return ret;

    *ohuffcode_table = std::move(table);
    for (int l = 0; l < MAX_HUFFBITS; ++l) ohuffbits[l] = huffbits[l];
    for (int i = 0; i < MAX_HUFFCOUNTS_WSQ; ++i) ohuffvalues[i] = values[i];
    return 0;
}

// Counts of 0, 2, 1 for lengths 1 to 3 give codes 0 to 1 at length 2, and code 4 at length 3 with
// valptr 2. The bits 100 are then tried as 1, 2 and 4; 4 fits at length 3, so the symbol is
// values[2 + 4 - 4].
void gen_decode_table(HuffDecodeTable &table, const unsigned char huffbits[MAX_HUFFBITS]) {
    // Canonical codes in wide integers: a corrupt table whose counts do not
    // fit the code space yields codes that never match, not wrapped ones.
    long long code = 0;
    int k = 0;
    for (int l = 1; l <= MAX_HUFFBITS; ++l) {
        const int n = huffbits[l - 1];
        if (n == 0) {
            // Every code read is above -1, so the decoder goes on to the next length.
            table.maxcode[l] = -1;
            table.mincode[l] = 0;
            table.valptr[l] = 0;
        } else {
            const long long limit = std::numeric_limits<int>::max() / 4;
            table.valptr[l] = k;
            table.mincode[l] = static_cast<int>(code < limit ? code : limit);
            code += n;
            k += n;
            table.maxcode[l] = static_cast<int>(code - 1 < limit ? code - 1 : limit);
        }
        code <<= 1;
        if (code > std::numeric_limits<int>::max() / 4) code = std::numeric_limits<int>::max() / 4;
    }
}

}  // namespace wsq
