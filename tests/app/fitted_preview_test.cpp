// A large WSQ file opened into a fitted view is rebuilt from its low bands;
// the file's own pixels are loaded when the view or a command needs them.
#include "window_fixture.h"

#include "app/view_canvas.h"
#include "app/view_math.h"
#include "app/view_tools.h"
#include "imageio/formats.h"
#include "imageio/load.h"
#include "support/wsq_bytes.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

#include <cstdio>

namespace {

using lorimel::Size;

class FittedPreviewTest : public WindowTest {
protected:
    static constexpr int kWidth = 1200, kHeight = 1000;

    // Fit mode on, a scroll box of about 500 x 400, and a 1200 x 1000 WSQ
    // print opened: the fitted view needs no more than half its size.
    lorimel::TLorimelMainForm &openFitted() {
        auto &w = start();
        w.resize(560, 520);
        QApplication::processEvents();
        w.OpenFile(savePicture("first.png", 300, 200, "PNG"));
        w.FitViewSpeedButtonClick();
        const std::vector<unsigned char> bytes = testsupport::wsq_bytes(kWidth, kHeight);
        EXPECT_FALSE(bytes.empty());
        testsupport::write_file(dir.file("print.wsq"), bytes);
        wsqPath = QString::fromStdString(dir.file("print.wsq"));
        w.OpenFile(wsqPath);
        EXPECT_TRUE(dialogs.messages.empty());
        return w;
    }

    QImage fullPicture() { return imageio::load_image(wsqPath).image.convertToFormat(QImage::Format_Grayscale8); }

    void hover(QPoint at) {
        QWidget &image = *window->OutputImage;
        QMouseEvent event(QEvent::MouseMove, QPointF(at), image.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&image, &event);
    }

    QString wsqPath;
};

TEST_F(FittedPreviewTest, FittedOpenShowsTheLowBandsAndSaysTheFilesSize) {
    auto &w = openFitted();
    const lorimel::ImageDocument &doc = w.Document();
    ASSERT_TRUE(doc.reduced());
    EXPECT_GE(doc.reducedLevel, 1);
    EXPECT_EQ(doc.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(doc.picture.width(), (kWidth + (1 << doc.reducedLevel) - 1) >> doc.reducedLevel);
    EXPECT_TRUE(w.StatusText().startsWith("Image info: width = 1200, height = 1000"));
    // The fitted size and its percentage are those of the file's picture.
    const Size shown = w.DisplaySize();
    EXPECT_LE(shown.width, doc.picture.width());
    EXPECT_EQ(shown, lorimel::fit_view(w.ScrollBoxSize(), lorimel::aspect_ratio(kWidth, kHeight)).size);
    const int percent = static_cast<int>(100.0 * shown.width / kWidth + 0.5);
    EXPECT_EQ(w.Tools->ZoomPercentLabel->text(), QStringLiteral("Fit %1 %").arg(percent));
}

TEST_F(FittedPreviewTest, ReadingAPixelLoadsTheFilesOwnPixels) {
    auto &w = openFitted();
    ASSERT_TRUE(w.Document().reduced());
    const Size shown = w.DisplaySize();
    hover(QPoint(shown.width / 2, shown.height / 3));
    ASSERT_FALSE(w.Document().reduced());
    EXPECT_EQ(w.Document().picture.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(w.DisplaySize(), shown);
    // The value shown is the full decode's, at the file's pixel under the pointer.
    const QPointF p = static_cast<lorimel::ViewCanvas *>(w.OutputImage)->toPicture(QPoint(shown.width / 2, shown.height / 3));
    const QPoint pixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
    const int value = qGray(fullPicture().pixel(pixel));
    EXPECT_TRUE(w.Tools->ReadoutLabel->text().startsWith(QStringLiteral("x %1, y %2 px").arg(pixel.x()).arg(pixel.y())));
    EXPECT_TRUE(w.Tools->ReadoutLabel->text().endsWith(QStringLiteral("gray %1").arg(value)));
}

TEST_F(FittedPreviewTest, ZoomingPastThePreviewLoadsTheFullPicture) {
    auto &w = openFitted();
    ASSERT_TRUE(w.Document().reduced());
    w.OriginalSizeSpeedButtonClick();
    EXPECT_FALSE(w.Document().reduced());
    EXPECT_EQ(w.DisplaySize(), (Size{kWidth, kHeight}));
    EXPECT_EQ(w.Document().picture.convertToFormat(QImage::Format_Grayscale8), fullPicture());
}

TEST_F(FittedPreviewTest, SaveWritesTheFilesPixelsOrNothingWhenTheFileHasGone) {
    auto &w = openFitted();
    ASSERT_TRUE(w.Document().reduced());
    const QString out = QString::fromStdString(dir.file("saved.png"));
    ASSERT_TRUE(w.SaveFile(out, imageio::SavePng));
    EXPECT_EQ(QImage(out).convertToFormat(QImage::Format_Grayscale8), fullPicture());

    // Opened again, then the file goes away before the save.
    w.OpenFile(wsqPath);
    ASSERT_TRUE(w.Document().reduced());
    ASSERT_EQ(std::remove(wsqPath.toStdString().c_str()), 0);
    const QString lost = QString::fromStdString(dir.file("lost.png"));
    EXPECT_FALSE(w.SaveFile(lost, imageio::SavePng));
    EXPECT_FALSE(QFile::exists(lost));
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.messages.back().text.contains("Unable to read the full picture of"));
    EXPECT_TRUE(w.Document().reduced());
}

}  // namespace
