/*
 * Runs the interactive side of the Image page: zooming, panning, pixel readout, measuring, view
 * adjustments and the compare pane. Menu actions and filtered mouse events change the tone,
 * orientation, measuring line or the window's view fields, and the window is asked to render and
 * place the picture. ShownPicture derives the displayed image from the document in cached stages,
 * leaving the document's pixels as they are. ViewChanged then brings labels, check marks and the
 * compare pane in line with the state. Control, viewport and picture coordinates are all in use,
 * so positions are converted between them.
 */
#include "app/view_tools.h"

#include "app/adjust_view_panel.h"
#include "app/compare_pane.h"
#include "app/format_lists.h"
#include "app/image_list.h"
#include "app/main_window.h"
#include "app/named.h"
#include "app/view_canvas.h"

#include <QAction>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace lorimel {

namespace {

// Pixels a picture moves for one notch of the wheel when panning.
constexpr int kPanPerNotch = 80;

QString save_note() { return QStringLiteral("Save writes the file's own pixels; view adjustments are not saved."); }

}  // namespace

// The menu must exist before the closing ViewChanged, which sets check marks on its actions, and
// the save entry's text is kept first because ViewChanged rewrites it.
ViewTools::ViewTools(TLorimelMainForm &window) : QObject(&window), w_(window) {
    setObjectName("ViewTools");
    ReadoutLabel = named(new QLabel, "PixelReadoutLabel");
    ZoomPercentLabel = named(new QLabel, "ZoomPercentLabel");
    ReadoutLabel->hide();
    for (QLabel *label : {ReadoutLabel, ZoomPercentLabel}) {
        label->setFrameShape(QFrame::StyledPanel);
        label->setContentsMargins(4, 0, 4, 0);
    }
    w_.BottomStatusBar->addPermanentWidget(ReadoutLabel);
    w_.BottomStatusBar->addPermanentWidget(ZoomPercentLabel);
    saveText_ = w_.MenuSaveImage->text();
    w_.MenuSaveImage->setStatusTip(save_note());
    w_.MenuSaveImage->setToolTip(save_note());
    buildMenu();
    // Without tracking, move events arrive only while a button is held and the readout would not
    // follow the cursor.
    w_.OutputImage->setMouseTracking(true);
    w_.OutputImage->installEventFilter(this);
    w_.ProcessedImageScrollBox->viewport()->installEventFilter(this);
    ViewChanged();
}

void ViewTools::buildMenu() {
    QMenu *menu = w_.MenuView;
    // Adds an action whose handler runs only on the Image page. The handler is captured by value
    // because it outlives this call.
    auto add = [&](const char *name, const QString &text, QList<QKeySequence> keys, auto handler) {
        QAction *action = named(menu->addAction(text), name);
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, [this, handler] {
            if (imagePageActive()) handler();
        });
        return action;
    };
    menu->addSeparator();
    MenuZoomIn = add("MenuZoomIn", "Zoom in", {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Plus),
                                               QKeySequence(Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                     [this] { ZoomStepAbout(true, cursorAnchor()); });
    MenuZoomOut = add("MenuZoomOut", "Zoom out", {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::Key_Minus)},
                      [this] { ZoomStepAbout(false, cursorAnchor()); });
    MenuFitToWindow = add("MenuFitToWindow", "Fit to window", {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { FitToWindow(); });
    MenuFitToWindow->setCheckable(true);
    MenuOriginalSize =
        add("MenuOriginalSize", "Original size (100 %)", {QKeySequence(Qt::CTRL | Qt::Key_1)}, [this] { OriginalSize(); });
    menu->addSeparator();
    // The handler is empty because the check mark itself is the state; MeasuringToolOn reads it.
    MenuMeasuringTool = add("MenuMeasuringTool", "Measuring tool (drag a line; Shift+drag always measures)",
                            {QKeySequence(Qt::Key_M)}, [] {});
    MenuMeasuringTool->setCheckable(true);
    MenuClearMeasurement =
        add("MenuClearMeasurement", "Clear measurement", {QKeySequence(Qt::Key_Escape)}, [this] { ClearMeasurement(); });
    // Enabled only while a line is drawn, so Escape otherwise keeps closing
    // the window.
    MenuClearMeasurement->setEnabled(false);
    menu->addSeparator();
    MenuAdjustView = add("MenuAdjustView", "Adjust view (brightness, contrast, gamma, histogram)...",
                         {QKeySequence(Qt::Key_A)}, [this] { showAdjustPanel(); });
    MenuInvertView = add("MenuInvertView", "Invert view", {QKeySequence(Qt::Key_I)}, [this] {
        // Works on a copy and goes through SetTone, so the adjust panel and the picture follow.
        ToneAdjust t = tone_;
        t.invert = !t.invert;
        SetTone(t);
    });
    MenuInvertView->setCheckable(true);
    MenuRotateClockwise = add("MenuRotateClockwise", "Rotate view clockwise", {QKeySequence(Qt::Key_R)},
                              [this] { Orient(turned_clockwise); });
    MenuRotateAnticlockwise = add("MenuRotateAnticlockwise", "Rotate view anticlockwise", {QKeySequence(Qt::Key_L)},
                                  [this] { Orient(turned_anticlockwise); });
    MenuFlipLeftRight = add("MenuFlipLeftRight", "Flip view left to right", {QKeySequence(Qt::Key_H)},
                            [this] { Orient(flipped_left_right); });
    MenuFlipTopBottom = add("MenuFlipTopBottom", "Flip view top to bottom", {QKeySequence(Qt::Key_V)},
                            [this] { Orient(flipped_top_bottom); });
    MenuResetView = add("MenuResetView", "Reset view", {QKeySequence(Qt::Key_Backspace)}, [this] { ResetView(); });
    menu->addSeparator();
    MenuCompare = named(menu->addAction("Compare (second print beside this one)"), "MenuCompare");
    MenuCompare->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    MenuCompare->setCheckable(true);
    // Bound to toggled rather than triggered, so setting the check mark from code shows or hides
    // the pane too.
    connect(MenuCompare, &QAction::toggled, this, [this](bool on) { ShowCompare(on); });
    // The checkable entries keep their own check mark; the handlers above
    // follow it or set it from the view.
    connect(MenuMeasuringTool, &QAction::toggled, this, [this](bool on) {
        // Turning the tool off ends a drag in progress; the line drawn so far stays.
        if (!on) measuring_ = false;
    });
}

// OutputImage must have been created as a ViewCanvas; the cast is unchecked.
ViewCanvas *ViewTools::canvas() const { return static_cast<ViewCanvas *>(w_.OutputImage); }

bool ViewTools::imagePageActive() const { return w_.LorimelPageControl->currentWidget() == w_.TabSheetImage; }

// Returns the picture turned and toned for display, rebuilt only when the document's image key,
// the tone or the orientation differs from the last call. The reference is to a member, so its
// content changes with the next rebuild.
const QImage &ViewTools::ShownPicture() {
    const QImage &picture = w_.document_.picture;
    if (picture.cacheKey() != shownFrom_ || !(tone_ == shownTone_) || !(orientation_ == shownOrientation_)) {
        if (picture.cacheKey() != shownFrom_) {
            // Another picture: its own line and readout.
            line_.reset();
            measuring_ = false;
            lineShown_ = false;
            canvas()->setLine(std::nullopt, QString());
            gray_ = picture.format() == QImage::Format_Grayscale8 || picture.allGray();
            MenuClearMeasurement->setEnabled(false);
        }
        // The turned picture is kept apart, so a slider move only maps values.
        if (picture.cacheKey() != shownFrom_ || !(orientation_ == shownOrientation_) || turned_.isNull())
            turned_ = oriented(picture, orientation_);
        shown_ = apply_tone(turned_, tone_table(tone_));
        // The remembered key and orientation are updated only now, since the comparisons above
        // still need the old values.
        shownFrom_ = picture.cacheKey();
        shownTone_ = tone_;
        shownOrientation_ = orientation_;
        if (AdjustPanel && AdjustPanel->isVisible()) AdjustPanel->show_histogram(gray_histogram(shown_));
    }
    return shown_;
}

// Control pixels per picture pixel: a 2000-pixel-wide picture in a 500-pixel-wide control gives
// 0.25. Width alone decides, and without a picture the answer is 1.
double ViewTools::Scale() const {
    const QImage &shown = canvas()->picture();
    if (shown.isNull() || shown.width() == 0) return 1.0;
    // Against the file's picture, also while only its reduced picture is here.
    const int width = w_.document_.reduced() ? w_.shownPictureSize().width : shown.width();
    return static_cast<double>(w_.OutputImage->width()) / width;
}

// Zooms to `scale`, limited to the allowed range, about `anchor` in viewport coordinates, and
// leaves fit mode.
void ViewTools::ZoomAbout(double scale, QPoint anchor) {
    if (!w_.PictureShown()) return;
    const Size image = w_.shownPictureSize();
    const Size to = scaled_size(image, std::clamp(scale, kMinZoomScale, kMaxZoomScale));
    // Must be worked out before rendering, while the window still reports the old position and
    // size.
    const Point position = zoom_about(w_.PicturePosition(), w_.DisplaySize(), to, {anchor.x(), anchor.y()});
    w_.view_.fitMode = false;
    w_.view_.targetWidth = to.width;
    w_.view_.targetHeight = to.height;
    w_.renderView(to);
    w_.PlacePicture(position);
    w_.view_.displayWidth = to.width;
    w_.view_.displayHeight = to.height;
    ViewChanged();
}

void ViewTools::ZoomStepAbout(bool in, QPoint anchor) { ZoomAbout(next_zoom_scale(Scale(), in), anchor); }

void ViewTools::FitToWindow() {
    w_.FitViewSpeedButtonClick();
    ViewChanged();
}

void ViewTools::OriginalSize() {
    w_.OriginalSizeSpeedButtonClick();
    ViewChanged();
}

// The zoom anchor for menu entries and keys: the cursor when it is over the viewport, otherwise
// the viewport's centre.
QPoint ViewTools::cursorAnchor() const {
    QWidget *viewport = w_.ProcessedImageScrollBox->viewport();
    const QPoint p = viewport->mapFromGlobal(QCursor::pos());
    if (viewport->rect().contains(p)) return p;
    return viewport->rect().center();
}

// Returns true when the event was used up. Ctrl zooms about the cursor, Shift pans up and down, a
// purely sideways turn pans sideways, and anything else returns false and goes on to the scroll
// box.
bool ViewTools::Wheel(QWheelEvent *event) {
    if (!w_.PictureShown() || !imagePageActive()) return false;
    const QPoint delta = event->angleDelta();
    const Qt::KeyboardModifiers mods = event->modifiers();
    QWidget *viewport = w_.ProcessedImageScrollBox->viewport();
    if (mods & Qt::ControlModifier) {
        const QPoint anchor = viewport->mapFromGlobal(event->globalPosition().toPoint());
        // Counts down to zero from either side, one zoom step a notch: 2 zooms in twice, -2 zooms
        // out twice.
        for (int n = wheel_notches(wheelZoomPending_, delta.y()); n != 0; n += n > 0 ? -1 : 1) ZoomStepAbout(n > 0, anchor);
        return true;
    }
    Point move{0, 0};
    if (mods & Qt::ShiftModifier)
        move.y = delta.y() != 0 ? delta.y() : delta.x();
    else if (delta.x() != 0 && delta.y() == 0)
        move.x = delta.x();
    else
        return false;
    // Qt reports 120 units for a standard notch, so 120 moves 80 pixels and a finer 60 moves 40.
    move = {move.x * kPanPerNotch / 120, move.y * kPanPerNotch / 120};
    const Size area{viewport->width(), viewport->height()};
    w_.PlacePicture(pan_within(w_.PicturePosition(), move, w_.DisplaySize(), area));
    return true;
}

// Shows the file pixel under a control position. The position goes from control to shown picture
// to file, and falling outside either picture hides the readout.
void ViewTools::ShowReadout(QPoint controlPos) {
    if (!w_.PictureShown() || canvas()->picture().isNull()) return ClearReadout();
    // A value is read from the file's own pixels.
    if (!w_.ensureFullPicture()) return ClearReadout();
    const QImage &shown = canvas()->picture();
    const QPointF p = canvas()->toPicture(controlPos);
    // floor rather than a bare cast: -0.3 must become -1 and be rejected, not 0 and be taken for
    // the first column.
    const QPoint pixel(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
    if (!shown.rect().contains(pixel)) return ClearReadout();
    const QImage &file = w_.document_.picture;
    const QPoint source = source_pixel(pixel, orientation_, file.size());
    if (!file.rect().contains(source)) return ClearReadout();
    PixelUnderCursor under;
    under.x = source.x();
    under.y = source.y();
    // Read from the file, not the shown picture, so brightness or inversion does not change the
    // reported value.
    under.value = file.pixel(source);
    under.gray = gray_;
    ReadoutLabel->setText(readout_text(under, w_.document_.facts.ppi));
    ReadoutLabel->show();
}

void ViewTools::ClearReadout() {
    ReadoutLabel->clear();
    ReadoutLabel->hide();
}

namespace {

// The upper bound is the width or height itself, not one less, because in continuous coordinates a
// line end may lie on the picture's outer edge.
QPointF clamped(QPointF p, const QImage &picture) {
    return {std::clamp(p.x(), 0.0, static_cast<double>(picture.width())),
            std::clamp(p.y(), 0.0, static_cast<double>(picture.height()))};
}

}  // namespace

void ViewTools::MeasureFrom(QPoint controlPos) {
    // The full picture is asked for before the line is set, since a changed image key makes
    // ShownPicture drop the line.
    if (!w_.PictureShown() || !w_.ensureFullPicture()) return;
    const QPointF p = clamped(canvas()->toPicture(controlPos), canvas()->picture());
    line_ = QLineF(p, p);
    showLine();
}

// Does nothing until MeasureFrom has set a line. A drag beyond the picture stops at its edge.
void ViewTools::MeasureTo(QPoint controlPos) {
    if (!line_) return;
    line_->setP2(clamped(canvas()->toPicture(controlPos), canvas()->picture()));
    showLine();
}

void ViewTools::ShowCompare(bool on) {
    if (on && !Compare) {
        // The main view and the pane share the Image page side by side.
        auto *layout = static_cast<QVBoxLayout *>(w_.TabSheetImage->layout());
        auto *splitter = new QSplitter(Qt::Horizontal);
        splitter->setObjectName("CompareSplitter");
        splitter->setChildrenCollapsible(false);
        delete layout->replaceWidget(w_.ProcessedImageScrollBox, splitter);  // the old item is ours
        splitter->addWidget(w_.ProcessedImageScrollBox);
        Compare = new ComparePane(searched_extensions(w_.inputExtensionGroups_));
        Compare->askFile = [this] { return w_.dialogs_.openFileName(&w_, open_filter_string()); };
        // Escape has to work while either side has a line, as in showLine.
        Compare->lineChanged = [this] {
            MenuClearMeasurement->setEnabled(line_.has_value() || Compare->CurrentMeasurement().has_value());
        };
        splitter->addWidget(Compare);
        // A widget put into a shown page's layout would only show later.
        splitter->show();
        w_.ZoomPanel->raise();
        // The splitter changes the main view's width without a window resize;
        // the view follows as it follows a resize.
        w_.ProcessedImageScrollBox->installEventFilter(this);
        for (QScrollBar *bar : {w_.ProcessedImageScrollBox->horizontalScrollBar(),
                                w_.ProcessedImageScrollBox->verticalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, [this] { followInCompare(); });
    }
    if (!Compare) return;
    Compare->setVisible(on);
    // Setting the check mark calls back into this function through toggled; the comparison stops
    // that after one nested call.
    if (MenuCompare->isChecked() != on) MenuCompare->setChecked(on);
    if (on) {
        // An empty pane starts in the shown file's folder, one >> away from
        // the print next to it.
        if (Compare->FileName().isEmpty() && QFileInfo::exists(w_.document_.fileName))
            Compare->OpenFile(w_.document_.fileName);
        // addWidget made the splitter the pane's parent. The right side takes the odd pixel: 1001
        // becomes 500 and 501.
        auto *splitter = static_cast<QSplitter *>(Compare->parentWidget());
        const int half = splitter->width() / 2;
        splitter->setSizes({half, splitter->width() - half});
    }
    w_.RestoreOriginalSize();
    if (on) {
        followInCompare();
    }
}

// Passes the main view's scale and scroll position to a visible pane. With no picture in the main
// view, the pane is given its own scale back.
void ViewTools::followInCompare() {
    if (!Compare || !Compare->isVisible()) return;
    auto fraction = [](const QScrollBar *bar) {
        // A fraction, since the two sides may have different scroll ranges: 150 of 600 gives 0.25.
        // A bar with nothing to scroll counts as centred.
        return bar->maximum() > 0 ? static_cast<double>(bar->value()) / bar->maximum() : 0.5;
    };
    Compare->Follow(w_.PictureShown() ? Scale() : Compare->Scale(),
                    fraction(w_.ProcessedImageScrollBox->horizontalScrollBar()),
                    fraction(w_.ProcessedImageScrollBox->verticalScrollBar()));
}

bool ViewTools::ClearMeasurement() {
    // Called in its own statement so that the pane's line goes even when the main view has one;
    // behind the || below it would be skipped.
    const bool paneHad = Compare && Compare->ClearMeasurement();
    const bool had = line_.has_value() || paneHad;
    line_.reset();
    measuring_ = false;
    showLine();
    return had;
}

std::optional<Measurement> ViewTools::CurrentMeasurement() const {
    if (!line_) return std::nullopt;
    return measure_line(line_->p1(), line_->p2(), w_.document_.facts.ppi);
}

bool ViewTools::MeasuringToolOn() const { return MenuMeasuringTool->isChecked(); }

void ViewTools::showLine() {
    const auto m = CurrentMeasurement();
    canvas()->setLine(line_, m ? measurement_label(*m) : QString());
    MenuClearMeasurement->setEnabled(line_.has_value() || (Compare && Compare->CurrentMeasurement()));
    // The line's figures stand in the status line while it is drawn; the
    // line they replaced comes back when it is cleared.
    if (m) {
        // Saved only when the line first appears; later drag updates would otherwise store the
        // line's own figures.
        if (!lineShown_) statusBeforeLine_ = w_.StatusText();
        lineShown_ = true;
        w_.ShowStatus(measurement_text(*m));
    } else if (lineShown_) {
        lineShown_ = false;
        w_.ShowStatus(statusBeforeLine_);
    }
}

void ViewTools::SetTone(const ToneAdjust &tone) {
    tone_ = tone;
    if (AdjustPanel) AdjustPanel->show_adjust(tone_);
    // Rendered at the present size, so a tone change does not alter the zoom.
    if (w_.PictureShown()) w_.renderView(w_.DisplaySize());
    ViewChanged();
}

// Applies one of the turn or flip functions to the orientation. The scale is read first because a
// quarter turn swaps the sides, and the line goes because its ends refer to the old orientation.
void ViewTools::Orient(Orientation (*step)(Orientation)) {
    const double scale = Scale();
    orientation_ = step(orientation_);
    line_.reset();
    showLine();
    redraw(scale);
}

void ViewTools::ResetView() {
    const double scale = Scale();
    tone_ = {};
    orientation_ = {};
    if (AdjustPanel) AdjustPanel->show_adjust(tone_);
    line_.reset();
    showLine();
    redraw(scale);
}

void ViewTools::redraw(double scale) {
    if (!w_.PictureShown()) return ViewChanged();
    // Fit mode is refitted separately because ZoomAbout would switch it off, and a quarter turn
    // changes the size that fits.
    if (w_.view_.fitMode) {
        ShownPicture();
        w_.FitViewSpeedButtonClick();
        ViewChanged();
        return;
    }
    QWidget *viewport = w_.ProcessedImageScrollBox->viewport();
    ZoomAbout(scale, viewport->rect().center());
}

Histogram ViewTools::ShownHistogram() { return gray_histogram(ShownPicture()); }

void ViewTools::showAdjustPanel() {
    // The histogram counts the file's own pixels.
    if (w_.PictureShown()) w_.ensureFullPicture();
    if (!AdjustPanel) {
        AdjustPanel = new AdjustViewPanel(
            &w_, [this](const ToneAdjust &t) { SetTone(t); }, [this] { ResetView(); });
        AdjustPanel->show_adjust(tone_);
    }
    AdjustPanel->show_histogram(ShownHistogram());
    AdjustPanel->show();
    AdjustPanel->raise();
}

// Works out everything that depends on the view from the current state, so it can be called after
// any change, even when nothing differs.
void ViewTools::ViewChanged() {
    const bool shown = w_.PictureShown() && !canvas()->picture().isNull();
    QString zoom;
    if (shown) zoom = (w_.view_.fitMode ? QStringLiteral("Fit ") : QString()) + zoom_percent_text(Scale());
    if (ViewAdjusted()) zoom += zoom.isEmpty() ? QStringLiteral("view adjusted") : QStringLiteral(", view adjusted");
    ZoomPercentLabel->setText(zoom);
    followInCompare();
    // setChecked emits toggled but not triggered, which the handlers of these two entries are
    // bound to, so they do not run again from here.
    MenuFitToWindow->setChecked(w_.view_.fitMode);
    MenuInvertView->setChecked(tone_.invert);
    w_.MenuSaveImage->setText(ViewAdjusted() ? saveText_ + " (file's pixels, not the adjusted view)" : saveText_);
    if (AdjustPanel && AdjustPanel->isVisible() && shown) AdjustPanel->show_histogram(gray_histogram(shown_));
}

// Handles events of three objects: the scroll box, its viewport and the picture. Returning true
// keeps the event from its target, so false is returned wherever the normal handling should go on.
bool ViewTools::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched == w_.ProcessedImageScrollBox) {
        // Once the splitter has settled both panes.
        if (type == QEvent::Resize) QTimer::singleShot(0, this, [this] { w_.RestoreOriginalSize(); });
        return false;
    }
    const bool onPicture = watched == w_.OutputImage;
    const bool onViewport = watched == w_.ProcessedImageScrollBox->viewport();
    if (!onPicture && !onViewport) return false;
    // Wheel turns are taken at the viewport only, so one over the picture is not handled at both.
    if (type == QEvent::Wheel && onViewport) return Wheel(static_cast<QWheelEvent *>(event));
    if (type == QEvent::Leave && onPicture) {
        ClearReadout();
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    // Picture and viewport each report their own local coordinates, so the position is rebuilt
    // from the global one.
    const QPoint local = w_.OutputImage->mapFromGlobal(global);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::MiddleButton && w_.PictureShown()) {
            panning_ = true;
            // Panning compares global positions because the picture moves under the cursor and its
            // local coordinates move with it.
            panStart_ = global;
            const Point p = w_.PicturePosition();
            panPictureStart_ = QPoint(p.x, p.y);
            w_.OutputImage->setCursor(screen_cursor(HandGrabberFist));
            return true;
        }
        if (onPicture && mouse->button() == Qt::LeftButton &&
            (MeasuringToolOn() || (mouse->modifiers() & Qt::ShiftModifier))) {
            measuring_ = true;
            MeasureFrom(local);
            return true;
        }
        return false;
    case QEvent::MouseMove:
        if (panning_) {
            // Measured from the press, not the last move, so nothing accumulates: a picture at
            // (10, 20) dragged by (40, -10) goes to (50, 10).
            const QPoint p = panPictureStart_ + (global - panStart_);
            w_.PlacePicture({p.x(), p.y()});
            return true;
        }
        if (onPicture) ShowReadout(local);
        if (measuring_) {
            MeasureTo(local);
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (panning_ && mouse->button() == Qt::MiddleButton) {
            panning_ = false;
            w_.OutputImage->setCursor(screen_cursor(HandGrabber));
            return true;
        }
        // The finished line stays drawn; ClearMeasurement, Orient, ResetView or another picture
        // removes it.
        if (measuring_ && mouse->button() == Qt::LeftButton) {
            measuring_ = false;
            MeasureTo(local);
            return true;
        }
        return false;
    default: return false;
    }
}

}  // namespace lorimel
