// The window's comforts end to end: recent files, remembered folders and
// geometry, full screen, the file information panel and its folder watch,
// a file whose name lies, the zoom panel inside the picture area, and the
// Type-8 page's size checks.
#include "window_fixture.h"
#include "support/wsq_bytes.h"

#include "app/eliding_status_bar.h"
#include "app/key_help.h"
#include "app/metadata_panel.h"
#include "app/pages/about_lines.h"
#include "imagelib/imagelib.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using testsupport::wsq_bytes;

std::string text_of(const std::string &path) {
    const auto bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Lets events run until `done` holds or two seconds pass.
bool wait_for(const std::function<bool()> &done) {
    // The condition is tested before each round and once more at the end, so one that comes true
    // just at the time limit still counts. Events have to be processed here because folder changes
    // and delayed opening reach the window through the event loop.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The name must match exactly. The fallback text keeps an absent row distinct from a row whose
// value is empty.
QString row_value(const lorimel::TLorimelMainForm &w, const QString &name) {
    for (const lorimel::InfoRow &row : w.FileInformationPanel->rows())
        if (row.name == name) return row.value;
    return QStringLiteral("(no row)");
}

}  // namespace

class ComfortsTest : public WindowTest {
protected:
    QString path(const std::string &name) const { return QString::fromStdString(dir.file(name)); }
    // ASSERT_FALSE needs a function that returns void, and a failure leaves this helper, not the
    // test that called it.
    void writeWsq(const std::string &name, int width = 120, int height = 100) {
        const auto bytes = wsq_bytes(width, height);
        ASSERT_FALSE(bytes.empty());
        testsupport::write_file(dir.file(name), bytes);
    }
    // The answer must be queued before the click, because the dialog takes it during the call.
    // With no answer queued, the dialog counts as cancelled.
    void openThroughDialog(lorimel::TLorimelMainForm &w, const QString &file) {
        dialogs.openAnswers.push_back(file);
        w.OpenButtonClick();
    }
    // Closing comes first so that the settings are saved, and the old window is destroyed before
    // the next one starts. References to the old window dangle after this call, so tests bind the
    // result to a new name.
    lorimel::TLorimelMainForm &restart(QStringList arguments = {}) {
        window->close();
        window.reset();
        return start(std::move(arguments));
    }
};

TEST_F(ComfortsTest, RecentFilesAreKeptAcrossStartsAndVanishedOnesLeave) {
    const QString a = savePicture("a.png", 40, 30, "PNG");
    const QString b = savePicture("b.png", 40, 30, "PNG");
    auto &w = start();
    openThroughDialog(w, a);
    openThroughDialog(w, b);
    // Opening the first file again moves it to the front; the list keeps two entries, not three.
    openThroughDialog(w, a);
    EXPECT_EQ(w.RecentFileList(), QStringList({a, b}));

    auto &again = restart();
    EXPECT_EQ(again.RecentFileList(), QStringList({a, b}));
    EXPECT_NE(text_of(settingsFile()).find("[Recent]"), std::string::npos);
    // popup() shows the menu without blocking, where exec() would wait for a choice.
    again.MenuRecentFiles->popup(QPoint(0, 0));
    QApplication::processEvents();
    ASSERT_GE(again.MenuRecentFiles->actions().size(), 2);
    EXPECT_EQ(again.MenuRecentFiles->actions()[0]->text(), "&1 a.png  (" + QFileInfo(a).absolutePath() + ")");
    again.MenuRecentFiles->hide();

    std::filesystem::remove(dir.file("b.png"));
    // The file is gone from the disk but still listed. Opening it must give one message and drop
    // the entry, leaving the other in place.
    again.OpenRecentFile(b);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains("no longer exists"));
    EXPECT_EQ(again.RecentFileList(), QStringList({a}));
    again.OpenRecentFile(a);
    EXPECT_EQ(again.Document().fileName, a);
}

TEST_F(ComfortsTest, OpenStartsInTheCommandLineFilesFolderAndSaveInTheLastSaveFolder) {
    std::filesystem::create_directories(dir.file("cards"));
    std::filesystem::create_directories(dir.file("out"));
    const QString card = savePicture("cards/left.png", 40, 30, "PNG");
    auto &w = start({card});
    // The window may not show a command line file by the time start() returns, so the test waits
    // for the picture.
    ASSERT_TRUE(wait_for([&] { return w.PictureShown(); }));
    w.OpenButtonClick();  // cancelled
    ASSERT_EQ(dialogs.openDirectories.size(), 1);
    EXPECT_EQ(dialogs.openDirectories[0], path("cards") + "/");

    dialogs.saveAnswers.push_back({path("out/left.png"), 4});
    w.SaveButtonClick();
    ASSERT_TRUE(std::filesystem::exists(dir.file("out/left.png")));
    // The first save succeeded, so this request starts in its folder and suggests the name just
    // saved, while the first one started beside the opened file.
    w.SaveButtonClick();  // cancelled
    ASSERT_EQ(dialogs.saveRequests.size(), 2u);
    EXPECT_EQ(dialogs.saveRequests[0].directory, path("cards"));
    EXPECT_EQ(dialogs.saveRequests[1].directory, path("out"));
    EXPECT_EQ(dialogs.saveRequests[1].fileName, path("out/left.png"));

    // The next session starts where this one left off.
    auto &again = restart();
    // This start gets no command line file, so both folders can come just from the saved settings.
    // The open folder ends in a slash and the save folder does not.
    again.OpenButtonClick();
    EXPECT_EQ(dialogs.openDirectories.last(), path("cards") + "/");
    EXPECT_EQ(again.SaveDialogFolder(), path("out"));
}

TEST_F(ComfortsTest, WindowGeometryIsRememberedOnceChanged) {
    auto &w = start();
    w.close();
    // Nothing moved: no settings file appears.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));

    auto &moved = restart();
    // A size and position chosen here, unlike the untouched window above, give the close something
    // to save.
    moved.setGeometry(40, 50, 420, 360);
    moved.close();
    const std::string ini = text_of(settingsFile());
    EXPECT_NE(ini.find("[Window]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("width=420"), std::string::npos) << ini;

    auto &restored = restart();
    EXPECT_EQ(restored.geometry(), QRect(40, 50, 420, 360));
    restored.close();
    // Restoring must not count as a change. If the geometry drifted by the frame's size on each
    // start, this text would differ.
    EXPECT_EQ(text_of(settingsFile()), ini);
}

TEST_F(ComfortsTest, WindowOpensInsideTheAvailableArea) {
    auto &w = start();
    const QRect available = w.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(w.geometry())) << w.geometry().width() << "x" << w.geometry().height();
}

TEST_F(ComfortsTest, FullScreenTogglesAndEscapeLeavesItFirst) {
    auto &w = start();
    w.MenuFullScreen->trigger();
    EXPECT_TRUE(w.isFullScreen());
    EXPECT_TRUE(w.MenuFullScreen->isChecked());
    // The first Escape leaves full screen and keeps the window open; the second one closes it.
    w.FormKeyDown(Qt::Key_Escape);
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_TRUE(w.isVisible());
    w.FormKeyDown(Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(ComfortsTest, MenusShowMnemonicsAndKeys) {
    auto &w = start();
    EXPECT_EQ(w.MenuFile->title(), "&File");
    EXPECT_EQ(w.MenuOpenImage->text(), "&Open Image");
    EXPECT_EQ(w.MenuOpenImage->shortcut(), QKeySequence(Qt::Key_O));
    EXPECT_EQ(w.MenuCopy->shortcut(), QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(w.MenuFullScreen->shortcut(), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(w.MenuPrint->shortcut(), QKeySequence(QKeySequence::Print));
    // Shown only: pressing O on the page still goes through the key map once.
    EXPECT_EQ(w.MenuOpenImage->shortcutContext(), Qt::WidgetShortcut);
}

TEST_F(ComfortsTest, HelpListsEveryKeyBelowTheShortHelp) {
    auto &w = start();
    QString intro;
    int rows = 0;
    dialogs.onModal = [&](QDialog &d) {
        auto *help = qobject_cast<lorimel::KeyHelpDialog *>(&d);
        ASSERT_NE(help, nullptr);
        intro = help->KeyHelpIntroLabel->text();
        // The top level items are groups and the keys are their children, so just the children are
        // counted against the flat list of entries.
        for (int g = 0; g < help->KeyHelpTree->topLevelItemCount(); ++g)
            rows += help->KeyHelpTree->topLevelItem(g)->childCount();
        d.reject();
    };
    w.FormKeyDown(Qt::Key_F1);
    EXPECT_EQ(dialogs.modalCount, 1);
    EXPECT_EQ(intro, lorimel::help_contents_text().replace("\r\n", "\n"));
    EXPECT_EQ(rows, lorimel::key_help_entries().size());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ComfortsTest, FileInformationShowsNistcomPositionAndFollowsTheFolder) {
    writeWsq("a.wsq");
    writeWsq("b.wsq", 160, 150);
    writeWsq("c.wsq");
    auto &w = start();
    // The action toggles, so triggering it while the panel is already visible would hide it.
    if (!w.FileInformationPanel->isVisible()) w.MenuFileInformation->trigger();
    ASSERT_TRUE(w.FileInformationPanel->isVisible());
    openThroughDialog(w, path("b.wsq"));
    EXPECT_EQ(row_value(w, "Position in folder"), "2 / 3");
    EXPECT_EQ(row_value(w, "Format"), "WSQ");
    EXPECT_EQ(row_value(w, "Picture"), "160 x 150 pixels");
    EXPECT_EQ(row_value(w, "Resolution"), "500 ppi");
    EXPECT_EQ(row_value(w, "NISTCOM PPI"), "500");
    EXPECT_EQ(row_value(w, "NISTCOM PIX_WIDTH"), "160");
    // The part in brackets is taken from the row itself, so this checks the exact byte count and
    // leaves the rounded size open.
    EXPECT_EQ(row_value(w, "File size"),
              QString::number(std::filesystem::file_size(dir.file("b.wsq"))) + " bytes" +
                  row_value(w, "File size").mid(row_value(w, "File size").indexOf(" (")));
    EXPECT_TRUE(row_value(w, "Compression ratio").endsWith(" : 1"));

    // Stepping once builds the folder list; a file that appears after the
    // shown one is the next step, without reopening anything.
    w.NavigationStep(lorimel::NavigationInput::Previous);
    ASSERT_EQ(w.Document().fileName, path("a.wsq"));
    // The new name sorts between a.wsq and b.wsq. The shown file therefore stays at place 1 while
    // the count grows to 4.
    writeWsq("a2.wsq");
    // The folder watch reports the new file through the event loop. The step below relies on the
    // updated list, hence an assertion.
    ASSERT_TRUE(wait_for([&] { return row_value(w, "Position in folder") == "1 / 4"; }))
        << row_value(w, "Position in folder").toStdString();
    w.NavigationStep(lorimel::NavigationInput::Next);
    EXPECT_EQ(w.Document().fileName, path("a2.wsq"));

    // The panel's rows copy as tab-separated lines.
    w.FileInformationPanel->copyRows();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("Format\tWSQ"));
}

TEST_F(ComfortsTest, WsqNamedPngOpensAndTheLineSaysWhatItWas) {
    // WSQ content under a PNG name: the file must open by what it holds, without a message box.
    writeWsq("print.png");
    auto &w = start();
    openThroughDialog(w, path("print.png"));
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_TRUE(w.PictureShown());
    EXPECT_TRUE(w.StatusText().startsWith("Image info: width = 120, height = 100, depth = 8 bits, ppi = 500"))
        << w.StatusText().toStdString();
    EXPECT_TRUE(w.StatusText().endsWith("; the content is WSQ, not what the name print.png says"))
        << w.StatusText().toStdString();
}

TEST_F(ComfortsTest, ZoomPanelIsOpaqueAndStaysInsideThePictureArea) {
    auto &w = start();
    w.MenuZoomToolbar->trigger();
    EXPECT_TRUE(w.ZoomPanel->autoFillBackground());
    w.resize(330, 300);
    // Lets the layout and the resize handling finish before the geometry is read.
    QApplication::processEvents();
    QWidget *viewport = w.ProcessedImageScrollBox->viewport();
    // The viewport is mapped into the coordinates of TabSheetImage, so that it can be compared
    // with the panel's geometry.
    const QRect area(viewport->mapTo(w.TabSheetImage, QPoint(0, 0)), viewport->size());
    const QRect panel = w.ZoomPanel->geometry();
    if (panel.width() <= area.width() && panel.height() <= area.height()) {
        EXPECT_TRUE(area.contains(panel)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height()
                                          << " panel " << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                                          << panel.height();
    } else {
        // A panel larger than the area cannot lie inside it, so it must keep its top left corner
        // there instead.
        EXPECT_EQ(panel.topLeft(), area.topLeft());
    }
    // Dragged past the edge, it stops at it.
    w.ZoomPanel->move(area.right() + 50, area.bottom() + 50);
    // Normally the limit is the area's right edge. For a wider panel it is the panel's own right
    // edge when pinned at the left: a 320 wide panel in an area from 0 to 299 may reach 319.
    EXPECT_LE(w.ZoomPanel->geometry().right(), std::max(area.right(), area.left() + panel.width() - 1));
}

TEST_F(ComfortsTest, StatusLineElidesWhatDoesNotFit) {
    auto &w = start();
    w.ShowStatus(QString("Image info: width = 800, height = 750, ") + QString(200, u'x'));
    auto *bar = static_cast<lorimel::ElidingStatusBar *>(w.BottomStatusBar);
    // The argument is the width available. At 2000 the text fits whole; at 200 it is cut at the
    // end and closed with an ellipsis.
    EXPECT_EQ(bar->shownText(2000), w.StatusText());
    const QString cut = bar->shownText(200);
    EXPECT_TRUE(cut.startsWith("Image info")) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
}

TEST_F(ComfortsTest, Type8SizesAreCheckedAsTypedAndABlankDecodeIsNotShown) {
    auto &w = start();
    auto &page = *w.TabSheetNISTType8Data;
    w.ShowPage(&page);
    page.NISTType8WidthEdit->setText("500");
    // setText() does not emit textEdited, which Qt keeps for edits by the user, so the test sends
    // the signal itself.
    emit page.NISTType8WidthEdit->textEdited("500");
    page.NISTType8WidthEdit->setText("5000");
    emit page.NISTType8WidthEdit->textEdited("5000");
    EXPECT_EQ(page.NIST8StatusBar->currentMessage(), "Width must be from 1 to 4000");
    // A valid size must also clear the message left by the bad one.
    page.NISTType8WidthEdit->setText("640");
    emit page.NISTType8WidthEdit->textEdited("640");
    EXPECT_TRUE(page.NIST8StatusBar->currentMessage().isEmpty());

    // All-one bits are valid Group 4 codes that draw nothing: a blank page.
    page.NISTType8HeightEdit->setText("480");
    std::ofstream(dir.file("sig.bin"), std::ios::binary) << std::string(2000, '\xff');
    dialogs.openAnswers.push_back(path("sig.bin"));
    // The decode gives a warning and no picture: showing a blank page would hide that the size
    // typed, 640 x 480, does not suit the data.
    page.NISTType8OpenButtonClick();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Warning: width and height do not fit the file's size."))
        << dialogs.messages[0].text.toStdString();
    EXPECT_FALSE(w.PictureShown());
}

TEST_F(ComfortsTest, PrintPreviewOffersFitToPageOnlyWithAResolution) {
    writeWsq("card.wsq");
    const QString plain = savePicture("plain.png", 40, 30, "PNG");
    auto &w = start();
    // The handler copies what it finds here, so the checks can run after the dialog has closed.
    struct Seen {
        QString name;
        bool fitEnabled = false;
        bool fitChecked = false;
    } seen;
    dialogs.onModal = [&](QDialog &d) {
        seen.name = d.objectName();
        if (auto *fit = d.findChild<QAction *>("FitToPageAction")) {
            seen.fitEnabled = fit->isEnabled();
            seen.fitChecked = fit->isChecked();
        }
        d.reject();
    };
    openThroughDialog(w, path("card.wsq"));
    w.MenuPrint->trigger();
    EXPECT_EQ(seen.name, "PrintPreviewDialog");
    // A file that states its resolution leaves the choice to the user, starting at true size.
    // Without one, fitting is the sole option, so the action is checked and disabled.
    EXPECT_TRUE(seen.fitEnabled);
    EXPECT_FALSE(seen.fitChecked);

    // Cleared so that the second half cannot pass on values left from the first. As fitChecked
    // starts out false, finding it true also proves that the action was found.
    seen = {};
    openThroughDialog(w, plain);
    w.MenuPrint->trigger();
    EXPECT_EQ(seen.name, "PrintPreviewDialog");
    EXPECT_FALSE(seen.fitEnabled);
    EXPECT_TRUE(seen.fitChecked);
}
