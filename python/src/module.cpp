// lorimel._lorimel: the compiled half of the lorimel package. The public API,
// its defaults and its documentation are in the plain-Python files beside it.
#include <clocale>

#include <malloc.h>

#include "bindings.h"
#include "errors.h"

PYBIND11_MODULE(_lorimel, m) {
    m.doc() = "Lorimel's open, save and conversion paths (use the lorimel package instead).";
    // Numbers the library writes into files (the WSQ comment's bitrate) keep
    // a decimal point whatever locale the host program chose.
    std::setlocale(LC_NUMERIC, "C");
    // As in lorimel-cli: every conversion allocates and frees image-sized
    // buffers; served from fresh mappings each one costs page faults and an
    // unmap (three to five times the time of a whole 800 x 750 conversion in
    // a Dask worker); kept in the heap they are reused file after file.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    pylorimel::register_errors(m);
    pylorimel::add_wsq_bindings(m);
    pylorimel::add_file_bindings(m);
    pylorimel::add_batch_bindings(m);
    pylorimel::add_nist_bindings(m);
}
