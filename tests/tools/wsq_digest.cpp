// One line per case: size, bitrate, file length and 64-bit FNV-1a digests of
// the encoded bytes and of the decoded pixels. Builds that differ in
// optimisation or instrumentation must print the same lines.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "support/fingerprint.h"
#include "wsq/wsq.h"

namespace {

std::uint64_t fnv1a(const unsigned char *p, size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace

int main() {
    struct Case { int w, h; float r; };
    const Case cases[] = {{800, 750, 0.75f}, {800, 750, 2.25f}, {545, 622, 1.5f}, {81, 97, 0.75f}};
    for (const Case &c : cases) {
        const auto px = testsupport::fingerprint_image(c.w, c.h);
        unsigned char *data = nullptr;
        int len = 0;
        if (wsq::wsq_encode_1(&data, &len, c.r, px.data(), c.w, c.h, 8, 500, "determinism") != 0)
            return 1;
        unsigned char *out = nullptr;
        int w, h, d, ppi, lossy, enc, sw;
        if (wsq::wsq_decode_mem(&out, &w, &h, &d, &ppi, &lossy, &enc, &sw, data, len) != 0)
            return 1;
        std::printf("%dx%d r=%.2f bytes=%d image=%016" PRIx64 " pixels=%016" PRIx64 " input=%016" PRIx64 "\n",
                    c.w, c.h, static_cast<double>(c.r), len, fnv1a(data, static_cast<size_t>(len)),
                    fnv1a(out, static_cast<size_t>(w) * h), fnv1a(px.data(), px.size()));
        std::free(data);
        std::free(out);
    }
    return 0;
}
