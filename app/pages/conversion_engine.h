// The Converter page's hand-over to the conversion engine.
#pragma once

#include "app/pages/converter_page.h"

#include <QString>

#include <atomic>
#include <functional>

namespace lorimel {

struct ConversionCallbacks {
    // After each file of a pass: `done` of `total` files finished.
    std::function<void(const QString &extension, long long done, long long total)> progress;
};

// Everything a run has to tell, for the page's status line and its list.
struct ConversionTotals {
    long long converted = 0;  // files written
    long long failed = 0;
    long long replaced = 0;   // outputs written twice in the run (the later source kept)
    bool stopped = false;     // "Stop" ended the run before its last file
    // One line each: failures ("FILE: reason"), replaced outputs, then warnings.
    QStringList notes;
};

// Runs the passes of `run` on `jobs` threads (0: every core). Files already
// started when `stop` is set finish; no new one starts. Callbacks come from
// the engine's threads.
ConversionTotals run_conversion(const ConversionRun &run, int jobs, const std::atomic<bool> &stop,
                                const ConversionCallbacks &callbacks);

}  // namespace lorimel
