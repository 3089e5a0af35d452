// The examiner's view tools in the window: zoom around the cursor beside the
// folder-stepping wheel, the fit mode, the readout, the measuring line and
// Escape, and view adjustments that never reach the saved file.
#include "key_input.h"
#include "window_fixture.h"

#include "app/adjust_view_panel.h"
#include "app/compare_pane.h"
#include "app/view_canvas.h"
#include "app/view_tools.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

using lorimel::Size;

// 500 ppi in the dots per metre a PNG carries.
constexpr int kDpm500 = 19685;

// Runs the tools in a real window and feeds them built events. Each test calls start() before
// using the helpers, because they reach through the window pointer. sendEvent delivers at once, so
// a result can be checked on the next line.
class ViewToolsTest : public WindowTest {
protected:
    // A picture whose pixel (x, y) has the value (x + 3y) mod 256, saved as PNG,
    // with 500 ppi when asked.
    QString picture(const std::string &name, int width, int height, bool ppi) {
        QImage image(width, height, QImage::Format_Grayscale8);
        // Neighbouring pixels differ by 1 across and 3 down, so a readout that is off by a pixel
        // or swaps x and y shows a wrong gray value.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.scanLine(y)[x] = static_cast<uchar>((x + 3 * y) & 0xFF);
        if (ppi) {
            image.setDotsPerMeterX(kDpm500);
            image.setDotsPerMeterY(kDpm500);
        }
        const QString path = QString::fromStdString(dir.file(name));
        // A failed save is recorded but does not stop the test, since the path is returned either
        // way.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // The cast is unchecked and relies on OutputImage being a ViewCanvas.
    lorimel::ViewCanvas &canvas() { return *static_cast<lorimel::ViewCanvas *>(window->OutputImage); }
    QWidget &viewport() { return *window->ProcessedImageScrollBox->viewport(); }

    // The position is in viewport coordinates, unlike in mouse(), which takes those of the image
    // widget. Qt counts dy in eighths of a degree, so 120 is one notch of a common wheel and a
    // negative value turns it towards the user.
    void wheel(QPoint at, int dy, Qt::KeyboardModifiers modifiers) {
        const QPointF global = viewport().mapToGlobal(QPointF(at));
        QWheelEvent event(QPointF(at), global, QPoint(), QPoint(0, dy), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&viewport(), &event);
    }

    // Qt separates the button that caused the event from the buttons held after it: a move passes
    // NoButton as the first, and a release leaves the released button out of the second.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget &image = *window->OutputImage;
        QMouseEvent event(type, QPointF(at), image.mapToGlobal(QPointF(at)), button, buttons, modifiers);
        QApplication::sendEvent(&image, &event);
    }
};

TEST_F(ViewToolsTest, CtrlWheelZoomsAroundTheCursorWhileThePlainWheelStillSteps) {
    auto &w = start();
    const QString first = picture("a.png", 545, 622, false);
    picture("b.png", 300, 200, false);
    w.OpenExternalFile(first);
    ASSERT_EQ(w.DisplaySize(), (Size{545, 622}));
    const QPoint at(150, 120);
    // The cursor goes from viewport to image widget to picture coordinates, which gives the
    // picture point that the zoom must hold in place.
    const QPointF under = canvas().toPicture(w.OutputImage->mapFrom(&viewport(), at));

    wheel(at, 120, Qt::ControlModifier);
    // Sides are rounded to the nearest pixel: 545 * 1.33 = 724.85 gives 725 and 622 * 1.33 =
    // 827.26 gives 827.
    EXPECT_EQ(w.DisplaySize(), (Size{725, 827}));  // 133 %
    EXPECT_EQ(w.OutputImage->size(), QSize(725, 827));
    // The mapping has to be done again, because the zoom resized the image widget and may have
    // moved it. One picture pixel of tolerance covers rounding to whole screen pixels.
    const QPointF still = canvas().toPicture(w.OutputImage->mapFrom(&viewport(), at));
    EXPECT_NEAR(still.x(), under.x(), 1.0);
    EXPECT_NEAR(still.y(), under.y(), 1.0);
    EXPECT_EQ(w.Tools->ZoomPercentLabel->text(), "133 %");
    // The picture is larger than the box now: scroll bars reach all of it.
    EXPECT_GT(w.ProcessedImageScrollBox->verticalScrollBar()->maximum(), 0);

    wheel(at, -240, Qt::ControlModifier);  // two stops out: 100 %, 75 %
    // One event carrying two notches takes two stops. 622 * 0.75 = 466.5 becomes 467, and the file
    // must not change while Ctrl is held.
    EXPECT_EQ(w.DisplaySize(), (Size{409, 467}));
    EXPECT_EQ(w.CurrentFileName(), first);

    wheel(at, -120, Qt::NoModifier);
    EXPECT_TRUE(w.CurrentFileName().endsWith("b.png"));
}

TEST_F(ViewToolsTest, ShiftWheelPansALargePicture) {
    auto &w = start();
    w.OpenExternalFile(picture("big.png", 1600, 1500, false));
    // Full size makes the picture larger than the view, which panning needs; a side that fits
    // would stay put.
    w.Tools->ZoomAbout(1.0, QPoint(0, 0));
    const lorimel::Point before = w.PicturePosition();
    wheel(QPoint(50, 50), -120, Qt::ShiftModifier);
    // One notch down moves the picture up by 80 screen pixels and leaves x and the scale alone.
    EXPECT_EQ(w.PicturePosition(), (lorimel::Point{before.x, before.y - 80}));
    EXPECT_EQ(w.DisplaySize(), (Size{1600, 1500}));
}

TEST_F(ViewToolsTest, FitStaysThroughResizeAndTheNextPictureUntilTheUserZooms) {
    auto &w = start();
    const QString first = picture("a.png", 545, 622, false);
    picture("b.png", 1600, 1000, false);
    w.OpenExternalFile(first);
    w.Tools->MenuFitToWindow->trigger();
    // The expected size is worked out from the scroll box at the time of each call, so the test
    // does not depend on the size the desktop really grants. The cast keeps the ratio from being
    // an integer division.
    auto fitted = [&](Size image) {
        const QSize box = w.ProcessedImageScrollBox->size();
        return lorimel::fit_view({box.width(), box.height()}, double(image.width) / image.height).size;
    };
    EXPECT_EQ(w.DisplaySize(), fitted({545, 622}));
    EXPECT_TRUE(w.Tools->ZoomPercentLabel->text().startsWith("Fit "));

    w.resize(1000, 900);
    // Pending layout and resize events must be handled before the new size is read.
    QApplication::processEvents();
    EXPECT_EQ(w.DisplaySize(), fitted({545, 622}));
    w.showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(w.DisplaySize(), fitted({545, 622}));
    // Leaves the maximised state so that the later resize works on a normal window.
    w.showNormal();
    QApplication::processEvents();

    // Calls the key handler directly, so stepping to the next file does not depend on keyboard
    // focus.
    w.FormKeyDown(Qt::Key_Right);
    EXPECT_TRUE(w.CurrentFileName().endsWith("b.png"));
    EXPECT_EQ(w.DisplaySize(), fitted({1600, 1000}));

    // A zoom ends the mode: the next resize only re-centres.
    w.ZoomOutSpeedButtonClick();
    // Remembers the size after the zoom; a view still in fit mode would change it at the next
    // resize.
    const Size zoomed = w.DisplaySize();
    EXPECT_FALSE(w.Tools->MenuFitToWindow->isChecked());
    w.resize(700, 650);
    QApplication::processEvents();
    EXPECT_EQ(w.DisplaySize(), zoomed);
    // Ctrl+1 is the original size.
    w.Tools->MenuOriginalSize->trigger();
    EXPECT_EQ(w.DisplaySize(), (Size{1600, 1000}));
    EXPECT_EQ(w.Tools->ZoomPercentLabel->text(), "100 %");
}

TEST_F(ViewToolsTest, ReadoutGivesPixelMillimetresAndValueOrSaysThereIsNoResolution) {
    auto &w = start();
    w.OpenExternalFile(picture("ppi.png", 400, 300, true));
    w.Tools->ZoomAbout(2.0, QPoint(0, 0));
    // At 200 % a file pixel covers two screen pixels, so 2 * 123 + 1 = 247 lies inside pixel 123
    // and not on its border. The gray sum 123 + 135 = 258 wraps to 2.
    mouse(QEvent::MouseMove, QPoint(2 * 123 + 1, 2 * 45 + 1), Qt::NoButton, Qt::NoButton);
    // Pixel 123, 45 of a 500 ppi picture: centre at 6.27, 2.31 mm; value 123 + 135.
    EXPECT_EQ(w.Tools->ReadoutLabel->text(), "x 123, y 45 px = 6.27, 2.31 mm, gray 2");

    w.OpenExternalFile(picture("none.png", 400, 300, false));
    // At original size a widget position is the pixel itself, so (10, 20) has the value 10 + 3 *
    // 20 = 70.
    w.Tools->OriginalSize();
    mouse(QEvent::MouseMove, QPoint(10, 20), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w.Tools->ReadoutLabel->text(), "x 10, y 20 px (no resolution), gray 70");
}

TEST_F(ViewToolsTest, ShiftDragMeasuresAndEscapeClearsBeforeItCloses) {
    auto &w = start();
    w.OpenExternalFile(picture("ppi.png", 800, 600, true));
    w.Tools->ZoomAbout(0.5, QPoint(0, 0));
    const lorimel::Point before = w.PicturePosition();
    // Kept to prove later that clearing the line brings this text back.
    const QString info = w.StatusText();
    ASSERT_TRUE(info.startsWith("Image info: width = 800"));
    mouse(QEvent::MouseButtonPress, QPoint(10, 20), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseMove, QPoint(160, 100), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    // The release point ends the line. It lies level with the press, so the detour of the move
    // before it must leave no trace in the length or angle.
    mouse(QEvent::MouseButtonRelease, QPoint(260, 20), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    // Measuring does not drag the picture.
    EXPECT_EQ(w.PicturePosition(), before);
    const auto m = w.Tools->CurrentMeasurement();
    ASSERT_TRUE(m.has_value());
    EXPECT_NEAR(m->pixels, 500.0, 1e-9);  // 250 screen pixels at 50 %
    EXPECT_NEAR(*m->mm, 25.4, 1e-9);
    EXPECT_NEAR(m->degrees, 0.0, 1e-9);
    EXPECT_TRUE(w.StatusText().startsWith("Line: 500.0 px = 25.40 mm = 1.000 in"));

    // With the tool on, a plain drag measures too.
    w.Tools->MenuMeasuringTool->trigger();
    mouse(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(0, 100), Qt::LeftButton, Qt::NoButton);
    // Screen y grows downwards while angles count upwards as positive, so a drag straight down
    // gives -90. The new line has replaced the earlier one.
    EXPECT_NEAR(w.Tools->CurrentMeasurement()->degrees, -90.0, 1e-9);
    EXPECT_EQ(w.PicturePosition(), before);

    // Key shortcuts need an active window, so it is activated and the events are processed before
    // Escape is sent.
    w.activateWindow();
    QApplication::processEvents();
    // The first Escape is used up by the measurement; with nothing left to clear, the second one
    // closes the window.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.Tools->CurrentMeasurement().has_value());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.StatusText(), info);  // the file's line is back
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(ViewToolsTest, AdjustmentsChangeTheViewButSaveWritesTheFilesPixels) {
    auto &w = start();
    const QString path = picture("a.png", 40, 30, false);
    w.OpenExternalFile(path);
    // Taken before any adjustment, as the reference for the document and for the saved file.
    const QImage file = w.Document().picture;
    const QString saveText = w.MenuSaveImage->text();

    w.Tools->MenuInvertView->trigger();
    w.Tools->MenuRotateClockwise->trigger();
    const QImage &shown = canvas().picture();
    ASSERT_EQ(shown.size(), QSize(30, 40));
    // Turned clockwise: the file's bottom-left pixel is shown top-left.
    EXPECT_EQ(qGray(shown.pixel(0, 0)), 255 - qGray(file.pixel(0, 29)));
    EXPECT_EQ(w.DisplaySize(), (Size{30, 40}));
    EXPECT_TRUE(w.Tools->ZoomPercentLabel->text().endsWith("view adjusted"));
    EXPECT_NE(w.MenuSaveImage->text(), saveText);
    EXPECT_TRUE(w.MenuSaveImage->text().contains("file's pixels"));
    // The readout names the file's pixel and value, not the shown ones.
    mouse(QEvent::MouseMove, QPoint(0, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w.Tools->ReadoutLabel->text(), "x 0, y 29 px (no resolution), gray 87");

    EXPECT_EQ(w.Document().picture, file);
    const QString out = QString::fromStdString(dir.file("saved.png"));
    ASSERT_TRUE(w.SaveFile(out, 4));
    const QImage saved(out);
    ASSERT_EQ(saved.size(), file.size());
    // Both pictures are brought to one format, so that only pixel values are compared and not the
    // format the PNG was loaded in.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_Grayscale8), file.convertToFormat(QImage::Format_Grayscale8));

    w.Tools->MenuResetView->trigger();
    EXPECT_EQ(canvas().picture().size(), QSize(40, 30));
    EXPECT_EQ(w.MenuSaveImage->text(), saveText);
    EXPECT_FALSE(w.Tools->ZoomPercentLabel->text().contains("adjusted"));
}

TEST_F(ViewToolsTest, AdjustPanelDrivesTheToneAndShowsTheHistogram) {
    auto &w = start();
    w.OpenExternalFile(picture("a.png", 64, 32, false));
    w.Tools->MenuAdjustView->trigger();
    lorimel::AdjustViewPanel *panel = w.Tools->AdjustPanel;
    // The panel is used through this pointer from here on, so the test stops if the menu entry did
    // not provide one.
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(w.Tools->Tone().identity());
    // Every pixel of the shown picture is counted.
    std::uint64_t total = 0;
    for (const auto n : panel->ShownHistogram->histogram()) total += n;
    EXPECT_EQ(total, 64u * 32u);

    // Moving the controls is enough: the values must arrive in the tools' tone, and the menu's
    // invert entry must follow the check box.
    panel->ContrastSlider->setValue(40);
    panel->InvertCheckBox->setChecked(true);
    EXPECT_EQ(w.Tools->Tone().contrast, 40);
    EXPECT_TRUE(w.Tools->Tone().invert);
    EXPECT_TRUE(w.Tools->MenuInvertView->isChecked());
    // The histogram follows the shown picture: inverted, value 0 became 255.
    EXPECT_EQ(panel->ShownHistogram->histogram(), lorimel::gray_histogram(canvas().picture()));
    EXPECT_GT(panel->ShownHistogram->histogram()[255], 0u);

    // Reset also has to travel back into the controls, or the slider and check box would show
    // settings that are no longer in force.
    panel->ResetViewButton->click();
    EXPECT_TRUE(w.Tools->Tone().identity());
    EXPECT_EQ(panel->ContrastSlider->value(), 0);
    EXPECT_FALSE(panel->InvertCheckBox->isChecked());
}

}  // namespace

namespace {

TEST_F(ViewToolsTest, CompareShowsASecondPrintThatFollowsTheZoomUntilUnlinked) {
    auto &w = start();
    const QString first = picture("a.png", 300, 200, true);
    picture("b.png", 400, 300, false);
    w.OpenExternalFile(first);
    w.Tools->MenuCompare->trigger();
    lorimel::ComparePane *pane = w.Tools->Compare;
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    // It starts on the shown file; >> steps through its own folder only.
    EXPECT_EQ(pane->FileName(), first);
    // The step must change the pane alone; the main window stays on its own file.
    pane->NextButton->click();
    EXPECT_TRUE(pane->FileName().endsWith("b.png"));
    EXPECT_EQ(w.CurrentFileName(), first);
    EXPECT_TRUE(pane->CaptionLine->text().startsWith("b.png: 400 x 300, no resolution"));

    // Linked: the main view's zoom reaches the pane.
    w.Tools->ZoomAbout(2.0, QPoint(0, 0));
    EXPECT_DOUBLE_EQ(pane->Scale(), 2.0);
    // The link passes on the scale, not the size: the pane's own 400 x 300 picture at 200 % is 800
    // x 600.
    EXPECT_EQ(pane->Canvas->size(), QSize(800, 600));
    pane->LinkedCheckBox->setChecked(false);
    w.Tools->ZoomAbout(1.0, QPoint(0, 0));
    // Once unlinked, the pane keeps the last scale it received.
    EXPECT_DOUBLE_EQ(pane->Scale(), 2.0);

    // A drag measures in the pane; Escape's entry clears it.
    auto drag = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), pane->Canvas->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(pane->Canvas, &e);
    };
    drag(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton);
    drag(QEvent::MouseButtonRelease, QPoint(120, 160), Qt::NoButton);
    ASSERT_TRUE(pane->CurrentMeasurement().has_value());
    // The drag is 200 screen pixels long, the hypotenuse of 120 and 160, which is 100 file pixels
    // at this scale.
    EXPECT_NEAR(pane->CurrentMeasurement()->pixels, 100.0, 1e-9);  // at 200 %
    // The main view has no line in this test, so the pane's line alone must enable the shared
    // entry.
    EXPECT_TRUE(w.Tools->MenuClearMeasurement->isEnabled());
    w.Tools->MenuClearMeasurement->trigger();
    EXPECT_FALSE(pane->CurrentMeasurement().has_value());

    // The same entry that opened the pane hides it again.
    w.Tools->MenuCompare->trigger();
    EXPECT_FALSE(pane->isVisible());
}

}  // namespace
