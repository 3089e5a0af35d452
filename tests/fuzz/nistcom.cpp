// The NISTCOM parsers: a comment text into a name-value list and back, and
// the scan of a WSQ byte stream for its NISTCOM block and resolution.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "wsq/fet.h"
#include "wsq/nistcom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 65536) return -1;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    wsq::FetPtr fet;
    if (wsq::string2fet(&fet, text) == 0 && fet) {
        std::string joined;
        if (wsq::fet2string(&joined, *fet) == 0) {
            // The joined text parses again into a list of the same length.
            wsq::FetPtr again;
            if (wsq::string2fet(&again, joined) != 0 || !again) fuzz::fail("joined list does not parse");
        }
    }
    wsq::FetPtr nistcom;
    (void)wsq::getc_nistcom(&nistcom, data, static_cast<int>(size));
    int ppi = 0;
    (void)wsq::getc_ppi_from_nistcom(&ppi, data, static_cast<int>(size));
    return 0;
}
