// The Image page's views: original size, fit, zoom steps, re-centring,
// panning the picture and the floating zoom panel.
#include "app/main_window.h"

#include "app/view_canvas.h"
#include "app/view_tools.h"
#include "app/zoom_math.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

namespace lorimel {

namespace {

// View commands run with the key preview off and the zoom panel disabled, so
// neither a typed key nor a second click can start another one meanwhile.
class ViewCommand {
public:
    ViewCommand(TLorimelMainForm *w, QWidget *panel) : w_(w), panel_(panel) {
        w_->setKeyPreview(false);
        panel_->setEnabled(false);
    }
    ~ViewCommand() {
        panel_->setEnabled(true);
        w_->setKeyPreview(true);
    }

private:
    TLorimelMainForm *w_;
    QWidget *panel_;
};

}  // namespace

Size TLorimelMainForm::ScrollBoxSize() const {
    return {ProcessedImageScrollBox->width(), ProcessedImageScrollBox->height()};
}

Size TLorimelMainForm::PictureSize() const { return {OutputImage->width(), OutputImage->height()}; }

// Positions are those of the scroll box's visible area: the canvas under it
// scrolls, so its scroll offset is taken off.
Point TLorimelMainForm::PicturePosition() const {
    return {OutputImage->x() - ProcessedImageScrollBox->horizontalScrollBar()->value(),
            OutputImage->y() - ProcessedImageScrollBox->verticalScrollBar()->value()};
}

// A part of the picture left of or above the visible area is reached by the
// scroll bars: the picture then sits at the canvas's edge and the canvas is
// scrolled by as much as the picture sticks out.
void TLorimelMainForm::PlacePicture(Point p) {
    QScrollBar *h = ProcessedImageScrollBox->horizontalScrollBar();
    QScrollBar *v = ProcessedImageScrollBox->verticalScrollBar();
    const int sx = std::max(0, -p.x);
    const int sy = std::max(0, -p.y);
    OutputImage->move(std::max(0, p.x), std::max(0, p.y));
    canvasScroll_ = QPoint(sx, sy);
    updateCanvasSize(canvasScroll_);
    h->setValue(sx);
    v->setValue(sy);
    // Scroll bars coming or going change the visible area; place again.
    updateCanvasSize(QPoint(sx, sy));
    h->setValue(sx);
    v->setValue(sy);
}

// Scroll bars coming or going: the canvas keeps room for the scroll position
// the picture was last placed with, whatever the bars show meanwhile.
void TLorimelMainForm::updateCanvasSize() { updateCanvasSize(canvasScroll_); }

// The canvas covers the visible area at the given scroll position and reaches
// as far right and down as the picture does, so a large picture can be
// scrolled.
void TLorimelMainForm::updateCanvasSize(QPoint scroll) {
    const QSize viewport = ProcessedImageScrollBox->viewport()->size();
    const QRect picture = OutputImage->geometry();
    const QSize wanted(std::max(viewport.width() + scroll.x(), picture.right() + 1),
                       std::max(viewport.height() + scroll.y(), picture.bottom() + 1));
    if (imageCanvas_->size() != wanted) imageCanvas_->resize(wanted);
}

// The control draws the shown picture (the document's, with the view's
// adjustments) at the size asked: sharp squares above 100 %, an area-filtered
// copy below, made here once per size rather than on every repaint.
void TLorimelMainForm::renderView(Size size) {
    if (document_.picture.isNull() || size.width <= 0 || size.height <= 0) return;
    // Past the reduced picture's own resolution the file's pixels are needed.
    if (document_.reduced()) {
        const QImage &reduced = Tools ? Tools->ShownPicture() : document_.picture;
        if (size.width > reduced.width() || size.height > reduced.height()) ensureFullPicture(false);
    }
    auto *canvas = static_cast<ViewCanvas *>(OutputImage);
    canvas->showPicture(Tools ? Tools->ShownPicture() : document_.picture, QSize(size.width, size.height));
    view_.rendered = canvas->pixmap();
    updateCanvasSize();
    if (Tools) Tools->ViewChanged();
}

// The size of the picture as the view shows it (turned a quarter, its sides swap).
Size TLorimelMainForm::shownPictureSize() {
    if (document_.reduced()) {
        const QSize full = Tools ? oriented_size(document_.size(), Tools->CurrentOrientation()) : document_.size();
        return {full.width(), full.height()};
    }
    const QImage &shown = Tools ? Tools->ShownPicture() : document_.picture;
    return {shown.width(), shown.height()};
}

void TLorimelMainForm::OriginalSizeSpeedButtonClick() {
    ViewCommand command(this, ZoomPanel);
    if (!PictureShown()) return;
    view_.fitMode = false;
    const Size original = shownPictureSize();
    view_.targetWidth = original.width;
    view_.targetHeight = original.height;
    // Start from an unscrolled box: what the last picture left scrolled would
    // otherwise shift this one off the centre.
    ProcessedImageScrollBox->horizontalScrollBar()->setValue(0);
    ProcessedImageScrollBox->verticalScrollBar()->setValue(0);
    PlacePicture({0, 0});
    renderView({view_.targetWidth, view_.targetHeight});

    // Centre on the page when the picture is smaller; otherwise scroll to
    // its middle.
    Point position = PicturePosition();
    const int mx = div0(TabSheetImage->width() - OutputImage->width(), 2);
    const int my = div0(TabSheetImage->height() - OutputImage->height(), 2);
    if (mx > 0) position.x = mx;
    if (my > 0) position.y = my;
    PlacePicture(position);
    QScrollBar *h = ProcessedImageScrollBox->horizontalScrollBar();
    QScrollBar *v = ProcessedImageScrollBox->verticalScrollBar();
    if (mx <= 0) h->setValue(div0(OutputImage->width() - h->pageStep(), 2));
    if (my <= 0) v->setValue(div0(OutputImage->height() - v->pageStep(), 2));
    view_.displayWidth = view_.targetWidth;
    view_.displayHeight = view_.targetHeight;
    if (Tools) Tools->ViewChanged();
}

void TLorimelMainForm::FitViewSpeedButtonClick() {
    ViewCommand command(this, ZoomPanel);
    if (!PictureShown()) return;
    view_.fitMode = true;
    const Size shown = shownPictureSize();
    const FitView view = fit_view(ScrollBoxSize(), aspect_ratio(shown.width, shown.height));
    view_.targetWidth = view.size.width;
    view_.targetHeight = view.size.height;
    ProcessedImageScrollBox->horizontalScrollBar()->setValue(0);
    ProcessedImageScrollBox->verticalScrollBar()->setValue(0);
    renderView(view.size);
    PlacePicture(view.position);
    view_.displayWidth = view_.targetWidth;
    view_.displayHeight = view_.targetHeight;
    if (Tools) Tools->ViewChanged();
}

void TLorimelMainForm::ZoomInSpeedButtonClick() { zoomStep(zoom_in_request); }

void TLorimelMainForm::ZoomOutSpeedButtonClick() { zoomStep(zoom_out_request); }

void TLorimelMainForm::zoomStep(ZoomRequest (*request)(Size, Point, Size, double)) {
    ViewCommand command(this, ZoomPanel);
    if (!PictureShown()) return;
    view_.fitMode = false;
    const ZoomRequest r = request(DisplaySize(), PicturePosition(), ScrollBoxSize(), view_.zoomStep);
    view_.targetWidth = r.target.width;
    view_.targetHeight = r.target.height;
    view_.zoomOffsetX = r.offset.x;
    view_.zoomOffsetY = r.offset.y;
    ZoomImage();
}

void TLorimelMainForm::ZoomImage() {
    const Size target{view_.targetWidth, view_.targetHeight};
    if (!zoom_size_allowed(target)) return;
    renderView(target);
    PlacePicture(zoomed_position(ScrollBoxSize(), {view_.zoomOffsetX, view_.zoomOffsetY}));
    view_.displayWidth = view_.targetWidth;
    view_.displayHeight = view_.targetHeight;
}

// On a resize the picture is centred again at its size; in fit mode it is
// fitted to the new size instead.
void TLorimelMainForm::RestoreOriginalSize() {
    if (!PictureShown() || ProcessedImageScrollBox == nullptr) return;
    const FitView view = view_after_resize(view_.fitMode ? ZoomMode::Fit : ZoomMode::Free, ScrollBoxSize(),
                                           shownPictureSize(), PictureSize());
    if (view.size != PictureSize()) {
        view_.targetWidth = view_.displayWidth = view.size.width;
        view_.targetHeight = view_.displayHeight = view.size.height;
        renderView(view.size);
    }
    PlacePicture(view.position);
}

// --- zoom factor controls ---

void TLorimelMainForm::ZoomTrackBarChange() {
    zoomEditSignalsConnected_ = false;
    ZoomEdit->setText(general_float(trackbar_factor(ZoomTrackBar->value())));
    bool ok = false;
    const double v = QLocale().toDouble(ZoomEdit->text(), &ok);
    if (ok) view_.zoomStep = v;
    zoomEditSignalsConnected_ = true;
}

void TLorimelMainForm::ZoomEditChange() {
    const QLocale locale;
    auto read = [&](double &v) {
        bool ok = false;
        v = locale.toDouble(ZoomEdit->text(), &ok);
        if (!ok) dialogs_.plain(this, "\"" + ZoomEdit->text() + "\" is an invalid float");
        return ok;
    };
    // The value to go back to: the field's value when it got the focus, or
    // the current step if the field never had it.
    auto restore = [&] {
        const double back = view_.savedZoomStep >= 1.0 && view_.savedZoomStep <= 2.0 ? view_.savedZoomStep : view_.zoomStep;
        ZoomEdit->setText(general_float(back));
    };
    if (ZoomEdit->text().isEmpty()) return;
    double v = 0;
    if (!read(v)) return;
    if (v < 1.0) {
        dialogs_.plain(this, "Zoom scale must be bigger than 1.0");
        restore();
    }
    if (!read(v)) return;
    if (v > 2.0) {
        dialogs_.plain(this, "Zoom scale must be less than 2.0");
        restore();
    }
    if (!read(v)) return;
    zoomTrackBarSignalsConnected_ = false;
    ZoomTrackBar->setValue(trackbar_position(v));
    view_.zoomStep = v;
    zoomTrackBarSignalsConnected_ = true;
}

void TLorimelMainForm::ZoomEditEnter() {
    if (ZoomEdit->text().isEmpty()) return;
    bool ok = false;
    const double v = QLocale().toDouble(ZoomEdit->text(), &ok);
    if (ok) view_.savedZoomStep = v;
}

void TLorimelMainForm::ZoomEditExit() {
    if (ZoomEdit->text().isEmpty()) ZoomEdit->setText(general_float(view_.savedZoomStep));
}

bool TLorimelMainForm::ZoomEditKeyDown(int key) {
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Focus moves on; the field itself never sees these.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;
    default: break;
    }
    const QString text = ZoomEdit->text();
    if (text.size() > 61) return false;
    const QString separator = QLocale().decimalPoint();
    if (key == Qt::Key_Period) return separator == "." && !text.contains('.');
    if (key == Qt::Key_Comma) return separator == "," && !text.contains(',');
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}

void TLorimelMainForm::setZoomSettingsOpen(bool open) {
    zoomSettingsOpen_ = open;
    ZoomLabel->setVisible(open);
    ZoomEdit->setVisible(open);
    ZoomTrackBar->setVisible(open);
    MoreLessCornerButton->setText(open ? "Less" : "More");
    MoreLessCornerButton->setToolTip(open ? "Close zoom settings" : "Open zoom settings");
    MoreLessCornerButton->setIcon(resource_icon(open ? "more_settings_arrow_up.xpm" : "more_settings_arrow_down.xpm"));
    MoreLessCornerButton->setIconSize(QSize(16, 6));
    const int height = open ? 168 : 120;
    ZoomPanel->resize(ZoomPanel->width(), height);
    // Anchored to the panel's right and bottom edges.
    MoreLessCornerButton->move(ZoomPanel->width() - 160 + 80, height - 32);
}

void TLorimelMainForm::MoreLessCornerButtonClick() {
    setZoomSettingsOpen(!zoomSettingsOpen_);
    ZoomPanel->setFocus();
}

// --- dragging ---

void TLorimelMainForm::OutputImageMouseDown(QPoint screenPos) {
    const Point p = PicturePosition();
    imageDragOffset_ = QPoint(screenPos.x() - p.x, screenPos.y() - p.y);
    OutputImage->setCursor(screen_cursor(HandGrabberFist));
}

void TLorimelMainForm::OutputImageMouseMove(QPoint screenPos, Qt::MouseButtons buttons,
                                            Qt::KeyboardModifiers modifiers) {
    imageDragging_ = buttons == Qt::LeftButton && (modifiers & (Qt::ShiftModifier | Qt::ControlModifier |
                                                                Qt::AltModifier)) == 0;
    if (!imageDragging_) return;
    PlacePicture({screenPos.x() - imageDragOffset_.x(), screenPos.y() - imageDragOffset_.y()});
}

void TLorimelMainForm::OutputImageMouseUp() { OutputImage->setCursor(screen_cursor(HandGrabber)); }

void TLorimelMainForm::ZoomPanelMouseDown(QObject *sender, QPoint pos) {
    // Presses on the label come here too but start nothing.
    if (sender != ZoomPanel) return;
    ZoomPanel->setCursor(screen_cursor(HandGrabberFist));
    panelDragStart_ = pos;
    panelDragging_ = true;
}

void TLorimelMainForm::ZoomPanelMouseMove(QObject *sender, QPoint pos) {
    if (!panelDragging_) return;
    auto *widget = qobject_cast<QWidget *>(sender);
    if (!widget) return;
    widget->move(widget->pos() + (pos - panelDragStart_));
}

void TLorimelMainForm::ZoomPanelMouseUp() {
    if (!panelDragging_) return;
    ZoomPanel->setCursor(screen_cursor(HandGrabber));
    panelDragging_ = false;
}

bool TLorimelMainForm::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    const bool mouse_event = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                             type == QEvent::MouseButtonRelease;
    if (watched == OutputImage && mouse_event) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress) OutputImageMouseDown(mouse->globalPosition().toPoint());
        else if (type == QEvent::MouseMove)
            OutputImageMouseMove(mouse->globalPosition().toPoint(), mouse->buttons(), mouse->modifiers());
        else if (type == QEvent::MouseButtonRelease) OutputImageMouseUp();
    } else if ((watched == ZoomPanel || watched == ZoomLabel) && mouse_event) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The label's events are the panel's, in the panel's coordinates.
        const QPoint pos = watched == ZoomLabel ? ZoomLabel->mapToParent(mouse->position().toPoint())
                                                : mouse->position().toPoint();
        if (type == QEvent::MouseButtonPress) ZoomPanelMouseDown(watched, pos);
        else if (type == QEvent::MouseMove) ZoomPanelMouseMove(ZoomPanel, pos);
        else if (type == QEvent::MouseButtonRelease) ZoomPanelMouseUp();
    } else if (watched == ZoomEdit) {
        if (type == QEvent::KeyPress) return !ZoomEditKeyDown(static_cast<QKeyEvent *>(event)->key());
        if (type == QEvent::FocusIn) ZoomEditEnter();
        else if (type == QEvent::FocusOut) ZoomEditExit();
    } else if (watched == ProcessedImageScrollBox->viewport() && type == QEvent::Wheel) {
        // The wheel steps through the folder's images instead of scrolling.
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace lorimel
