// The window stepping through a folder of WSQ files: the time from the key
// (Right) to the next picture painted, decode included. Copies of one WSQ
// file make the folder; the first is opened, then each step is timed.
//
//   bench_window_next_image FILE.wsq [FILES] [ROUNDS] [fit]
//
// FILES defaults to 12, ROUNDS to 3 (steps: FILES x ROUNDS). With "fit" the
// view is fitted to the window (a large print then opens from its low
// bands). Prints the median and the slowest step. Run with
// QT_QPA_PLATFORM=offscreen.
#include "app/main_window.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_window_next_image FILE.wsq [FILES] [ROUNDS]\n");
        return 2;
    }
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(lorimel);
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int files = argc > 2 ? std::max(2, std::atoi(argv[2])) : 12;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    QTemporaryDir folder;
    QTemporaryDir settings;
    for (int i = 0; i < files; ++i) {
        const QString copy = folder.filePath(QStringLiteral("print%1.wsq").arg(i, 3, 10, QChar('0')));
        if (!QFile::copy(source, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", argv[1]);
            return 1;
        }
    }
    ScriptedDialogs dialogs;
    lorimel::StartOptions options;
    options.useDefaultSettingsFolder = false;
    options.settingsFolder = settings.path();
    lorimel::TLorimelMainForm window(dialogs, options);
    window.resize(1280, 1000);
    window.show();
    window.OpenExternalFile(folder.filePath("print000.wsq"));
    const bool fit = argc > 4 && std::strcmp(argv[4], "fit") == 0;
    if (fit) window.FitViewSpeedButtonClick();
    window.repaint();
    QApplication::processEvents();

    std::vector<double> steps;
    for (int i = 0; i < files * rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        window.FormKeyDown(Qt::Key_Right);
        window.repaint();
        steps.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
    }
    std::sort(steps.begin(), steps.end());
    std::printf("next image (%dx%d WSQ%s): median %.1f ms, slowest %.1f ms over %zu steps\n",
                window.ImageWidth(), window.ImageHeight(), fit ? ", fitted" : "", steps[steps.size() / 2], steps.back(), steps.size());
    return 0;
}
