// WSQ encode then decode: the decoder must take every file the encoder
// writes, with the size, depth and resolution it was given. The input picks
// the size (81-200 a side), the bitrate, the resolution and the pixels.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "wsq/wsq.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Taker in(data, size);
    const int w = wsq::MIN_ENCODE_SIDE + int(in.byte() % 120), h = wsq::MIN_ENCODE_SIDE + int(in.byte() % 120);
    const float bitrate = 0.05f + float(in.u16() % 800) / 100.0f;  // 0.05 to 8.04
    const int ppi = in.byte() & 1 ? -1 : int(in.u16());
    // Pixels: the remaining bytes repeated, or a flat picture when none are left.
    std::vector<unsigned char> pixels(std::size_t(w) * h, static_cast<unsigned char>(in.byte()));
    if (in.rest_size() > 0)
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = in.rest()[i % in.rest_size()];

    unsigned char *file = nullptr;
    int length = 0;
    if (const int status = wsq::wsq_encode_1(&file, &length, bitrate, pixels.data(), w, h, 8, ppi, nullptr);
        status != 0) {
        // Far above the usual 0.75-2.25, noise can code to more bytes than
        // the picture has, which the encoder's output area does not take.
        if (bitrate > 4.0f) return 0;
        // Far below it, a periodic picture can ask for a bin width the
        // table's 16-bit field cannot store; the format has no way to write it.
        if (status == -86 || status == -87) return 0;
        fuzz::fail("encoder refused a valid picture");
    }
    unsigned char *image = nullptr;
    int ow = 0, oh = 0, od = 0, oppi = 0, lossy = 0, encoder = 0, software = 0;
    const int status = wsq::wsq_decode_mem(&image, &ow, &oh, &od, &oppi, &lossy, &encoder, &software, file, length);
    std::free(file);
    if (status != 0) fuzz::fail("decoder refused what the encoder wrote");
    if (ow != w || oh != h || od != 8 || oppi != ppi) fuzz::fail("decoded header differs from the encoded one");
    std::free(image);
    return 0;
}
