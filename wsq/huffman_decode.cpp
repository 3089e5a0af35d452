#include "wsq/huffman.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "wsq/syntax.h"

namespace wsq {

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

namespace {

// Entropy-coded bytes hold no 0xFF but the stuffed pair 0xFF 0x00, so the
// first 0xFF followed by anything else is the marker that the symbol decoder
// would meet at the end of the block: a block is passed over without
// decoding it. Data that ends first fails as the bit reader would.
int skip_to_marker(unsigned short *omarker, ReadCursor &cur) {
    const unsigned char *p = cur.pos;
    for (;;) {
        p = static_cast<const unsigned char *>(std::memchr(p, 0xFF, static_cast<std::size_t>(cur.end - p)));
        if (p == nullptr || p + 1 >= cur.end) {
            cur.pos = cur.end;
            unsigned char byte;
            return getc_byte(&byte, cur);
        }
        if (p[1] != 0x00) break;
        p += 2;
    }
    *omarker = static_cast<unsigned short>(0xFF00 | p[1]);
    cur.pos = p + 2;
    return 0;
}

}  // namespace

int decode_blocks(short *ip, std::int64_t capacity, bool zeroed, DecoderTables &tables,
                  const Subband q_tree[Q_TREELEN], ReadCursor &cur, unsigned short marker,
                  std::int64_t stop_at) {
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
            if (ipc < stop_at) {
                fast->start(cur, dtab, values);
                in_fast = true;
            }
        }

        int sym;
        unsigned short found = 0;
        if (in_fast && (ipc >= stop_at || !fast->ready())) {
            fast->hand_over(cur, br);
            in_fast = false;
        }
        if (ipc >= stop_at) {
            // Enough coefficients: the rest of the data is only passed over,
            // while the segments between blocks are still read.
            if (int ret = skip_to_marker(&found, cur)) return ret;
            sym = -1;
        } else if (in_fast) {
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
