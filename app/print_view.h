// Printing the shown picture: at true size (an inch of finger is an inch of
// paper, from the resolution the file states) or fitted to the page.
#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

class QImage;
class QPrinter;
class QWidget;

namespace lorimel {

class Dialogs;

struct PrintPlacement {
    QRectF target;           // where the picture goes, in the page's device pixels
    bool trueScale = false;  // printed at the size the resolution gives
    bool clipped = false;    // at true size it is larger than the page (centred, edges cut)
};

// The picture of `picture` pixels at `ppi` (0 or less: unknown) on a page
// whose printable area is `page` (device pixels at `deviceDpi`). True size
// unless `fitToPage` or the resolution is unknown; fitted pictures keep
// their aspect ratio and fill the page in one direction. Always centred.
PrintPlacement print_placement(QSize picture, int ppi, int deviceDpi, const QRectF &page, bool fitToPage);

// A line for the preview's title: "true size at 500 ppi", "fitted to the
// page (the file states no resolution)", ...
QString print_note(const PrintPlacement &placement, int ppi);

// Shows the print preview of `picture` with a "Fit to page" switch; printing
// starts from the preview's own Print button.
void print_with_preview(Dialogs &dialogs, QWidget *parent, const QImage &picture, int ppi, const QString &title);

}  // namespace lorimel
