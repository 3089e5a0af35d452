// lorimel._lorimel: the compiled half of the lorimel package. The public API,
// its defaults and its documentation are in the plain-Python files beside it.
#include <clocale>

#include "bindings.h"
#include "errors.h"

PYBIND11_MODULE(_lorimel, m) {
    m.doc() = "Lorimel's open, save and conversion paths (use the lorimel package instead).";
    // Numbers the library writes into files (the WSQ comment's bitrate) keep
    // a decimal point whatever locale the host program chose.
    std::setlocale(LC_NUMERIC, "C");
    pylorimel::register_errors(m);
    pylorimel::add_wsq_bindings(m);
    pylorimel::add_file_bindings(m);
    pylorimel::add_batch_bindings(m);
}
