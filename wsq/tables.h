#pragma once
// Data structures of the WSQ codestream shared by the segment readers and
// writers, the Huffman coder, the transform, the quantizer and the drivers.
#include <vector>

namespace wsq {

constexpr int MAX_DHT_TABLES = 8;       // Huffman table slots, ids 0 to 7
constexpr int MAX_HUFFBITS = 16;        // longest code in a DHT segment
constexpr int MAX_HUFFCOUNTS_WSQ = 257; // most symbol values one DHT table may carry
constexpr int MAX_HUFFCOEFF = 74;       // largest coefficient coded without escape
constexpr int MAX_HUFFZRUN = 100;       // longest zero run coded without escape
constexpr int MAX_SUBBANDS = 64;        // entries of the subband table
constexpr int NUM_SUBBANDS = 60;        // subbands that are ever coded
constexpr int W_TREELEN = 20;           // nodes of the split tree
constexpr int Q_TREELEN = 64;           // entries of the subband table

// SOF segment.
struct FrameHeader {
    unsigned char black = 0;
    unsigned char white = 0;
    unsigned short width = 0;
    unsigned short height = 0;
    float m_shift = 0.0f;
    float r_scale = 0.0f;
    unsigned char wsq_encoder = 0;
    unsigned short software = 0;
};

// Synthesis filters read from a DTT segment (lengths 1 to 255).
struct TransformTable {
    std::vector<float> lofilt;  // synthesis lowpass
    std::vector<float> hifilt;  // synthesis highpass
    int losz = 0;
    int hisz = 0;
    bool lodef = false;
    bool hidef = false;

    void release() {
        lofilt.clear();
        lofilt.shrink_to_fit();
        hifilt.clear();
        hifilt.shrink_to_fit();
        losz = hisz = 0;
        lodef = hidef = false;
    }
};

// DQT segment as read by the decoder.
struct QuantTable {
    float C = 0.0f;            // bin center
    float Q[MAX_SUBBANDS] = {}; // bin widths
    float Z[MAX_SUBBANDS] = {}; // zero-bin widths
    bool dqt_def = false;
};

// Quantization values of one encode: bit allocation fills them, the DQT
// writer reads Q and Z.
struct QuantValues {
    float r = 0.0f;                    // target bitrate
    float variance[MAX_SUBBANDS] = {}; // measured variance of subbands 0 to 59
    float Qprime[MAX_SUBBANDS] = {};   // provisional bin widths of the allocation
    float Q[MAX_SUBBANDS] = {};        // bin width, 0: subband not coded
    float Z[MAX_SUBBANDS] = {};        // zero-bin width
};

// One slot of the decoder's Huffman tables.
struct HuffmanTable {
    bool defined = false;
    unsigned char bits[MAX_HUFFBITS] = {};          // codes of length 1 to 16
    unsigned char values[MAX_HUFFCOUNTS_WSQ] = {};  // symbols in code order
};

// Node of the split tree: a rectangle of the image and its inversion flags.
struct SplitNode {
    int x = 0, y = 0;    // top-left corner (column, row)
    int dx = 0, dy = 0;  // width and height
    int ir = 0;          // row split puts the highpass half first
    int ic = 0;          // column split puts the highpass half first
};

// Entry of the subband table: corner and size of one subband.
struct Subband {
    int x = 0, y = 0;
    int lx = 0, ly = 0;
};

// Tables one decode works on; segments fill them as they are read.
struct DecoderTables {
    TransformTable dtt;
    QuantTable dqt;
    HuffmanTable dht[MAX_DHT_TABLES];
    FrameHeader frame;

    // Start of a decode: nothing defined, no filters held.
    void reset() {
        dtt.release();
        dqt.dqt_def = false;
        for (HuffmanTable &t : dht) t.defined = false;
    }
};

// Entry of a symbol-indexed Huffman code table (size 0: the symbol has no code).
struct HuffCode {
    short size = 0;
    unsigned int code = 0;
};

}  // namespace wsq
