// The Converter page's runs go through the batch engine lorimel-cli uses.
#include "app/pages/conversion_engine.h"

#include "imageio/batch.h"

#include <QFile>

#include <thread>

namespace lorimel {

namespace {

// File names are bytes on Linux: they cross to the engine unchanged, however
// they are encoded.
std::filesystem::path to_path(const QString &name) { return std::filesystem::path(QFile::encodeName(name).toStdString()); }
// Reverse of to_path, so a name reaches the notes through the same encoding it was handed over
// with.
QString to_text(const std::filesystem::path &path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

}  // namespace

// Blocks until the batch is over, which is why the page calls it from its worker thread. It
// translates the run into engine settings, forwards progress and turns the summary into counts and
// note lines.
ConversionTotals run_conversion(const ConversionRun &run, int jobs, const std::atomic<bool> &stop,
                                const ConversionCallbacks &callbacks) {
    imageio::BatchSettings settings;
    for (const QString &extension : run.extensions) settings.extensions.push_back(extension.toStdString());
    settings.recursive = run.recursive;
    // hardware_concurrency may return 0 when the count is unknown; the lower bound of 1 still
    // gives one thread.
    settings.jobs = jobs > 0 ? jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    settings.input = to_path(run.input);
    settings.output = to_path(run.output);
    settings.output_extension = run.outputExtension.toStdString();
    settings.conversion.type = run.type;
    settings.conversion.invert_type8 = run.invertType8;
    settings.conversion.max_pixels = run.maxPixels;
    if (run.type == 1) {
        // The dialog's values hold for every file, whatever the inputs carry.
        settings.conversion.wsq.bitrate = run.bitrate;
        settings.conversion.wsq.ppi = run.ppi;
        // toStdString yields UTF-8.
        settings.conversion.wsq.comment = run.comment.toStdString();
    }

    // Written at the start of a pass and read by the progress callback, whose own arguments carry
    // only counts. The lambdas refer to this function's locals, so they must not be called after
    // it returns.
    QString extension;
    imageio::BatchCallbacks engine;
    engine.pass_started = [&](const std::string &ext, std::size_t) { extension = QString::fromStdString(ext); };
    engine.progress = [&](std::size_t done, std::size_t total) {
        if (callbacks.progress) callbacks.progress(extension, static_cast<long long>(done), static_cast<long long>(total));
    };
    // Asked by the engine during the run, so it loads the shared flag afresh each time.
    engine.stop_requested = [&] { return stop.load(); };
    const imageio::BatchSummary summary = imageio::run_batch(settings, engine);

    ConversionTotals totals;
    totals.converted = static_cast<long long>(summary.converted);
    // Counted from the same list that supplies the failure lines below, so number and lines agree.
    totals.failed = static_cast<long long>(summary.failures.size());
    totals.replaced = static_cast<long long>(summary.replaced.size());
    totals.stopped = summary.stopped;
    for (const auto &failure : summary.failures)
        totals.notes << to_text(failure.file) + ": " + QString::fromStdString(failure.reason);
    for (const auto &r : summary.replaced)
        totals.notes << to_text(r.target) + ": written from " + to_text(r.first) + ", then replaced by " +
                            to_text(r.second);
    // Warnings have no counter in the totals; they appear only as notes.
    for (const auto &w : summary.warnings)
        totals.notes << to_text(w.file) + ": warning: " + QString::fromStdString(w.text);
    return totals;
}

}  // namespace lorimel
