#include "type8/g4_encode.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "type8/g4_tables.h"

namespace type8 {
namespace {

// Packs code words most significant bit first into a bounded output area.
class BitWriter {
public:
    BitWriter(unsigned char *out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    void put(const Code &code) {
        acc_ = (acc_ << code.length) | code.bits;
        pending_ += code.length;
        while (pending_ >= 8) {
            pending_ -= 8;
            emit(static_cast<unsigned char>(acc_ >> pending_));
        }
    }

    // Zero bits up to the next byte boundary.
    void finish() {
        if (pending_ > 0) emit(static_cast<unsigned char>(acc_ << (8 - pending_)));
        pending_ = 0;
    }

    bool overflow() const { return overflow_; }
    std::size_t size() const { return size_; }

private:
    void emit(unsigned char byte) {
        if (size_ < capacity_) {
            out_[size_++] = byte;
        } else {
            overflow_ = true;
        }
    }

    unsigned char *out_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::uint64_t acc_ = 0;  // only the low `pending_` bits are still to go out
    int pending_ = 0;
    bool overflow_ = false;
};

void put_run(BitWriter &writer, Colour colour, int run) {
    while (run >= longest_makeup_run) {
        writer.put(makeup_code(colour, longest_makeup_run));
        run -= longest_makeup_run;
    }
    if (run >= 64) {
        writer.put(makeup_code(colour, run - run % 64));
        run %= 64;
    }
    writer.put(terminating_code(colour, run));
}

// Lists the changing elements of one row (positions where the colour differs
// from the pixel before, the pixel before the row being white), then three
// terminators at `width`. Returns the number of changing elements.
int find_changes(const unsigned char *row, int row_bytes, int width, int *changes) {
    int count = 0;
    unsigned char before = 0;  // 0xFF when the pixel before the byte is black
    for (int k = 0; k < row_bytes; ++k) {
        const unsigned char byte = row[k];
        const unsigned char relative = byte ^ before;
        if (relative != 0) {
            const ByteChanges &entry = byte_changes[relative];
            for (int j = 0; j < entry.count; ++j) {
                const int x = 8 * k + entry.position[static_cast<std::size_t>(j)];
                if (x >= width) break;  // pad bits
                changes[count++] = x;
            }
        }
        before = (byte & 1) ? 0xFF : 0x00;
    }
    changes[count] = changes[count + 1] = changes[count + 2] = width;
    return count;
}

}  // namespace

bool grp4_compress(const unsigned char *packed, int length, int width, int height,
                   unsigned char *output, int capacity, int *out_length) {
    if (out_length != nullptr) *out_length = 0;
    // Widths near the int limit would overflow pixel positions.
    if (width <= 0 || width > INT_MAX - 32 || height <= 0 || output == nullptr || capacity < 0) return false;
    if (packed == nullptr) length = 0;

    const int row_bytes = static_cast<int>((static_cast<std::int64_t>(width) + 7) / 8);
    const std::size_t list_size = static_cast<std::size_t>(width) + 25;
    std::vector<int> reference(list_size), coding(list_size);
    reference[0] = reference[1] = reference[2] = width;  // all-white line above the first
    std::vector<unsigned char> blank;

    BitWriter writer(output, static_cast<std::size_t>(capacity));
    for (int y = 0; y < height && !writer.overflow(); ++y) {
        const unsigned char *row;
        const std::int64_t offset = static_cast<std::int64_t>(y) * row_bytes;
        if (offset + row_bytes <= length) {
            row = packed + offset;
        } else {
            if (blank.empty()) blank.assign(static_cast<std::size_t>(row_bytes), 0);
            row = blank.data();
        }
        find_changes(row, row_bytes, width, coding.data());

        int a0 = -1;  // the imaginary pixel before the row
        Colour colour = white;
        int ai = 0;   // index of a1 in the coding line
        int bi = 0;   // first reference element right of a0
        while (a0 < width) {
            while (coding[static_cast<std::size_t>(ai)] <= a0) ++ai;
            while (reference[static_cast<std::size_t>(bi)] <= a0) ++bi;
            // b1 has the colour opposite to a0's: even entries turn to black.
            const int b1i = ((bi & 1) == colour) ? bi : bi + 1;
            const int a1 = coding[static_cast<std::size_t>(ai)];
            const int b1 = reference[static_cast<std::size_t>(b1i)];
            const int b2 = reference[static_cast<std::size_t>(b1i) + 1];
            if (b2 < a1) {
                writer.put(code_pass);
                a0 = b2;
            } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
                writer.put(code_vertical[static_cast<std::size_t>(a1 - b1 + 3)]);
                a0 = a1;
                colour = colour == white ? black : white;
            } else {
                const int a2 = coding[static_cast<std::size_t>(ai) + 1];
                writer.put(code_horizontal);
                put_run(writer, colour, a1 - (a0 < 0 ? 0 : a0));
                put_run(writer, colour == white ? black : white, a2 - a1);
                a0 = a2;
            }
        }
        reference.swap(coding);
    }
    writer.put(code_eol);
    writer.put(code_eol);
    writer.finish();
    if (writer.overflow()) return false;
    if (out_length != nullptr) *out_length = static_cast<int>(writer.size());
    return true;
}

}  // namespace type8
