// Files dropped on the window open as if named on the command line; of
// several, the first is opened.
#include "app/main_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace lorimel {

namespace {

// The first dropped URL that names a local file (not a folder); empty if none.
QString first_dropped_file(const QMimeData *data) {
    if (data == nullptr || !data->hasUrls()) return QString();
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!QFileInfo(path).isDir()) return path;
    }
    return QString();
}

}  // namespace

void TLorimelMainForm::dragEnterEvent(QDragEnterEvent *event) {
    if (!batchConversionRunning_ && !first_dropped_file(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TLorimelMainForm::dropEvent(QDropEvent *event) {
    const QString path = batchConversionRunning_ ? QString() : first_dropped_file(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opened after the drop has finished, so the program the file came from
    // is not kept waiting while the image loads (or a message box shows).
    QTimer::singleShot(0, this, [this, path] { OpenExternalFile(path); });
}

}  // namespace lorimel
