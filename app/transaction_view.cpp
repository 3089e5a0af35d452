// ANSI/NIST-ITL transactions in the window: opening one, the record panel
// beside the Image page, and showing the record chosen there.
#include "app/main_window.h"

#include "app/transaction_panel.h"
#include "app/transaction_rows.h"
#include "imageio/transaction.h"
#include "imageio/transaction_export.h"

#include <QApplication>
#include <QFileInfo>
#include <QStatusBar>
#include <QTabWidget>

namespace lorimel {

namespace {

QString text(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The name Save offers for a record's picture: the transaction's name with
// the record's position and type, "case17-003-type14.png".
QString record_file_name(const QString &transaction, const nist::Record &r) {
    const QFileInfo info(transaction);
    const std::string stem = imageio::extracted_name(r.position, r.type, imageio::SavePng);
    return info.absolutePath() + '/' + info.completeBaseName() + '-' +
           text(stem.substr(0, stem.rfind('.'))) + '.' + info.suffix();
}

}  // namespace

void TLorimelMainForm::buildTransactionPanel() {
    RecordPanel = new TransactionPanel(this);
    addDockWidget(Qt::LeftDockWidgetArea, RecordPanel);
    RecordPanel->hide();
    connect(RecordPanel, &TransactionPanel::recordChosen, this, [this](int index) { ShowTransactionRecord(index); });
    // The panel belongs to the Image page.
    connect(LorimelPageControl, &QTabWidget::currentChanged, this, [this] {
        // The panel comes back with the Image page only while it holds a transaction, so a page
        // switch does not bring up an empty one.
        RecordPanel->setVisible(RecordPanel->active() && LorimelPageControl->currentWidget() == TabSheetImage);
    });
}

// Opens the file, hands it to the panel, and lets the panel's choice of a record draw the picture
// through ShowTransactionRecord. When the file cannot be read it tells the user and returns false,
// and the panel keeps what it held.
bool TLorimelMainForm::OpenTransaction(const QString &fileName) {
    loadTimer_.start();
    setStatusText("Opening file " + fileName);
    // Lets the status text paint before the open below blocks the event loop.
    QApplication::processEvents();
    auto file = std::make_shared<imageio::TransactionFile>(imageio::open_transaction(fileName.toStdString()));
    if (!file->readable()) {
        dialogs_.plain(this, "Unable to read image file " + fileName + ":\r\n" + text(file->failure()));
        loadTimer_.invalidate();
        return false;
    }
    // The panel shares ownership of the file and must hold it before the page switch, whose
    // handler asks whether the panel is active.
    RecordPanel->showTransaction(file, maxPixels_);
    LorimelPageControl->setCurrentWidget(TabSheetImage);
    hostSetTitle(fileName);
    const int first = RecordPanel->firstShownRecord();
    // Choosing emits recordChosen, which runs ShowTransactionRecord; calling that here as well
    // would decode the record twice.
    if (first >= 0) RecordPanel->chooseRecord(first);
    return true;
}

void TLorimelMainForm::ShowTransactionRecord(int index) {
    const imageio::TransactionFile *file = RecordPanel->file();
    if (!file || index < 0 || static_cast<std::size_t>(index) >= file->walk.records.size()) return;
    // The timer already runs when OpenTransaction chose the record, so the first loading time
    // includes reading the file. A later choice starts it here, which is why each exit below
    // invalidates it.
    if (!loadTimer_.isValid()) loadTimer_.start();
    const nist::Record &r = file->walk.records[static_cast<std::size_t>(index)];
    const nist::ImageDescription d = nist::describe_image(file->walk, r, file->bytes);
    const QString where = QStringLiteral("Record %1 / %2: ").arg(r.position).arg(file->walk.records.size()) +
                          text(record_row_label(r, d));
    // A record with no picture is still a valid choice: the view is emptied and the label alone
    // becomes the status.
    if (!d.image) {
        ClearImage();
        setStatusText(where);
        loadTimer_.invalidate();
        return;
    }
    imageio::LoadOptions options;
    options.max_pixels = maxPixels_;
    imageio::RecordPicture picture = imageio::decode_record(*file, r, options);
    if (!picture.ok()) {
        ClearImage();
        setStatusText(where + ": " + text(picture.reason));
        loadTimer_.invalidate();
        return;
    }
    imageio::library::FileFacts facts;
    facts.ppi = picture.ppi;
    // Only the image is moved out; the warnings are still read for the status line below.
    DisplayDocument(document_from_file(std::move(picture.image), record_file_name(QString::fromStdString(file->path), r),
                                       imageio::FileKind::Library, facts));
    QString line = where + QStringLiteral(", width = %1, height = %2").arg(view_.imageWidth).arg(view_.imageHeight);
    for (const std::string &w : picture.warnings) line += ", " + text(w);
    // Nanoseconds to milliseconds: 12345678 ns is 12.345678, shown as 12.346.
    const double ms = static_cast<double>(loadTimer_.nsecsElapsed()) / 1e6;
    line += ", loading time = " + general_float(round_milliseconds(ms)) + " ms";
    setStatusText(line);
    loadTimer_.invalidate();
}

}  // namespace lorimel
