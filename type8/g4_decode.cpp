#include "type8/g4_decode.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "type8/g4_tables.h"

namespace type8 {
namespace {

// Reads the code stream one bit at a time, most significant bit first, and
// never past its end.
class BitReader {
public:
    BitReader(const unsigned char *data, std::size_t length)
        : data_(data), bit_count_(data == nullptr ? 0 : length * 8) {}

    // 0 or 1; -1 once the stream is exhausted.
    int bit() {
        if (position_ >= bit_count_) return -1;
        const int b = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
        ++position_;
        return b;
    }

    void skip(std::size_t bits) { position_ = bits > bit_count_ - position_ ? bit_count_ : position_ + bits; }

private:
    const unsigned char *data_;
    std::size_t bit_count_;
    std::size_t position_ = 0;
};

// Modes: vertical offsets a1 - b1 are -3..3 as such.
constexpr int mode_pass = 10;
constexpr int mode_horizontal = 11;
constexpr int mode_end = 12;  // EOFB, end of stream

int read_mode(BitReader &in) {
    int zeros = 0;
    for (;;) {
        const int b = in.bit();
        if (b < 0) return mode_end;
        if (b == 1) break;
        if (++zeros == 6) {
            in.skip(18);  // rest of EOFB; whatever these bits hold, the image ends here
            return mode_end;
        }
    }
    int b = 0;
    switch (zeros) {
    case 0: return 0;
    case 1: b = in.bit(); return b < 0 ? mode_end : (b ? 1 : -1);
    case 2: return mode_horizontal;
    case 3: return mode_pass;
    case 4: b = in.bit(); return b < 0 ? mode_end : (b ? 2 : -2);
    default: b = in.bit(); return b < 0 ? mode_end : (b ? 3 : -3);
    }
}

// A run of one colour: make-up codes summed up to the terminating code.
// Returns -1 for an invalid code, an exhausted stream or a run above `limit`.
int read_run(BitReader &in, Colour colour, int limit) {
    const RunTree &tree = colour == white ? white_tree : black_tree;
    int total = 0;
    for (;;) {
        int node = 0;
        int run = 0;
        for (;;) {
            const int b = in.bit();
            if (b < 0) return -1;
            const std::int16_t next = tree.child[static_cast<std::size_t>(node)][static_cast<std::size_t>(b)];
            if (next == 0) return -1;
            if (RunTree::is_leaf(next)) {
                run = RunTree::run_of(next);
                break;
            }
            node = next;
        }
        total += run;
        if (total > limit) return -1;
        if (run < 64) return total;
    }
}

// Sets `count` bits from bit `start` on: single bits up to a byte boundary,
// whole 0xFF bytes, then single bits again. White needs no writing, since the
// output area starts zero-filled.
void fill_black(unsigned char *out, std::uint64_t start, int count) {
    std::uint64_t pos = start;
    const std::uint64_t end = start + static_cast<std::uint64_t>(count);
    for (; pos < end && (pos & 7) != 0; ++pos) out[pos >> 3] |= static_cast<unsigned char>(0x80u >> (pos & 7));
    const std::uint64_t whole = (end - pos) / 8;
    if (whole > 0) {
        std::memset(out + (pos >> 3), 0xFF, static_cast<std::size_t>(whole));
        pos += whole * 8;
    }
    for (; pos < end; ++pos) out[pos >> 3] |= static_cast<unsigned char>(0x80u >> (pos & 7));
}

}  // namespace

int grp4_decompress(const unsigned char *data, int length, int width, int height,
                    unsigned char *output, int *out_length) {
    if (out_length != nullptr) *out_length = 0;
    // Widths near the int limit would overflow pixel positions.
    if (width <= 0 || width > INT_MAX - 32 || height <= 0 || output == nullptr) return 0;
    if (out_length != nullptr) {
        const std::int64_t bytes = (static_cast<std::int64_t>(width) * height + 7) / 8;
        *out_length = bytes > INT32_MAX ? INT32_MAX : static_cast<int>(bytes);
    }

    BitReader in(data, length < 0 ? 0 : static_cast<std::size_t>(length));
    const std::size_t list_size = static_cast<std::size_t>(width) + 25;
    std::vector<int> reference(list_size), coding(list_size);
    reference[0] = reference[1] = reference[2] = width;  // all-white line above the first

    int rows = 0;
    for (; rows < height; ++rows) {
        const std::uint64_t row_start = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(width);
        int a0 = -1;  // the imaginary pixel before the row
        Colour colour = white;
        int count = 0;  // changing elements of the coding line so far
        int bi = 0;     // first reference element right of a0

        // Records the change at x (x > a0, strictly increasing along the line);
        // changes at the line end are the terminators added below.
        auto add_change = [&](int x) {
            if (x < width) coding[static_cast<std::size_t>(count++)] = x;
        };
        auto write_run = [&](Colour c, int from, int to) {
            if (c == black && to > from) fill_black(output, row_start + static_cast<std::uint64_t>(from), to - from);
        };

        while (a0 < width) {
            const int mode = read_mode(in);
            if (mode == mode_end) return rows;
            while (reference[static_cast<std::size_t>(bi)] <= a0) ++bi;
            const int b1i = ((bi & 1) == colour) ? bi : bi + 1;
            const int b1 = reference[static_cast<std::size_t>(b1i)];
            const int b2 = reference[static_cast<std::size_t>(b1i) + 1];
            const int start = a0 < 0 ? 0 : a0;

            if (mode == mode_pass) {
                write_run(colour, start, b2);
                a0 = b2;
            } else if (mode == mode_horizontal) {
                const int run1 = read_run(in, colour, width - start);
                if (run1 < 0) return rows;
                const int a1 = start + run1;
                if (a1 <= a0) return rows;  // only the first run of a line may be empty
                const Colour other = colour == white ? black : white;
                const int run2 = read_run(in, other, width - a1);
                if (run2 < 0) return rows;
                const int a2 = a1 + run2;
                if (a2 == a1 && a2 < width) return rows;
                write_run(colour, start, a1);
                write_run(other, a1, a2);
                add_change(a1);
                add_change(a2);
                a0 = a2;
            } else {
                const int a1 = b1 + mode;
                if (a1 <= a0 || a1 > width) return rows;
                write_run(colour, start, a1);
                add_change(a1);
                a0 = a1;
                colour = colour == white ? black : white;
            }
        }
        coding[static_cast<std::size_t>(count)] = coding[static_cast<std::size_t>(count) + 1] =
            coding[static_cast<std::size_t>(count) + 2] = width;
        reference.swap(coding);
    }
    return rows;
}

}  // namespace type8
