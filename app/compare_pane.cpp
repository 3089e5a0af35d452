/*
 * Shows a second picture beside the main view, with its own folder, zoom and measuring line.
 * Buttons, wheel and drops lead to OpenFile, which replaces the picture and hands it to ZoomTo for
 * drawing at the current scale. The main view can drive zoom and scrolling through Follow as long
 * as the panes are linked; zooming here with the wheel unlinks them. Mouse drags arrive through
 * the event filter and are kept in picture coordinates, so a measurement does not depend on the
 * zoom.
 */
#include "app/compare_pane.h"

#include "app/image_list.h"
#include "app/named.h"
#include "app/view_canvas.h"
#include "app/zoom_math.h"
#include "imageio/load.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace lorimel {

ComparePane::ComparePane(QStringList extensions, QWidget *parent)
    : QWidget(parent), extensions_(std::move(extensions)) {
    setObjectName("ComparePane");
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *row = new QHBoxLayout;
    OpenButton = named(new QPushButton("Open..."), "CompareOpenButton");
    PreviousButton = named(new QPushButton("<<"), "ComparePreviousButton");
    PreviousButton->setToolTip("Previous image of this pane's folder");
    NextButton = named(new QPushButton(">>"), "CompareNextButton");
    NextButton->setToolTip("Next image of this pane's folder");
    LinkedCheckBox = named(new QCheckBox("Linked"), "CompareLinkedCheckBox");
    LinkedCheckBox->setToolTip("Zoom and scroll together with the main view");
    LinkedCheckBox->setChecked(true);
    for (QWidget *w : {static_cast<QWidget *>(OpenButton), static_cast<QWidget *>(PreviousButton),
                       static_cast<QWidget *>(NextButton), static_cast<QWidget *>(LinkedCheckBox)}) {
        // Clicking these must not take the keyboard focus away from the widget that has it.
        w->setFocusPolicy(Qt::NoFocus);
        row->addWidget(w);
    }
    row->addStretch(1);
    layout->addLayout(row);
    CaptionLine = named(new QLabel, "CompareCaptionLine");
    CaptionLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long caption (a measurement) must not widen the pane: that would
    // move the splitter, and with it both views, in the middle of a drag.
    CaptionLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(CaptionLine);
    ScrollBox = named(new QScrollArea, "CompareScrollBox");
    ScrollBox->setAlignment(Qt::AlignCenter);
    ScrollBox->setFocusPolicy(Qt::NoFocus);
    Canvas = new ViewCanvas;
    Canvas->setObjectName("CompareImage");
    Canvas->setMouseTracking(true);
    Canvas->installEventFilter(this);
    ScrollBox->setWidget(Canvas);
    ScrollBox->viewport()->installEventFilter(this);
    layout->addWidget(ScrollBox, 1);
    connect(OpenButton, &QPushButton::clicked, this, [this] {
        // askFile is optional; without it, or with an empty answer, the button does nothing.
        const QString file = askFile ? askFile() : QString();
        if (!file.isEmpty()) {
            // Forces OpenFile to list the folder afresh, even if the chosen file is in the list
            // already held.
            folder_.clear();
            OpenFile(file);
        }
    });
    connect(PreviousButton, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(NextButton, &QPushButton::clicked, this, [this] { Step(1); });
    showCaption();
}

bool ComparePane::Linked() const { return LinkedCheckBox->isChecked(); }

// Returns false and leaves the old picture in place if loading fails; members change only after
// the checks.
bool ComparePane::OpenFile(const QString &path) {
    // Made absolute so that the name can be found in folder_ by comparing strings.
    const QString file = QFileInfo(path).absoluteFilePath();
    imageio::LoadResult result = imageio::load_image(file);
    if (!result.ok() || result.image.isNull()) {
        CaptionLine->setText("Cannot show " + QFileInfo(file).fileName() +
                             (result.reason.isEmpty() ? QString() : ": " + result.reason));
        return false;
    }
    picture_ = std::move(result.image);
    fileName_ = file;
    ppi_ = result.ppi;
    // The line lies in the coordinates of the old picture and would measure nothing sensible in
    // the new one.
    line_.reset();
    Canvas->setLine(std::nullopt, QString());
    // When stepping, the file is in the list already, so the folder is not read again and index_
    // keeps the value Step gave it.
    if (folder_.isEmpty() || !folder_.contains(file)) {
        folder_ = list_folder_images(QFileInfo(file).absolutePath(), extensions_);
        // A file outside the searched extensions is not found and gives -1, which becomes 0 to
        // keep the index usable.
        index_ = std::max(0, static_cast<int>(folder_.indexOf(file)));
    }
    ZoomTo(scale_);
    showCaption();
    return true;
}

void ComparePane::Step(int direction) {
    if (folder_.size() < 2) return;
    // index_ moves before the file is loaded, so a file that cannot be read does not block the
    // way: the next step goes on from it.
    index_ = navigate_index(direction > 0 ? NavigationInput::Next : NavigationInput::Previous, index_,
                            static_cast<int>(folder_.size()));
    OpenFile(folder_[index_]);
}

void ComparePane::ZoomTo(double scale) {
    // Stored even without a picture, so the first one opened appears at the scale asked for
    // earlier.
    scale_ = std::clamp(scale, kMinZoomScale, kMaxZoomScale);
    if (picture_.isNull()) return;
    const Size s = scaled_size({picture_.width(), picture_.height()}, scale_);
    Canvas->showPicture(picture_, QSize(s.width, s.height));
    showCaption();
}

// fx and fy are shares of the scroll range, not pixels, since the two pictures may differ in size:
// 0.25 of a range of 1200 scrolls to 300.
void ComparePane::Follow(double scale, double fx, double fy) {
    if (!Linked()) return;
    // Zoom goes before scrolling because the scroll ranges depend on the size of the canvas. The
    // small tolerance avoids drawing the picture again for a rounding difference.
    if (std::abs(scale - scale_) > 1e-9) ZoomTo(scale);
    QScrollBar *h = ScrollBox->horizontalScrollBar();
    QScrollBar *v = ScrollBox->verticalScrollBar();
    h->setValue(static_cast<int>(std::lround(fx * h->maximum())));
    v->setValue(static_cast<int>(std::lround(fy * v->maximum())));
}

std::optional<Measurement> ComparePane::CurrentMeasurement() const {
    if (!line_) return std::nullopt;
    return measure_line(line_->p1(), line_->p2(), ppi_);
}

// Also ends a drag in progress. The result tells the caller whether there was a line to remove.
bool ComparePane::ClearMeasurement() {
    const bool had = line_.has_value();
    line_.reset();
    measuring_ = false;
    Canvas->setLine(std::nullopt, QString());
    showCaption();
    return had;
}

void ComparePane::showCaption() {
    if (picture_.isNull()) {
        CaptionLine->setText("Open or drop a second print here");
        return;
    }
    QString text = QFileInfo(fileName_).fileName() +
                   QStringLiteral(": %1 x %2").arg(picture_.width()).arg(picture_.height()) +
                   (ppi_ > 0 ? QStringLiteral(", %1 ppi").arg(ppi_) : QStringLiteral(", no resolution")) + ", " +
                   zoom_percent_text(scale_);
    // The index counts from zero and the caption from one; a folder with a single image shows no
    // position.
    if (folder_.size() > 1) text += QStringLiteral(" (%1 / %2)").arg(index_ + 1).arg(folder_.size());
    if (const auto m = CurrentMeasurement()) text += " | " + measurement_text(*m);
    CaptionLine->setText(text);
}

bool ComparePane::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ScrollBox->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Counts n down to zero from either side, so two notches back run as -2, -1 and one
            // event can zoom several steps. Nothing happens, and the panes stay linked, while n is
            // zero.
            for (int n = wheel_notches(wheelPending_, wheel->angleDelta().y()); n != 0; n += n > 0 ? -1 : 1) {
                LinkedCheckBox->setChecked(false);  // zooming one pane alone unlinks them
                ZoomTo(next_zoom_scale(scale_, n > 0));
            }
            // Consumed, or the scroll box would scroll as well as zoom.
            return true;
        }
        if (wheel->modifiers() & Qt::ShiftModifier) return false;  // the scroll box scrolls
        // Turning the wheel up gives a positive n and goes to the previous image, turning it down
        // to the next.
        for (int n = wheel_notches(wheelPending_, wheel->angleDelta().y()); n != 0; n += n > 0 ? -1 : 1)
            Step(n > 0 ? -1 : 1);
        return true;
    }
    if (watched != Canvas || picture_.isNull()) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF p = Canvas->toPicture(mouse->position());
    // A drag may leave the picture, so the point is held to its edges: in a picture 800 wide, x =
    // 812.5 becomes 800. The width itself is allowed, as it is the far edge of the last pixel.
    const QPointF at(std::clamp(p.x(), 0.0, double(picture_.width())), std::clamp(p.y(), 0.0, double(picture_.height())));
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        measuring_ = true;
        // Both ends start at the pressed point, so line_ has a value before the first move sets
        // its second end.
        line_ = QLineF(at, at);
    } else if (type == QEvent::MouseMove && measuring_) {
        line_->setP2(at);
    } else if (type == QEvent::MouseButtonRelease && measuring_) {
        // Whichever button is released ends the drag, as the button is not looked at here.
        measuring_ = false;
        line_->setP2(at);
    } else {
        return false;
    }
    const auto m = CurrentMeasurement();
    Canvas->setLine(line_, m ? measurement_label(*m) : QString());
    showCaption();
    // Called after line_ and the caption are up to date, so a listener that asks for
    // CurrentMeasurement gets the new value.
    if (lineChanged) lineChanged();
    return true;
}

void ComparePane::dragEnterEvent(QDragEnterEvent *event) {
    // Web addresses also pass this test; dropEvent decides whether a usable file is among them.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ComparePane::dropEvent(QDropEvent *event) {
    for (const QUrl &url : event->mimeData()->urls()) {
        // Takes the first local entry that is not a folder and ignores the rest of the drop.
        if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()) continue;
        event->acceptProposedAction();
        folder_.clear();
        OpenFile(url.toLocalFile());
        return;
    }
}

}  // namespace lorimel
