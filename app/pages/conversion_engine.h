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
    std::function<void(const QString &file, const QString &reason)> failure;
};

struct ConversionTotals {
    long long converted = 0;  // files written
    long long failed = 0;
};

// Runs the passes of `run` on `jobs` threads (0: every core). Files already
// started when `stop` is set finish; no new one starts. Callbacks come from
// the engine's threads.
ConversionTotals run_conversion(const ConversionRun &run, int jobs, const std::atomic<bool> &stop,
                                const ConversionCallbacks &callbacks);

}  // namespace lorimel
