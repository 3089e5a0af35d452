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

// A symbol with its extra bits: symbol | extra bit count << 8 | extra << 16.
inline std::uint32_t packed(int sym, int extra_size, int extra) {
    return static_cast<std::uint32_t>(sym) | static_cast<std::uint32_t>(extra_size) << 8 |
           static_cast<std::uint32_t>(extra) << 16;
}

// The symbol of a run of r zeros (r at most MAX_RUN), and of a value that
// is not zero.
inline std::uint32_t run_symbol(int r, int max_zrun) {
    return r <= max_zrun ? static_cast<std::uint32_t>(r)
                         : r <= 255 ? packed(ZRUN_8BIT, 8, r) : packed(ZRUN_16BIT, 16, r);
}

inline std::uint32_t coefficient_symbol(int p, int max_coeff) {
    if (p > max_coeff) return p > 255 ? packed(POS_16BIT, 16, p) : packed(POS_8BIT, 8, p);
    if (p < 1 - max_coeff) return p < -255 ? packed(NEG_16BIT, 16, -p) : packed(NEG_8BIT, 8, -p);
    return static_cast<std::uint32_t>(p + COEFF_BASE);
}

// Bit k set where value k of the 16 from p on is not zero.
inline unsigned nonzero_mask16(const short *p) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)), zero);
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) & 0xFFFFu;
#else
    unsigned m = 0;
    for (int k = 0; k < 16; ++k) m |= static_cast<unsigned>(p[k] != 0) << k;
    return m;
#endif
}

// How many of the n values from p on are zero before the first that is not.
inline int zero_run(const short *p, int n) {
    int k = 0;
    for (; k + 16 <= n; k += 16)
        if (const unsigned m = nonzero_mask16(p + k); m != 0) return k + std::countr_zero(m);
    while (k < n && p[k] == 0) ++k;
    return k;
}

// Turns a block of coefficients into symbols and their extra bits, calling
// emit(symbol, extra_bit_count, extra_value) for each. A run of zeros longer
// than the longest a symbol can carry goes out in runs of that longest length
// and then the rest.
template <typename Emit>
int form_symbols(const short *sip, int sip_siz, int MaxCoeff, int MaxZRun, Emit emit) {
    auto out = [&](std::uint32_t v) {
        return emit(static_cast<int>(v & 0xFFu), static_cast<int>(v >> 8 & 0xFFu), static_cast<int>(v >> 16));
    };
    auto coefficient = [&](int p) { return out(coefficient_symbol(p, MaxCoeff)); };
    auto run = [&](int r) { return out(run_symbol(r, MaxZRun)); };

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
// After each put the whole bytes gathered leave in one eight-byte store
// (only as many of them count as are whole), with no branch to guess, when
// none of them is 0xFF and the area has room; else a byte at a time.
class BitWriter {
  public:
    BitWriter(unsigned char *out, int capacity) : out_(out), capacity_(capacity) {}

    // 1 to 32 bits; only the low `size` bits of `value` count.
    [[gnu::always_inline]] int put(std::uint64_t value, int size) {
        acc_ = acc_ << size | (value & ((std::uint64_t{1} << size) - 1u));
        filled_ += size;  // at most 7 + 32
        const int whole = filled_ >> 3;
        // The bits not yet stored at the top of a word, the whole bytes first.
        const std::uint64_t top = acc_ << (64 - filled_);
        filled_ &= 7;
        // A zero byte of ~top is a 0xFF byte of top (above one, a 0xFE may
        // also show, which only sends the bytes the careful way).
        const std::uint64_t v = ~top;
        const std::uint64_t ff = (v - 0x0101010101010101u) & ~v & 0x8080808080808080u;
        const std::uint64_t counted = ~(~std::uint64_t{0} >> (8 * whole));
        if ((ff & counted) == 0 && capacity_ - count_ >= 8) {
            const std::uint64_t be = std::endian::native == std::endian::little ? __builtin_bswap64(top) : top;
            std::memcpy(out_ + count_, &be, 8);
            count_ += whole;
            return 0;
        }
        for (int k = 0; k < whole; ++k)
            if (int ret = flush_byte(static_cast<unsigned char>(top >> (56 - 8 * k)))) return ret;
        return 0;
    }

    // Completes a partial byte with 1 bits.
    int finish() {
        if (filled_ == 0) return 0;
        const int pad = 8 - filled_;
        acc_ = acc_ << pad | ((1u << pad) - 1u);
        filled_ = 0;
        return flush_byte(static_cast<unsigned char>(acc_));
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
    int filled_ = 0;  // bits in acc_ not yet stored, below 8 between calls
};

// The symbols of a block as form_symbols makes them, found sixteen values
// at a time: the values that are not zero come from a mask, the zeros
// between them are counted, and a run's symbol is stored each time but kept
// only when the run is not empty, so that the alternation of zeros and
// values costs no guessing.
class SymbolSink {
  public:
    // (A negative longest plain run codes every run as form_symbols does;
    // taken as 0 it keeps an empty run's symbol 0.)
    SymbolSink(std::uint32_t *syms, int max_coeff, int max_zrun)
        : syms_(syms), max_coeff_(max_coeff), max_zrun_(max_zrun < 0 ? 0 : max_zrun) {}

    // The zeros before a value (any number, none included), then the value.
    [[gnu::always_inline]] void value(int zeros, int p) {
        zeros = long_runs(zeros);
        // No zeros make symbol 0, which no run or value of the alphabet
        // has: counted, then dropped.
        const std::uint32_t r = run_symbol(zeros);
        syms_[n_] = r;
        ++tally_[n_ & 3][r & 0xFFu];
        n_ += zeros > 0;
        put(coefficient_symbol(p, max_coeff_));
    }

    // The zeros at the end of the block.
    void last_run(int zeros) {
        if (zeros > 0) put(run_symbol(long_runs(zeros)));
    }

    long count() const { return n_; }
    void add_counts(std::vector<std::int64_t> &counts) const {
        for (int s = 1; s < HUFF_SYMBOLS; ++s)
            counts[static_cast<std::size_t>(s)] +=
                std::int64_t{tally_[0][s]} + tally_[1][s] + tally_[2][s] + tally_[3][s];
    }

  private:
    std::uint32_t run_symbol(int r) const { return wsq::run_symbol(r, max_zrun_); }
    // Runs longer than a symbol can carry go out in pieces of the longest.
    int long_runs(int zeros) {
        for (; zeros > MAX_RUN; zeros -= MAX_RUN) put(run_symbol(MAX_RUN));
        return zeros;
    }
    void put(std::uint32_t v) {
        syms_[n_] = v;
        ++tally_[n_ & 3][v & 0xFFu];
        ++n_;
    }

    std::uint32_t *syms_;
    int max_coeff_, max_zrun_;
    long n_ = 0;
    // Counted in four tables taken in turn: a symbol that comes many times
    // running would otherwise wait on its own count's last increment.
    std::uint32_t tally_[4][HUFF_SYMBOLS] = {};
};

}  // namespace

long block_symbols(std::uint32_t *syms, std::vector<std::int64_t> &counts, const short *sip,
                   int sip_siz, int MaxCoeff, int MaxZRun) {
    SymbolSink sink(syms, MaxCoeff, MaxZRun);
    int zeros = 0;  // before the next value not yet looked at
    int i = 0;
    for (; i + 16 <= sip_siz; i += 16) {
        unsigned mask = nonzero_mask16(sip + i);
        int next = 0;  // first value of the group not yet counted
        while (mask != 0) {
            const int k = std::countr_zero(mask);
            mask &= mask - 1;
            sink.value(zeros + k - next, sip[i + k]);
            zeros = 0;
            next = k + 1;
        }
        zeros += 16 - next;
    }
    for (; i < sip_siz; ++i) {
        if (sip[i] == 0) {
            ++zeros;
            continue;
        }
        sink.value(zeros, sip[i]);
        zeros = 0;
    }
    sink.last_run(zeros);
    sink.add_counts(counts);
    return sink.count();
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
