/*
 * Exercises the Huffman half of the codec in both directions. The encoding tests turn coefficients
 * into symbol counts, code sizes and code tables, then compare the packed bytes with values worked
 * out by hand or by a bit-at-a-time coder. The decoding tests assemble tables, block headers,
 * coded data and markers in a memory stream and decode it into a prefilled store, so a coefficient
 * written too far shows. Coefficient v is mostly coded as symbol 180 + v and a run of up to 100
 * zeros as the run length itself, which is where expected symbols such as 185 and 3 come from.
 */
#include "wsq/huffman.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "wsq/syntax.h"

namespace {

using namespace wsq;
using Bytes = std::vector<unsigned char>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct Table {
    // Indexed by symbol, not by code order. A size of 0 marks a symbol that has no code.
    std::vector<HuffCode> codes;
    // Entry i counts the codes of length i + 1, so {1, 1, 1} means one code each of 1, 2 and 3
    // bits.
    unsigned char bits[MAX_HUFFBITS] = {};
    // The symbols in order of rising code length. Together with the length counts they are what a
    // table segment needs, because the canonical codes follow from both.
    unsigned char values[MAX_HUFFCOUNTS_WSQ] = {};
};

// Treats the block as the only one that feeds the table, hence the one-element size list. It uses
// EXPECT rather than ASSERT because ASSERT can't be used in a function that returns a value, so
// after a failure the caller still gets the table as it stands.
Table make_table(const std::vector<short> &block) {
    Table t;
    const int size = static_cast<int>(block.size());
    EXPECT_EQ(make_huffman_table(&t.codes, t.bits, t.values, block.data(), &size, 1), 0);
    return t;
}

// The count starts at -1 so that a coder which fails without setting it gives an empty result
// instead of a full buffer of zeros. The result is cut to the bytes really written, which lets
// callers compare whole vectors.
Bytes compress(const std::vector<short> &block, const HuffCode *codes, int capacity = 1 << 20) {
    Bytes out(static_cast<std::size_t>(capacity));
    int n = -1;
    EXPECT_EQ(compress_block(out.data(), capacity, &n, block.data(), static_cast<int>(block.size()),
                             MAX_HUFFCOEFF, MAX_HUFFZRUN, codes),
              0);
    out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return out;
}

TEST(HuffmanTable, SmallBlockGivesTheCanonicalCodes) {
    const std::vector<short> block = {0, 0, 0, 5, 5, -1};  // symbols 3, 185, 185, 179

    // count_block also counts the reserved symbol 256 once, so the counts are 185: 2 and 3, 179,
    // 256: 1 each. Joining 179 with 256, then adding 3, then 185 gives the depths 3, 3, 2 and 1
    // checked below. Symbol 3 ties with the first two, so these sizes also pin down how ties are
    // broken.
    std::vector<std::int64_t> counts;
    ASSERT_EQ(count_block(&counts, block.data(), 6, MAX_HUFFCOEFF, MAX_HUFFZRUN), 0);
    std::vector<int> sizes;
    ASSERT_EQ(find_huff_sizes(&sizes, counts), 0);
    EXPECT_EQ(sizes[185], 1);
    EXPECT_EQ(sizes[3], 2);
    EXPECT_EQ(sizes[179], 3);
    EXPECT_EQ(sizes[256], 3);

    // The reserved symbol shared the longest length with 179. Dropping it leaves one code of 3
    // bits, 110, and keeps 111 unassigned.
    const Table t = make_table(block);
    EXPECT_EQ(Bytes(t.bits, t.bits + 16), (Bytes{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(t.values, t.values + 4), (Bytes{185, 3, 179, 0}));
    EXPECT_EQ(t.codes[185].size, 1);
    EXPECT_EQ(t.codes[185].code, 0u);
    EXPECT_EQ(t.codes[3].size, 2);
    EXPECT_EQ(t.codes[3].code, 0b10u);
    EXPECT_EQ(t.codes[179].size, 3);
    EXPECT_EQ(t.codes[179].code, 0b110u);
    EXPECT_EQ(t.codes[256].size, 0) << "the reserved symbol is never coded";

    EXPECT_EQ(compress(block, t.codes.data()), (Bytes{0x8D}));  // 10 0 0 110 + one padding bit
}

TEST(HuffmanTable, LongCodesAreLimitedToSixteenBits) {
    // Coefficient values 1 to 20 with counts 1, 1, 2, 4, ..., 262144.
    std::vector<short> block;
    // Each count from the third on equals the sum of all smaller ones, which makes the tree a
    // chain with one symbol per level. The counts add up to 1 + (2^19 - 1) = 524288.
    for (int v = 1; v <= 20; ++v) {
        const int n = v <= 2 ? 1 : 1 << (v - 2);
        block.insert(block.end(), static_cast<std::size_t>(n), static_cast<short>(v));
    }
    ASSERT_EQ(block.size(), 524288u);

    std::vector<std::int64_t> counts;
    ASSERT_EQ(count_block(&counts, block.data(), static_cast<int>(block.size()), MAX_HUFFCOEFF, MAX_HUFFZRUN), 0);
    std::vector<int> sizes, bits;
    ASSERT_EQ(find_huff_sizes(&sizes, counts), 0);
    int adjust = 0;
    ASSERT_EQ(find_num_huff_sizes(&bits, &adjust, sizes), 0);
    // The flag reports that some size is above 16. The sizes themselves stay unlimited at this
    // stage, as the 20 and 19 below show; the shortening shows only in the finished table.
    EXPECT_EQ(adjust, 1);
    EXPECT_EQ(sizes[182], 20);
    EXPECT_EQ(sizes[181], 19);

    const Table t = make_table(block);  // fails on an all-ones code
    // Lengths 1 to 13 with one code each leave 8 of the 65536 sixteen-bit patterns free. Seven go
    // to the symbols 181 to 187 and the eighth, all ones, stays unused. Among those seven the
    // order still follows the unlimited sizes, so 181 (19 bits) comes before 182 (20 bits).
    EXPECT_EQ(Bytes(t.bits, t.bits + 16), (Bytes{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 7}));
    EXPECT_EQ(Bytes(t.values, t.values + 20), (Bytes{200, 199, 198, 197, 196, 195, 194, 193, 192, 191, 190, 189,
                                                      188, 187, 186, 185, 184, 183, 181, 182}));
    // The last byte of a block is padded with ones. If a code consisted only of ones, a decoder
    // could take that padding for another symbol.
    for (int sym = 181; sym <= 200; ++sym) {
        ASSERT_GT(t.codes[sym].size, 0);
        ASSERT_LE(t.codes[sym].size, 16);
        EXPECT_NE(t.codes[sym].code, (1u << t.codes[sym].size) - 1u);
    }
}

TEST(HuffmanTable, CodeSizesBeyondThirtyTwoAreRefused) {
    // Fibonacci counts (after the reserved symbol's 1) make the deepest
    // possible tree: 34 symbols and the reserved one reach depth 34.
    std::vector<std::int64_t> counts(HUFF_SYMBOLS, 0);
    // Starting from 1 and 2 beside the reserved 1 gives the counts 1, 1, 2, 3, 5, 8 and so on. Two
    // of them joined never outweigh the next but one, so each join adds a level to the same
    // branch.
    std::int64_t a = 1, b = 2;
    for (int s = 1; s <= 34; ++s) {
        counts[static_cast<std::size_t>(s)] = a;
        const std::int64_t c = a + b;
        a = b;
        b = c;
    }
    counts[256] = 1;
    std::vector<int> sizes, bits;
    ASSERT_EQ(find_huff_sizes(&sizes, counts), 0);
    int adjust = 0;
    CaptureStderr();
    EXPECT_EQ(find_num_huff_sizes(&bits, &adjust, sizes), -55);
    // Symbol 1 and the reserved symbol are the deepest pair, both at 34; the message names symbol
    // 1. The exact text is compared, so rewording the error breaks this test.
    EXPECT_EQ(GetCapturedStderr(), "ERROR : find_num_huff_sizes : code size 34 of symbol 1 above 32\n");

    // Two symbols fewer reach exactly 32 and are limited to 16.
    counts[34] = 0;
    counts[33] = 0;
    ASSERT_EQ(find_huff_sizes(&sizes, counts), 0);
    ASSERT_EQ(find_num_huff_sizes(&bits, &adjust, sizes), 0);
    EXPECT_EQ(adjust, 1);
    unsigned char huffbits[MAX_HUFFBITS];
    ASSERT_EQ(sort_huffbits(huffbits, bits), 0);
    // Symbols 1 to 32 remain, so a total of 32 proves that the reserved symbol was taken out
    // again. In the space sum a 1-bit code weighs 32768 and a 16-bit code 1; a full tree would
    // reach 65536.
    int total = 0;
    long kraft = 0;  // code space used, in units of 16-bit codes
    for (int l = 1; l <= 16; ++l) {
        total += huffbits[l - 1];
        kraft += static_cast<long>(huffbits[l - 1]) << (16 - l);
    }
    EXPECT_EQ(total, 32);
    EXPECT_EQ(kraft, 65535) << "all code space used but the one all-ones code";
}

TEST(HuffmanTable, EmptyBlockHasNoCodesAndNoData) {
    const Table t = make_table({});
    EXPECT_EQ(Bytes(t.bits, t.bits + 16), Bytes(16, 0));
    for (const HuffCode &c : t.codes) EXPECT_EQ(c.size, 0);
    EXPECT_EQ(compress({}, t.codes.data()), Bytes{});

    Bytes seg(64);
    OutputBuffer out(seg.data(), 64);
    ASSERT_EQ(putc_huffman_table(DHT_WSQ, 0, t.bits, t.values, out), 0);
    // Two bytes of marker, then 19 of segment: two for the length, one for the table id and
    // sixteen length counts. No symbol values follow, since every count is zero.
    EXPECT_EQ(out.num, 2 + 19);
}

// Every symbol coded as its own byte value, so the output shows the symbol
// stream and its extra bits directly.
std::vector<HuffCode> identity_codes() {
    std::vector<HuffCode> codes(HUFF_SYMBOLS);
    // Symbols 0 and 255 and the reserved 256 keep size 0, so they have no code here.
    for (int s = 1; s < 255; ++s) codes[static_cast<std::size_t>(s)] = HuffCode{8, static_cast<unsigned int>(s)};
    return codes;
}

std::vector<short> zeros_then(int zeros, std::vector<short> tail = {}) {
    std::vector<short> v(static_cast<std::size_t>(zeros), 0);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

struct SymbolCase {
    const char *name;
    std::vector<short> block;
    // For example, a run of 255 zeros is {105, 0xFF, 0x00}: the escape symbol, its 8-bit count and
    // the zero stuffed after 0xFF.
    Bytes symbols;  // symbols and extra bytes, stuffing included
};
class SymbolTest : public testing::TestWithParam<SymbolCase> {};

TEST_P(SymbolTest, FormsRunsValuesAndEscapes) {
    const SymbolCase &c = GetParam();
    const std::vector<HuffCode> codes = identity_codes();
    EXPECT_EQ(compress(c.block, codes.data()), c.symbols);

    // The encoder's own path: symbols (in groups of sixteen values), then codes.
    std::vector<std::uint32_t> syms(c.block.size());
    // The counts must start at zero and have HUFF_SYMBOLS entries, because block_symbols is handed
    // them ready made, while count_block gets an empty vector. One symbol slot per coefficient is
    // enough, as every symbol stands for at least one coefficient.
    std::vector<std::int64_t> counts(HUFF_SYMBOLS, 0);
    const long count = block_symbols(syms.data(), counts, c.block.data(), static_cast<int>(c.block.size()),
                                     MAX_HUFFCOEFF, MAX_HUFFZRUN);
    Bytes out(c.symbols.size() + 8);
    int n = -1;
    ASSERT_EQ(compress_symbols(out.data(), static_cast<int>(out.size()), &n, syms.data(), count, codes.data()), 0);
    out.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(out, c.symbols);
    std::vector<std::int64_t> expected;
    ASSERT_EQ(count_block(&expected, c.block.data(), static_cast<int>(c.block.size()), MAX_HUFFCOEFF, MAX_HUFFZRUN),
              0);
    expected[256] = 0;  // count_block adds the reserved symbol
    EXPECT_EQ(counts, expected);
}

// The cases sit on both sides of each change of form. Runs up to 100 are their own symbol, 105
// carries an 8-bit count and 106 a 16-bit one; longer runs are split, so 70000 becomes 65535 and
// 4465 (0x1171). Values from -73 to 74 have their own symbols. Beyond them 101 and 102 carry an
// 8-bit magnitude, positive and negative, and 103 and 104 a 16-bit one. That is why -32768 fits:
// its magnitude 0x8000 is stored without a sign.
INSTANTIATE_TEST_SUITE_P(
    Alphabet, SymbolTest,
    testing::Values(SymbolCase{"run_1", {0}, {1}},
                    SymbolCase{"run_100", zeros_then(100), {100}},
                    SymbolCase{"run_101", zeros_then(101), {105, 101}},
                    SymbolCase{"run_255", zeros_then(255), {105, 0xFF, 0x00}},
                    SymbolCase{"run_256", zeros_then(256), {106, 0x01, 0x00}},
                    SymbolCase{"run_65535", zeros_then(65535), {106, 0xFF, 0x00, 0xFF, 0x00}},
                    SymbolCase{"run_65536", zeros_then(65536), {106, 0xFF, 0x00, 0xFF, 0x00, 1}},
                    SymbolCase{"run_70000", zeros_then(70000), {106, 0xFF, 0x00, 0xFF, 0x00, 106, 0x11, 0x71}},
                    SymbolCase{"run_17_then_value", zeros_then(17, {5}), {17, 185}},
                    SymbolCase{"run_35_then_value", zeros_then(35, {-1, 0}), {35, 179, 1}},
                    SymbolCase{"run_then_value", zeros_then(2, {3, 0}), {2, 183, 1}},
                    SymbolCase{"values_across_groups",
                               zeros_then(15, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0}),
                               {15, 181, 182, 14, 189, 2}},
                    SymbolCase{"run_131070_then_value", zeros_then(131070, {-2}), {106, 0xFF, 0x00, 0xFF, 0x00, 106,
                                                                                  0xFF, 0x00, 0xFF, 0x00, 178}},
                    SymbolCase{"value_74", {74}, {254}},
                    SymbolCase{"value_minus_73", {-73}, {107}},
                    SymbolCase{"value_75", {75}, {101, 75}},
                    SymbolCase{"value_minus_74", {-74}, {102, 74}},
                    SymbolCase{"value_255", {255}, {101, 0xFF, 0x00}},
                    SymbolCase{"value_256", {256}, {103, 0x01, 0x00}},
                    SymbolCase{"value_minus_256", {-256}, {104, 0x01, 0x00}},
                    SymbolCase{"value_32767", {32767}, {103, 0x7F, 0xFF, 0x00}},
                    SymbolCase{"value_minus_32768", {-32768}, {104, 0x80, 0x00}}),
    [](const testing::TestParamInfo<SymbolCase> &i) { return std::string(i.param.name); });

// The first case has four code bits and four padding ones, the second eight code bits and no
// padding; both must end in the same stuffed pair. In the third, 0000 1111 1111 fills a byte and a
// half, and the padding completes the 0xFF.
TEST(CompressBlock, StuffsEveryFFByteIncludingThePadding) {
    std::vector<HuffCode> codes(HUFF_SYMBOLS);
    codes[181] = HuffCode{4, 0xF};  // coefficient 1 -> 1111
    codes[182] = HuffCode{4, 0x0};  // coefficient 2 -> 0000
    EXPECT_EQ(compress({1}, codes.data()), (Bytes{0xFF, 0x00})) << "padding makes 0xFF";
    EXPECT_EQ(compress({1, 1}, codes.data()), (Bytes{0xFF, 0x00}));
    EXPECT_EQ(compress({2, 1, 1}, codes.data()), (Bytes{0x0F, 0xFF, 0x00}));
    EXPECT_EQ(compress({2}, codes.data()), (Bytes{0x0F}));
}

TEST(CompressBlock, RefusesOutputBeyondTheBlockArray) {
    const std::vector<HuffCode> codes = identity_codes();
    // The buffer is larger than the capacity passed below, so a write past the limit lands in a
    // 0xEE byte and is seen rather than corrupting memory. A refused block must also leave the
    // length untouched at -1.
    Bytes out(8, 0xEE);
    const std::vector<short> block = {1, 2, 3, 4, 5};
    int n = -1;
    CaptureStderr();
    EXPECT_EQ(compress_block(out.data(), 4, &n, block.data(), 5, MAX_HUFFCOEFF, MAX_HUFFZRUN, codes.data()), -56);
    EXPECT_NE(GetCapturedStderr(), "");
    EXPECT_EQ(n, -1);
    EXPECT_EQ(out[4], 0xEE);

    // The stuffed byte after 0xFF counts too.
    out.assign(8, 0xEE);
    // A run of 255 needs 105, 0xFF and the stuffed 0x00, three bytes in all, so a capacity of two
    // must fail even though the data before stuffing would fit.
    const std::vector<short> run = zeros_then(255);
    CaptureStderr();
    EXPECT_EQ(compress_block(out.data(), 2, &n, run.data(), 255, MAX_HUFFCOEFF, MAX_HUFFZRUN, codes.data()), -56);
    GetCapturedStderr();
    EXPECT_EQ(out[2], 0xEE);
}

// The bits of each symbol's code and extra bits, most significant first,
// one at a time: 0xFF followed by 0x00, the last byte padded with ones.
Bytes reference_coding(const std::vector<std::uint32_t> &syms, const std::vector<HuffCode> &codes) {
    Bytes out;
    unsigned byte = 0;
    int filled = 0;
    // Stuffing happens when a byte is completed, so it applies equally to codes, extra bits and
    // the final padding.
    auto bit = [&](unsigned b) {
        byte = byte << 1 | b;
        if (++filled < 8) return;
        out.push_back(static_cast<unsigned char>(byte));
        if (byte == 0xFF) out.push_back(0x00);
        byte = 0;
        filled = 0;
    };
    // Each packed entry holds the symbol in its low 8 bits, the number of extra bits in the next 8
    // and the extra bits themselves in the upper 16. For a run of 101 zeros that is symbol 105, 8
    // bits, value 101.
    for (const std::uint32_t v : syms) {
        const HuffCode &c = codes[v & 0xFFu];
        for (int i = c.size - 1; i >= 0; --i) bit(c.code >> i & 1u);
        for (int i = static_cast<int>(v >> 8 & 0xFFu) - 1; i >= 0; --i) bit(v >> 16 >> i & 1u);
    }
    while (filled != 0) bit(1);
    return out;
}

// Both coding paths (symbols first, then their codes; or in one step) write
// what a bit-at-a-time coder writes, on blocks whose codes often make 0xFF
// bytes at every offset of a word, and refuse an area one byte too small.
TEST(CompressBlock, BothPathsMatchABitAtATimeCoder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<short> block(static_cast<std::size_t>(500 + round * 97));
        // Half of the values are zero, which gives runs; six in sixteen lie between -4 and 4 and
        // favour short codes; the rest reach 1000 either way and mostly need escapes. The fixed
        // seed makes a failing round repeatable.
        for (short &v : block) {
            const unsigned r = rng() % 16;
            v = r < 8 ? 0 : r < 14 ? static_cast<short>(static_cast<int>(rng() % 9) - 4)
                               : static_cast<short>(static_cast<int>(rng() % 2001) - 1000);
        }
        // In odd rounds the changed codes are no longer distinct and could not be decoded. That
        // doesn't matter here, since only the output of the coders is compared.
        Table t = make_table(block);
        if (round % 2 == 1)  // all-ones codes for the commonest values: many 0xFF bytes
            for (HuffCode &c : t.codes)
                if (c.size > 0 && c.size <= 8) c.code = (1u << c.size) - 1u;

        std::vector<std::uint32_t> syms(block.size());
        std::vector<std::int64_t> counts(HUFF_SYMBOLS, 0);
        syms.resize(static_cast<std::size_t>(block_symbols(syms.data(), counts, block.data(),
                                                            static_cast<int>(block.size()), MAX_HUFFCOEFF,
                                                            MAX_HUFFZRUN)));
        const Bytes expected = reference_coding(syms, t.codes);
        EXPECT_EQ(compress(block, t.codes.data()), expected) << "round " << round;

        // The exact size is passed as the capacity, so the coder must succeed with no slack at
        // all; one byte less must give -56. The 16 spare bytes only serve to reveal an overrun.
        const int size = static_cast<int>(expected.size());
        Bytes out(expected.size() + 16, 0xEE);
        int n = -1;
        ASSERT_EQ(compress_symbols(out.data(), size, &n, syms.data(), static_cast<long>(syms.size()),
                                   t.codes.data()),
                  0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), expected) << "round " << round;
        EXPECT_EQ(out[expected.size()], 0xEE);

        CaptureStderr();
        EXPECT_EQ(compress_symbols(out.data(), size - 1, &n, syms.data(), static_cast<long>(syms.size()),
                                   t.codes.data()),
                  -56);
        GetCapturedStderr();
    }
}

// ---------------------------------------------------------------------------
// Decoding

struct Stream {
    // Must stay declared before the output buffer, which is built from this vector's data pointer:
    // members are initialised in the order of their declaration.
    Bytes bytes = Bytes(1 << 21);
    OutputBuffer out{bytes.data(), 1 << 21};

    void dht(unsigned char id, const Table &t) { EXPECT_EQ(putc_huffman_table(DHT_WSQ, id, t.bits, t.values, out), 0); }
    void dht_raw(unsigned char id, Bytes bits, Bytes values) {
        // Fills the missing lengths with zero counts, so a case lists only the leading ones.
        // Unlike a computed table, this one may hold entries the encoder would never produce, such
        // as symbol 0.
        bits.resize(16, 0);
        EXPECT_EQ(putc_huffman_table(DHT_WSQ, id, bits.data(), values.data(), out), 0);
    }
    void sob(int id) { EXPECT_EQ(putc_block_header(id, out), 0); }
    void raw(const Bytes &b) { EXPECT_EQ(putc_bytes(b.data(), static_cast<int>(b.size()), out), 0); }
    void marker(unsigned short m) { EXPECT_EQ(putc_u16(m, out), 0); }
    void com(const std::string &s) {
        EXPECT_EQ(putc_comment(COM_WSQ, reinterpret_cast<const unsigned char *>(s.data()), static_cast<int>(s.size()),
                               out),
                  0);
    }
    // Ends at the last byte written, not at the end of the 2 MiB array. Otherwise a stream without
    // an end marker would run on into zero bytes instead of reporting the end of the data. The
    // cursor points into this object, which must outlive it.
    ReadCursor cursor() const { return ReadCursor(bytes.data(), static_cast<std::size_t>(out.num)); }
};

struct Decoded {
    int ret;
    std::vector<short> coeffs;
    std::string err;
    bool at_end;
};

// The frame size sets how many coefficients are expected and the capacity how many the store can
// hold; they are separate so that cases can make them differ. Places the decoder doesn't write
// keep the fill value 0x5555.
Decoded decode(const Stream &s, int width, int height, std::int64_t capacity) {
    DecoderTables tables;
    tables.frame.width = static_cast<unsigned short>(width);
    tables.frame.height = static_cast<unsigned short>(height);
    const Subband q_tree[Q_TREELEN] = {};
    std::vector<short> store(static_cast<std::size_t>(capacity), 0x5555);
    ReadCursor cur = s.cursor();
    CaptureStderr();
    Decoded d;
    d.ret = huffman_decode_data_mem(store.data(), capacity, tables, q_tree, cur);
    d.err = GetCapturedStderr();
    d.coeffs = store;
    d.at_end = cur.pos == cur.end;
    return d;
}

TEST(HuffmanDecode, ReadsBackWhatTheEncoderWrote) {
    // Three blocks with every kind of symbol: small values, escapes, long runs.
    std::mt19937 rng(7);
    std::vector<short> all;
    for (int i = 0; i < 20000; ++i) {
        // The value 99 comes up only about once in a thousand draws, because each one adds 60000
        // to 79999 zeros. Some of these runs pass 65535 and so need two run symbols.
        const unsigned r = rng() % 1000 == 0 ? 99 : rng() % 99;
        if (r < 40) all.push_back(0);
        else if (r < 85) all.push_back(static_cast<short>(static_cast<int>(rng() % 147) - 73));
        else if (r < 90) all.push_back(static_cast<short>(static_cast<int>(rng() % 2000) - 1000));
        else if (r < 93) all.push_back(static_cast<short>(static_cast<int>(rng() % 65536) - 32768));
        else if (r < 99) all.insert(all.end(), rng() % 300, 0);
        else all.insert(all.end(), 60000 + rng() % 20000, 0);
    }
    const int n = static_cast<int>(all.size());
    // The last size takes what the two divisions round off, so the three blocks always cover the
    // whole data.
    const int sizes[3] = {n / 5, n / 2, n - n / 5 - n / 2};

    Table t0, t1;
    ASSERT_EQ(make_huffman_table(&t0.codes, t0.bits, t0.values, all.data(), sizes, 1), 0);
    // Counts the second and third blocks together, because both are coded with table 1. A table
    // built from one of them alone could lack a code for a symbol of the other.
    ASSERT_EQ(make_huffman_table(&t1.codes, t1.bits, t1.values, all.data() + sizes[0], sizes + 1, 2), 0);

    Stream s;
    s.dht(0, t0);
    s.sob(0);
    s.raw(compress(std::vector<short>(all.begin(), all.begin() + sizes[0]), t0.codes.data(), 1 << 21));
    // This table comes after the first block's data, so the decoder has to accept a table segment
    // between blocks.
    s.dht(1, t1);
    s.sob(1);
    s.raw(compress(std::vector<short>(all.begin() + sizes[0], all.begin() + sizes[0] + sizes[1]), t1.codes.data(),
                   1 << 21));
    s.sob(1);
    s.raw(compress(std::vector<short>(all.begin() + sizes[0] + sizes[1], all.end()), t1.codes.data(), 1 << 21));
    s.com("after the last block");
    s.marker(EOI_WSQ);

    // The height is rounded up, so the image may have up to 999 places more than there is data.
    // The end marker, not a full image, has to stop the decoder, and the places left over must
    // keep their fill value.
    const int width = 1000, height = (n + width - 1) / width;
    const Decoded d = decode(s, width, height, static_cast<std::int64_t>(width) * height);
    ASSERT_EQ(d.ret, 0) << d.err;
    EXPECT_TRUE(d.at_end);
    EXPECT_EQ(std::vector<short>(d.coeffs.begin(), d.coeffs.begin() + n), all);
    for (std::size_t i = static_cast<std::size_t>(n); i < d.coeffs.size(); ++i) ASSERT_EQ(d.coeffs[i], 0x5555);
}

// Table: 185 (coefficient 5) -> 0, 101 (8-bit escape) -> 10, 3 (run of 3) -> 110.
void small_table(Stream &s, unsigned char id = 0) { s.dht_raw(id, {1, 1, 1}, {185, 101, 3}); }

struct DecodeCase {
    const char *name;
    std::function<void(Stream &)> build;
    int width, height;
    std::int64_t capacity;
    int expected;
    std::vector<short> prefix;  // expected start of the store on success
    const char *message;        // expected start of stderr
};
class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, StopsWhereTheDataSays) {
    const DecodeCase &c = GetParam();
    Stream s;
    c.build(s);
    const Decoded d = decode(s, c.width, c.height, c.capacity);
    EXPECT_EQ(d.ret, c.expected) << d.err;
    // Only the start of the output is compared, so an empty message checks nothing; the real text
    // is then visible only through the status.
    EXPECT_EQ(d.err.substr(0, std::string(c.message).size()), c.message);
    if (c.expected == 0) {
        EXPECT_EQ(std::vector<short>(d.coeffs.begin(), d.coeffs.begin() + static_cast<long>(c.prefix.size())),
                  c.prefix);
    }
}

// Stops before the number in the brackets, so the cases using it accept whichever number is
// printed there.
const char *kPast = "ERROR : huffman_decode_data_mem [";

// A marker may cut off a code, since padding looks just like that, and decoding then ends with
// status 0. Cutting off the extra bits of an escape is an error. One coefficient more than
// expected is accepted if the store has room for it: with two expected, 0x1F (three 5s) passes in
// a store of four but fails in a store of two, and 0x0F (four 5s) fails even in the store of four.
INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeTest,
    testing::Values(
        DecodeCase{"marker_inside_code",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0x01});  // seven 5s, then the first bit of a longer code
                       s.marker(EOI_WSQ);
                   },
                   10, 1, 10, 0, {5, 5, 5, 5, 5, 5, 5, 0x5555}, ""},
        DecodeCase{"marker_inside_escape_bits",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0x8F});  // 10 then six of the eight value bits
                       s.marker(EOI_WSQ);
                   },
                   10, 1, 10, -41, {}, "ERROR: getc_nextbits_wsq : No stuffed zeros\n"},
        DecodeCase{"marker_at_start_of_escape_bits",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0x02});  // six 5s, then 10 ends the byte
                       s.marker(EOI_WSQ);
                   },
                   10, 1, 10, -41, {}, "ERROR: getc_nextbits_wsq : No stuffed zeros\n"},
        DecodeCase{"escape_value_across_bytes",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0xA4, 0x3F});  // 10 then 1001 0000 = 144, then 111111 padding-like 1s
                       s.marker(EOI_WSQ);
                   },
                   10, 1, 10, 0, {144}, ""},
        DecodeCase{"eoi_after_first_block",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0xCF});  // run of 3, a 5, then 1s that start an unfinished code
                       s.marker(EOI_WSQ);
                   },
                   10, 1, 10, 0, {0, 0, 0, 5, 0x5555}, ""},
        DecodeCase{"comments_after_third_block",
                   [](Stream &s) {
                       small_table(s);
                       for (int b = 0; b < 3; ++b) {
                           s.sob(0);
                           s.raw({0x7F});  // one 5
                       }
                       s.com("one");
                       s.com("");
                       s.marker(EOI_WSQ);
                   },
                   10, 1, 10, 0, {5, 5, 5}, ""},
        DecodeCase{"undefined_table",
                   [](Stream &s) {
                       small_table(s, 0);
                       s.sob(2);
                   },
                   10, 1, 10, -51, {}, "ERROR : huffman_decode_data_mem : huffman table {2} undefined.\n"},
        DecodeCase{"table_id_beyond_slots",
                   [](Stream &s) {
                       small_table(s, 0);
                       s.sob(9);
                   },
                   10, 1, 10, -54, {}, "ERROR : getc_block_header : huffman table id 9"},
        DecodeCase{"invalid_symbol",
                   [](Stream &s) {
                       s.dht_raw(0, {1}, {0});
                       s.sob(0);
                       s.raw({0x00});
                   },
                   10, 1, 10, -52, {}, "ERROR: huffman_decode_data_mem : Invalid code 0 (0).\n"},
        DecodeCase{"no_match_in_16_bits",
                   [](Stream &s) {
                       s.dht_raw(0, {1}, {185});  // only code 0
                       s.sob(0);
                       s.raw({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
                   },
                   10, 1, 10, -53, {}, "ERROR : next_symbol : no huffman code matches"},
        DecodeCase{"run_past_expected",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0x0D, 0xFF, 0x00});  // 5 5 5 5 then run of 3 with only 6 expected
                   },
                   6, 1, 6, -51, {}, "ERROR : huffman_decode_data_mem [2]: Decoded data extends past image buffer. "
                                     "Encoded data appears corrupt or non-standard.\n"},
        DecodeCase{"one_past_stored_inside_a_larger_store",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0x1F});  // three 5s when two are expected
                       s.marker(EOI_WSQ);
                   },
                   2, 1, 4, 0, {5, 5, 5, 0x5555}, ""},
        DecodeCase{"coefficient_after_one_past",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0x0F});  // four 5s when two are expected
                       s.marker(EOI_WSQ);
                   },
                   2, 1, 4, -51, {}, kPast},
        DecodeCase{"one_past_never_leaves_the_store",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0x1F});  // three 5s into a store of two
                       s.marker(EOI_WSQ);
                   },
                   2, 1, 2, -51, {}, kPast},
        DecodeCase{"data_runs_out",
                   [](Stream &s) {
                       small_table(s);
                       s.sob(0);
                       s.raw({0x00});
                   },
                   100, 1, 100, -39, {}, "ERROR : getc_byte : premature End Of Buffer\n"},
        DecodeCase{"eoi_before_any_block",
                   [](Stream &s) {
                       small_table(s);
                       s.marker(EOI_WSQ);
                   },
                   10, 1, 10, -90, {}, "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA1}\n"}),
    [](const testing::TestParamInfo<DecodeCase> &i) { return std::string(i.param.name); });

}  // namespace
