// Stepping through a folder's images from the window: the list's order, the
// keys, the wheel and the buttons, when the list is rebuilt, and a file given
// on the command line.
#include "key_input.h"
#include "window_fixture.h"

#include "imagelib/imagelib.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class NavigationTest : public WindowTest {
protected:
    // A small WSQ file, so the folder holds the library's own format too.
    QString saveWsq(const std::string &name) {
        std::vector<unsigned char> gray(96 * 88);
        for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<unsigned char>(i * 13 % 251);
        unsigned char *bytes = nullptr;
        int length = 0;
        EXPECT_EQ(wsq_stream_encode(gray.data(), 96, 88, 0.75, 500, "", &bytes, &length), 0);
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<char *>(bytes), length);
        std::free(bytes);
        return path(name);
    }
    QString path(const std::string &name) const { return QString::fromStdString(dir.file(name)); }
    QString folder() const { return QString::fromStdString(dir.path().string()) + "/"; }

    // Opens `file` through the Open dialog.
    void choose(lorimel::TLorimelMainForm &w, const QString &file) {
        dialogs.openAnswers.push_back(file);
        w.OpenButtonClick();
    }
    void key(lorimel::TLorimelMainForm &w, int k) { press_in_window(w, k); }
    QString shown(const lorimel::TLorimelMainForm &w) const { return w.CurrentFileName(); }
};

TEST_F(NavigationTest, StepsThroughTheFolderGroupedByExtensionAndWraps) {
    saveWsq("a.wsq");
    saveWsq("c.wsq");
    savePicture("b.png", 30, 20, "PNG");
    savePicture("Scan10.PNG", 30, 20, "PNG");
    savePicture("scan2.png", 30, 20, "PNG");
    // Type-8 data is never listed, nor files of other kinds or subfolders.
    std::ofstream(dir.file("sig.bin")) << std::string(8, '\0');
    std::ofstream(dir.file("sig.txt")) << "0\r\n8\r\n8\r\n";
    std::filesystem::create_directory(dir.file("more.wsq"));

    auto &w = start();
    choose(w, path("a.wsq"));
    EXPECT_FALSE(w.ImageListValid());

    key(w, Qt::Key_Right);
    EXPECT_EQ(w.DirectoryImageList(),
              (QStringList{path("a.wsq"), path("c.wsq"), path("b.png"), path("scan2.png"), path("Scan10.PNG")}));
    EXPECT_EQ(shown(w), path("c.wsq"));
    EXPECT_EQ(w.windowTitle(), "c.wsq - Morvanet Lorimel");
    key(w, Qt::Key_PageDown);
    EXPECT_EQ(shown(w), path("b.png"));
    key(w, Qt::Key_End);
    EXPECT_EQ(shown(w), path("Scan10.PNG"));
    key(w, Qt::Key_Right);  // wraps to the first
    EXPECT_EQ(shown(w), path("a.wsq"));
    key(w, Qt::Key_Left);  // and back to the last
    EXPECT_EQ(shown(w), path("Scan10.PNG"));
    key(w, Qt::Key_PageUp);
    EXPECT_EQ(shown(w), path("scan2.png"));
    key(w, Qt::Key_Home);
    EXPECT_EQ(shown(w), path("a.wsq"));

    // The wheel (over the picture) and the zoom panel's buttons step too.
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.ProcessedImageScrollBox->viewport(), &down);
    EXPECT_EQ(shown(w), path("c.wsq"));
    w.NextImageButton->click();
    EXPECT_EQ(shown(w), path("b.png"));
    w.PreviousImageButton->click();
    w.PreviousImageButton->click();
    EXPECT_EQ(shown(w), path("a.wsq"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(w.keyPreview());

    // Only on the Image page.
    w.ShowPage(w.TabSheetConverter);
    w.FormMouseWheelDown();
    EXPECT_EQ(shown(w), path("a.wsq"));
}

TEST_F(NavigationTest, AFolderHoldingOnlyTheOpenedFileGoesNowhere) {
    const QString only = savePicture("only.png", 30, 20, "PNG");
    auto &w = start();
    choose(w, only);
    const QString status = w.StatusText();
    for (int k : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown})
        key(w, k);
    w.FormMouseWheelUp();
    EXPECT_EQ(w.DirectoryImageList(), QStringList{only});
    EXPECT_EQ(w.StatusText(), status);  // never reopened
    EXPECT_EQ(w.PreviousImageIndex(), -1);
}

TEST_F(NavigationTest, HomeRightAfterARebuildReopensTheFirstFile) {
    saveWsq("a.wsq");
    savePicture("b.png", 30, 20, "PNG");
    auto &w = start();
    choose(w, path("a.wsq"));
    w.setWindowTitle("changed");
    key(w, Qt::Key_Home);
    EXPECT_EQ(w.ImageIndex(), 0);
    EXPECT_EQ(w.windowTitle(), "a.wsq - Morvanet Lorimel");  // opened again
    w.setWindowTitle("changed");
    key(w, Qt::Key_Home);  // no step since: nothing to open
    EXPECT_EQ(w.windowTitle(), "changed");
}

TEST_F(NavigationTest, ADialogOpenInAnotherFolderRebuildsTheList) {
    std::filesystem::create_directory(dir.file("first"));
    std::filesystem::create_directory(dir.file("second"));
    savePicture("first/a.png", 30, 20, "PNG");
    savePicture("first/b.png", 30, 20, "PNG");
    savePicture("second/x.png", 30, 20, "PNG");
    savePicture("second/y.png", 30, 20, "PNG");
    savePicture("second/z.png", 30, 20, "PNG");
    auto &w = start();
    choose(w, path("first/a.png"));
    key(w, Qt::Key_Right);
    EXPECT_EQ(shown(w), path("first/b.png"));

    // Another file of the same folder: the list and the position stay.
    choose(w, path("first/a.png"));
    EXPECT_TRUE(w.ImageListValid());

    choose(w, path("second/y.png"));
    EXPECT_FALSE(w.ImageListValid());
    key(w, Qt::Key_Right);
    EXPECT_EQ(shown(w), path("second/z.png"));
    EXPECT_EQ(w.DirectoryImageList().size(), 3);
}

// A file opened from outside the dialog names the folder until the dialog is
// used; after that, only the dialog does.
TEST_F(NavigationTest, ACommandLineFileNamesTheFolderUntilTheDialogIsUsed) {
    std::filesystem::create_directory(dir.file("cards"));
    std::filesystem::create_directory(dir.file("other"));
    saveWsq("cards/scan1.wsq");
    saveWsq("cards/scan2.wsq");
    saveWsq("cards/scan10.wsq");
    savePicture("other/p.png", 30, 20, "PNG");
    savePicture("other/q.png", 30, 20, "PNG");

    // A relative name, as typed in a terminal.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto &w = start({"cards/./scan2.wsq"});
    for (int i = 0; i < 50 && w.CurrentFileName().isEmpty(); ++i) QApplication::processEvents();
    std::filesystem::current_path(cwd);

    EXPECT_EQ(shown(w), path("cards/scan2.wsq"));
    EXPECT_EQ(w.DialogDirectory(), path("cards") + "/");
    EXPECT_EQ(w.LastDialogFileName(), path("cards/scan2.wsq"));
    key(w, Qt::Key_Right);
    EXPECT_EQ(shown(w), path("cards/scan10.wsq"));

    // A second file from outside, before any dialog: it takes over.
    w.OpenExternalFile(path("other/p.png"));
    key(w, Qt::Key_Right);
    EXPECT_EQ(shown(w), path("other/q.png"));

    // After a file chosen in the dialog, files from outside leave the folder alone.
    choose(w, path("cards/scan1.wsq"));
    w.OpenExternalFile(path("other/p.png"));
    EXPECT_EQ(w.DialogDirectory(), path("cards") + "/");
    key(w, Qt::Key_Right);
    EXPECT_EQ(shown(w), path("cards/scan2.wsq"));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(NavigationTest, ADeletedEntryReportsAndStillMoves) {
    savePicture("a.png", 30, 20, "PNG");
    savePicture("b.png", 30, 20, "PNG");
    savePicture("c.png", 30, 20, "PNG");
    auto &w = start();
    choose(w, path("a.png"));
    key(w, Qt::Key_Right);  // builds the list
    std::filesystem::remove(dir.file("c.png"));
    key(w, Qt::Key_Right);
    EXPECT_EQ(w.ImageIndex(), 2);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Unable to read image file " + path("c.png")))
        << dialogs.messages[0].text.toStdString();
    key(w, Qt::Key_Right);
    EXPECT_EQ(shown(w), path("a.png"));
}

// After a picture larger than the box (shown scrolled to its middle), the
// next, smaller one is centred on the page, not shifted by that scroll.
TEST_F(NavigationTest, ASmallPictureAfterALargeOneIsCentred) {
    savePicture("a_large.png", 1600, 1500, "PNG");
    savePicture("b_small.png", 400, 375, "PNG");
    auto &w = start();
    choose(w, path("a_large.png"));
    ASSERT_GT(w.ProcessedImageScrollBox->horizontalScrollBar()->value(), 0);
    key(w, Qt::Key_Right);
    ASSERT_EQ(shown(w), path("b_small.png"));
    EXPECT_EQ(w.ProcessedImageScrollBox->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(w.ProcessedImageScrollBox->verticalScrollBar()->value(), 0);
    EXPECT_EQ(w.PicturePosition(), lorimel::centred_position({w.TabSheetImage->width(), w.TabSheetImage->height()},
                                                             {400, 375}));
}

TEST_F(NavigationTest, NothingChosenYetFindsNothing) {
    auto &w = start();
    key(w, Qt::Key_Right);
    EXPECT_TRUE(w.ImageListValid());
    EXPECT_TRUE(w.DirectoryImageList().isEmpty());
    EXPECT_TRUE(w.CurrentFileName().isEmpty());
}

}  // namespace
