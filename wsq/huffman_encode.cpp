#include "wsq/huffman.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wsq {

namespace {

constexpr int MAX_RUN = 65535;

// How many of the n values from p on are zero before the first that is not.
inline int zero_run(const short *p, int n) {
    int k = 0;
#if defined(__SSE2__)
    // Sixteen values at a time while they are all zero; in the first group
    // that is not, the mask of zero bytes shows where the first value that
    // is not zero lies.
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k + 8));
        const auto zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, zero))) |
                           static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(b, zero))) << 16;
        if (zeros != 0xFFFFFFFFu) return k + std::countr_zero(~zeros) / 2;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        // Sixteen values at a time while they are all zero; in the first
        // word that is not, the lowest set bit falls in the first value
        // that is not zero.
        for (; k + 16 <= n; k += 16) {
            std::uint64_t w[4];
            std::memcpy(w, p + k, sizeof w);
            if ((w[0] | w[1] | w[2] | w[3]) == 0) continue;
            int word = 0;
            while (w[word] == 0) ++word;
            return k + 4 * word + std::countr_zero(w[word]) / 16;
        }
    }
#endif
    while (k < n && p[k] == 0) ++k;
    return k;
}

// Turns a block of coefficients into symbols and their extra bits, calling
// emit(symbol, extra_bit_count, extra_value) for each. A run of zeros longer
// than the longest a symbol can carry goes out in runs of that longest length
// and then the rest.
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

    for (int i = 0; i < sip_siz;) {
        if (const int p = sip[i]; p != 0) {
            if (int ret = coefficient(p)) return ret;
            ++i;
            continue;
        }
        const int zeros = zero_run(sip + i, sip_siz - i);
        int left = zeros;
        for (; left > MAX_RUN; left -= MAX_RUN)
            if (int ret = run(MAX_RUN)) return ret;
        if (int ret = run(left)) return ret;
        i += zeros;
    }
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

namespace {

// Most significant bit first; every stored 0xFF is followed by a stuffed 0x00.
// Bits gather in a word and leave four bytes at a time: in one store when
// none of them is 0xFF and the area has room, else a byte at a time.
class BitWriter {
  public:
    BitWriter(unsigned char *out, int capacity) : out_(out), capacity_(capacity) {}

    // Up to 32 bits; only the low `size` bits of `value` count.
    int put(std::uint64_t value, int size) {
        acc_ = acc_ << size | (value & ((std::uint64_t{1} << size) - 1u));
        filled_ += size;
        if (filled_ < 32) return 0;
        filled_ -= 32;
        return flush_word(static_cast<std::uint32_t>(acc_ >> filled_));
    }

    // Completes a partial byte with 1 bits.
    int finish() {
        for (; filled_ >= 8; filled_ -= 8)
            if (int ret = flush_byte(static_cast<unsigned char>(acc_ >> (filled_ - 8)))) return ret;
        if (filled_ == 0) return 0;
        const int pad = 8 - filled_;
        acc_ = acc_ << pad | ((1u << pad) - 1u);
        filled_ = 0;
        return flush_byte(static_cast<unsigned char>(acc_));
    }

    int bytes() const { return count_; }

  private:
    int flush_word(std::uint32_t w) {
        // A zero byte of ~w is a 0xFF byte of w.
        const std::uint32_t v = ~w;
        if (((v - 0x01010101u) & ~v & 0x80808080u) == 0 && capacity_ - count_ >= 4) {
            const unsigned char be[4] = {static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16),
                                         static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
            std::memcpy(out_ + count_, be, 4);
            count_ += 4;
            return 0;
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            if (int ret = flush_byte(static_cast<unsigned char>(w >> shift))) return ret;
        return 0;
    }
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
    int filled_ = 0;  // bits in acc_ not yet stored, below 32 between calls
};

}  // namespace

long block_symbols(std::uint32_t *syms, std::vector<std::int64_t> &counts, const short *sip,
                   int sip_siz, int MaxCoeff, int MaxZRun) {
    // Counted in four tables taken in turn: a symbol that comes many times
    // running would otherwise wait on its own count's last increment.
    std::uint32_t tally[4][HUFF_SYMBOLS] = {};
    long n = 0;
    form_symbols(sip, sip_siz, MaxCoeff, MaxZRun, [&](int sym, int extra_size, int extra) {
        ++tally[n & 3][sym & 0xFF];  // symbols are bytes
        syms[n++] = static_cast<std::uint32_t>(sym) | static_cast<std::uint32_t>(extra_size) << 8 |
                    static_cast<std::uint32_t>(extra) << 16;
        return 0;
    });
    for (int s = 0; s < HUFF_SYMBOLS; ++s)
        counts[static_cast<std::size_t>(s)] += std::int64_t{tally[0][s]} + tally[1][s] + tally[2][s] + tally[3][s];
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
        // The code and its extra bits (16 + 16 at most) in one go.
        const std::uint64_t code = c.code & ((1u << c.size) - 1u);
        if (int r = writer.put(code << extra_size | v >> 16, c.size + extra_size)) return r;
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

}  // namespace wsq
