// The WSQ memory decoder on arbitrary bytes, full and reduced.
#include <cstdlib>

#include "fuzz_support.h"
#include "wsq/preview.h"
#include "wsq/wsq.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    if (size > (1u << 20) || !fuzz::within_pixel_budget("WSQ", data, size)) return -1;
    unsigned char *image = nullptr;
    int w = 0, h = 0, d = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
    if (wsq::wsq_decode_mem(&image, &w, &h, &d, &ppi, &lossy, &encoder, &software, data,
                            static_cast<int>(size)) == 0) {
        // Touch every pixel so a short buffer shows under the sanitizer.
        unsigned sum = 0;
        for (long i = 0; i < long(w) * h; ++i) sum += image[i];
        if (sum == 0xFFFFFFFFu) std::abort();
    }
    std::free(image);
    wsq::ReducedImage reduced;
    const int level = 1 + static_cast<int>(size % wsq::MAX_REDUCTION_LEVEL);
    if (wsq::wsq_decode_reduced(reduced, data, static_cast<int>(size), level) == 0 &&
        reduced.pixels.size() != static_cast<std::size_t>(reduced.width) * reduced.height)
        std::abort();
    return 0;
}
