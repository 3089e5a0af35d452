// The batch command's front end: the shared engine with a progress line on
// the terminal, Ctrl-C handling and the summary on standard output.
#pragma once

#include "imageio/batch.h"

namespace cli {

struct BatchRun {
    imageio::BatchSettings settings;
    bool verbose = false;  // leave the library's own stderr lines visible
};

// Returns the exit status: 0 when every file was converted, 1 when any
// failed, 130 when stopped.
int run_batch(const BatchRun &run);

}  // namespace cli
