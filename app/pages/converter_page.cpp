// The Converter page's controls, its checks before a run, and the run itself
// on a worker thread reporting back through queued calls.
#include "app/pages/converter_page.h"
#include "app/named.h"

#include "app/dialogs.h"
#include "app/format_lists.h"
#include "app/ini_file.h"
#include "app/page_host.h"
#include "app/save_choices.h"
#include "app/pages/conversion_engine.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include <thread>

namespace lorimel {

namespace {

// Reading and writing share this section name, so settings saved by one are found by the other.
const char *const kSection = "Converter";

}  // namespace

// Rounds down, so 100 appears only when all files are done: 199 of 200 gives 99. A total of zero
// gives 0 instead of a division by zero.
int conversion_percent(long long k, long long n) { return n <= 0 ? 0 : static_cast<int>(k * 100 / n); }

QString conversion_progress_text(int percent, const QString &extension) {
    return "Conversion progress: " + QString::number(percent) + " % of \"" + extension + "\" extension files";
}

// The two problem lines appear only when their count is above zero. With 12 converted, 1 failed
// and 0 replaced, the text has the heading, the converted count and the failed count.
QString conversion_completed_text(long long converted, long long failed, long long replaced, bool stopped) {
    QString text = QString(stopped ? "Conversion stopped." : "Conversion completed.") +
                   "\r\nNumber of converted files: " + QString::number(converted);
    if (failed > 0) text += "\r\nNumber of files that failed: " + QString::number(failed);
    if (replaced > 0) text += "\r\nNumber of outputs written twice: " + QString::number(replaced);
    return text;
}

// Pairs each tick with the group at the same position, so both lists must be in the same order;
// surplus entries of the longer one are ignored. Groups "wsq" and "jpg;jpeg" with only the second
// ticked give jpg and jpeg. Empty parts, such as one after a closing semicolon, are dropped.
QStringList conversion_extensions(const std::vector<bool> &checked, const QStringList &groups) {
    QStringList extensions;
    for (size_t i = 0; i < checked.size() && i < static_cast<size_t>(groups.size()); ++i)
        if (checked[i]) extensions << groups[static_cast<int>(i)].split(';', Qt::SkipEmptyParts);
    return extensions;
}

// An empty name would become "/", the root folder, so the button handlers return on an empty
// choice before calling this.
QString with_trailing_separator(const QString &folder) { return folder.endsWith('/') ? folder : folder + '/'; }

// Picks the folder a chooser opens in: the nearest existing folder at or above the typed one, else
// the remembered one, else home. If /data/scans exists, typing /data/scans/new starts at
// /data/scans/. A relative path is not followed, as its meaning would depend on the program's
// working directory.
QString chooser_start(const QString &typed, const QString &remembered, const QString &home) {
    QString folder = QDir::cleanPath(typed.trimmed());
    if (!typed.trimmed().isEmpty() && QDir::isAbsolutePath(folder)) {
        while (!QFileInfo(folder).isDir()) {
            const QString up = QFileInfo(folder).path();
            // The parent of the root is the root itself; without this test the climb could go on
            // forever.
            if (up == folder) break;
            folder = up;
        }
        // Only the root left of it says nothing about where the user works.
        if (QFileInfo(folder).isDir() && !QDir(folder).isRoot()) return with_trailing_separator(folder);
    }
    // Returned as it is, because the button handlers store remembered folders with their separator
    // already added.
    if (!remembered.isEmpty()) return remembered;
    return with_trailing_separator(home);
}

// Returns the input folder and a suggested output folder beside it: /data/scans gives /data/scans/
// and /data/scans_out/. The closing slashes must go before the suffix is added, or the result
// would be a folder named _out inside the input.
std::pair<QString, QString> chosen_input_folders(const QString &chosen) {
    QString bare = chosen;
    while (bare.size() > 1 && bare.endsWith('/')) bare.chop(1);
    return {with_trailing_separator(chosen), bare + "_out/"};
}

// Runs the engine on its own thread; the page hears of it through queued
// calls, so nothing touches a widget off the window's thread.
class ConverterPage::Worker {
public:
    // The thread starts as soon as this member is built. It owns its copy of the run, so later
    // edits on the page do not reach it, and it shares ownership of the stop flag. The page is
    // held as a bare pointer and must outlive the thread, which the page's destructor ensures by
    // joining.
    Worker(ConverterPage *page, ConversionRun run, int jobs, std::shared_ptr<std::atomic<bool>> stop)
        : thread_([page, run = std::move(run), jobs, stop] {
              ConversionCallbacks callbacks;
              callbacks.progress = [page](const QString &extension, long long done, long long total) {
                  // The inner lambda copies its values: the extension arrives by reference and may
                  // be gone or changed by the time the window's thread handles the call.
                  QMetaObject::invokeMethod(page, [=] { page->onProgress(extension, done, total); },
                                            Qt::QueuedConnection);
              };
              const ConversionTotals totals = run_conversion(run, jobs, *stop, callbacks);
              // The last thing the thread does, so by the time onFinished runs the engine has
              // returned and only the thread's exit is left.
              QMetaObject::invokeMethod(page, [=] { page->onFinished(totals); }, Qt::QueuedConnection);
          }) {}
    // Waits for the thread. Destroying a std::thread that is still joinable would end the program.
    ~Worker() { thread_.join(); }

private:
    std::thread thread_;
};

// Builds the controls, places them in the grid and connects the buttons. The order of the list
// rows and of the output types carries meaning, because the start handler works with their
// positions.
ConverterPage::ConverterPage(PageHost &host, std::function<bool(ConversionRun &)> askWsqValues, QWidget *parent)
    : QWidget(parent),
      host_(host),
      dialogs_(host.hostDialogs()),
      askWsqValues_(std::move(askWsqValues)),
      stop_(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName("TabSheetConverter");
    auto *grid = new QGridLayout(this);

    InputFileFormatsCheckListBox = named(new QListWidget, "InputFileFormatsCheckListBox");
    auto addCheckItem = [&](const QString &text) {
        auto *item = new QListWidgetItem(text, InputFileFormatsCheckListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    };
    // Row 0 is not a format but the switch for the others, so the rows of input_groups() begin at
    // 1.
    addCheckItem("All");
    for (const auto &group : input_groups()) addCheckItem(group.caption);
    OutputFileTypeComboBox = named(new QComboBox, "OutputFileTypeComboBox");
    // The position in this list becomes the run's type number: the first entry is type 1, the one
    // that asks for WSQ values.
    for (const auto &type : output_types()) OutputFileTypeComboBox->addItem(type.caption);
    OutputFileTypeComboBox->setCurrentIndex(0);
    IncludeSubdirectoriesCheckBox = named(new QCheckBox("Include subdirectories"), "IncludeSubdirectoriesCheckBox");
    InputDirectoryNameEdit = named(new QLineEdit, "InputDirectoryNameEdit");
    OutputDirectoryNameEdit = named(new QLineEdit, "OutputDirectoryNameEdit");
    OpenInputDirectorySpeedButton = named(new QToolButton, "OpenInputDirectorySpeedButton");
    OpenInputDirectorySpeedButton->setText("...");
    OpenInputDirectorySpeedButton->setToolTip("Select input directory");
    OpenOutputDirectorySpeedButton = named(new QToolButton, "OpenOutputDirectorySpeedButton");
    OpenOutputDirectorySpeedButton->setText("...");
    OpenOutputDirectorySpeedButton->setToolTip("Select output directory");
    StartBatchConversionButton = named(new QPushButton("Start"), "StartBatchConversionButton");
    StopBatchConversionButton = named(new QPushButton("Stop"), "StopBatchConversionButton");
    CloseCoverterButton = named(new QPushButton("Close"), "CloseCoverterButton");
    ConvertProgressBar = named(new QProgressBar, "ConvertProgressBar");
    ConvertProgressBar->setRange(0, 100);
    ConvertProgressBar->setValue(0);
    // The percentage is written in the label instead, together with the extension being converted.
    ConvertProgressBar->setTextVisible(false);
    ConvertProgressLabel = named(new QLabel("0 %"), "ConvertProgressLabel");
    ConverterStatusBar = named(new QStatusBar, "ConverterStatusBar");
    ConverterStatusBar->setSizeGripEnabled(false);
    ConversionFailuresMemo = named(new QPlainTextEdit, "ConversionFailuresMemo");
    ConversionFailuresMemo->setReadOnly(true);
    ConversionFailuresMemo->setPlaceholderText("Files that could not be converted are listed here.");

    grid->addWidget(new QLabel("Input directory"), 0, 0);
    grid->addWidget(InputDirectoryNameEdit, 0, 1);
    grid->addWidget(OpenInputDirectorySpeedButton, 0, 2);
    grid->addWidget(new QLabel("Output directory"), 1, 0);
    grid->addWidget(OutputDirectoryNameEdit, 1, 1);
    grid->addWidget(OpenOutputDirectorySpeedButton, 1, 2);
    grid->addWidget(IncludeSubdirectoriesCheckBox, 2, 1);
    grid->addWidget(new QLabel("Input file formats"), 3, 0, Qt::AlignTop);
    grid->addWidget(InputFileFormatsCheckListBox, 3, 1, 1, 2);
    grid->addWidget(new QLabel("Output file format"), 4, 0);
    grid->addWidget(OutputFileTypeComboBox, 4, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(StartBatchConversionButton);
    buttons->addWidget(StopBatchConversionButton);
    buttons->addStretch(1);
    buttons->addWidget(CloseCoverterButton);
    grid->addLayout(buttons, 5, 0, 1, 3);
    // The label's text grows long during a run: it gets a row of its own.
    grid->addWidget(ConvertProgressLabel, 6, 0, 1, 3);
    grid->addWidget(ConvertProgressBar, 7, 0, 1, 3);
    grid->addWidget(ConversionFailuresMemo, 8, 0, 1, 3);
    grid->addWidget(ConverterStatusBar, 9, 0, 1, 3);
    // Spare height is shared three to one between the format list and the failures box.
    grid->setRowStretch(3, 3);
    grid->setRowStretch(8, 1);

    connect(CloseCoverterButton, &QPushButton::clicked, this, [this] { CloseCoverterButtonClick(); });
    // Connected after the rows are filled, because setting their first check state also emits
    // itemChanged.
    connect(InputFileFormatsCheckListBox, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { InputFileFormatsCheckListBoxClickCheck(item); });
    connect(OpenInputDirectorySpeedButton, &QToolButton::clicked, this,
            [this] { OpenInputDirectorySpeedButtonClick(); });
    connect(OpenOutputDirectorySpeedButton, &QToolButton::clicked, this,
            [this] { OpenOutputDirectorySpeedButtonClick(); });
    connect(StartBatchConversionButton, &QPushButton::clicked, this, [this] { StartBatchConversionButtonClick(); });
    connect(StopBatchConversionButton, &QPushButton::clicked, this, [this] { StopBatchConversionButtonClick(); });
}

ConverterPage::~ConverterPage() {
    // Files in hand finish; no new one starts.
    stop_->store(true);
    // Joins the worker while this object is still whole, since the thread keeps posting calls to
    // it. Those calls are queued and never waited for, so waiting here on the window's thread
    // cannot deadlock; calls still pending are discarded along with the page.
    worker_.reset();
}

void ConverterPage::CloseCoverterButtonClick() { host_.hostHidePage(this); }

// Handles a change of the "All" row and passes it on to the other rows. Changes of other rows are
// left alone, so unticking one format does not alter "All".
void ConverterPage::InputFileFormatsCheckListBoxClickCheck(QListWidgetItem *item) {
    auto *list = InputFileFormatsCheckListBox;
    // Each setCheckState below emits itemChanged and enters this method again; changingChecks_
    // makes those nested calls return at once.
    if (changingChecks_ || !item || list->currentRow() != 0 || list->row(item) != 0) return;
    // "All" sets every format but the Type-8 one, which is only ever chosen by itself.
    changingChecks_ = true;
    const Qt::CheckState state = list->item(0)->checkState();
    // The last row must be the Type-8 group. With six rows, rows 0 to 4 take the new state and row
    // 5 is cleared, even if it was ticked before.
    const int last = list->count() - 1;
    for (int i = 0; i < last; ++i) list->item(i)->setCheckState(state);
    list->item(last)->setCheckState(Qt::Unchecked);
    changingChecks_ = false;
}

void ConverterPage::OpenInputDirectorySpeedButtonClick() {
    // The program's own folder is no place to look for scans: start at the
    // folder typed, else at home.
    const QString start = chooser_start(InputDirectoryNameEdit->text(), rememberedInput_, QDir::homePath());
    const QString chosen = dialogs_.directoryName(host_.hostWindow(), "Select input directory", start);
    // An empty name means no folder was chosen: both fields and the remembered folders stay as
    // they are.
    if (chosen.isEmpty()) return;
    const auto [input, output] = chosen_input_folders(chosen);
    InputDirectoryNameEdit->setText(input);
    // Choosing an input folder replaces any output folder entered earlier, so the output folder
    // has to be picked or typed after it.
    OutputDirectoryNameEdit->setText(output);
    rememberedInput_ = input;
    rememberedOutput_ = output;
}

void ConverterPage::OpenOutputDirectorySpeedButtonClick() {
    const QString start = chooser_start(OutputDirectoryNameEdit->text(), rememberedOutput_, QDir::homePath());
    const QString chosen = dialogs_.directoryName(host_.hostWindow(), "Select output directory", start);
    if (chosen.isEmpty()) return;
    // Unlike the input button, this one leaves the other field untouched.
    rememberedOutput_ = with_trailing_separator(chosen);
    OutputDirectoryNameEdit->setText(rememberedOutput_);
}

// Covers the fields and buttons that define a run. Stop and Close are left to the callers, because
// their states do not follow the same pattern.
void ConverterPage::setRunControlsEnabled(bool on) {
    StartBatchConversionButton->setEnabled(on);
    OpenInputDirectorySpeedButton->setEnabled(on);
    OpenOutputDirectorySpeedButton->setEnabled(on);
    IncludeSubdirectoriesCheckBox->setEnabled(on);
    InputFileFormatsCheckListBox->setEnabled(on);
    OutputFileTypeComboBox->setEnabled(on);
    InputDirectoryNameEdit->setEnabled(on);
    OutputDirectoryNameEdit->setEnabled(on);
}

// Switches the page to its running state first, then checks the folders, collects the choices and
// starts the worker. Every early return after that point must pass through finishRun, directly or
// by way of onFinished; otherwise the page would stay busy with its controls locked.
void ConverterPage::StartBatchConversionButtonClick() {
    // The button can be enabled again while a stopped run is still finishing, so running_ decides
    // here and not the button's state.
    if (running_) return;
    host_.hostSetKeyPreview(false);
    host_.hostSetBusy(true);
    // No run is in progress at this point, so clearing the shared flag cannot revive one that was
    // told to stop.
    stop_->store(false);
    running_ = true;
    setRunControlsEnabled(false);
    CloseCoverterButton->setEnabled(false);
    StopBatchConversionButton->setEnabled(true);
    ConverterStatusBar->clearMessage();
    ConversionFailuresMemo->clear();

    ConversionRun run;
    run.input = InputDirectoryNameEdit->text();
    run.output = OutputDirectoryNameEdit->text();
    if (run.input.isEmpty()) {
        host_.hostMessage("Please select input directory.");
        finishRun();
        return;
    }
    if (!QFileInfo(run.input).isDir()) {
        host_.hostMessage("Error: input directory\r\n" + run.input + "\r\n" + "does not exist");
        onFinished(ConversionTotals{});
        return;
    }
    if (run.output.isEmpty()) {
        host_.hostMessage("Please select output directory.");
        finishRun();
        return;
    }
    if (!QFileInfo(run.output).isDir()) {
        host_.hostMessage("Output directory\r\n" + run.output + "\r\n" + "does not exist." + "\r\n" +
                             "The directory will be created.");
        // Creates missing parent folders too. The result is not looked at, because the test below
        // checks directly whether the folder is there now.
        QDir().mkpath(run.output);
        if (!QFileInfo(run.output).isDir()) {
            host_.hostMessage("Error: failed to create\r\n" + run.output + "\r\n" + "directory.");
            finishRun();
            return;
        }
    }
    ConvertProgressLabel->setText("0 %");
    ConvertProgressBar->setValue(0);

    std::vector<bool> checked;
    // Skips the "All" row, so checked[0] belongs to the first input group and the ticks line up
    // with the groups collected next.
    for (int i = 1; i < InputFileFormatsCheckListBox->count(); ++i)
        checked.push_back(InputFileFormatsCheckListBox->item(i)->checkState() == Qt::Checked);
    QStringList groups;
    for (const auto &group : input_groups()) groups << group.extensions;
    run.extensions = conversion_extensions(checked, groups);
    // Types count from 1 while the box counts from 0, so index 2 becomes type 3.
    run.type = OutputFileTypeComboBox->currentIndex() + 1;
    const auto &types = output_types();
    const int typeIndex = OutputFileTypeComboBox->currentIndex();
    if (typeIndex >= 0 && typeIndex < static_cast<int>(types.size())) run.outputExtension = types[typeIndex].extension;
    run.recursive = IncludeSubdirectoriesCheckBox->isChecked();
    // Taken from the shared save choices at this moment; the worker sees this copy and not later
    // changes.
    run.invertType8 = host_.hostSaveChoices().invertType8;
    run.maxPixels = host_.hostMaxPixels();
    // Only type 1 needs the extra values. The callback fills them into the run and returns false
    // on cancel; without a callback the run keeps its defaults.
    if (run.type == 1 && askWsqValues_ && !askWsqValues_(run)) {
        finishRun();  // cancelled: no run, nothing to report
        return;
    }

    // Joins the previous worker before a new one takes its place. That thread has already posted
    // its final call, as running_ would otherwise still be set, so the wait is short.
    worker_.reset();
    worker_ = std::make_unique<Worker>(this, std::move(run), jobs_, stop_);
}

// Only asks for the stop; it does not wait. The fields can be edited again at once, but running_
// stays set and Close stays disabled until the worker's final call arrives in onFinished.
void ConverterPage::StopBatchConversionButtonClick() {
    stop_->store(true);
    StopBatchConversionButton->setEnabled(false);
    setRunControlsEnabled(true);
}

// Runs on the window's thread through the worker's queued call. The counts belong to one
// extension's pass, so the bar goes back and climbs again for each extension.
void ConverterPage::onProgress(const QString &extension, long long done, long long total) {
    const int percent = conversion_percent(done, total);
    ConvertProgressBar->setValue(percent);
    ConvertProgressLabel->setText(conversion_progress_text(percent, extension));
}

// Shows the notes and the counts before finishRun, so they are in place when runFinished is
// emitted.
void ConverterPage::onFinished(const ConversionTotals &totals) {
    for (const QString &line : totals.notes) ConversionFailuresMemo->appendPlainText(line);
    ConverterStatusBar->showMessage(
        conversion_completed_text(totals.converted, totals.failed, totals.replaced, totals.stopped));
    finishRun();
}

// Missing entries read as an unticked box and empty folders. The format ticks and the output type
// are not stored here, so they are not restored.
void ConverterPage::ReadSettings(const IniFile &ini) {
    IncludeSubdirectoriesCheckBox->setChecked(ini.readBool(kSection, "include_subdirectories", false));
    InputDirectoryNameEdit->setText(ini.readString(kSection, "input_directory", QString()));
    OutputDirectoryNameEdit->setText(ini.readString(kSection, "output_directory", QString()));
}

// The defaults used for comparing must equal those in ReadSettings. With no entry in the file and
// the box unticked, both sides are false and nothing is written; a different default would add an
// entry that nobody changed.
void ConverterPage::WriteSettings(IniFile &ini) const {
    // Only what changed is written, so an unchanged file stays byte for byte.
    if (ini.readBool(kSection, "include_subdirectories", false) != IncludeSubdirectoriesCheckBox->isChecked())
        ini.writeBool(kSection, "include_subdirectories", IncludeSubdirectoriesCheckBox->isChecked());
    for (const auto &[key, edit] : {std::pair{"input_directory", InputDirectoryNameEdit},
                                    std::pair{"output_directory", OutputDirectoryNameEdit}}) {
        // Clearing a field that had a stored folder counts as a change, so the empty text is
        // written over the old value.
        if (ini.readString(kSection, key, QString()) != edit->text()) ini.writeString(kSection, key, edit->text());
    }
}

// The single way back to the idle state, for finished, stopped, cancelled and refused runs alike.
// It undoes what the start handler set up.
void ConverterPage::finishRun() {
    host_.hostSetBusy(false);
    StopBatchConversionButton->setEnabled(false);
    CloseCoverterButton->setEnabled(true);
    setRunControlsEnabled(true);
    host_.hostSetKeyPreview(true);
    running_ = false;
    // Comes last: a connected slot called directly already finds the controls restored and
    // running_ cleared, so it could start another run. It is also emitted when no file was
    // converted, so it does not signal success.
    emit runFinished();
}

}  // namespace lorimel
