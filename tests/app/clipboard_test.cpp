// Copy and paste through the system clipboard, and the items and buttons
// that follow what there is to copy or paste.
#include "key_input.h"
#include "window_fixture.h"

#include "imagelib/imagelib.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>

#include <fstream>

namespace {

class ClipboardTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

TEST_F(ClipboardTest, CopyThenPasteGivesTheSamePixelsCentred) {
    // A library image (PGM), which the window keeps as 24 bits.
    const std::string pgm = dir.file("ridge.pgm");
    std::string pixels;
    for (int i = 0; i < 150 * 120; ++i) pixels += static_cast<char>(i * 7 % 256);
    std::ofstream(pgm, std::ios::binary) << "P5\n150 120\n255\n" << pixels;

    auto &w = start();
    dialogs.openAnswers.push_back(QString::fromStdString(pgm));
    w.OpenButtonClick();
    ASSERT_TRUE(dialogs.messages.empty());
    const QImage original = w.WorkBitmap();
    const QString title = w.windowTitle();

    w.CopyButtonClick();
    EXPECT_TRUE(w.PasteButton->isEnabled());
    // Something else takes the window's place before the paste.
    w.OpenFile(savePicture("other.png", 200, 150, "PNG"));
    w.ZoomInSpeedButtonClick();
    w.PasteButtonClick();

    EXPECT_EQ(w.WorkBitmap().convertToFormat(QImage::Format_RGB888), original);
    EXPECT_EQ(w.ImageWidth(), 150);
    EXPECT_EQ(w.ImageHeight(), 120);
    EXPECT_DOUBLE_EQ(w.AspectRatio(), 150.0 / 120.0);
    EXPECT_EQ(w.DisplaySize(), (lorimel::Size{150, 120}));
    EXPECT_EQ(w.OutputImage->size(), QSize(150, 120));
    EXPECT_EQ(w.PicturePosition(), lorimel::centred_position(w.ScrollBoxSize(), {150, 120}));
    EXPECT_EQ(w.StatusText(), "Image info: width = 150, height = 120, depth := 24 bits");
    EXPECT_EQ(w.LorimelPageControl->currentWidget(), w.TabSheetImage);
    // The caption and the names stay those of the files opened.
    EXPECT_EQ(w.windowTitle(), "other.png - Morvanet Lorimel");
    EXPECT_NE(w.windowTitle(), title);
    EXPECT_EQ(w.CurrentFileName(), QString::fromStdString(dir.file("other.png")));

    // Zoom works from the pasted image's own size; Save suggests the name of
    // the file shown last.
    w.ZoomInSpeedButtonClick();
    EXPECT_EQ(w.DisplaySize(), (lorimel::Size{195, 156}));
    w.SaveButtonClick();
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(dialogs.saveRequests[0].fileName, QString::fromStdString(dir.file("other.wsq")));
}

TEST_F(ClipboardTest, PasteEnabledAtStartWhenTheClipboardHoldsAnImageCopyNot) {
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    auto &w = start();
    w.MenuEditClick();
    EXPECT_TRUE(w.MenuPaste->isEnabled());
    EXPECT_FALSE(w.MenuCopy->isEnabled());
    w.MenuFileClick();
    EXPECT_FALSE(w.MenuSaveImage->isEnabled());
    w.TabSheetMenuShow();
    EXPECT_TRUE(w.PasteButton->isEnabled());
    EXPECT_FALSE(w.CopyButton->isEnabled());

    // Copy with nothing shown does nothing; the paste shows the red image
    // with the clipboard's depth and leaves Save as it was.
    w.CopyButtonClick();
    w.PasteButtonClick();
    EXPECT_EQ(w.WorkBitmap().pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_EQ(w.StatusText(), "Image info: width = 20, height = 10, depth := 32 bits");
    EXPECT_FALSE(w.SaveButton->isEnabled());
    EXPECT_EQ(w.windowTitle(), "Morvanet Lorimel");
    w.MenuEditClick();
    w.MenuFileClick();
    EXPECT_TRUE(w.MenuCopy->isEnabled());
    EXPECT_TRUE(w.MenuSaveImage->isEnabled());
}

TEST_F(ClipboardTest, NothingOnTheClipboardPastesNothing) {
    QGuiApplication::clipboard()->setText("not a picture");
    auto &w = start();
    w.MenuEditClick();
    EXPECT_FALSE(w.MenuPaste->isEnabled());
    w.PasteButtonClick();
    EXPECT_FALSE(w.PictureShown());
    EXPECT_EQ(w.StatusText(), "");
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
