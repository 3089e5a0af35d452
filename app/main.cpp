// Lorimel viewer: the window does everything; this only starts it.
#include "app/dialogs.h"
#include "app/main_window.h"
#include "lorimel_version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char *const kHelp =
    "Usage: lorimel [FILE]\n"
    "Shows WSQ fingerprint images and the raster formats around them; opens FILE\n"
    "if given.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "      --version  show the version\n"
    "\n"
    "Conversions from scripts: lorimel-cli --help\n";

}  // namespace

int main(int argc, char *argv[]) {
    // Handled before any window system is touched, so they work anywhere.
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--") == 0) break;
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("lorimel %s\n", LORIMEL_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lorimel");
    Q_INIT_RESOURCE(lorimel);

    lorimel::QtDialogs dialogs;
    lorimel::StartOptions options;
    // Qt has taken its own options (-platform, -style ...) out by now; any
    // other option is a mistake, not a file name. "--" ends the options.
    const QStringList arguments = QApplication::arguments().mid(1);
    bool options_done = false;
    for (const QString &a : arguments) {
        if (!options_done && a == QLatin1String("--")) {
            options_done = true;
            continue;
        }
        if (!options_done && a.size() > 1 && a.startsWith(u'-')) {
            std::fprintf(stderr, "lorimel: unknown option '%s'\nTry 'lorimel --help' for more information.\n",
                         a.toLocal8Bit().constData());
            return 2;
        }
        options.arguments.push_back(a);
    }
    lorimel::TLorimelMainForm window(dialogs, options);
    window.show();
    return app.exec();
}
