// The second pane of View > Compare: a print of its own beside the window's,
// opened with its own Open button, by dropping a file on it, or by stepping
// through its own folder (its << and >> buttons, its wheel). Its caption line
// names the file, its size and resolution. Its zoom and scroll follow the main
// view while "Linked" is checked; Ctrl+wheel zooms it alone (and unlinks it).
// A left drag measures in it; Escape clears the line.
#pragma once

#include "app/measure.h"

#include <QImage>
#include <QLineF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace lorimel {

class ViewCanvas;

class ComparePane : public QWidget {
public:
    // `extensions`: the image extensions its folder steps go through.
    ComparePane(QStringList extensions, QWidget *parent = nullptr);

    // Opens `path` in this pane; false (saying why in the caption) when the
    // file cannot be shown.
    bool OpenFile(const QString &path);
    // One step through the pane's folder: +1 next, -1 previous.
    void Step(int direction);
    // Shows the picture at `scale` (1.0 = 100 %).
    void ZoomTo(double scale);
    double Scale() const { return scale_; }
    // Follows the main view's scale and scroll position (fractions of the
    // scroll range) while linked.
    void Follow(double scale, double fx, double fy);
    bool Linked() const;

    const QString &FileName() const { return fileName_; }
    const QImage &Picture() const { return picture_; }
    std::optional<Measurement> CurrentMeasurement() const;
    bool ClearMeasurement();

    QLabel *CaptionLine = nullptr;
    QPushButton *OpenButton = nullptr;
    QPushButton *PreviousButton = nullptr;
    QPushButton *NextButton = nullptr;
    QCheckBox *LinkedCheckBox = nullptr;
    QScrollArea *ScrollBox = nullptr;
    ViewCanvas *Canvas = nullptr;

    // Asks for a file to open; set by the window (its dialogs).
    std::function<QString()> askFile;
    // Told when the measuring line comes or goes.
    std::function<void()> lineChanged;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showCaption();

    QStringList extensions_;
    QImage picture_;
    QString fileName_;
    int ppi_ = 0;
    QStringList folder_;
    int index_ = 0;
    double scale_ = 1.0;
    int wheelPending_ = 0;
    std::optional<QLineF> line_;
    bool measuring_ = false;
};

}  // namespace lorimel
