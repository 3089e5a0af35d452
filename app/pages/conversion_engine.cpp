// Interim engine for the Converter page: passes in order, files one at a time.
#include "app/pages/conversion_engine.h"

#include "imageio/load.h"
#include "imageio/save.h"
#include "imagelib/imagelib.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace lorimel {

namespace {

QStringList pass_files(const QString &input, const QString &extension, bool recursive) {
    QStringList files;
    QDirIterator it(input, {"*." + extension}, QDir::Files | QDir::Hidden,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString file = it.next();
        // The mask also matches longer extensions on some platforms; keep exact ones.
        if (QFileInfo(file).suffix().compare(extension, Qt::CaseInsensitive) == 0) files << file;
    }
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return files;
}

QString target_for(const QString &file, const QString &input, const QString &output, const QString &extension) {
    const QString relative = QDir(input).relativeFilePath(file);
    const QFileInfo info(relative);
    const QString folder = info.path() == "." ? QString() : info.path() + '/';
    return QDir(output).filePath(folder + info.completeBaseName() + extension);
}

}  // namespace

ConversionTotals run_conversion(const ConversionRun &run, int, const std::atomic<bool> &stop,
                                const ConversionCallbacks &callbacks) {
    ConversionTotals totals;
    for (const QString &extension : run.extensions) {
        if (stop.load()) break;
        const QStringList files = pass_files(run.input, extension, run.recursive);
        long long done = 0;
        for (const QString &file : files) {
            if (stop.load()) return totals;
            const QString target = target_for(file, run.input, run.output, run.outputExtension);
            imageio::LoadResult loaded = imageio::load_image(file);
            QString reason;
            if (!loaded.ok()) {
                reason = loaded.reader_message.isEmpty() ? QStringLiteral("cannot be read") : loaded.reader_message;
            } else {
                set_wsq_bitrate(run.bitrate);
                set_wsq_ppi(run.ppi);
                const QByteArray comment = run.comment.toUtf8();
                set_wsq_comment(comment.constData());
                QDir().mkpath(QFileInfo(target).path());
                imageio::SaveOptions options;
                options.invert_type8 = run.invertType8;
                const imageio::SaveResult saved = imageio::save_image(loaded.image, target, run.type, options);
                if (!saved.ok()) reason = saved.reason;
            }
            if (reason.isEmpty()) {
                ++totals.converted;
            } else {
                ++totals.failed;
                if (callbacks.failure) callbacks.failure(file, reason);
            }
            if (callbacks.progress) callbacks.progress(extension, ++done, files.size());
        }
    }
    return totals;
}

}  // namespace lorimel
