#include "wsq/huffman.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <limits>
#include <new>
#include <set>
#include <utility>

#include "wsq/syntax.h"

namespace wsq {

namespace {

// Escape symbols.
constexpr int POS_8BIT = 101;   // positive coefficient, value in 8 bits
constexpr int NEG_8BIT = 102;   // negative coefficient, magnitude in 8 bits
constexpr int POS_16BIT = 103;
constexpr int NEG_16BIT = 104;
constexpr int ZRUN_8BIT = 105;  // zero run, length in 8 bits
constexpr int ZRUN_16BIT = 106;
constexpr int COEFF_BASE = 180; // symbol of a small coefficient p is p + 180
constexpr int MAX_RUN = 65535;

// Whether the 16 values from p on are all zero.
inline bool zero16(const short *p) {
    std::uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) == 0;
}

// Turns a block of coefficients into symbols and their extra bits, calling
// emit(symbol, extra_bit_count, extra_value) for each.
template <typename Emit>
int form_symbols(const short *sip, int sip_siz, int MaxCoeff, int MaxZRun, Emit emit) {
    auto coefficient = [&](int p) {
        if (p > MaxCoeff) {
            return p > 255 ? emit(POS_16BIT, 16, p) : emit(POS_8BIT, 8, p);
        }
        if (p < 1 - MaxCoeff) {
            return p < -255 ? emit(NEG_16BIT, 16, -p) : emit(NEG_8BIT, 8, -p);
        }
        return emit(p + COEFF_BASE, 0, 0);
    };
    auto run = [&](int r) {
        if (r <= MaxZRun) return emit(r, 0, 0);
        if (r <= 255) return emit(ZRUN_8BIT, 8, r);
        return emit(ZRUN_16BIT, 16, r);
    };

    bool in_run = false;
    int r = 0;
    for (int i = 0; i < sip_siz; ++i) {
        const int p = sip[i];
        if (!in_run) {
            if (p == 0) {
                in_run = true;
                r = 1;
            } else if (int ret = coefficient(p)) {
                return ret;
            }
            continue;
        }
        if (p == 0 && r < MAX_RUN) {
            ++r;
            // Long zero runs: four values at a time while the run stays short
            // of its longest length.
            while (i + 16 < sip_siz && r + 16 < MAX_RUN && zero16(sip + i + 1)) {
                r += 16;
                i += 16;
            }
            while (i + 4 < sip_siz && r + 4 < MAX_RUN && (sip[i + 1] | sip[i + 2] | sip[i + 3] | sip[i + 4]) == 0) {
                r += 4;
                i += 4;
            }
            continue;
        }
        if (int ret = run(r)) return ret;
        if (p != 0) {
            if (int ret = coefficient(p)) return ret;
            in_run = false;
        } else {
            r = 1;
        }
    }
    if (in_run) return run(r);
    return 0;
}

}  // namespace

int zeroed_symbol_counts(std::vector<std::int64_t> &counts) {
    try {
        counts.assign(HUFF_SYMBOLS, 0);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : count_block : calloc : counts\n");
        return -48;
    }
    return 0;
}

int count_block(std::vector<std::int64_t> *ocounts, const short *sip, int sip_siz, int MaxCoeff,
                int MaxZRun) {
    std::vector<std::int64_t> counts;
    if (int ret = zeroed_symbol_counts(counts)) return ret;
    form_symbols(sip, sip_siz, MaxCoeff, MaxZRun, [&](int sym, int, int) {
        ++counts[static_cast<std::size_t>(sym)];
        return 0;
    });
    counts[256] = 1;  // reserved: keeps every real code from being all ones
    *ocounts = std::move(counts);
    return 0;
}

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
    // The symbols with a non-zero count ordered by count, and among equal
    // counts by falling symbol value: the first two are the two smallest
    // counts, ties going to the larger symbol value.
    std::set<std::pair<std::int64_t, int>> live;
    for (int i = 0; i < HUFF_SYMBOLS; ++i)
        if (counts[i] != 0) live.emplace(counts[i], -i);

    while (live.size() >= 2) {
        int s1 = -live.begin()->second;
        live.erase(live.begin());
        int s2 = -live.begin()->second;
        live.erase(live.begin());

        counts[s1] += counts[s2];
        counts[s2] = 0;
        if (counts[s1] != 0) live.emplace(counts[s1], -s1);
        ++codesize[s1];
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
        tbits[i] = 0;
    }
    int i = MAX_HUFFBITS;
    while (i > 0 && tbits[i] == 0) --i;
    if (i > 0) tbits[i] = static_cast<short>(tbits[i] - 1);

    for (int l = 1; l <= MAX_HUFFBITS; ++l) ohuffbits[l - 1] = static_cast<unsigned char>(tbits[l]);
    return 0;
}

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

int make_huffman_table(std::vector<HuffCode> *ohuffcode_table, unsigned char ohuffbits[MAX_HUFFBITS],
                       unsigned char ohuffvalues[MAX_HUFFCOUNTS_WSQ], const short *sip, const int *block_sizes,
                       int num_sizes) {
    std::vector<std::int64_t> counts;
    if (int ret = count_block(&counts, sip, block_sizes[0], MAX_HUFFCOEFF, MAX_HUFFZRUN)) return ret;
    const short *block = sip + block_sizes[0];
    for (int b = 1; b < num_sizes; ++b) {
        std::vector<std::int64_t> more;
        if (int ret = count_block(&more, block, block_sizes[b], MAX_HUFFCOEFF, MAX_HUFFZRUN)) return ret;
        for (int i = 0; i < MAX_HUFFCOUNTS_WSQ - 1; ++i) counts[static_cast<std::size_t>(i)] += more[i];
        block += block_sizes[b];
    }

    return make_huffman_table_from_counts(ohuffcode_table, ohuffbits, ohuffvalues, counts);
}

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

// ---------------------------------------------------------------------------

namespace {

// Most significant bit first; every stored 0xFF is followed by a stuffed 0x00.
// Bits gather in a word and leave a byte at a time.
class BitWriter {
  public:
    BitWriter(unsigned char *out, int capacity) : out_(out), capacity_(capacity) {}

    int put(unsigned int value, int size) {
        acc_ = acc_ << size | (value & ((1u << size) - 1u));
        filled_ += size;
        while (filled_ >= 8) {
            filled_ -= 8;
            if (int ret = flush_byte(static_cast<unsigned char>(acc_ >> filled_))) return ret;
        }
        return 0;
    }

    // Completes a partial byte with 1 bits.
    int finish() {
        if (filled_ == 0) return 0;
        const int pad = 8 - filled_;
        return put((1u << pad) - 1u, pad);
    }

    int bytes() const { return count_; }

  private:
    int store(unsigned char b) {
        if (count_ >= capacity_) {
            std::fprintf(stderr, "ERROR : compress_block : coded block exceeds its buffer of %d bytes\n",
                         capacity_);
            return -56;
        }
        out_[count_++] = b;
        return 0;
    }
    int flush_byte(unsigned char b) {
        if (int ret = store(b)) return ret;
        return b == 0xFF ? store(0x00) : 0;
    }

    unsigned char *out_;
    int capacity_;
    int count_ = 0;
    std::uint64_t acc_ = 0;
    int filled_ = 0;
};

}  // namespace

long block_symbols(std::uint32_t *syms, std::vector<std::int64_t> &counts, const short *sip,
                   int sip_siz, int MaxCoeff, int MaxZRun) {
    long n = 0;
    form_symbols(sip, sip_siz, MaxCoeff, MaxZRun, [&](int sym, int extra_size, int extra) {
        ++counts[static_cast<std::size_t>(sym)];
        syms[n++] = static_cast<std::uint32_t>(sym) | static_cast<std::uint32_t>(extra_size) << 8 |
                    static_cast<std::uint32_t>(extra) << 16;
        return 0;
    });
    return n;
}

int compress_symbols(unsigned char *outbuf, int capacity, int *obytes, const std::uint32_t *syms,
                     long count, const HuffCode *codes) {
    BitWriter writer(outbuf, capacity);
    for (long i = 0; i < count; ++i) {
        const std::uint32_t v = syms[i];
        const int sym = static_cast<int>(v & 0xFFu), extra_size = static_cast<int>(v >> 8 & 0xFFu);
        const HuffCode &c = codes[sym];
        if (c.size == 0) {
            std::fprintf(stderr, "ERROR : compress_block : symbol %d has no code in the table\n", sym);
            return -57;
        }
        if (int r = writer.put(c.code, c.size)) return r;
        if (extra_size != 0)
            if (int r = writer.put(v >> 16, extra_size)) return r;
    }
    if (int ret = writer.finish()) return ret;
    *obytes = writer.bytes();
    return 0;
}

int compress_block(unsigned char *outbuf, int capacity, int *obytes, const short *sip, int sip_siz, int MaxCoeff,
                   int MaxZRun, const HuffCode *codes) {
    BitWriter writer(outbuf, capacity);
    int ret = form_symbols(sip, sip_siz, MaxCoeff, MaxZRun, [&](int sym, int extra_size, int extra) {
        const HuffCode &c = codes[sym];
        if (c.size == 0) {
            std::fprintf(stderr, "ERROR : compress_block : symbol %d has no code in the table\n", sym);
            return -57;
        }
        if (int r = writer.put(c.code, c.size)) return r;
        return extra_size ? writer.put(static_cast<unsigned int>(extra), extra_size) : 0;
    });
    if (ret == 0) ret = writer.finish();
    if (ret) return ret;
    *obytes = writer.bytes();
    return 0;
}

// ---------------------------------------------------------------------------

void gen_decode_table(HuffDecodeTable &table, const unsigned char huffbits[MAX_HUFFBITS]) {
    // Canonical codes in wide integers: a corrupt table whose counts do not
    // fit the code space yields codes that never match, not wrapped ones.
    long long code = 0;
    int k = 0;
    for (int l = 1; l <= MAX_HUFFBITS; ++l) {
        const int n = huffbits[l - 1];
        if (n == 0) {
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

namespace {

int nextbits(unsigned short *obits, unsigned short *omarker, int bits_req, bool symbol_bit, ReadCursor &cur,
             BitReader &br) {
    if (br.bit_count == 0) {
        unsigned char code;
        if (int ret = getc_byte(&code, cur)) return ret;
        if (code == 0xFF) {
            unsigned char code2;
            if (int ret = getc_byte(&code2, cur)) return ret;
            if (code2 != 0x00) {
                if (symbol_bit && bits_req == 1) {
                    *omarker = static_cast<unsigned short>(0xFF00 | code2);
                    *obits = 0;
                    return 0;
                }
                std::fprintf(stderr, "ERROR: getc_nextbits_wsq : No stuffed zeros\n");
                return -41;
            }
        }
        br.code = code;
        br.bit_count = 8;
    }
    if (bits_req <= br.bit_count) {
        const int shift = br.bit_count - bits_req;
        *obits = static_cast<unsigned short>((br.code >> shift) & ((1u << bits_req) - 1u));
        br.bit_count = shift;
        br.code = static_cast<unsigned char>(br.code & ((1u << shift) - 1u));
        return 0;
    }
    const int rest = bits_req - br.bit_count;
    const unsigned int high = static_cast<unsigned int>(br.code) << rest;
    br.bit_count = 0;
    br.code = 0;
    unsigned short low = 0;
    if (int ret = nextbits(&low, omarker, rest, false, cur, br)) return ret;
    *obits = static_cast<unsigned short>(high | low);
    return 0;
}

}  // namespace

int getc_nextbits_wsq(unsigned short *obits, unsigned short *omarker, int bits_req, ReadCursor &cur,
                      BitReader &br) {
    *omarker = 0;
    return nextbits(obits, omarker, bits_req, true, cur, br);
}

int next_symbol(int *osymbol, unsigned short *omarker, const HuffDecodeTable &table, const unsigned char *values,
                ReadCursor &cur, BitReader &br) {
    unsigned short bit;
    if (int ret = getc_nextbits_wsq(&bit, omarker, 1, cur, br)) return ret;
    if (*omarker) {
        *osymbol = -1;
        return 0;
    }
    int code = bit;
    int len = 1;
    while (code > table.maxcode[len]) {
        if (++len > MAX_HUFFBITS) {
            std::fprintf(stderr, "ERROR : next_symbol : no huffman code matches within %d bits\n", MAX_HUFFBITS);
            return -53;
        }
        if (int ret = getc_nextbits_wsq(&bit, omarker, 1, cur, br)) return ret;
        if (*omarker) {
            *osymbol = -1;
            return 0;
        }
        code = code * 2 + bit;
    }
    if (code < table.mincode[len]) {
        std::fprintf(stderr, "ERROR : next_symbol : no huffman code matches within %d bits\n", MAX_HUFFBITS);
        return -53;
    }
    *osymbol = values[table.valptr[len] + code - table.mincode[len]];
    return 0;
}

namespace {

int past_image(int which) {
    std::fprintf(stderr,
                 "ERROR : huffman_decode_data_mem [%d]: Decoded data extends past image buffer. "
                 "Encoded data appears corrupt or non-standard.\n",
                 which);
    return -51;
}

}  // namespace

namespace {

// Fast reading of a block's coded data. The bytes up to the first marker (or
// the end of the buffer) are unstuffed once; symbols whose code and extra
// bits lie wholly inside them are decoded from a table of the first
// LOOKUP_BITS bits. Near the end of that stretch the reader hands its exact
// position to the bit-by-bit reader, which meets markers and the end of the
// data the usual way.
constexpr int LOOKUP_BITS = 10;

class FastBlockReader {
public:
    // Unstuffs from cur.pos; the bit reader must be empty (block start).
    void start(const ReadCursor &cur, const HuffDecodeTable &table, const unsigned char *values) {
        start_ = cur.pos;
        clean_.clear();
        const unsigned char *p = cur.pos;
        while (p < cur.end) {
            if (*p != 0xFF) {
                clean_.push_back(*p++);
                continue;
            }
            if (p + 1 >= cur.end || p[1] != 0x00) break;  // marker or a lone last 0xFF
            clean_.push_back(0xFF);
            p += 2;
        }
        limit_ = static_cast<std::int64_t>(clean_.size()) * 8;
        clean_.resize(clean_.size() + 8, 0);  // room for whole-word reads
        pos_ = 0;
        table_ = &table;
        values_ = values;
        for (int v = 0; v < (1 << LOOKUP_BITS); ++v) {
            lookup_[v] = 0;  // not resolved within LOOKUP_BITS bits
            int code = v >> (LOOKUP_BITS - 1), len = 1;
            while (code > table.maxcode[len] && len < LOOKUP_BITS) {
                ++len;
                code = v >> (LOOKUP_BITS - len);
            }
            if (code <= table.maxcode[len] && code >= table.mincode[len])
                lookup_[v] = static_cast<std::uint16_t>(
                    len << 8 | values[table.valptr[len] + code - table.mincode[len]]);
        }
    }

    // Whether the next symbol with up to 16 extra bits lies inside the data.
    bool ready() const { return pos_ + 32 <= limit_; }

    // Next 16 bits from the current position, first bit highest.
    unsigned peek16() const {
        const unsigned char *b = clean_.data() + (pos_ >> 3);
        const std::uint32_t w = static_cast<std::uint32_t>(b[0]) << 24 |
                                static_cast<std::uint32_t>(b[1]) << 16 |
                                static_cast<std::uint32_t>(b[2]) << 8 | b[3];
        return static_cast<unsigned>((w << (pos_ & 7)) >> 16);
    }

    unsigned bits(int n) {
        const unsigned v = peek16() >> (16 - n);
        pos_ += n;
        return v;
    }

    // The symbol decoder's result: 0 with *osymbol, or -53.
    int symbol(int *osymbol) {
        const unsigned peek = peek16();
        const std::uint16_t hit = lookup_[peek >> (16 - LOOKUP_BITS)];
        if (hit != 0) {
            pos_ += hit >> 8;
            *osymbol = hit & 0xFF;
            return 0;
        }
        int code = static_cast<int>(peek >> 15), len = 1;
        while (code > table_->maxcode[len]) {
            if (++len > MAX_HUFFBITS) {
                std::fprintf(stderr, "ERROR : next_symbol : no huffman code matches within %d bits\n", MAX_HUFFBITS);
                return -53;
            }
            code = static_cast<int>(peek >> (16 - len));
        }
        if (code < table_->mincode[len]) {
            std::fprintf(stderr, "ERROR : next_symbol : no huffman code matches within %d bits\n", MAX_HUFFBITS);
            return -53;
        }
        pos_ += len;
        *osymbol = values_[table_->valptr[len] + code - table_->mincode[len]];
        return 0;
    }

    // The bit-by-bit reader's state at the current position.
    void hand_over(ReadCursor &cur, BitReader &br) const {
        const std::int64_t b = pos_ >> 3;
        const int used = static_cast<int>(pos_ & 7);
        std::int64_t raw = b;
        for (std::int64_t i = 0; i < b; ++i) raw += clean_[static_cast<std::size_t>(i)] == 0xFF;
        cur.pos = start_ + raw;
        br = BitReader{};
        if (used != 0) {
            const unsigned char byte = clean_[static_cast<std::size_t>(b)];
            br.code = static_cast<unsigned char>(byte & ((1u << (8 - used)) - 1u));
            br.bit_count = 8 - used;
            cur.pos += byte == 0xFF ? 2 : 1;
        }
    }

private:
    const unsigned char *start_ = nullptr;
    std::vector<unsigned char> clean_;
    std::int64_t limit_ = 0, pos_ = 0;
    const HuffDecodeTable *table_ = nullptr;
    const unsigned char *values_ = nullptr;
    std::uint16_t lookup_[1 << LOOKUP_BITS] = {};
};

}  // namespace

int huffman_decode_data_mem(short *ip, std::int64_t capacity, DecoderTables &tables,
                            const Subband q_tree[Q_TREELEN], ReadCursor &cur) {
    unsigned short marker;
    if (int ret = getc_marker_wsq(&marker, expect_tables_or_sob, cur)) return ret;
    return decode_blocks(ip, capacity, false, tables, q_tree, cur, marker);
}

int read_tables_to_first_block(unsigned short *omarker, DecoderTables &tables, ReadCursor &cur) {
    unsigned short marker;
    if (int ret = getc_marker_wsq(&marker, expect_tables_or_sob, cur)) return ret;
    while (marker != SOB_WSQ) {
        if (int ret = getc_table_wsq(marker, tables, cur)) return ret;
        if (int ret = getc_marker_wsq(&marker, expect_tables_or_sob, cur)) return ret;
    }
    *omarker = marker;
    return 0;
}

int decode_blocks(short *ip, std::int64_t capacity, bool zeroed, DecoderTables &tables,
                  const Subband q_tree[Q_TREELEN], ReadCursor &cur, unsigned short marker) {
    std::int64_t ipc = 0;
    std::int64_t expected = static_cast<std::int64_t>(tables.frame.width) * tables.frame.height;
    int blk = 0;
    bool pending = true;
    bool areas_subtracted = false;
    HuffDecodeTable dtab;
    const unsigned char *values = nullptr;
    BitReader br;
    auto fast = std::make_unique<FastBlockReader>();
    bool in_fast = false;

    // Stores n copies of v; nothing ever lands outside the caller's store.
    auto store = [&](std::int64_t n, short v) {
        if (n > capacity - ipc) return past_image(5);
        // A zero-filled store needs no zeros written: a short file that
        // claims a large image touches only the part its data reaches.
        if (v != 0 || !zeroed) std::fill(ip + ipc, ip + ipc + n, v);
        ipc += n;
        return 0;
    };

    while (marker != EOI_WSQ) {
        if (pending) {
            ++blk;
            while (marker != SOB_WSQ) {
                if (int ret = getc_table_wsq(marker, tables, cur)) return ret;
                if (int ret = getc_marker_wsq(&marker, expect_tables_or_sob, cur)) return ret;
            }
            if (!areas_subtracted && tables.dqt.dqt_def) {
                for (int i = 0; i < MAX_SUBBANDS; ++i) {
                    if (tables.dqt.Q[i] == 0.0f)
                        expected -= static_cast<std::int64_t>(q_tree[i].lx) * q_tree[i].ly;
                }
                areas_subtracted = true;
            }
            unsigned char table_id;
            if (int ret = getc_block_header(&table_id, cur)) return ret;
            if (!tables.dht[table_id].defined) {
                std::fprintf(stderr, "ERROR : huffman_decode_data_mem : huffman table {%d} undefined.\n", table_id);
                return -51;
            }
            gen_decode_table(dtab, tables.dht[table_id].bits);
            values = tables.dht[table_id].values;
            br = BitReader{};
            pending = false;
            fast->start(cur, dtab, values);
            in_fast = true;
        }

        int sym;
        unsigned short found = 0;
        if (in_fast && !fast->ready()) {
            fast->hand_over(cur, br);
            in_fast = false;
        }
        if (in_fast) {
            if (int ret = fast->symbol(&sym)) return ret;
        } else if (int ret = next_symbol(&sym, &found, dtab, values, cur, br)) {
            return ret;
        }
        // Extra bits of an escape: inside the fast stretch, or read as usual.
        auto extra = [&](unsigned short *v, int nbits) {
            if (in_fast) {
                *v = static_cast<unsigned short>(fast->bits(nbits));
                return 0;
            }
            unsigned short m;
            return nextbits(v, &m, nbits, false, cur, br);
        };
        if (sym == -1) {
            marker = found;
            while (marker == COM_WSQ && blk == 3) {
                if (int ret = getc_table_wsq(marker, tables, cur)) return ret;
                if (int ret = getc_marker_wsq(&marker, expect_any, cur)) return ret;
            }
            pending = true;
            continue;
        }

        if (ipc > expected) return past_image(1);

        if (sym > 0 && sym <= MAX_HUFFZRUN) {
            if (ipc + sym > expected) return past_image(2);
            if (int ret = store(sym, 0)) return ret;
        } else if (sym > 106 && sym < 0xFF) {
            if (int ret = store(1, static_cast<short>(sym - COEFF_BASE))) return ret;
        } else if (sym >= POS_8BIT && sym <= NEG_16BIT) {
            const int nbits = (sym == POS_8BIT || sym == NEG_8BIT) ? 8 : 16;
            unsigned short v;
            if (int ret = extra(&v, nbits)) return ret;
            const int value = (sym == POS_8BIT || sym == POS_16BIT) ? v : -static_cast<int>(v);
            if (int ret = store(1, static_cast<short>(value))) return ret;
        } else if (sym == ZRUN_8BIT || sym == ZRUN_16BIT) {
            unsigned short v;
            if (int ret = extra(&v, sym == ZRUN_8BIT ? 8 : 16)) return ret;
            if (ipc + v > expected) return past_image(sym == ZRUN_8BIT ? 3 : 4);
            if (int ret = store(v, 0)) return ret;
        } else {
            std::fprintf(stderr, "ERROR: huffman_decode_data_mem : Invalid code %d (%x).\n", sym, sym);
            return -52;
        }
    }
    return 0;
}

}  // namespace wsq
