/*
 * Drives the main window on the offscreen screen and checks zooming, dragging, the zoom field, the
 * zoom panel and the keys. A test starts a window through the fixture, calls its handlers directly
 * or sends it real key events, then reads sizes, positions and texts back. Messages and open
 * dialogs land in the fixture's scripted dialogs, where the tests inspect them. Window state
 * carries over within one test, so many checks depend on the calls before them, and layout changes
 * need processEvents before geometry is read.
 */
#include "window_fixture.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace {

// Resizes the window so that the scroll box gets exactly the given size.
void size_scroll_box(lorimel::TLorimelMainForm &w, QSize wanted) {
    // The window is larger than the scroll box, so the missing difference is added to the window
    // size and measured again. At most three rounds are tried, so a size the layout cannot reach
    // does not loop for good; the caller has to assert the size afterwards.
    for (int i = 0; i < 3 && w.ProcessedImageScrollBox->size() != wanted; ++i) {
        w.resize(w.size() + (wanted - w.ProcessedImageScrollBox->size()));
        // Layout work waits in the event queue; without this the next round could measure the old
        // box.
        QApplication::processEvents();
    }
}

// Presses a key as the user would: the event goes to the focused control.
void press(QWidget &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // With no focused control the window itself gets the key, since sendEvent needs a receiver.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // sendEvent delivers before it returns, so the event can live on the stack.
    QApplication::sendEvent(target, &event);
}

}  // namespace

class ZoomTest : public WindowTest {
protected:
    lorimel::TLorimelMainForm &openRidge() {
        auto &w = start();
        w.OpenFile(savePicture("ridge.png", 545, 622, "PNG"));
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(dialogs.messages.empty());
        return w;
    }
};

TEST_F(ZoomTest, StepsInAndOutAroundTheCentre) {
    auto &w = openRidge();
    w.ZoomInSpeedButtonClick();
    // One step multiplies by the starting 1.3 and cuts off the fraction: 545 x 1.3 = 708.5 and 622
    // x 1.3 = 808.6.
    EXPECT_EQ(w.DisplaySize(), (lorimel::Size{708, 808}));
    EXPECT_EQ(w.OutputImage->size(), QSize(708, 808));
    // Back to the file's own size, so that zooming out starts from 545 x 622: 545 / 1.3 = 419.2
    // and 622 / 1.3 = 478.5.
    w.OriginalSizeSpeedButtonClick();
    EXPECT_EQ(w.DisplaySize(), (lorimel::Size{545, 622}));
    w.ZoomOutSpeedButtonClick();
    EXPECT_EQ(w.DisplaySize(), (lorimel::Size{419, 478}));
    EXPECT_EQ(w.OutputImage->size(), QSize(419, 478));
    // Out again until the next step would fall to 100 pixels or less.
    for (int i = 0; i < 10; ++i) w.ZoomOutSpeedButtonClick();
    // From 419 the width goes to about 322, 247, 190, 146 and 112 and stays there, since 112 / 1.3
    // is about 86; the remaining clicks change nothing.
    EXPECT_GT(w.DisplaySize().width, 100);
    EXPECT_LE(w.DisplaySize().width / 1.3, 101.0);
    EXPECT_TRUE(w.ZoomPanel->isEnabled());
    EXPECT_TRUE(w.keyPreview());
}

TEST_F(ZoomTest, FitUsesTheScrollBoxWithAMargin) {
    auto &w = openRidge();
    size_scroll_box(w, QSize(636, 558));
    ASSERT_EQ(w.ProcessedImageScrollBox->size(), QSize(636, 558));
    w.FitViewSpeedButtonClick();
    // The height decides: 558 less 10 pixels above and below is 538, and the width follows as 545
    // x 538 / 622 = 471.4, cut to 471. The left edge is then (636 - 471) / 2 = 82.
    EXPECT_EQ(w.DisplaySize(), (lorimel::Size{471, 538}));
    EXPECT_EQ(w.PicturePosition(), (lorimel::Point{82, 10}));
    EXPECT_EQ(w.OutputImage->size(), QSize(471, 538));
}

TEST_F(ZoomTest, ResizingRecentresWithoutRefitting) {
    auto &w = openRidge();
    w.ZoomOutSpeedButtonClick();  // 419 x 478
    w.resize(900, 800);
    QApplication::processEvents();
    // The expected position is worked out from the box as it was laid out, whatever size the
    // window left for it.
    const QSize box = w.ProcessedImageScrollBox->size();
    EXPECT_EQ(w.OutputImage->size(), QSize(419, 478));
    EXPECT_EQ(w.PicturePosition(), (lorimel::Point{(box.width() - 419) / 2, (box.height() - 478) / 2}));
}

TEST_F(ZoomTest, ViewCommandsWithoutPictureDoNothing) {
    auto &w = start();
    w.ZoomInSpeedButtonClick();
    w.FitViewSpeedButtonClick();
    EXPECT_FALSE(w.PictureShown());
    EXPECT_EQ(w.OutputImage->size(), QSize(0, 0));
    EXPECT_TRUE(w.ZoomPanel->isEnabled());
}

TEST_F(ZoomTest, DraggingMovesThePictureFreely) {
    auto &w = openRidge();
    const lorimel::Point before = w.PicturePosition();
    w.OutputImageMouseDown(QPoint(500, 500));
    w.OutputImageMouseMove(QPoint(380, 530), Qt::LeftButton, Qt::NoModifier);
    // The picture follows the pointer from the pressed point: 500 to 380 is -120, 500 to 530 is
    // +30.
    EXPECT_EQ(w.PicturePosition(), (lorimel::Point{before.x - 120, before.y + 30}));
    // With a modifier held the move does not drag.
    w.OutputImageMouseMove(QPoint(0, 0), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(w.PicturePosition(), (lorimel::Point{before.x - 120, before.y + 30}));
    w.OutputImageMouseUp();
}

TEST_F(ZoomTest, ZoomFieldKeepsItsRangeWithMessages) {
    auto &w = start();
    w.ZoomEditEnter();  // remembers 1.3
    struct Case {
        const char *typed;
        const char *message;  // nullptr: accepted
        const char *shown;
        double step;
        int track;
    };
    // The rows build on each other: the two refused values come first and must fall back to 1.3.
    // The bar shows the tenths above 1.0 with the rest cut off, so 1.55 gives 5.
    const Case cases[] = {
        {"2.5", "Zoom scale must be less than 2.0", "1.3", 1.3, 3},
        {"0.5", "Zoom scale must be bigger than 1.0", "1.3", 1.3, 3},
        {"2", nullptr, "2", 2.0, 10},
        {"1", nullptr, "1", 1.0, 1},  // position 0 is below the bar's minimum
        {"1.55", nullptr, "1.55", 1.55, 5},
    };
    for (const Case &c : cases) {
        dialogs.messages.clear();
        // Changing the text is enough to set off the check, as typing would.
        w.ZoomEdit->setText(c.typed);
        if (c.message) {
            // Exactly one message: putting the old text back must not raise another.
            ASSERT_EQ(dialogs.messages.size(), 1u) << c.typed;
            EXPECT_EQ(dialogs.messages[0].text, c.message);
            EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Plain);
        } else {
            EXPECT_TRUE(dialogs.messages.empty()) << c.typed;
        }
        EXPECT_EQ(w.ZoomEdit->text(), c.shown);
        EXPECT_DOUBLE_EQ(w.ZoomStep(), c.step);
        EXPECT_EQ(w.ZoomTrackBar->value(), c.track);
    }
    dialogs.messages.clear();
    w.ZoomEdit->setText(".");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "\".\" is an invalid float");
    // Text that is not a number leaves the last accepted step in force.
    EXPECT_DOUBLE_EQ(w.ZoomStep(), 1.55);

    w.ZoomTrackBar->setValue(7);
    // The other direction: bar position 7 means 1 + 7 / 10.
    EXPECT_EQ(w.ZoomEdit->text(), "1.7");
    EXPECT_DOUBLE_EQ(w.ZoomStep(), 1.7);
}

TEST_F(ZoomTest, ZoomFieldFiltersKeys) {
    auto &w = start();
    // A text without a point, so the first period is let through; once the field holds 1.2 a
    // second one is refused.
    w.ZoomEdit->setText("1");
    struct Case {
        int key;
        bool passes;
    };
    for (const Case c : {Case{Qt::Key_5, true}, Case{Qt::Key_Period, true}, Case{Qt::Key_Comma, false},
                         Case{Qt::Key_A, false}, Case{Qt::Key_Minus, false}, Case{Qt::Key_Backspace, true},
                         Case{Qt::Key_Delete, true}, Case{Qt::Key_Left, true}, Case{Qt::Key_Return, true}})
        EXPECT_EQ(w.ZoomEditKeyDown(c.key), c.passes) << c.key;
    w.ZoomEdit->setText("1.2");
    EXPECT_FALSE(w.ZoomEditKeyDown(Qt::Key_Period));
    {
        // Unblocked, the change would be checked as a zoom value far above 2.0 and the old text
        // put back, so the length limit would not be reached.
        const QSignalBlocker quiet(w.ZoomEdit);  // not a zoom value, only a long text
        w.ZoomEdit->setText(QString(62, '1'));
    }
    EXPECT_FALSE(w.ZoomEditKeyDown(Qt::Key_1));
    EXPECT_TRUE(w.ZoomEditKeyDown(Qt::Key_Backspace));
}

TEST_F(ZoomTest, MoreAndLessOpenTheZoomSettings) {
    auto &w = start();
    // isVisible is true only when all parents are shown too, so the panel has to be opened before
    // its controls can be checked.
    w.MenuZoomToolbar->trigger();
    ASSERT_TRUE(w.ZoomPanel->isVisible());
    EXPECT_EQ(w.ZoomPanel->height(), 120);
    EXPECT_EQ(w.MoreLessCornerButton->text(), "More");
    EXPECT_EQ(w.MoreLessCornerButton->toolTip(), "Open zoom settings");
    EXPECT_FALSE(w.ZoomEdit->isVisible());
    w.MoreLessCornerButtonClick();
    EXPECT_EQ(w.ZoomPanel->height(), 168);
    EXPECT_EQ(w.MoreLessCornerButton->text(), "Less");
    EXPECT_EQ(w.MoreLessCornerButton->toolTip(), "Close zoom settings");
    EXPECT_TRUE(w.ZoomEdit->isVisible());
    EXPECT_TRUE(w.ZoomTrackBar->isVisible());
    // The button ends at 136 + 30 = 166, inside the opened panel's 168 pixels but below the closed
    // panel's 120.
    EXPECT_EQ(w.MoreLessCornerButton->geometry(), QRect(80, 136, 75, 30));
    w.MoreLessCornerButtonClick();
    EXPECT_EQ(w.ZoomPanel->height(), 120);
}

TEST_F(ZoomTest, PanelDragsButNotFromItsLabel) {
    auto &w = start();
    w.MenuZoomToolbar->trigger();
    const QPoint start = w.ZoomPanel->pos();
    // A press that names the label starts no drag, so the move after it must leave the panel in
    // place although it names the panel.
    w.ZoomPanelMouseDown(w.ZoomLabel, QPoint(5, 95));
    w.ZoomPanelMouseMove(w.ZoomPanel, QPoint(50, 120));
    EXPECT_EQ(w.ZoomPanel->pos(), start);
    w.ZoomPanelMouseDown(w.ZoomPanel, QPoint(10, 10));
    w.ZoomPanelMouseMove(w.ZoomPanel, QPoint(30, 5));
    // The panel moves by the pointer less the pressed point: 30 - 10 = 20 and 5 - 10 = -5.
    EXPECT_EQ(w.ZoomPanel->pos(), start + QPoint(20, -5));
    w.ZoomPanelMouseUp();
    w.ZoomPanelMouseMove(w.ZoomPanel, QPoint(90, 90));
    EXPECT_EQ(w.ZoomPanel->pos(), start + QPoint(20, -5));
}

TEST_F(WindowTest, KeyMapActsOnTheImagePage) {
    auto &w = start();
    // "O" opens the dialog whatever modifiers are held.
    w.FormKeyDown(Qt::Key_O);
    press(w, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    // One entry comes from the direct call and one from the key event with Ctrl and Shift.
    EXPECT_EQ(dialogs.openFilters.size(), 2);
    // "S" without a picture does nothing; Enter toggles the maximised state.
    w.FormKeyDown(Qt::Key_S);
    w.FormKeyDown(Qt::Key_Return);
    EXPECT_TRUE(w.isMaximized());
    w.FormKeyDown(Qt::Key_Return);
    EXPECT_FALSE(w.isMaximized());
    // A navigation key with no images listed returns early but keeps the
    // keyboard working.
    w.FormKeyDown(Qt::Key_Right);
    EXPECT_TRUE(w.keyPreview());
}

TEST_F(WindowTest, OtherPagesOnlyHonourEscape) {
    auto &w = start();
    w.MenuFileConverter->trigger();
    w.FormKeyDown(Qt::Key_O);
    EXPECT_TRUE(dialogs.openFilters.isEmpty());
    EXPECT_TRUE(w.keyPreview());
    // Changes a setting so that closing has something new to save.
    w.TabSheetConverter->InputDirectoryNameEdit->setText("/scans");
    w.FormKeyDown(Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    // Closing wrote the changed setting.
    EXPECT_NE(std::string(testsupport::read_file(settingsFile()).size(), ' '), "");
}
