// load_image_file on arbitrary bytes under one extension (FUZZ_EXTENSION),
// through a scratch file: the library's readers take a path.
#include <cctype>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "imagelib/imagelib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::string key = [] {
        std::string k = std::string(FUZZ_EXTENSION).substr(1);  // ".wsq" -> "WSQ"
        for (char &c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return k;
    }();
    if (size > (1u << 20)) return -1;
    const imageio::HeaderInfo header = imageio::parse_library_header(key, data, size);
    if (!fuzz::within_pixel_budget(header)) return -1;
    static const fuzz::ScratchFile file(FUZZ_EXTENSION);
    if (!file.write(data, size)) fuzz::fail("scratch file not written");
    int width = -1, height = -1;
    unsigned char *planar = nullptr;
    if (load_image_file(file.path().c_str(), &width, &height, &planar) == 1 && width > 0 && height > 0) {
        // Touch the last byte of each plane so a short buffer shows under the sanitizer.
        const std::size_t plane = std::size_t(width) * std::size_t(height);
        volatile unsigned char sink = planar[plane - 1] ^ planar[2 * plane - 1] ^ planar[3 * plane - 1];
        (void)sink;
        // The applications hold a picture to their pixel limit by the size its
        // header check reads; the decoder must not make more of the file.
        if (header.size_known() && std::int64_t(width) * height > header.width * header.height)
            fuzz::fail("decoded more pixels than the header check read");
    }
    return 0;
}
