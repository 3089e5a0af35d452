// lorimel-thumbnailer-qt: the thumbnailer's path through Qt, for every input
// that is not WSQ (pictures Qt reads, the library's other formats,
// transactions). lorimel-thumbnailer runs it with its own arguments; the
// caps it set carry over, and are set again here for a direct run.
#include "thumbnailer/limits.h"
#include "thumbnailer/options.h"
#include "thumbnailer/thumbnail.h"

#include <QCoreApplication>
#include <QString>

#include <clocale>
#include <cstdio>
#include <new>
#include <string>

int main(int argc, char **argv) {
    thumbnail::Options options;
    if (const int status = thumbnail::parse_arguments(argc, argv, options); status >= 0) return status;
    thumbnail::cap_resources();
    try {
        QCoreApplication app(argc, argv);
        std::setlocale(LC_NUMERIC, "C");

        const QString input = QString::fromLocal8Bit(options.input.c_str());
        std::string error;
        const QImage image = thumbnail::load(input, options.size, error);
        if (image.isNull()) {
            std::fprintf(stderr, "lorimel-thumbnailer: %s: %s\n", options.input.c_str(), error.c_str());
            return 1;
        }
        const QImage thumb = thumbnail::fit(image, options.size);
        if (thumb.isNull()) {
            std::fprintf(stderr, "lorimel-thumbnailer: %s: not enough memory for the preview\n", options.input.c_str());
            return 1;
        }
        // From here on the process ends through this function, signals or
        // not: a stop that arrives while the file is written stays pending.
        thumbnail::block_stop_signals();
        if (!thumbnail::write_png(thumb, options.output, error)) {
            std::fprintf(stderr, "lorimel-thumbnailer: %s: %s\n", options.output.c_str(), error.c_str());
            return 1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "lorimel-thumbnailer: %s: not enough memory within the limit of %llu MiB\n",
                     options.input.c_str(), static_cast<unsigned long long>(thumbnail::kAddressSpace >> 20));
        return 1;
    }
}
