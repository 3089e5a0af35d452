// The "Adjust view" tool window: brightness, contrast, gamma and invert of
// the shown picture, its histogram, and "Reset view". It edits only how the
// picture is shown; the file's pixels, which Save writes, stay as read.
#pragma once

#include "app/view_adjust.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace lorimel {

// Bars of a histogram, darkest value on the left.
class HistogramView : public QWidget {
public:
    explicit HistogramView(QWidget *parent = nullptr);
    void setHistogram(const Histogram &h);
    const Histogram &histogram() const { return histogram_; }
    QSize sizeHint() const override { return {260, 110}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Histogram histogram_{};
};

class AdjustViewPanel : public QDialog {
public:
    // `changed` runs on every change of the controls; `reset` on "Reset view".
    AdjustViewPanel(QWidget *parent, std::function<void(const ToneAdjust &)> changed, std::function<void()> reset);

    // Puts the controls to `adjust` without reporting a change.
    void show_adjust(const ToneAdjust &adjust);
    void show_histogram(const Histogram &h);
    ToneAdjust adjust() const;

    QSlider *BrightnessSlider = nullptr;
    QSlider *ContrastSlider = nullptr;
    QSlider *GammaSlider = nullptr;  // gamma x 100
    QCheckBox *InvertCheckBox = nullptr;
    HistogramView *ShownHistogram = nullptr;
    QPushButton *ResetViewButton = nullptr;

private:
    void changed();
    void show_values();

    QLabel *brightnessValue_ = nullptr;
    QLabel *contrastValue_ = nullptr;
    QLabel *gammaValue_ = nullptr;
    std::function<void(const ToneAdjust &)> onChange_;
    bool quiet_ = false;
};

}  // namespace lorimel
