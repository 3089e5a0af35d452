// WSQ encoder: normalise, decompose, allocate bits, quantize, then write the
// segments and the three entropy-coded blocks.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "wsq/huffman.h"
#include "wsq/malloc_ptr.h"
#include "wsq/nistcom.h"
#include "wsq/quantize.h"
#include "wsq/syntax.h"
#include "wsq/transform.h"
#include "wsq/work_buffer.h"
#include "wsq/wsq.h"

namespace wsq {

namespace {

// The longest coding a block can get: each symbol's code and extra bits,
// then a stuffed zero after every byte should all of them come out 0xFF, and
// the padding of the last byte. Negative (with the message) when that could
// not be held.
int block_bound(const std::uint32_t *syms, long count, const HuffCode *codes) {
    std::uint64_t bits = 0;
    for (long i = 0; i < count; ++i) bits += codes[syms[i] & 0xFFu].size + (syms[i] >> 8 & 0xFFu);
    const std::uint64_t bytes = 2 * ((bits + 7) / 8);
    if (bytes > INT_MAX) {
        std::fprintf(stderr, "ERROR : wsq_encode_1 : a coded block of up to %llu bytes is too large\n",
                     static_cast<unsigned long long>(bytes));
        return -1;
    }
    return static_cast<int>(bytes);
}

// One Huffman table from `num` consecutive blocks, its DHT segment, then each
// block's header and coded bytes. The blocks are turned into symbols once,
// into `syms` (room for as many symbols as the blocks have values), and
// each block is coded straight into the output.
int write_table_and_blocks(int table_id, const short *sip, const int *sizes, int num,
                           std::uint32_t *syms, OutputBuffer &out) {
    std::vector<std::int64_t> counts;
    if (int ret = zeroed_symbol_counts(counts)) return ret;
    long first[4] = {0, 0, 0, 0};
    for (int b = 0; b < num; ++b) {
        first[b + 1] = first[b] + block_symbols(syms + first[b], counts, sip, sizes[b],
                                                MAX_HUFFCOEFF, MAX_HUFFZRUN);
        sip += sizes[b];
    }
    counts[256] = 1;  // reserved: keeps every real code from being all ones
    std::vector<HuffCode> codes;
    unsigned char bits[MAX_HUFFBITS];
    unsigned char values[MAX_HUFFCOUNTS_WSQ];
    if (int ret = make_huffman_table_from_counts(&codes, bits, values, counts)) return ret;
    if (int ret = putc_huffman_table(DHT_WSQ, static_cast<unsigned char>(table_id), bits, values,
                                     out))
        return ret;
    for (int b = 0; b < num; ++b) {
        const long count = first[b + 1] - first[b];
        const int bound = block_bound(syms + first[b], count, codes.data());
        if (bound < 0) return -56;
        if (int ret = putc_block_header(table_id, out)) return ret;
        unsigned char *room = putc_room(bound, out);
        if (room == nullptr) return -33;
        int nbytes = 0;
        if (int ret = compress_symbols(room, bound, &nbytes, syms + first[b], count, codes.data()))
            return ret;
        out.num += nbytes;
    }
    return 0;
}

}  // namespace

int wsq_encode_1(unsigned char **odata, int *olen, float r_bitrate, const unsigned char *idata,
                 int w, int h, int /*d: always coded as 8 bits*/, int ppi,
                 const char *comment_text) {
    // Smaller images leave subbands too short for the filters and the
    // variance measurement; larger ones exceed the library's working sizes.
    if (idata == nullptr || !size_in_range(w, h) || w < MIN_ENCODE_SIDE || h < MIN_ENCODE_SIDE) {
        std::fprintf(stderr,
                     "ERROR : wsq_encode_1 : image size %d x %d outside %d x %d to %d x %d\n", w,
                     h, MIN_ENCODE_SIDE, MIN_ENCODE_SIDE, MAX_SIDE, MAX_SIDE);
        return -14;
    }
    const size_t num_pix = static_cast<size_t>(w) * h;

    WorkBuffer fdata;
    // Every value is written before it is read.
    if (!fdata.allocate(num_pix * sizeof(float), 0)) {
        std::fprintf(stderr, "ERROR : wsq_encode_1 : malloc : fdata\n");
        return -10;
    }
    float m_shift, r_scale;
    image_shift_scale(idata, static_cast<int>(num_pix), &m_shift, &r_scale);

    SplitTrees trees;
    build_split_trees(trees, w, h);
    // The quantized values' array: until they come, the transform (which
    // runs in place) keeps its tiles there.
    WorkBuffer work;
    if (!work.allocate(num_pix * sizeof(short), 0)) {
        std::fprintf(stderr, "ERROR : quantize_wsq : calloc : sip\n");
        return -90;
    }
    decompose_pixels(fdata.as<float>(), idata, m_shift, r_scale, w, h, trees.w.data(),
                     builtin_hifilt, BUILTIN_HI_LEN, builtin_lofilt, BUILTIN_LO_LEN,
                     work.as<float>(), num_pix * sizeof(short) / sizeof(float));

    QuantValues qv;
    qv.r = r_bitrate;
    subband_variances(qv, trees.q.data(), fdata.as<float>(), w);
    int qsize = 0;
    quantize_into(qv, trees.q.data(), fdata.as<float>(), w, work.as<std::int16_t>(), &qsize);
    // The image's array now holds the symbols of the blocks (never more than
    // one per value).
    auto *syms = fdata.as<std::uint32_t>();

    int qsize1, qsize2, qsize3;
    block_sizes(&qsize1, &qsize2, &qsize3, qv, trees.w.data(), trees.q.data());
    if (qsize != qsize1 + qsize2 + qsize3) {
        std::fprintf(stderr, "ERROR : wsq_encode_1 : problem w/quantization block sizes\n");
        return -11;
    }

    // One byte a pixel is room enough at the usual bitrates; high bitrates and
    // long comments make the area grow (the bytes written stay the same).
    MallocPtr<unsigned char> wsq_data(static_cast<unsigned char *>(std::malloc(num_pix)));
    if (!wsq_data) {
        std::fprintf(stderr, "ERROR : wsq_encode_1 : malloc : wsq_data\n");
        return -12;
    }
    OutputBuffer out(wsq_data.release(), static_cast<int>(num_pix), true);
    // The area moves as it grows: owned through `out` until handed over.
    struct AreaOwner {
        OutputBuffer &out;
        ~AreaOwner() { std::free(out.data); }
    } area_owner{out};

    if (int ret = putc_u16(SOI_WSQ, out)) return ret;
    if (int ret = putc_nistcom(comment_text, w, h, 8, ppi, 1, r_bitrate, out)) return ret;
    if (int ret = putc_transform_table(builtin_lofilt, BUILTIN_LO_LEN, builtin_hifilt,
                                       BUILTIN_HI_LEN, out))
        return ret;
    if (int ret = putc_quantization_table(qv, out)) return ret;
    if (int ret = putc_frame_header(w, h, m_shift, r_scale, out)) return ret;

    const short *coeffs = work.as<short>();
    const int first[1] = {qsize1};
    if (int ret = write_table_and_blocks(0, coeffs, first, 1, syms, out)) return ret;
    const int rest[2] = {qsize2, qsize3};
    if (int ret = write_table_and_blocks(1, coeffs + qsize1, rest, 2, syms, out)) return ret;
    work.release();
    fdata.release();

    if (int ret = putc_u16(EOI_WSQ, out)) return ret;

    *odata = out.data;
    *olen = out.num;
    out.data = nullptr;
    return 0;
}

}  // namespace wsq
