// WSQ decoder: read the tables and frame header, decode the blocks,
// dequantize, rebuild the image and turn it back into pixels.
#include <cstdio>
#include <cstdlib>
#include <memory>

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

int too_small(const FrameHeader &frame) {
    std::fprintf(stderr, "ERROR : wsq_decode_mem : image of %d x %d too small for its filters\n",
                 frame.width, frame.height);
    return -98;
}

// Whether the image can be rebuilt at all, from the frame header alone. When
// no transform table came before it, every line must at least hold the 4
// samples the shortest filters need. The exact check follows once the tables
// in front of the first block are read.
int check_decodable(const FrameHeader &frame, const TransformTable &dtt, const SplitTrees &trees) {
    const int w = frame.width, h = frame.height;
    if (!size_in_range(w, h)) {
        std::fprintf(stderr, "ERROR : wsq_decode_mem : image size %d x %d not supported\n", w, h);
        return -22;
    }
    if (dtt.lodef && dtt.hidef) return 0;
    for (const SplitNode &n : trees.w)
        if (n.dx < 4 || n.dy < 4) return too_small(frame);
    return 0;
}

}  // namespace

int read_through_frame_header(DecoderTables &tables, ReadCursor &cur) {
    unsigned short marker;
    if (int ret = getc_marker_wsq(&marker, expect_soi, cur)) return ret;
    if (int ret = getc_marker_wsq(&marker, expect_tables_or_sof, cur)) return ret;
    while (marker != SOF_WSQ) {
        if (int ret = getc_table_wsq(marker, tables, cur)) return ret;
        if (int ret = getc_marker_wsq(&marker, expect_tables_or_sof, cur)) return ret;
    }
    return getc_frame_header(tables.frame, cur);
}

int wsq_frame_size(int *ow, int *oh, const unsigned char *idata, int ilen) {
    DecoderTables tables;
    ReadCursor cur(idata, idata != nullptr && ilen > 0 ? static_cast<std::size_t>(ilen) : 0);
    if (int ret = read_through_frame_header(tables, cur)) return ret;
    *ow = tables.frame.width;
    *oh = tables.frame.height;
    return 0;
}

int wsq_decode_mem(unsigned char **odata, int *ow, int *oh, int *od, int *oppi, int *lossyflag,
                   int *encoder, int *software, const unsigned char *idata, int ilen) {
    // A fresh table set per decode: nothing carries over from earlier files.
    DecoderTables tables;
    ReadCursor cur(idata, idata != nullptr && ilen > 0 ? static_cast<std::size_t>(ilen) : 0);

    if (int ret = read_through_frame_header(tables, cur)) return ret;
    const int w = tables.frame.width, h = tables.frame.height;

    int ppi;
    if (int ret = getc_ppi_from_nistcom(&ppi, idata, ilen)) return ret;

    SplitTrees trees;
    build_split_trees(trees, w, h);
    if (int ret = check_decodable(tables.frame, tables.dtt, trees)) return ret;
    // Everything up to the first block is read and checked before any array
    // sized from the frame header exists. The filters are known by then in
    // every usual file: the synthesis is planned and checked exactly.
    unsigned short block_marker;
    if (int ret = read_tables_to_first_block(&block_marker, tables, cur)) return ret;
    Synthesis synthesis;
    const TransformTable &dtt = tables.dtt;
    if (dtt.lodef && dtt.hidef &&
        !synthesis.plan(trees.w.data(), dtt.lofilt.data(), dtt.losz, dtt.hifilt.data(), dtt.hisz))
        return too_small(tables.frame);
    const size_t num_pix = static_cast<size_t>(w) * h;

    // One spare slot: a last coefficient may land just past the image's count.
    const size_t store_len = num_pix + 1;
    // The coefficient store, zeroed: zero runs are not written. Once the
    // values are dequantized, the transform (which runs in place) keeps its
    // tiles there.
    WorkBuffer qdata;
    if (!qdata.allocate(store_len * sizeof(short))) {
        std::fprintf(stderr, "ERROR: wsq_decode_mem : malloc : qdata1\n");
        return -20;
    }
    if (int ret = decode_blocks(qdata.as<short>(), static_cast<std::int64_t>(store_len), true,
                                tables, trees.q.data(), cur, block_marker))
        return ret;

    WorkBuffer fdata;
    // The subbands that carry no values are cleared below; the rest is
    // written by the dequantization.
    if (!fdata.allocate(num_pix * sizeof(float), 0)) {
        std::fprintf(stderr, "ERROR : unquantize : calloc : fip\n");
        return -91;
    }
    if (tables.dqt.dqt_def) zero_uncoded(fdata.as<float>(), tables.dqt.Q, trees.q.data(), w);
    if (int ret = unquantize_into(fdata.as<float>(), tables.dqt.dqt_def, tables.dqt.Q, tables.dqt.Z,
                                  tables.dqt.C, trees.q.data(), qdata.as<short>(), w))
        return ret;
    float *spare = qdata.as<float>();
    const size_t spare_count = store_len * sizeof(short) / sizeof(float);

    auto pixel_array = [&](MallocPtr<unsigned char> &cdata) {
        cdata.reset(static_cast<unsigned char *>(malloc_large(num_pix)));
        if (cdata) return 0;
        std::fprintf(stderr, "ERROR: wsq_decode_mem : malloc : cdata\n");
        return -21;
    };
    MallocPtr<unsigned char> cdata;
    // A transform table met between blocks replaces the planned filters.
    if (dtt.lodef && dtt.hidef &&
        synthesis.planned_with(dtt.lofilt.data(), dtt.losz, dtt.hifilt.data(), dtt.hisz)) {
        if (int ret = pixel_array(cdata)) return ret;
        synthesis.run_to_pixels(cdata.get(), fdata.as<float>(), w, h, trees.w.data(),
                                tables.frame.m_shift, tables.frame.r_scale, spare, spare_count);
    } else {
        if (int ret = reconstruct_with(fdata.as<float>(), w, h, trees.w.data(),
                                       dtt.lodef ? dtt.lofilt.data() : nullptr, dtt.losz,
                                       dtt.hidef ? dtt.hifilt.data() : nullptr, dtt.hisz,
                                       spare, spare_count))
            return ret;
        qdata.release();
        if (int ret = pixel_array(cdata)) return ret;
        float_to_pixels(cdata.get(), fdata.as<float>(), w, h, tables.frame.m_shift,
                        tables.frame.r_scale);
    }

    *odata = cdata.release();
    *ow = w;
    *oh = h;
    *od = 8;
    *oppi = ppi;
    *lossyflag = 1;
    *encoder = tables.frame.wsq_encoder;
    *software = tables.frame.software;
    return 0;
}

}  // namespace wsq
