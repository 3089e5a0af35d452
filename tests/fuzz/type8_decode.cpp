// A Type-8 decoder (FUZZ_GROUP4: Group 4, otherwise uncompressed) on
// arbitrary data. The first four bytes give width and height, each 1-300
// so runs stay fast.
#include <cstdint>

#include "fuzz_support.h"
#include "imagelib/imagelib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Taker in(data, size);
    const int width = 1 + int(in.u16() % 300), height = 1 + int(in.u16() % 300);
    const int length = static_cast<int>(in.rest_size());
#if FUZZ_GROUP4
    const unsigned char *gray = type8_decode_group4(in.rest(), length, width, height);
#else
    const unsigned char *gray = type8_decode_uncompressed(in.rest(), length, width, height);
#endif
    if (gray == nullptr) fuzz::fail("decoder refused a valid size");
    for (long i = 0; i < long(width) * height; ++i)
        if (gray[i] != 0 && gray[i] != 255) fuzz::fail("pixel neither black nor white");
    return 0;
}
