/*
 * Reads and writes the marker segments of a compressed file: filter, quantization and Huffman
 * tables, frame and block headers, and comments. The segment readers start just behind a marker,
 * which getc_marker_wsq has taken off and checked; the segment writers put out the marker
 * themselves, then a length that counts its own two bytes. Fractions travel as an integer with a
 * decimal scale, made by scale_u16 or scale_s32 and undone by unscale. getc_table_wsq passes a
 * table marker to its reader, which fills the matching part of DecoderTables. A nonzero code from
 * a lower call is handed up unchanged.
 */
#include "wsq/syntax.h"

#include <cmath>
#include <cstdio>
#include <new>

#ifndef LORIMEL_WSQ_IMPLEMENTATION_NUMBER
#define LORIMEL_WSQ_IMPLEMENTATION_NUMBER 0
#endif

namespace wsq {

// The frame header has two bytes for this number, so the cast keeps the low 16 bits of whatever
// the build defines.
unsigned short vendor_implementation_number() {
    return static_cast<unsigned short>(LORIMEL_WSQ_IMPLEMENTATION_NUMBER);
}

// ---------------------------------------------------------------------------
// Scaled numbers. The loops multiply in single precision on purpose: written
// files must match other encoders byte for byte, and those scale this way.

Scaled16 scale_u16(float x) {
    // Multiplies by ten until the number passes the 16-bit range, then goes one step back, which
    // keeps as many digits as fit. For 0.44 the loop runs six times to about 440000, giving scale
    // 5 and value 44000. x has to be below 65535, so that the loop runs at least once and scale -
    // 1 is not negative. The last product is then below 655350, so the rounded value is at most
    // 65535.
    Scaled16 s;
    if (!(x > 0.0f)) return s;  // 0 (negatives and NaN cannot be framed either)
    int scale = 0;
    while (x < 65535.0f) {
        x = x * 10.0f;
        ++scale;
    }
    s.scale = static_cast<unsigned char>(scale - 1);
    s.value = static_cast<unsigned short>(static_cast<double>(x) / 10.0 + 0.5);
    return s;
}

// Works like scale_u16 with a 32-bit value and a separate sign byte. For -0.5 the sign is 1, ten
// steps lead to 5000000000, and the result is scale 9 with value 500000000. The magnitude has to
// be below 4294967295, which putc_transform_table checks before it calls this.
Scaled32 scale_s32(float c) {
    Scaled32 s;
    // The sign must go first: a negative number would stay below the limit however often it is
    // multiplied.
    if (c < 0.0f) {
        s.sign = 1;
        c = -c;
    }
    if (c == 0.0f) return s;
    int scale = 0;
    // The comparison is made in double because 4294967295 has no exact single-precision form and
    // would round up to 4294967296.
    while (static_cast<double>(c) < 4294967295.0) {
        c = c * 10.0f;
        ++scale;
    }
    s.scale = static_cast<unsigned char>(scale - 1);
    s.value = static_cast<unsigned int>(static_cast<double>(c) / 10.0 + 0.5);
    return s;
}

// Divides by ten once per scale step instead of once by a power of ten. Each step rounds in single
// precision, so merging them could change the last bits of the result. Scale 2 with value 44 gives
// 4.4 and then 0.44.
float unscale(unsigned char sign, unsigned char scale, unsigned int value) {
    float v = static_cast<float>(value);
    for (int i = 0; i < scale; ++i) v = v / 10.0f;
    if (sign != 0) v = -v;
    return v;
}

namespace {

// Three bytes: the scale, then the value. *ovalue is written only when both reads succeed.
int getc_scaled16(float *ovalue, ReadCursor &cur) {
    unsigned char scale;
    unsigned short value;
    if (int ret = getc_byte(&scale, cur)) return ret;
    if (int ret = getc_u16(&value, cur)) return ret;
    *ovalue = unscale(0, scale, value);
    return 0;
}

int putc_scaled16(float x, OutputBuffer &out) {
    const Scaled16 s = scale_u16(x);
    if (int ret = putc_byte(s.scale, out)) return ret;
    return putc_u16(s.value, out);
}

// Six bytes: sign, scale, value. The order has to match putc_scaled32.
int getc_scaled32(float *ovalue, ReadCursor &cur) {
    unsigned char sign, scale;
    unsigned int value;
    if (int ret = getc_byte(&sign, cur)) return ret;
    if (int ret = getc_byte(&scale, cur)) return ret;
    if (int ret = getc_u32(&value, cur)) return ret;
    *ovalue = unscale(sign, scale, value);
    return 0;
}

int putc_scaled32(float c, OutputBuffer &out) {
    const Scaled32 s = scale_s32(c);
    if (int ret = putc_byte(s.sign, out)) return ret;
    if (int ret = putc_byte(s.scale, out)) return ret;
    return putc_u32(s.value, out);
}

// Comments count as tables here because they may stand wherever a table may.
bool is_table_marker(unsigned short m) {
    return m == DTT_WSQ || m == DQT_WSQ || m == DHT_WSQ || m == COM_WSQ;
}

// Number of stored right-half values of a symmetric filter of length n.
int stored_half(int n) { return (n % 2) ? (n + 1) / 2 : n / 2; }

}  // namespace

// ---------------------------------------------------------------------------
// Markers

int getc_marker_wsq(unsigned short *omarker, int type, ReadCursor &cur) {
    // Kept so that a marker of the wrong kind can be put back: on such an error the cursor is
    // where it was and *omarker is untouched, so the caller may try again with another
    // expectation.
    const ReadCursor start = cur;
    unsigned short marker;
    if (int ret = getc_u16(&marker, cur)) return ret;

    int ret = 0;
    switch (type) {
    case expect_soi:
        if (marker != SOI_WSQ) {
            std::fprintf(stderr, "ERROR : getc_marker_wsq : No SOI marker. {%04X}\n", marker);
            ret = -88;
        }
        break;
    case expect_tables_or_sof:
        if (!is_table_marker(marker) && marker != SOF_WSQ) {
            std::fprintf(stderr, "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n");
            ret = -89;
        }
        break;
    case expect_tables_or_sob:
        if (!is_table_marker(marker) && marker != SOB_WSQ) {
            std::fprintf(stderr, "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{%04X}\n",
                         marker);
            ret = -90;
        }
        break;
    case expect_any:
        // Two tests with separate codes: the high byte must be FF for this to be a marker at all,
        // and the whole value must then lie between SOI_WSQ and COM_WSQ.
        if ((marker & 0xFF00) != 0xFF00) {
            std::fprintf(stderr, "ERROR : getc_marker_wsq : no marker found {%04X}\n", marker);
            ret = -91;
        } else if (marker < SOI_WSQ || marker > COM_WSQ) {
            std::fprintf(stderr, "ERROR : getc_marker_wsq : {%04X} not a valid marker\n", marker);
            ret = -92;
        }
        break;
    default:
        std::fprintf(stderr, "ERROR : getc_marker_wsq : Invalid marker -> {%4X}\n", marker);
        ret = -93;
        break;
    }
    if (ret) {
        cur = start;
        return ret;
    }
    *omarker = marker;
    return 0;
}

// The marker has already been consumed. getc_marker_wsq also lets SOF or SOB through in its table
// modes, so callers must pick those out first; here they end in the default case with -93.
int getc_table_wsq(unsigned short marker, DecoderTables &tables, ReadCursor &cur) {
    switch (marker) {
    case DTT_WSQ:
        return getc_transform_table(tables.dtt, cur);
    case DQT_WSQ:
        return getc_quantization_table(tables.dqt, cur);
    case DHT_WSQ:
        return getc_huffman_segment(tables.dht, cur);
    // The text is read only to move the cursor past it.
    case COM_WSQ: {
        std::string discarded;
        return getc_comment(&discarded, cur);
    }
    default:
        std::fprintf(stderr, "ERROR: getc_table_wsq : Invalid table defined -> {%u}\n", marker);
        return -93;
    }
}

// ---------------------------------------------------------------------------
// DTT

int getc_transform_table(TransformTable &dtt, ReadCursor &cur) {
    // The first length byte is the losz of putc_transform_table and the second its hisz. They swap
    // roles here because the synthesis highpass is derived from the analysis lowpass, and the
    // synthesis lowpass from the analysis highpass.
    unsigned short hdr_size;
    unsigned char nh, nl;  // synthesis highpass, then lowpass length
    if (int ret = getc_u16(&hdr_size, cur)) return ret;
    if (int ret = getc_byte(&nh, cur)) return ret;
    if (int ret = getc_byte(&nl, cur)) return ret;
    if (nh == 0 || nl == 0) {
        std::fprintf(stderr, "ERROR : getc_transform_table : invalid filter length 0\n");
        return -98;
    }

    // A new table replaces the old one from here on, even if reading it fails later. The read
    // errors below release again, so no partly filled filter stays behind.
    dtt.release();
    try {
        dtt.lofilt.assign(nl, 0.0f);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : getc_transform_table : calloc : lofilt\n");
        return -94;
    }
    try {
        dtt.hifilt.assign(nh, 0.0f);
    } catch (const std::bad_alloc &) {
        dtt.release();
        std::fprintf(stderr, "ERROR : getc_transform_table : calloc : hifilt\n");
        return -95;
    }
    std::vector<float> a_lofilt, a_hifilt;
    try {
        // Only half of each filter is in the file: a length of 9 has 5 stored values including the
        // centre, a length of 8 has 4.
        a_lofilt.assign(static_cast<std::size_t>(stored_half(nh)), 0.0f);
    } catch (const std::bad_alloc &) {
        dtt.release();
        std::fprintf(stderr, "ERROR : getc_transform_table : calloc : a_lofilt\n");
        return -96;
    }
    try {
        a_hifilt.assign(static_cast<std::size_t>(stored_half(nl)), 0.0f);
    } catch (const std::bad_alloc &) {
        dtt.release();
        std::fprintf(stderr, "ERROR : getc_transform_table : calloc : a_hifilt\n");
        return -97;
    }

    // The lowpass half must be read first, as the writer puts it out first.
    for (float &w : a_lofilt) {
        if (int ret = getc_scaled32(&w, cur)) {
            dtt.release();
            return ret;
        }
    }
    for (float &w : a_hifilt) {
        if (int ret = getc_scaled32(&w, cur)) {
            dtt.release();
            return ret;
        }
    }

    // Synthesis highpass from the stored analysis lowpass half.
    {
        std::vector<float> &h = dtt.hifilt;
        const int m = static_cast<int>(a_lofilt.size()) - 1;
        float sign = 1.0f;
        // Odd length: the centre is stored once and the signs alternate outwards. With nh 9, m is
        // 4: h[4] = a0, h[5] = h[3] = -a1, h[6] = h[2] = a2, up to h[8] = h[0] = a4.
        if (nh % 2) {
            for (int j = 0; j <= m; ++j, sign = -sign) {
                h[m + j] = sign * a_lofilt[j];
                if (j > 0) h[m - j] = h[m + j];
            }
        } else {
            // Even length: there is no centre value, and the left half is the negated mirror of
            // the right. With nh 8, m is 3: h[4] = a0 and h[3] = -a0, then h[5] = -a1 and h[2] =
            // a1.
            for (int j = 0; j <= m; ++j, sign = -sign) {
                h[m + 1 + j] = sign * a_lofilt[j];
                h[m - j] = -h[m + 1 + j];
            }
        }
    }
    // Synthesis lowpass from the stored analysis highpass half.
    {
        std::vector<float> &g = dtt.lofilt;
        const int m = static_cast<int>(a_hifilt.size()) - 1;
        if (nl % 2) {
            float sign = 1.0f;
            for (int j = 0; j <= m; ++j, sign = -sign) {
                g[m + j] = sign * a_hifilt[j];
                if (j > 0) g[m - j] = g[m + j];
            }
        } else {
            // Unlike the highpass, the even lowpass is mirrored without negation, and its signs
            // start at minus. With nl 8: g[4] = g[3] = -a0, then g[5] = g[2] = a1.
            float sign = -1.0f;
            for (int j = 0; j <= m; ++j, sign = -sign) {
                g[m + 1 + j] = sign * a_hifilt[j];
                g[m - j] = g[m + 1 + j];
            }
        }
    }
    // Sizes and flags are set only after both filters are complete, so the flags never announce a
    // table that failed to load.
    dtt.losz = nl;
    dtt.hisz = nh;
    dtt.lodef = true;
    dtt.hidef = true;
    return 0;
}

int putc_transform_table(const float *lofilt, int losz, const float *hifilt, int hisz,
                         OutputBuffer &out) {
    if (int ret = putc_u16(DTT_WSQ, out)) return ret;
    // 58 is 2 for the length itself, 2 for the filter lengths and 54 for nine numbers of six
    // bytes. It therefore fits filters whose stored halves come to nine values, such as lengths 7
    // and 9 with 4 and 5.
    if (int ret = putc_u16(58, out)) return ret;
    if (int ret = putc_byte(static_cast<unsigned char>(losz), out)) return ret;
    if (int ret = putc_byte(static_cast<unsigned char>(hisz), out)) return ret;
    // Starting at losz / 2 writes the centre and the right half for an odd length, or just the
    // right half for an even one; the reader rebuilds the rest by symmetry.
    for (int i = losz / 2; i < losz; ++i) {
        // Written as a negated "less than" so that NaN is refused too. scale_s32 cannot handle a
        // value outside this range.
        if (!(std::fabs(static_cast<double>(lofilt[i])) < 4294967295.0)) {
            std::fprintf(stderr, "ERROR: putc_transform_table : lofilt[%d] to high at %f\n", i,
                         static_cast<double>(lofilt[i]));
            return -82;
        }
        if (int ret = putc_scaled32(lofilt[i], out)) return ret;
    }
    for (int i = hisz / 2; i < hisz; ++i) {
        if (!(std::fabs(static_cast<double>(hifilt[i])) < 4294967295.0)) {
            std::fprintf(stderr, "ERROR: putc_transform_table : hifilt[%d] to high at %f\n", i,
                         static_cast<double>(hifilt[i]));
            return -83;
        }
        if (int ret = putc_scaled32(hifilt[i], out)) return ret;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// DQT

int getc_quantization_table(QuantTable &dqt, ReadCursor &cur) {
    // The bin centre comes first, then a Q and Z pair for each of the MAX_SUBBANDS entries,
    // whether coded or not. The values go straight into dqt, and dqt_def is set only when the last
    // pair has been read.
    unsigned short hdr_size;
    if (int ret = getc_u16(&hdr_size, cur)) return ret;
    if (int ret = getc_scaled16(&dqt.C, cur)) return ret;
    for (int i = 0; i < MAX_SUBBANDS; ++i) {
        if (int ret = getc_scaled16(&dqt.Q[i], cur)) return ret;
        if (int ret = getc_scaled16(&dqt.Z[i], cur)) return ret;
    }
    dqt.dqt_def = true;
    return 0;
}

int putc_quantization_table(const QuantValues &qv, OutputBuffer &out) {
    // Check every width first so a refused table leaves no partial segment.
    for (int i = 0; i < NUM_SUBBANDS; ++i) {
        // A width of 0 means the subband is not coded. Its Z is not checked, since zero is written
        // in its place below.
        if (qv.Q[i] == 0.0f) continue;
        if (!(qv.Q[i] < 65535.0f)) {
            std::fprintf(stderr, "ERROR : putc_quantization_table : Q[%d] to high at %f\n", i,
                         static_cast<double>(qv.Q[i]));
            return -86;
        }
        if (!(qv.Z[i] < 65535.0f)) {
            std::fprintf(stderr, "ERROR : putc_quantization_table : Z[%d] to high at %f\n", i,
                         static_cast<double>(qv.Z[i]));
            return -87;
        }
    }
    if (int ret = putc_u16(DQT_WSQ, out)) return ret;
    // 389 is 2 for the length, 3 for the bin centre and 384 for 64 pairs of six bytes, so it is
    // tied to MAX_SUBBANDS being 64.
    if (int ret = putc_u16(389, out)) return ret;
    // Written by hand as 44 with scale 2. putc_scaled16 would store the same number as 44000 with
    // scale 5, which changes the bytes of the file.
    if (int ret = putc_byte(2, out)) return ret;   // bin center 0.44
    if (int ret = putc_u16(44, out)) return ret;
    for (int i = 0; i < MAX_SUBBANDS; ++i) {
        // The index test comes first so that qv is not read beyond NUM_SUBBANDS; the remaining
        // entries are filled with zeros.
        const bool coded = i < NUM_SUBBANDS && qv.Q[i] != 0.0f;
        if (int ret = putc_scaled16(coded ? qv.Q[i] : 0.0f, out)) return ret;
        if (int ret = putc_scaled16(coded ? qv.Z[i] : 0.0f, out)) return ret;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// DHT

int getc_huffman_table(unsigned char *otable_id, unsigned char obits[MAX_HUFFBITS],
                       unsigned char ovalues[MAX_HUFFCOUNTS_WSQ], int read_table_len,
                       int *bytes_left, ReadCursor &cur) {
    // The length stands once per segment, before its first table. Later tables of the segment pass
    // 0 and go on with the *bytes_left of the call before.
    if (read_table_len) {
        unsigned short table_len;
        if (int ret = getc_u16(&table_len, cur)) return ret;
        *bytes_left = table_len - 2;
    }
    if (*bytes_left < 1) {
        std::fprintf(stderr, "ERROR : getc_huffman_table : no huffman table bytes remaining\n");
        return -2;
    }
    unsigned char table_id;
    if (int ret = getc_byte(&table_id, cur)) return ret;
    *bytes_left -= 1;

    unsigned char bits[MAX_HUFFBITS];
    if (int ret = getc_bytes(bits, MAX_HUFFBITS, cur)) return ret;
    *bytes_left -= MAX_HUFFBITS;
    // Each entry of bits counts the codes of one length, so their sum is the number of values that
    // follow. It must be checked before the read, which would otherwise run past the array.
    int num_hufvals = 0;
    for (unsigned char b : bits) num_hufvals += b;
    if (num_hufvals > MAX_HUFFCOUNTS_WSQ) {
        std::fprintf(stderr,
                     "ERROR : getc_huffman_table : num_hufvals (%d) is largerthan MAX_HUFFCOUNTS (%d)\n",
                     num_hufvals, MAX_HUFFCOUNTS_WSQ);
        return -4;
    }
    // Zeroed because the whole array is copied out below, including entries beyond num_hufvals.
    // The three outputs are set only once the table is complete, whereas *bytes_left changes along
    // the way.
    unsigned char values[MAX_HUFFCOUNTS_WSQ] = {};
    if (int ret = getc_bytes(values, num_hufvals, cur)) return ret;
    *bytes_left -= num_hufvals;

    *otable_id = table_id;
    for (int i = 0; i < MAX_HUFFBITS; ++i) obits[i] = bits[i];
    for (int i = 0; i < MAX_HUFFCOUNTS_WSQ; ++i) ovalues[i] = values[i];
    return 0;
}

namespace {

// The id comes from the file and becomes an index into dht, so this has to run before store_table.
int check_table_id(unsigned char table_id) {
    if (table_id >= MAX_DHT_TABLES) {
        std::fprintf(stderr, "ERROR : getc_huffman_segment : huffman table id %d out of range (0 to %d)\n",
                     table_id, MAX_DHT_TABLES - 1);
        return -6;
    }
    return 0;
}

void store_table(HuffmanTable &slot, const unsigned char *bits, const unsigned char *values) {
    for (int i = 0; i < MAX_HUFFBITS; ++i) slot.bits[i] = bits[i];
    for (int i = 0; i < MAX_HUFFCOUNTS_WSQ; ++i) slot.values[i] = values[i];
    slot.defined = true;
}

}  // namespace

int getc_huffman_segment(HuffmanTable dht[MAX_DHT_TABLES], ReadCursor &cur) {
    unsigned char table_id;
    unsigned char bits[MAX_HUFFBITS];
    unsigned char values[MAX_HUFFCOUNTS_WSQ];
    int bytes_left = 0;

    // The first table replaces whatever its slot held before.
    if (int ret = getc_huffman_table(&table_id, bits, values, 1, &bytes_left, cur)) return ret;
    if (int ret = check_table_id(table_id)) return ret;
    store_table(dht[table_id], bits, values);

    // The tables must use up the segment length exactly. If the length was too short, bytes_left
    // is negative here, the loop goes on, and the next getc_huffman_table call returns -2.
    while (bytes_left != 0) {
        if (int ret = getc_huffman_table(&table_id, bits, values, 0, &bytes_left, cur)) return ret;
        if (int ret = check_table_id(table_id)) return ret;
        // A further table may only fill an empty slot, which also catches the same id twice in one
        // segment.
        if (dht[table_id].defined) return -2;
        store_table(dht[table_id], bits, values);
    }
    return 0;
}

int putc_huffman_table(unsigned short marker, unsigned char table_id,
                       const unsigned char bits[MAX_HUFFBITS], const unsigned char *values,
                       OutputBuffer &out) {
    // The segment holds exactly one table. Its length is 2 for itself, 1 for the id, MAX_HUFFBITS
    // counts and the values, which is what getc_huffman_table subtracts, so a reader ends with
    // bytes_left at 0.
    int num_hufvals = 0;
    for (int i = 0; i < MAX_HUFFBITS; ++i) num_hufvals += bits[i];
    if (int ret = putc_u16(marker, out)) return ret;
    if (int ret = putc_u16(static_cast<unsigned short>(3 + MAX_HUFFBITS + num_hufvals), out)) return ret;
    if (int ret = putc_byte(table_id, out)) return ret;
    if (int ret = putc_bytes(bits, MAX_HUFFBITS, out)) return ret;
    return putc_bytes(values, num_hufvals, out);
}

// ---------------------------------------------------------------------------
// SOF

int getc_frame_header(FrameHeader &frame, ReadCursor &cur) {
    unsigned short hdr_size;
    // Fields are collected in a local copy, so a header that breaks off leaves the caller's frame
    // as it was.
    FrameHeader f;
    if (int ret = getc_u16(&hdr_size, cur)) return ret;
    if (int ret = getc_byte(&f.black, cur)) return ret;
    if (int ret = getc_byte(&f.white, cur)) return ret;
    if (int ret = getc_u16(&f.height, cur)) return ret;
    if (int ret = getc_u16(&f.width, cur)) return ret;
    if (int ret = getc_scaled16(&f.m_shift, cur)) return ret;
    if (int ret = getc_scaled16(&f.r_scale, cur)) return ret;
    if (int ret = getc_byte(&f.wsq_encoder, cur)) return ret;
    if (int ret = getc_u16(&f.software, cur)) return ret;
    frame = f;
    return 0;
}

int putc_frame_header(int width, int height, float m_shift, float r_scale, OutputBuffer &out) {
    if (int ret = putc_u16(SOF_WSQ, out)) return ret;
    // 17 is 2 for the length, 2 for black and white, 4 for the sides, 3 each for shift and scale,
    // 1 for the encoder number and 2 for the implementation number.
    if (int ret = putc_u16(17, out)) return ret;
    if (int ret = putc_byte(0, out)) return ret;    // black
    if (int ret = putc_byte(255, out)) return ret;  // white
    // Height goes before width, the reverse of the parameter order. Both sides must fit 16 bits,
    // as the cast drops anything above.
    if (int ret = putc_u16(static_cast<unsigned short>(height), out)) return ret;
    if (int ret = putc_u16(static_cast<unsigned short>(width), out)) return ret;
    if (int ret = putc_scaled16(m_shift, out)) return ret;
    if (int ret = putc_scaled16(r_scale, out)) return ret;
    if (int ret = putc_byte(2, out)) return ret;    // encoder number
    return putc_u16(vendor_implementation_number(), out);
}

// ---------------------------------------------------------------------------
// SOB

int getc_block_header(unsigned char *otable, ReadCursor &cur) {
    unsigned short hdr_size;
    unsigned char table;
    if (int ret = getc_u16(&hdr_size, cur)) return ret;
    if (int ret = getc_byte(&table, cur)) return ret;
    // The table number selects an entry of the Huffman tables, so one out of range is refused
    // before it reaches the caller.
    if (table >= MAX_DHT_TABLES) {
        std::fprintf(stderr, "ERROR : getc_block_header : huffman table id %d out of range (0 to %d)\n",
                     table, MAX_DHT_TABLES - 1);
        return -54;
    }
    *otable = table;
    return 0;
}

int putc_block_header(int table, OutputBuffer &out) {
    if (int ret = putc_u16(SOB_WSQ, out)) return ret;
    // 3 is the two length bytes plus the table number; the coded data follows outside the counted
    // segment.
    if (int ret = putc_u16(3, out)) return ret;
    return putc_byte(static_cast<unsigned char>(table), out);
}

// ---------------------------------------------------------------------------
// COM

int getc_comment(std::string *ocomment, ReadCursor &cur) {
    const ReadCursor start = cur;
    unsigned short hdr_size;
    if (int ret = getc_u16(&hdr_size, cur)) return ret;
    // The length includes its own two bytes, so 2 is a valid empty comment and anything less would
    // give a negative size. From here on a failure puts the cursor back to the length field.
    if (hdr_size < 2) {
        std::fprintf(stderr, "ERROR : getc_comment : invalid segment length %d\n", hdr_size);
        cur = start;
        return -37;
    }
    const int len = hdr_size - 2;
    std::string text;
    try {
        text.resize(static_cast<std::size_t>(len));
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : getc_comment : malloc : comment\n");
        cur = start;
        return -2;
    }
    if (int ret = getc_bytes(reinterpret_cast<unsigned char *>(text.data()), len, cur)) {
        cur = start;
        return ret;
    }
    *ocomment = std::move(text);
    return 0;
}

int putc_comment(unsigned short marker, const unsigned char *comment, int len, OutputBuffer &out) {
    // The length field counts two bytes more than the text, so the limit has to leave room for
    // them: 10 bytes of text are stored with length 12. The bytes are written as they are, without
    // a terminator.
    if (len < 0 || len > MAX_COMMENT_LENGTH) {
        std::fprintf(stderr, "ERROR : putc_comment : comment of %d bytes does not fit a segment (at most %d)\n",
                     len, MAX_COMMENT_LENGTH);
        return -34;
    }
    if (int ret = putc_u16(marker, out)) return ret;
    if (int ret = putc_u16(static_cast<unsigned short>(len + 2), out)) return ret;
    for (int i = 0; i < len; ++i) {
        if (int ret = putc_byte(comment[i], out)) return ret;
    }
    return 0;
}

// ---------------------------------------------------------------------------

int getc_skip_marker_segment(unsigned short marker, ReadCursor &cur) {
    // Errors in the length return the cursor to this point, just behind the marker.
    const ReadCursor start = cur;
    unsigned short length;
    if (int ret = getc_u16(&length, cur)) return ret;
    const int skip = length - 2;
    // This test must precede the cast below, which would turn a negative count into a huge one.
    if (skip < 0) {
        std::fprintf(stderr, "ERROR : getc_skip_marker_segment : invalid length %d of marker %d segment\n",
                     length, marker);
        cur = start;
        return -2;
    }
    // Equality is refused as well, because at least one byte must follow the segment: skipping 10
    // with 10 remaining fails, with 11 it succeeds.
    if (static_cast<std::size_t>(skip) >= cur.remaining()) {
        std::fprintf(stderr,
                     "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker %d "
                     "segment of length %d\n",
                     marker, skip);
        cur = start;
        return -2;
    }
    cur.pos += skip;
    return 0;
}

}  // namespace wsq
