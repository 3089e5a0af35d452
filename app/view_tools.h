// The examiner's tools of the Image page, beside the window's own views: the
// free zoom around the cursor (Ctrl+wheel, + and -), Ctrl+0 fit and Ctrl+1
// original size, wheel and middle-button panning, the pixel readout and the
// measuring line, and the view adjustments (tone, turns, mirrors). They add
// their entries to the View menu and two fields to the status bar.
#pragma once

#include "app/measure.h"
#include "app/view_adjust.h"
#include "app/zoom_math.h"

#include <QImage>
#include <QLineF>
#include <QObject>
#include <QString>
#include <QPoint>

#include <optional>

class QAction;
class QLabel;
class QWheelEvent;

namespace lorimel {

class AdjustViewPanel;
class ComparePane;
class TLorimelMainForm;
class ViewCanvas;

class ViewTools : public QObject {
public:
    explicit ViewTools(TLorimelMainForm &window);

    // The document's picture as the view shows it (tone and orientation
    // applied); computed again only when the document or the adjustments
    // change.
    const QImage &ShownPicture();

    // Zoom to `scale` (1.0 = 100 %) keeping the point under `anchor` (in the
    // scroll box's visible area) in place. Ends the fit mode.
    void ZoomAbout(double scale, QPoint anchor);
    // One stop of the zoom ladder in or out around `anchor`.
    void ZoomStepAbout(bool in, QPoint anchor);
    // Fit (a mode that stays) and original size (100 %).
    void FitToWindow();
    void OriginalSize();
    double Scale() const;

    // Handles a wheel turn over the picture area: Ctrl zooms around the
    // cursor, Shift pans up and down, a sideways turn pans left and right.
    // False for a plain turn, which steps through the folder.
    bool Wheel(QWheelEvent *event);

    // Pixel readout for a position in the image control.
    void ShowReadout(QPoint controlPos);
    void ClearReadout();

    // The measuring line, from and to positions in the image control.
    void MeasureFrom(QPoint controlPos);
    void MeasureTo(QPoint controlPos);
    // True when there was a line to clear.
    bool ClearMeasurement();
    std::optional<Measurement> CurrentMeasurement() const;
    bool MeasuringToolOn() const;

    // View adjustments.
    void SetTone(const ToneAdjust &tone);
    const ToneAdjust &Tone() const { return tone_; }
    void Orient(Orientation (*step)(Orientation));
    Orientation CurrentOrientation() const { return orientation_; }
    void ResetView();
    bool ViewAdjusted() const { return !tone_.identity() || !orientation_.identity(); }
    Histogram ShownHistogram();

    // After every change of the view: zoom field, Save's menu text.
    void ViewChanged();

    QLabel *ReadoutLabel = nullptr;
    QLabel *ZoomPercentLabel = nullptr;
    QAction *MenuZoomIn = nullptr;
    QAction *MenuZoomOut = nullptr;
    QAction *MenuFitToWindow = nullptr;
    QAction *MenuOriginalSize = nullptr;
    QAction *MenuMeasuringTool = nullptr;
    QAction *MenuClearMeasurement = nullptr;
    QAction *MenuAdjustView = nullptr;
    QAction *MenuInvertView = nullptr;
    QAction *MenuRotateClockwise = nullptr;
    QAction *MenuRotateAnticlockwise = nullptr;
    QAction *MenuFlipLeftRight = nullptr;
    QAction *MenuFlipTopBottom = nullptr;
    QAction *MenuResetView = nullptr;
    AdjustViewPanel *AdjustPanel = nullptr;
    QAction *MenuCompare = nullptr;
    // The second pane of View > Compare; made when first shown.
    ComparePane *Compare = nullptr;
    void ShowCompare(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    void showAdjustPanel();
    // Draws the view again after the shown picture turned: refitted in fit
    // mode, else at `scale` around the middle of the visible area.
    void redraw(double scale);
    void showLine();
    void followInCompare();
    QPoint cursorAnchor() const;
    ViewCanvas *canvas() const;
    bool imagePageActive() const;

    TLorimelMainForm &w_;
    ToneAdjust tone_;
    Orientation orientation_;
    // Cache of the shown picture and what it was made from.
    QImage shown_;
    QImage turned_;
    qint64 shownFrom_ = 0;
    ToneAdjust shownTone_;
    Orientation shownOrientation_;
    // The measuring line in shown-picture pixels; the drag in progress.
    std::optional<QLineF> line_;
    bool measuring_ = false;
    // The status line shows the line's figures; what it showed before.
    bool lineShown_ = false;
    QString statusBeforeLine_;
    // Middle-button pan.
    bool panning_ = false;
    QPoint panStart_;
    QPoint panPictureStart_;
    // Wheel turns not yet worth a zoom step.
    int wheelZoomPending_ = 0;
    // The document's picture has only gray values.
    bool gray_ = true;
    // Save's menu text as the window made it.
    QString saveText_;
};

}  // namespace lorimel
