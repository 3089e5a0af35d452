/*
 * Builds a tool window whose sliders and check box describe a tone adjustment, and draws a
 * histogram the owner hands in. A user's move of a control goes through changed(), which refreshes
 * the number labels and then passes adjust() to the callback; the panel itself alters no picture.
 * The owner can also push values in through show_adjust, where quiet_ holds the callback back so
 * that setting the controls is not reported as a user's change.
 */
#include "app/adjust_view_panel.h"

#include "app/named.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lorimel {

HistogramView::HistogramView(QWidget *parent) : QWidget(parent) {
    setObjectName("ViewHistogram");
    setMinimumSize(200, 80);
}

void HistogramView::setHistogram(const Histogram &h) {
    histogram_ = h;
    update();
}

void HistogramView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(250, 250, 250));
    // Scaled to the tallest bar but the two ends, which a print's white
    // background or black border would otherwise flatten everything against.
    std::uint32_t top = 1;
    // top starts at 1, so an empty histogram divides by one and draws flat. With 90000 pixels at
    // value 255 and an inner peak of 3000, the bar at 255 is cut to full height and an inner count
    // of 1500 still reaches half.
    for (std::size_t v = 1; v < 255; ++v) top = std::max(top, histogram_[v]);
    const double bar = static_cast<double>(width()) / 256.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 60));
    for (std::size_t v = 0; v < 256; ++v) {
        const double share = std::min(1.0, static_cast<double>(histogram_[v]) / top);
        const double hgt = share * (height() - 1);
        painter.drawRect(QRectF(v * bar, height() - hgt, std::max(1.0, bar), hgt));
    }
    painter.setPen(QColor(160, 160, 160));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the rectangle's size, so the rectangle is
    // shrunk to keep the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

AdjustViewPanel::AdjustViewPanel(QWidget *parent, std::function<void(const ToneAdjust &)> onChange,
                                 std::function<void()> reset)
    : QDialog(parent, Qt::Tool), onChange_(std::move(onChange)) {
    setObjectName("AdjustViewPanel");
    // Nothing is reported while the controls are being made.
    quiet_ = true;
    setWindowTitle("Adjust view");
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel("Changes how the picture is shown, not the file: Save writes the file's own pixels.");
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *grid = new QGridLayout;
    auto slider = [&](const char *name, const char *caption, int lo, int hi, int row, QLabel *&value) {
        auto *s = named(new QSlider(Qt::Horizontal), name);
        s->setRange(lo, hi);
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(s, row, 1);
        value = new QLabel;
        value->setMinimumWidth(40);
        grid->addWidget(value, row, 2);
        // Connected after setRange, so the gamma slider's jump from 0 to its minimum of 10 does
        // not reach changed().
        connect(s, &QSlider::valueChanged, this, [this] { changed(); });
        return s;
    };
    BrightnessSlider = slider("BrightnessSlider", "Brightness", -100, 100, 0, brightnessValue_);
    ContrastSlider = slider("ContrastSlider", "Contrast", -100, 100, 1, contrastValue_);
    GammaSlider = slider("GammaSlider", "Gamma", 10, 500, 2, gammaValue_);
    // changed() runs here but returns at once, as InvertCheckBox is still null; show_values at the
    // end of the constructor fills the labels.
    GammaSlider->setValue(100);
    layout->addLayout(grid);
    InvertCheckBox = named(new QCheckBox("Invert"), "InvertCheckBox");
    connect(InvertCheckBox, &QCheckBox::toggled, this, [this] { changed(); });
    layout->addWidget(InvertCheckBox);
    layout->addWidget(new QLabel("Histogram of the shown picture"));
    ShownHistogram = new HistogramView;
    layout->addWidget(ShownHistogram, 1);
    ResetViewButton = named(new QPushButton("Reset view"), "ResetViewButton");
    connect(ResetViewButton, &QPushButton::clicked, this, [reset = std::move(reset)] { reset(); });
    layout->addWidget(ResetViewButton, 0, Qt::AlignRight);
    quiet_ = false;
    show_values();
}

ToneAdjust AdjustViewPanel::adjust() const {
    ToneAdjust a;
    a.brightness = BrightnessSlider->value();
    a.contrast = ContrastSlider->value();
    a.gamma = GammaSlider->value() / 100.0;
    a.invert = InvertCheckBox->isChecked();
    return a;
}

void AdjustViewPanel::show_adjust(const ToneAdjust &a) {
    quiet_ = true;
    BrightnessSlider->setValue(a.brightness);
    ContrastSlider->setValue(a.contrast);
    // Rounded, not cut: 0.29 * 100 is just under 29 in a double, and a plain cast would give 28.
    // The slider clamps a gamma outside 0.10 to 5.00, so adjust() then returns the limit instead.
    GammaSlider->setValue(static_cast<int>(std::lround(a.gamma * 100.0)));
    InvertCheckBox->setChecked(a.invert);
    quiet_ = false;
    show_values();
}

void AdjustViewPanel::show_histogram(const lorimel::Histogram &h) { ShownHistogram->setHistogram(h); }

void AdjustViewPanel::show_values() {
    brightnessValue_->setText(QString::number(BrightnessSlider->value()));
    contrastValue_->setText(QString::number(ContrastSlider->value()));
    gammaValue_->setText(QLocale().toString(GammaSlider->value() / 100.0, 'f', 2));
}

void AdjustViewPanel::changed() {
    if (!InvertCheckBox) return;  // still being built
    show_values();
    if (!quiet_ && onChange_) onChange_(adjust());
}

}  // namespace lorimel
