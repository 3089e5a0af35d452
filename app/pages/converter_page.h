// The "Converter" page: every file of the checked input formats found in a
// folder (and, on request, its subfolders) is converted to one output format
// in an output folder of the same layout. The conversion engine is the one
// lorimel-cli's batch command runs; this page sets it up, shows its progress
// and lists what failed, while the window keeps answering.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace lorimel {

class Dialogs;
class IniFile;
class PageHost;
struct ConversionTotals;

// Bar position after k of n files of a pass: floor(k * 100 / n).
int conversion_percent(long long k, long long n);
// "Conversion progress: 33 % of "jpg" extension files"
QString conversion_progress_text(int percent, const QString &extension);
// The status line at the end of a run ("Conversion completed." or, after
// "Stop", "Conversion stopped."); the failure count and the count of outputs
// written twice only when there are any.
QString conversion_completed_text(long long converted, long long failed, long long replaced = 0,
                                  bool stopped = false);
// One pass per extension of the checked groups, in list order ("jpg;jpeg"
// gives "jpg" then "jpeg"). `checked[i]` is the state of input group i.
QStringList conversion_extensions(const std::vector<bool> &checked, const QStringList &groups);
// The input and output folders a chosen folder gives: "D/" and "D_out/".
std::pair<QString, QString> chosen_input_folders(const QString &chosen);
QString with_trailing_separator(const QString &folder);
// Where a folder chooser starts: at the folder typed in its box (or the
// nearest folder above it that exists, the root aside), else the one chosen
// last, else home.
QString chooser_start(const QString &typed, const QString &remembered, const QString &home);

// What one run converts, as the page's controls state it.
struct ConversionRun {
    QString input;
    QString output;
    QStringList extensions;
    int type = 1;  // save type 1-14
    QString outputExtension;
    bool recursive = false;
    // WSQ values of the properties dialog, applied to every file.
    double bitrate = 0.75;
    int ppi = 500;
    QString comment;
    bool invertType8 = false;
    long long maxPixels = 0;  // images above this many pixels are refused
};

class ConverterPage : public QWidget {
    Q_OBJECT
public:
    // `askWsqValues` shows the WSQ properties dialog and fills the run's
    // bitrate, resolution and comment from it; false: the user cancelled.
    ConverterPage(PageHost &host, std::function<bool(ConversionRun &)> askWsqValues, QWidget *parent = nullptr);
    ~ConverterPage() override;

    void CloseCoverterButtonClick();
    void InputFileFormatsCheckListBoxClickCheck(QListWidgetItem *item);
    void OpenInputDirectorySpeedButtonClick();
    void OpenOutputDirectorySpeedButtonClick();
    void StartBatchConversionButtonClick();
    void StopBatchConversionButtonClick();

    bool Running() const { return running_; }
    // The page's three settings ([Converter] of the settings file).
    void ReadSettings(const IniFile &ini);
    void WriteSettings(IniFile &ini) const;
    // Worker threads of a run; 0: every core.
    void setJobs(int jobs) { jobs_ = jobs; }

    QListWidget *InputFileFormatsCheckListBox = nullptr;
    QComboBox *OutputFileTypeComboBox = nullptr;
    QCheckBox *IncludeSubdirectoriesCheckBox = nullptr;
    QLineEdit *InputDirectoryNameEdit = nullptr;
    QLineEdit *OutputDirectoryNameEdit = nullptr;
    QToolButton *OpenInputDirectorySpeedButton = nullptr;
    QToolButton *OpenOutputDirectorySpeedButton = nullptr;
    QPushButton *StartBatchConversionButton = nullptr;
    QPushButton *StopBatchConversionButton = nullptr;
    QPushButton *CloseCoverterButton = nullptr;
    QProgressBar *ConvertProgressBar = nullptr;
    QLabel *ConvertProgressLabel = nullptr;
    QStatusBar *ConverterStatusBar = nullptr;
    // Files that could not be converted, one line each with the reason; then
    // outputs written twice in the run and the warnings of files read anyway.
    QPlainTextEdit *ConversionFailuresMemo = nullptr;

signals:
    void runFinished();

private:
    void setRunControlsEnabled(bool on);
    void finishRun();
    // Progress and results arrive from the engine's threads.
    void onProgress(const QString &extension, long long done, long long total);
    void onFinished(const ConversionTotals &totals);

    PageHost &host_;
    Dialogs &dialogs_;
    std::function<bool(ConversionRun &)> askWsqValues_;
    QString rememberedInput_;
    QString rememberedOutput_;
    std::shared_ptr<std::atomic<bool>> stop_;
    bool running_ = false;
    int jobs_ = 0;
    bool changingChecks_ = false;
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace lorimel
