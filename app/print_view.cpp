/*
 * Works out where a picture lands on a page and shows the result in a print preview.
 * print_with_preview owns the printer, the preview and the fit switch; each repaint asks
 * print_placement for the geometry, puts print_note's wording in the window title and draws into
 * the target rectangle. The switch and the painting share one local flag, so a toggle only has to
 * set it and ask for a repaint.
 */
#include "app/print_view.h"

#include "app/dialogs.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>

#include <algorithm>

namespace lorimel {

PrintPlacement print_placement(QSize picture, int ppi, int deviceDpi, const QRectF &page, bool fitToPage) {
    PrintPlacement placement;
    // The divisions below rely on this test. The placement returned here has a null target and
    // both flags false.
    if (picture.isEmpty() || page.isEmpty() || deviceDpi <= 0) return placement;
    QSizeF size;
    if (!fitToPage && ppi > 0) {
        // Device pixels per picture pixel: 800 pixels at 500 ppi on a 1200 dpi printer scale by
        // 2.4 to 1920, which is 1.6 inches either way.
        const double scale = static_cast<double>(deviceDpi) / ppi;
        size = QSizeF(picture.width() * scale, picture.height() * scale);
        placement.trueScale = true;
        // Half a device pixel of slack keeps rounding from being reported as a cut.
        placement.clipped = size.width() > page.width() + 0.5 || size.height() > page.height() + 0.5;
    } else {
        const double scale = std::min(page.width() / picture.width(), page.height() / picture.height());
        size = QSizeF(picture.width() * scale, picture.height() * scale);
    }
    // At true size the difference can be negative: a picture 1400 wide on a page 1000 wide starts
    // 200 left of the page, so both sides lose the same.
    placement.target = QRectF(page.left() + (page.width() - size.width()) / 2,
                              page.top() + (page.height() - size.height()) / 2, size.width(), size.height());
    return placement;
}

QString print_note(const PrintPlacement &placement, int ppi) {
    if (placement.trueScale)
        return placement.clipped ? QStringLiteral("true size at %1 ppi - larger than the page, edges cut").arg(ppi)
                                 : QStringLiteral("true size at %1 ppi").arg(ppi);
    return ppi > 0 ? QStringLiteral("fitted to the page")
                   : QStringLiteral("fitted to the page (the file states no resolution)");
}

void print_with_preview(Dialogs &dialogs, QWidget *parent, const QImage &picture, int ppi, const QString &title) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageOrientation(picture.width() > picture.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName("PrintPreviewDialog");
    bool fit = ppi <= 0;
    auto *fitAction = new QAction("&Fit to page", &preview);
    fitAction->setObjectName("FitToPageAction");
    fitAction->setCheckable(true);
    fitAction->setChecked(fit);
    // Without a resolution there is no true size to print at.
    fitAction->setEnabled(ppi > 0);
    fitAction->setToolTip(ppi > 0 ? QStringLiteral("Fit the picture to the page instead of printing it at true size")
                                  : QStringLiteral("The file states no resolution: the picture is fitted to the page"));
    if (auto *bar = preview.findChild<QToolBar *>()) {
        bar->addSeparator();
        bar->addAction(fitAction);
    }
    auto *widget = preview.findChild<QPrintPreviewWidget *>();
    // The flag has to change before updatePreview(), since the repaint reads it.
    QObject::connect(fitAction, &QAction::toggled, &preview, [&fit, widget](bool on) {
        fit = on;
        if (widget) widget->updatePreview();
    });
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *target) {
        // Resolution and page are read on each paint, because paper and orientation can be changed
        // in the preview.
        const int dpi = target->resolution();
        const PrintPlacement placement =
            print_placement(picture.size(), ppi, dpi, target->pageLayout().paintRectPixels(dpi), fit);
        preview.setWindowTitle("Print preview - " + title + " - " + print_note(placement, ppi));
        QPainter painter(target);
        // The page's own origin is its printable area's corner.
        painter.translate(-target->pageLayout().paintRectPixels(dpi).topLeft());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(placement.target, picture);
    });
    // The lambdas refer to locals of this function, so this call has to block until the preview
    // closes.
    dialogs.runModal(preview);
}

}  // namespace lorimel
