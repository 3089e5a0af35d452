// Group 4 encode then decode gives back exactly the bilevel picture. The
// first four bytes give width and height (1-300 each), the rest the pixels
// one bit each, repeated to fill the picture.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "imagelib/imagelib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Taker in(data, size);
    const int width = 1 + int(in.u16() % 300), height = 1 + int(in.u16() % 300);
    std::vector<unsigned char> gray(std::size_t(width) * height, 255);
    if (in.rest_size() > 0)
        for (std::size_t i = 0; i < gray.size(); ++i) {
            const std::size_t bit = i % (in.rest_size() * 8);
            if ((in.rest()[bit / 8] >> (bit % 8)) & 1) gray[i] = 0;
        }
    unsigned char *coded = nullptr;
    int length = 0;
    if (type8_encode_group4(gray.data(), width, height, &coded, &length) != 1) fuzz::fail("encoder refused");
    const unsigned char *back = type8_decode_group4(coded, length, width, height);
    if (back == nullptr) fuzz::fail("decoder refused");
    for (std::size_t i = 0; i < gray.size(); ++i)
        if (back[i] != gray[i]) fuzz::fail("Group 4 round trip changed a pixel");
    std::free(coded);
    return 0;
}
