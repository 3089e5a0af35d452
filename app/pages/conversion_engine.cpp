// The Converter page's runs go through the batch engine lorimel-cli uses.
#include "app/pages/conversion_engine.h"

#include "imageio/batch.h"

#include <thread>

namespace lorimel {

ConversionTotals run_conversion(const ConversionRun &run, int jobs, const std::atomic<bool> &stop,
                                const ConversionCallbacks &callbacks) {
    imageio::BatchSettings settings;
    for (const QString &extension : run.extensions) settings.extensions.push_back(extension.toStdString());
    settings.recursive = run.recursive;
    settings.jobs = jobs > 0 ? jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    settings.input = run.input.toStdString();
    settings.output = run.output.toStdString();
    settings.output_extension = run.outputExtension.toStdString();
    settings.conversion.type = run.type;
    settings.conversion.invert_type8 = run.invertType8;
    settings.conversion.max_pixels = run.maxPixels;
    if (run.type == 1) {
        // The dialog's values hold for every file, whatever the inputs carry.
        settings.conversion.wsq.bitrate = run.bitrate;
        settings.conversion.wsq.ppi = run.ppi;
        settings.conversion.wsq.comment = run.comment.toStdString();
    }

    QString extension;
    imageio::BatchCallbacks engine;
    engine.pass_started = [&](const std::string &ext, std::size_t) { extension = QString::fromStdString(ext); };
    engine.progress = [&](std::size_t done, std::size_t total) {
        if (callbacks.progress) callbacks.progress(extension, static_cast<long long>(done), static_cast<long long>(total));
    };
    engine.stop_requested = [&] { return stop.load(); };
    const imageio::BatchSummary summary = imageio::run_batch(settings, engine);

    ConversionTotals totals;
    totals.converted = static_cast<long long>(summary.converted);
    totals.failed = static_cast<long long>(summary.failures.size());
    if (callbacks.failure) {
        for (const auto &failure : summary.failures)
            callbacks.failure(QString::fromStdString(failure.file.string()), QString::fromStdString(failure.reason));
    }
    return totals;
}

}  // namespace lorimel
