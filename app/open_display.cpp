// Opening a file and showing it: the Open command, OpenFile and the
// information line of the status bar.
#include "app/main_window.h"

#include "app/format_lists.h"
#include "app/pages/type8_page.h"
#include "app/transaction_panel.h"
#include "app/view_canvas.h"
#include "imageio/transaction_file.h"

#include <QScrollArea>
#include <QScrollBar>
#include "imageio/content_type.h"
#include "imageio/load.h"
#include "imageio/preview.h"
#include "imagelib/imagelib.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QEventLoop>
#include <QTabWidget>

#include <thread>

namespace lorimel {

namespace {

// Decodes on a helper thread while this thread keeps painting and serving
// the window system, so a large file does not freeze the window. Keys and
// mouse clicks wait until the image is in, so no second command starts in the
// middle. The library keeps its state per thread: what the load leaves behind
// for a later save (WSQ resolution and comment, Type-8 sizes) is copied over.
//
// With `previewSide` above 0 the picture may come back reduced (a WSQ file's
// low bands, at least that long on its longer side): `wsq_level` says how
// many times it was halved, 0 when it is the file's own.
imageio::PreviewResult load_keeping_window_alive(const QString &fileName, const imageio::LoadOptions &options,
                                                 int previewSide = 0) {
    imageio::PreviewResult result;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            if (previewSide > 0) result = imageio::load_preview(fileName, previewSide, options);
            // No preview asked for, or not WSQ after all: the file whole.
            if (previewSide <= 0 || result.wsq_level < 0) {
                static_cast<imageio::LoadResult &>(result) = imageio::load_image(fileName, options);
                result.wsq_level = 0;
            }
        } catch (...) {
            result = imageio::PreviewResult{};
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();

    if (result.kind == imageio::FileKind::Type8 && !result.side_file_path.empty() &&
        result.status != imageio::LoadStatus::SideFileMissing && result.status != imageio::LoadStatus::SideFileBad)
        set_type8_params(result.type8_width, result.type8_height, result.type8_compression);
    if (result.kind == imageio::FileKind::Wsq && result.ok()) {
        set_wsq_ppi(result.wsq_ppi);
        set_wsq_comment(result.wsq_has_comment ? result.wsq_comment.c_str() : nullptr);
    }
    return result;
}

}  // namespace

QString TLorimelMainForm::StatusText() const { return BottomStatusBar->currentMessage(); }

void TLorimelMainForm::setStatusText(const QString &text) { BottomStatusBar->showMessage(text); }

void TLorimelMainForm::OpenButtonClick() {
    keyPreview_ = false;
    const QString file = dialogs_.openFileName(this, open_filter_string(), OpenDialogFolder());
    if (!file.isEmpty()) {
        dialogDirectory_ = QFileInfo(file).absolutePath();
        if (!dialogDirectory_.endsWith('/')) dialogDirectory_ += '/';
        if (previousDialogDirectory_ != dialogDirectory_) imageListValid_ = false;
        previousDialogDirectory_ = dialogDirectory_;
        lastDialogFileName_ = file;
        dialogFileChosen_ = true;
        OpenFile(file);
        rememberOpened(file);
    }
    keyPreview_ = true;
}

void TLorimelMainForm::OpenFile(const QString &fileName) {
    currentFileName_ = fileName;
    // A transaction is known by its first bytes, whatever its name.
    if (imageio::is_transaction_file(fileName.toStdString())) {
        OpenTransaction(fileName);
        return;
    }
    // The picture on screen and its view stay as they are until the new one
    // is in: a file that cannot be read changes nothing but the message.
    loadTimer_.start();
    setStatusText("Opening file " + fileName);
    QApplication::processEvents();

    imageio::LoadOptions loadOptions;
    loadOptions.max_pixels = maxPixels_;
    imageio::PreviewResult result = load_keeping_window_alive(fileName, loadOptions, fittedPreviewSide(fileName));
    // What a failed open says: the message users know, then the reason.
    const auto withReason = [&](QString text) {
        if (!result.reason.isEmpty()) text += "\r\n" + result.reason;
        return text;
    };
    switch (result.status) {
    case imageio::LoadStatus::TooLarge:
        dialogs_.plain(this, "Unable to open image file " + fileName + ":\r\n" + result.reason);
        loadTimer_.invalidate();
        return;
    case imageio::LoadStatus::ReaderFailed:
        // Nothing changes; the reader says why it refused the file.
        dialogs_.plain(this, "Unable to read image file " + fileName + ":\r\n" + result.reader_message);
        loadTimer_.invalidate();
        return;
    case imageio::LoadStatus::SideFileMissing:
        MessageDlgEx("Warning: image compression type and width and height file\r\n" +
                     QString::fromStdString(result.side_file_path) + "\r\n" + "not found." + "\r\n" +
                     "Please use \"NIST Type-8 signature image converter\" to manually set image width and "
                     "height.");
        loadTimer_.invalidate();
        return;
    case imageio::LoadStatus::SideFileBad:
        dialogs_.plain(this, "Error: image compression type and width and height file\r\n" +
                                 QString::fromStdString(result.side_file_path) + "\r\n" +
                                 "does not hold three numbers, one per line.");
        loadTimer_.invalidate();
        return;
    case imageio::LoadStatus::LibraryFailed:
        dialogs_.plain(this, withReason("Error: failed to open image.\r\nMaybe image file extension in incorect."));
        loadTimer_.invalidate();
        return;
    case imageio::LoadStatus::Empty:
    case imageio::LoadStatus::Ok: break;
    }
    if (result.image.isNull()) {
        dialogs_.error(this, withReason("Unable to load file"), "WSQ library error");
        loadTimer_.invalidate();
        return;
    }

    const imageio::library::FileFacts &facts = result;
    RecordPanel->clearTransaction();
    ImageDocument opened = document_from_file(std::move(result.image), fileName, result.kind, facts);
    opened.contentName = result.content_name;
    if (result.wsq_level > 0) {
        opened.reducedLevel = result.wsq_level;
        opened.fullSize = QSize(result.full_width, result.full_height);
    }
    DisplayDocument(std::move(opened));
    depthText_ = imageio::depth_text(document_.picture);

    QString line = QStringLiteral("Image info: width = %1, height = %2").arg(view_.imageWidth).arg(view_.imageHeight);
    switch (result.kind) {
    case imageio::FileKind::Wsq:
        // Concatenated, not arg()-formatted: the comment may hold "%1".
        line += ", depth = 8 bits, ppi = " + QString::number(result.wsq_ppi) +
                ", comments = " + QString::fromStdString(result.wsq_comment) +
                ", implementation number = " + QString::number(result.wsq_implementation_number);
        break;
    case imageio::FileKind::Type8: {
        const QStringList &names = type8_compression_names();
        const int c = result.type8_compression;
        const QString name = c >= 0 && c < names.size() ? names[c] : QStringLiteral("Unknown (%1)").arg(c);
        line += ", compression = " + name + ", depth = 1 bit";
        break;
    }
    default: line += ", depth = " + depthText_; break;
    }
    const double ms = static_cast<double>(loadTimer_.nsecsElapsed()) / 1e6;
    line += ", loading time = " + general_float(round_milliseconds(ms)) + " ms";
    // The name said one format, the content was another.
    if (!result.content_name.isEmpty())
        line += "; the content is " + result.content_name + ", not what the name " +
                QFileInfo(fileName).fileName() + " says";
    setStatusText(line);
    hostSetTitle(fileName);
    loadTimer_.invalidate();
}

void TLorimelMainForm::hostSetTitle(const QString &fileName) {
    setWindowTitle(QFileInfo(fileName).fileName() + " - Morvanet Lorimel");
}

void TLorimelMainForm::showWorkBitmap() {
    SaveButton->setEnabled(true);
    LorimelPageControl->setCurrentWidget(TabSheetImage);
    view_.showOriginal(document_.size().width(), document_.size().height());
    PlacePicture({0, 0});
    // A reduced picture is only ever fitted: drawn at its own size first, so
    // that drawing does not ask for the file's pixels.
    renderView(document_.reduced() ? Size{document_.picture.width(), document_.picture.height()}
                                   : shownPictureSize());
    // A fitted view stays fitted for the next picture.
    if (view_.fitMode)
        FitViewSpeedButtonClick();
    else
        OriginalSizeSpeedButtonClick();
    TabSheetNISTType8Data->ShowPictureSize(view_.imageWidth, view_.imageHeight);
}

// A WSQ file shown fitted needs no more than its low bands when the fitted
// size is half its own or less: the longer side of the view area is asked
// for (at least what a fit shows whatever the picture's shape). 0: load the
// file whole.
int TLorimelMainForm::fittedPreviewSide(const QString &fileName) const {
    if (!view_.fitMode || ProcessedImageScrollBox == nullptr ||
        imageio::content_type_of_file(fileName.toStdString()).extension != ".wsq")
        return 0;
    const QSize area = ProcessedImageScrollBox->size();
    return std::max(area.width(), area.height());
}

bool TLorimelMainForm::ensureFullPicture(bool redraw) {
    if (!document_.reduced()) return true;
    imageio::LoadOptions loadOptions;
    loadOptions.max_pixels = maxPixels_;
    imageio::PreviewResult result = load_keeping_window_alive(document_.fileName, loadOptions);
    if (!result.ok() || result.image.isNull() || result.image.size() != document_.fullSize) {
        // Changed or gone since it was opened: what is shown stays.
        QString why = result.reason.isEmpty() ? result.reader_message : result.reason;
        if (why.isEmpty()) why = "it is not the picture that was opened any more";
        setStatusText("Unable to read the full picture of " + document_.fileName + ": " + why);
        return false;
    }
    document_.picture = std::move(result.image);
    document_.reducedLevel = 0;
    document_.fullSize = QSize();
    if (redraw && PictureShown()) renderView(PictureSize());
    return true;
}

void TLorimelMainForm::DisplayDocument(ImageDocument document) {
    document_ = std::move(document);
    showWorkBitmap();
    UpdateFileInformation();
}

void TLorimelMainForm::hostShowPicture(QImage picture, const QString &fileName) {
    DisplayDocument(document_without_facts(std::move(picture), fileName.isEmpty() ? document_.fileName : fileName));
}

void TLorimelMainForm::hostPreviewPicture(const QImage &picture) {
    static_cast<ViewCanvas *>(OutputImage)->clearPicture();
    OutputImage->setPixmap(QPixmap::fromImage(picture));
    OutputImage->setGeometry(QRect(QPoint(0, 0), picture.size()));
    updateCanvasSize();
    ProcessedImageScrollBox->horizontalScrollBar()->setValue(0);
    ProcessedImageScrollBox->verticalScrollBar()->setValue(0);
    update();
}

void TLorimelMainForm::hostSetBusy(bool busy) {
    batchConversionRunning_ = busy;
    if (busy) setCursor(Qt::WaitCursor);
    else unsetCursor();
}

void TLorimelMainForm::ClearImage() {
    // The file name stays: Save keeps suggesting the folder the user works in.
    document_.picture = QImage();
    document_.facts = {};
    view_.clear();
    static_cast<ViewCanvas *>(OutputImage)->clearPicture();
    OutputImage->clear();
    OutputImage->resize(0, 0);
    UpdateFileInformation();
}

}  // namespace lorimel
