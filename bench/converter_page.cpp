// Speed of the window's Converter page: copies of one PGM picture converted to
// WSQ by the page itself (offscreen), with 1 and with 2 worker threads, the
// runs interleaved. Prints each run's wall time and the median of each.
//
//   bench_converter_page SOURCE.pgm [FILES] [ROUNDS]
//
// FILES defaults to 200, ROUNDS to 3. Run with QT_QPA_PLATFORM=offscreen.
#include "app/main_window.h"
#include "app/pages/converter_page.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One run of the page over `input` into a fresh `output`; wall seconds.
double run(lorimel::ConverterPage &page, const QString &input, const QString &output, int jobs) {
    QDir(output).removeRecursively();
    page.InputDirectoryNameEdit->setText(input);
    page.OutputDirectoryNameEdit->setText(output);
    page.setJobs(jobs);
    QEventLoop loop;
    QObject::connect(&page, &lorimel::ConverterPage::runFinished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    page.StartBatchConversionButtonClick();
    if (page.Running()) loop.exec();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_converter_page SOURCE.pgm [FILES] [ROUNDS]\n");
        return 2;
    }
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(lorimel);
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int files = argc > 2 ? std::atoi(argv[2]) : 200;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    QTemporaryDir work;
    const QString input = work.filePath("in"), output = work.filePath("out");
    QDir().mkpath(input);
    for (int i = 0; i < files; ++i)
        if (!QFile::copy(source, input + QString("/f%1.pgm").arg(i, 3, 10, QChar('0')))) {
            std::fprintf(stderr, "cannot copy %s\n", argv[1]);
            return 1;
        }

    ScriptedDialogs dialogs;
    dialogs.onModal = [](QDialog &dialog) { dialog.accept(); };  // WSQ values as offered
    lorimel::StartOptions options;
    options.useDefaultSettingsFolder = false;
    options.settingsFolder = work.filePath("config");
    lorimel::TLorimelMainForm window(dialogs, options);
    window.show();
    lorimel::ConverterPage &page = *window.TabSheetConverter;
    for (int i = 0; i < page.InputFileFormatsCheckListBox->count(); ++i)
        if (page.InputFileFormatsCheckListBox->item(i)->text().startsWith("PGM"))
            page.InputFileFormatsCheckListBox->item(i)->setCheckState(Qt::Checked);
    page.OutputFileTypeComboBox->setCurrentIndex(0);  // WSQ

    std::map<int, std::vector<double>> seconds;
    for (int r = 0; r < rounds; ++r)
        for (int jobs : {1, 2}) {
            const double s = run(page, input, output, jobs);
            seconds[jobs].push_back(s);
            std::printf("round %d, %d worker%s: %.2f s  (%s)\n", r + 1, jobs, jobs == 1 ? "" : "s", s,
                        qPrintable(page.ConverterStatusBar->currentMessage().replace("\r\n", " | ")));
        }
    const double one = median(seconds[1]), two = median(seconds[2]);
    std::printf("%d files, median of %d: 1 worker %.2f s, 2 workers %.2f s, ratio %.2f\n", files, rounds, one, two,
                two / one);
    return 0;
}
