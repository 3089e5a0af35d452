// The Type-8 side-file reader on arbitrary text.
#include <cstdint>

#include "fuzz_support.h"
#include "type8/side_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 4096) return -1;
    static const fuzz::ScratchFile file(".txt");
    if (!file.write(data, size)) fuzz::fail("scratch file not written");
    int compression = 0, width = 0, height = 0;
    if (type8::read_side_file(file.path(), &compression, &width, &height) == type8::SideFileResult::ok) {
        // What was read must survive a write and a second read unchanged.
        if (!type8::write_side_file(file.path(), compression, width, height)) fuzz::fail("side file not written");
        int c2 = -1, w2 = -1, h2 = -1;
        if (type8::read_side_file(file.path(), &c2, &w2, &h2) != type8::SideFileResult::ok || c2 != compression ||
            w2 != width || h2 != height)
            fuzz::fail("side file values changed through a write");
    }
    return 0;
}
