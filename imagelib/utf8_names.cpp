// UTF-8 <-> UTF-16 file names.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "imagelib/rawio.h"

namespace imagelib {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i], advancing i. Malformed input yields U+FFFD
// and resumes at the first byte that does not continue the sequence.
char32_t next_code_point(const unsigned char *s, std::size_t &i) {
    const unsigned char lead = s[i];
    int extra;
    char32_t value;
    if ((lead & 0x80) == 0x00) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        // A stray continuation byte or a lead of 0xF8 and above is consumed alone; without the
        // advance the caller would loop on it forever.
        ++i;
        return kReplacement;
    }
    ++i;
    // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    for (int k = 0; k < extra; ++k) {
        const unsigned char c = s[i];  // the terminating NUL stops every sequence
        // The offending byte is left unread. If it is the terminating NUL, the next call returns
        // it and decoding ends inside the string.
        if (c < 0x80 || c > 0xBF) return kReplacement;
        value = (value << 6) | (c & 0x3F);
        ++i;
    }
    // Smallest value that needs each number of extra bytes. Without this test the overlong pair C0
    // 80 would decode to 0 and end the name early.
    static constexpr char32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
    if (value < kShortest[extra] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return kReplacement;
    return value;
}

// Passes the terminating NUL to the sink before stopping, so both the count and the copy include
// it.
template <typename Sink>
void decode_utf8(const char *name, Sink &&sink) {
    const auto *s = reinterpret_cast<const unsigned char *>(name);
    std::size_t i = 0;
    for (;;) {
        const char32_t cp = next_code_point(s, i);
        if (cp >= 0x10000) {
            // For U+1F600 the remainder is 0xF600: its high bits 0x3D give D83D and its low ten
            // bits 0x200 give DE00.
            sink(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            sink(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            sink(static_cast<char16_t>(cp));
        }
        if (cp == 0) return;
    }
}

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

}  // namespace

const char16_t *utf8_to_utf16(const char *name) {
    // One buffer per thread: a later call on the same thread frees the earlier result, even when
    // the new allocation fails.
    thread_local std::unique_ptr<char16_t[], FreeDeleter> buffer;
    std::size_t count = 0;
    decode_utf8(name, [&](char16_t) { ++count; });
    // The first pass counted at least the NUL, so the size is never zero, and the second pass
    // emits exactly as many units.
    buffer.reset(static_cast<char16_t *>(std::malloc(count * sizeof(char16_t))));
    if (!buffer) return nullptr;
    std::size_t k = 0;
    decode_utf8(name, [&](char16_t u) { buffer[k++] = u; });
    return buffer.get();
}

std::string utf16_to_system(const char16_t *name) {
    std::string utf8;
    for (std::size_t i = 0; name[i] != 0; ++i) {
        char32_t cp = name[i];
        // Reading one unit ahead stays in bounds: the current unit is not the NUL, and a NUL that
        // follows fails the range test.
        if (cp >= 0xD800 && cp <= 0xDBFF && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // An unpaired surrogate has no valid UTF-8 form.
            cp = kReplacement;
        }
        if (cp < 0x80) {
            utf8 += static_cast<char>(cp);
        } else if (cp < 0x800) {
            utf8 += static_cast<char>(0xC0 | (cp >> 6));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // U+FFFD comes out here as EF BF BD, which is why a malformed name no longer matches
            // its original bytes.
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (cp >> 18));
            utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return utf8;
}

std::FILE *wide_fopen(const char16_t *name, const char *mode) {
    return std::fopen(utf16_to_system(name).c_str(), mode);
}

namespace {
thread_local bool g_exact_names = false;
}

// Saving the earlier value lets these objects nest: the end of an inner one leaves the outer one's
// mode on. They must end on the thread that made them, in reverse order.
ExactNames::ExactNames() : previous_(g_exact_names) { g_exact_names = true; }
ExactNames::~ExactNames() { g_exact_names = previous_; }
bool exact_names() { return g_exact_names; }

std::FILE *open_utf8(const char *path, const char *mode) {
    // The bytes reach the system call unchanged, so malformed UTF-8 survives.
    if (g_exact_names) return std::fopen(path, mode);
    const char16_t *wide = utf8_to_utf16(path);
    if (wide == nullptr) return nullptr;
    return wide_fopen(wide, mode);
}

}  // namespace imagelib
