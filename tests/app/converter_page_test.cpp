// The Converter page: its arithmetic and texts, the "All" rule, the folder
// choosers, the checks before a run, and runs over small folder trees.
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QEventLoop>
#include <QStatusBar>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace {

using namespace lorimel;

// Percentages are cut, not rounded: 2 of 3 files is 66.67 and must read 66. In the completion text
// a zero count leaves its line out, so (4, 0) gives only the converted files.
TEST(ConverterText, ProgressCompletionAndPasses) {
    EXPECT_EQ(conversion_percent(1, 3), 33);
    EXPECT_EQ(conversion_percent(2, 3), 66);
    EXPECT_EQ(conversion_percent(3, 3), 100);
    EXPECT_EQ(conversion_progress_text(66, "jpeg"), "Conversion progress: 66 % of \"jpeg\" extension files");
    EXPECT_EQ(conversion_completed_text(4, 0), "Conversion completed.\r\nNumber of converted files: 4");
    EXPECT_EQ(conversion_completed_text(4, 1),
              "Conversion completed.\r\nNumber of converted files: 4\r\nNumber of files that failed: 1");
    // The third argument counts outputs written twice, and the fourth turns "completed" into
    // "stopped". With no failures, the twice-written line follows the converted count directly.
    EXPECT_EQ(conversion_completed_text(3, 0, 1, true),
              "Conversion stopped.\r\nNumber of converted files: 3\r\nNumber of outputs written twice: 1");
    // Flags and captions pair by position, and a checked caption is split at its semicolons: flags
    // 1 and 3 give jpg, jpeg, tif and tiff in list order.
    EXPECT_EQ(conversion_extensions({false, true, false, true}, {"wsq", "jpg;jpeg", "png", "tif;tiff"}),
              QStringList({"jpg", "jpeg", "tif", "tiff"}));
    // With or without a trailing slash the input gives the same pair. "_out" belongs to the folder
    // name, so it goes before the closing slash.
    EXPECT_EQ(chosen_input_folders("/data/scans"), std::make_pair(QString("/data/scans/"), QString("/data/scans_out/")));
    EXPECT_EQ(chosen_input_folders("/data/scans/"), std::make_pair(QString("/data/scans/"), QString("/data/scans_out/")));
}

class ConverterPageTest : public WindowTest {
protected:
    // Dereferences the window, so each test calls start() before it uses this or a helper built on
    // it.
    ConverterPage &page() { return *window->TabSheetConverter; }

    // Makes the row current before changing its state, as a user's click would. The row must
    // exist, because item() returns null outside the list.
    void check(int item, bool on = true) {
        page().InputFileFormatsCheckListBox->setCurrentRow(item);
        page().InputFileFormatsCheckListBox->item(item)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

    // Item of the format list whose caption starts with `prefix`.
    int itemFor(const QString &prefix) {
        for (int i = 0; i < page().InputFileFormatsCheckListBox->count(); ++i)
            if (page().InputFileFormatsCheckListBox->item(i)->text().startsWith(prefix)) return i;
        // ADD_FAILURE records the failure but does not leave the function. Row 0 is returned so
        // that check() still gets a valid row; that row is "All", so later failures in the same
        // test may only follow from this one.
        ADD_FAILURE() << prefix.toStdString();
        return 0;
    }

    // Only fills in the two fields; creating the folders is left to the test, which lets it leave
    // one missing on purpose.
    void folders(const std::string &in, const std::string &out) {
        page().InputDirectoryNameEdit->setText(QString::fromStdString(dir.file(in)));
        page().OutputDirectoryNameEdit->setText(QString::fromStdString(dir.file(out)));
    }

    // Starts a run and waits for its end.
    void run() {
        page().StartBatchConversionButtonClick();
        waitForEnd();
    }

    void waitForEnd() {
        // A run can end inside the start call, as it does with no folder chosen. Its signal would
        // then be gone before the connection below, and the loop would sit until the timeout.
        if (!page().Running()) return;
        QEventLoop loop;
        QObject::connect(&page(), &ConverterPage::runFinished, &loop, &QEventLoop::quit);
        // Upper limit of 60 seconds, so that a run that never ends fails at the assertion below
        // instead of hanging the test program.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        // A fatal assertion here returns from this helper only; the calling test goes on with its
        // own checks.
        ASSERT_FALSE(page().Running());
    }

    QString status() { return page().ConverterStatusBar->currentMessage(); }
    bool exists(const std::string &name) { return QFileInfo::exists(QString::fromStdString(dir.file(name))); }
    void mkdir(const std::string &name) { std::filesystem::create_directories(dir.file(name)); }
};

TEST_F(ConverterPageTest, AllChecksEveryFormatButType8) {
    start();
    auto *list = page().InputFileFormatsCheckListBox;
    // Fatal, because the loops below dereference rows up to 20 and a shorter list would give null
    // items.
    ASSERT_EQ(list->count(), 21);
    check(0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(list->item(i)->checkState(), Qt::Checked) << i;
    EXPECT_EQ(list->item(20)->checkState(), Qt::Unchecked);
    // Row 20 is left out when "All" is checked but not when it is cleared: checked by hand here,
    // it must be unchecked again with the rest.
    check(20);
    check(0, false);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked) << i;
    // A change on another item touches nothing else.
    check(3);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(4)->checkState(), Qt::Unchecked);
}

TEST_F(ConverterPageTest, ChoosersStartAtHomeAndPairTheOutputFolder) {
    start();
    // The two answers are used up in order, so the third chooser call finds none left and acts as
    // a cancel.
    dialogs.directoryAnswers = {"/data/scans", "/elsewhere"};
    page().OpenInputDirectorySpeedButtonClick();
    EXPECT_EQ(dialogs.directoryTitles.value(0), "Select input directory");
    EXPECT_EQ(dialogs.directoryStarts.value(0), QDir::homePath() + "/");
    EXPECT_EQ(page().InputDirectoryNameEdit->text(), "/data/scans/");
    EXPECT_EQ(page().OutputDirectoryNameEdit->text(), "/data/scans_out/");
    page().OpenOutputDirectorySpeedButtonClick();
    EXPECT_EQ(dialogs.directoryTitles.value(1), "Select output directory");
    // The output chooser starts in the folder now in its field, here the one that choosing the
    // input filled in.
    EXPECT_EQ(dialogs.directoryStarts.value(1), "/data/scans_out/");
    EXPECT_EQ(page().OutputDirectoryNameEdit->text(), "/elsewhere/");
    // Cancelling changes nothing.
    page().OpenInputDirectorySpeedButtonClick();
    EXPECT_EQ(page().InputDirectoryNameEdit->text(), "/data/scans/");
}

TEST_F(ConverterPageTest, FoldersAreCheckedBeforeAnyPass) {
    auto &w = start();
    run();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Please select input directory.");
    // An empty input field ends the attempt before any status is written, while a missing folder,
    // tested next, still reports a completed run with 0 files.
    EXPECT_TRUE(status().isEmpty());

    dialogs.messages.clear();
    folders("missing", "out");
    run();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The folder is read back from the field, so the test does not depend on the exact form in
    // which the page keeps the path.
    EXPECT_EQ(dialogs.messages[0].text, "Error: input directory\r\n" + page().InputDirectoryNameEdit->text() +
                                            "\r\ndoes not exist");
    EXPECT_EQ(status(), "Conversion completed.\r\nNumber of converted files: 0");

    dialogs.messages.clear();
    mkdir("in");
    // Neither "made" nor "made/out" exists, so the run has to create both levels after its one
    // message.
    folders("in", "made/out");
    run();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Output directory\r\n" + page().OutputDirectoryNameEdit->text() +
                                            "\r\ndoes not exist.\r\nThe directory will be created.");
    EXPECT_TRUE(exists("made/out"));
    // No format checked: no pass, and the run ends at once.
    EXPECT_EQ(status(), "Conversion completed.\r\nNumber of converted files: 0");
    EXPECT_TRUE(page().StartBatchConversionButton->isEnabled());
    EXPECT_FALSE(page().StopBatchConversionButton->isEnabled());
    EXPECT_FALSE(w.BatchConversionRunning());
    EXPECT_TRUE(w.keyPreview());
}

TEST_F(ConverterPageTest, ConvertsATreeKeepingItsLayout) {
    start();
    mkdir("in/sub");
    savePicture("in/sub/a.jpg", 100, 90, "JPG");
    savePicture("in/b.png", 100, 90, "PNG");
    savePicture("in/b.jpg", 100, 90, "JPG");
    // The upper-case extension has to be matched too, and by the JPG entry, which also covers
    // "jpeg".
    savePicture("in/x.JPEG", 100, 90, "JPG");
    // The extension gets this file picked up and its content makes decoding fail, which gives the
    // one failure counted below.
    std::ofstream(dir.file("in/broken.png"), std::ios::binary) << "not a picture";
    folders("in", "out");
    page().IncludeSubdirectoriesCheckBox->setChecked(true);
    check(itemFor("JPG"));
    check(itemFor("PNG"));
    page().OutputFileTypeComboBox->setCurrentIndex(0);  // WSQ
    run();

    EXPECT_TRUE(exists("out/sub/a.wsq"));
    EXPECT_TRUE(exists("out/b.wsq"));
    EXPECT_TRUE(exists("out/x.wsq"));
    EXPECT_FALSE(exists("out/broken.wsq"));
    // b.jpg and b.png share a target: both count, the later pass wins.
    EXPECT_EQ(status(), "Conversion completed.\r\nNumber of converted files: 4\r\nNumber of files that failed: 1"
                        "\r\nNumber of outputs written twice: 1");
    // Failures come first in the memo, ahead of the entry for the output written twice.
    EXPECT_TRUE(page().ConversionFailuresMemo->toPlainText().startsWith(QString::fromStdString(dir.file("in/broken.png"))));
    // The last pass was "png" with two files.
    EXPECT_EQ(page().ConvertProgressLabel->text(), "Conversion progress: 100 % of \"png\" extension files");
    // Failed files count as progress: one of the two png files could not be read, yet the pass
    // ends at 100.
    EXPECT_EQ(page().ConvertProgressBar->value(), 100);
}

#ifdef LORIMEL_CLI
TEST_F(ConverterPageTest, WritesTheBytesLorimelCliWrites) {
    start();
    mkdir("in/sub");
    savePicture("in/a.png", 120, 100, "PNG");
    savePicture("in/sub/b.png", 100, 130, "PNG");
    folders("in", "page");
    page().IncludeSubdirectoriesCheckBox->setChecked(true);
    check(itemFor("PNG"));
    page().OutputFileTypeComboBox->setCurrentIndex(0);
    run();
    // The WSQ dialog was shown once, with its preset values.
    EXPECT_EQ(dialogs.modalCount, 1);

    QProcess cli;
    // The options spell out the values the page took from its dialog, and -r matches the subfolder
    // check box. The bytes can only agree if bitrate, resolution and comment are the same on both
    // sides.
    cli.start(LORIMEL_CLI, {"batch", "--from", "png", "--to", "wsq", "-r", "--bitrate", "0.75", "--ppi", "500",
                            "--comment", "Morvanet", QString::fromStdString(dir.file("in")),
                            QString::fromStdString(dir.file("cli"))});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // The loop variable is a std::string, not a char pointer, so that "page/" + name below
    // compiles.
    for (const std::string name : {"a.wsq", "sub/b.wsq"}) {
        const auto fromPage = testsupport::read_file(dir.file("page/" + name));
        // Without this check, two empty results would compare equal and the test would pass with
        // nothing converted.
        EXPECT_FALSE(fromPage.empty()) << name;
        EXPECT_EQ(fromPage, testsupport::read_file(dir.file("cli/" + name))) << name;
    }
}
#endif

TEST_F(ConverterPageTest, StopLetsTheFilesInHandFinishAndStartsNoOther) {
    auto &w = start();
    mkdir("in");
    for (int i = 0; i < 12; ++i) savePicture("in/f" + std::to_string(i) + ".png", 400, 400, "PNG");
    folders("in", "out");
    check(itemFor("PNG"));
    page().OutputFileTypeComboBox->setCurrentIndex(0);
    // Two jobs set the limit checked at the end: no more than two files can be in hand when the
    // stop arrives.
    page().setJobs(2);
    dialogs.onModal = [](QDialog &dialog) { dialog.accept(); };

    // The window keeps serving events while the run goes on.
    int ticks = 0;
    // Each tick queues the next while the run lasts, up to 1000. It is a std::function because the
    // lambda has to refer to itself by name.
    std::function<void()> tick = [&] {
        if (page().Running() && ++ticks < 1000) QTimer::singleShot(1, &w, tick);
    };
    page().StartBatchConversionButtonClick();
    EXPECT_TRUE(page().Running());
    QTimer::singleShot(0, &w, tick);
    // Stop follows the start with no event loop in between, so ten of the twelve files should
    // still be waiting.
    page().StopBatchConversionButtonClick();
    // The buttons switch back as soon as the stop is asked for, before waitForEnd() has seen the
    // run finish.
    EXPECT_TRUE(page().StartBatchConversionButton->isEnabled());
    EXPECT_FALSE(page().StopBatchConversionButton->isEnabled());
    waitForEnd();

    // At most the two files in hand were finished, and the count says so.
    const int written = static_cast<int>(QDir(QString::fromStdString(dir.file("out"))).entryList(QDir::Files).size());
    // An upper bound, since how far the jobs got by the stop depends on timing. The status is then
    // compared with the files really on disk.
    EXPECT_LE(written, 2);
    EXPECT_EQ(status(), "Conversion stopped.\r\nNumber of converted files: " + QString::number(written));
}

// Two inputs that make one output: both are counted, and the page lists the
// pair beside the failures.
TEST_F(ConverterPageTest, ListsOutputsWrittenTwice) {
    start();
    mkdir("in");
    savePicture("in/scan.jpg", 20, 10, "JPG");
    savePicture("in/scan.jpeg", 20, 10, "JPG");
    folders("in", "out");
    // One entry covers both extensions, so scan.jpg and scan.jpeg are both converted, and both
    // lead to out/scan.png.
    check(itemFor("JPG"));
    page().OutputFileTypeComboBox->setCurrentIndex(3);  // PNG
    run();
    // Two conversions are counted although only one file remains; the second line accounts for the
    // difference.
    EXPECT_EQ(status(), "Conversion completed.\r\nNumber of converted files: 2\r\nNumber of outputs written twice: 1");
    const QString memo = page().ConversionFailuresMemo->toPlainText();
    // With no failures the memo opens with this entry: the output's full path first, then the
    // inputs it was written from.
    EXPECT_TRUE(memo.startsWith(QString::fromStdString(dir.file("out/scan.png")) + ": written from ")) << memo.toStdString();
    EXPECT_TRUE(memo.contains("scan.jpeg")) << memo.toStdString();
}

}  // namespace
