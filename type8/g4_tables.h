// Code words of two-dimensional (Group 4) facsimile coding and the tables the
// coder and decoder derive from them.
//
// Run lengths use the modified Huffman codes: a terminating code for runs 0-63,
// make-up codes for multiples of 64 up to 1728 (one set per colour) and the
// extended make-up codes 1792-2560 that both colours share. Every table here is
// built at compile time, so the coder and decoder keep no table state at all.
#pragma once

#include <array>
#include <cstdint>

namespace type8 {

// A code word, right-aligned in `bits`, `length` bits long.
struct Code {
    std::uint16_t bits = 0;
    std::uint8_t length = 0;

    constexpr Code() = default;
    constexpr Code(const char *text) {  // NOLINT: implicit from a literal on purpose
        for (; *text != '\0'; ++text) {
            bits = static_cast<std::uint16_t>((bits << 1) | (*text == '1' ? 1 : 0));
            ++length;
        }
    }
};

enum Colour : int { white = 0, black = 1 };

// Mode codes of two-dimensional coding.
inline constexpr Code code_pass{"0001"};
inline constexpr Code code_horizontal{"001"};
// Vertical modes, indexed by a1 - b1 + 3 (VL3 ... V0 ... VR3).
inline constexpr std::array<Code, 7> code_vertical{
    "0000010", "000010", "010", "1", "011", "000011", "0000011"};
inline constexpr Code code_eol{"000000000001"};

// Terminating codes, runs 0-63.
inline constexpr std::array<Code, 64> white_terminating{
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

inline constexpr std::array<Code, 64> black_terminating{
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Make-up codes per colour, runs 64, 128, ..., 1728 (index run / 64 - 1).
inline constexpr std::array<Code, 27> white_makeup{
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

inline constexpr std::array<Code, 27> black_makeup{
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// Make-up codes shared by both colours, runs 1792, 1856, ..., 2560 (index run / 64 - 28).
inline constexpr std::array<Code, 13> extended_makeup{
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

inline constexpr int longest_makeup_run = 2560;

constexpr const Code &terminating_code(Colour colour, int run) {
    return colour == white ? white_terminating[static_cast<std::size_t>(run)]
                           : black_terminating[static_cast<std::size_t>(run)];
}

// Make-up code for a run of 64 <= run <= 2560, a multiple of 64.
constexpr const Code &makeup_code(Colour colour, int run) {
    const auto index = static_cast<std::size_t>(run / 64 - 1);
    if (index >= 27) return extended_makeup[index - 27];
    return colour == white ? white_makeup[index] : black_makeup[index];
}

// ---------------------------------------------------------------------------
// Changing elements inside one byte, for the coder. For byte value v (leftmost
// pixel in the most significant bit, pixel before the byte taken as white) the
// entry lists the pixel positions 0-7 at which the colour differs from the
// pixel before. A byte that follows a black pixel is inverted before lookup.
struct ByteChanges {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 8> position{};
};

constexpr std::array<ByteChanges, 256> make_byte_changes() {
    std::array<ByteChanges, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int previous = 0;
        for (int i = 0; i < 8; ++i) {
            const int bit = (v >> (7 - i)) & 1;
            if (bit != previous) {
                auto &entry = table[static_cast<std::size_t>(v)];
                entry.position[entry.count++] = static_cast<std::uint8_t>(i);
            }
            previous = bit;
        }
    }
    return table;
}

inline constexpr std::array<ByteChanges, 256> byte_changes = make_byte_changes();

// ---------------------------------------------------------------------------
// Binary code trees for the decoder, one per colour, walked one bit at a time.
// A node's child is another node (> 0), a leaf holding a run length
// (leaf_base - run) or absent (0: no code starts with those bits).
struct RunTree {
    static constexpr int max_nodes = 256;
    static constexpr std::int16_t leaf_base = -1;
    std::array<std::array<std::int16_t, 2>, max_nodes> child{};
    int nodes = 1;          // node 0 is the root
    bool prefix_free = true;  // no code word is the start of another

    static constexpr bool is_leaf(std::int16_t c) { return c < 0; }
    static constexpr int run_of(std::int16_t c) { return leaf_base - c; }

    constexpr void add(const Code &code, int run) {
        int node = 0;
        for (int i = code.length - 1; i >= 0; --i) {
            const int bit = (code.bits >> i) & 1;
            auto &next = child[static_cast<std::size_t>(node)][static_cast<std::size_t>(bit)];
            if (i == 0) {
                if (next != 0) prefix_free = false;
                next = static_cast<std::int16_t>(leaf_base - run);
            } else {
                if (is_leaf(next) || nodes >= max_nodes) {
                    prefix_free = false;
                    return;
                }
                if (next == 0) next = static_cast<std::int16_t>(nodes++);
                node = next;
            }
        }
    }
};

constexpr RunTree make_run_tree(Colour colour) {
    RunTree tree;
    for (int run = 0; run < 64; ++run) tree.add(terminating_code(colour, run), run);
    for (int run = 64; run <= longest_makeup_run; run += 64) tree.add(makeup_code(colour, run), run);
    return tree;
}

inline constexpr RunTree white_tree = make_run_tree(white);
inline constexpr RunTree black_tree = make_run_tree(black);

static_assert(white_tree.prefix_free && black_tree.prefix_free);

}  // namespace type8
