/*
 * Lists the records of a transaction file in a dock, with thumbnails and the chosen record's
 * fields. showTransaction fills the list at once and leaves the pictures to a timer, which has
 * makeNextThumbnail do one record per tick until none is left. A choice made by click,
 * chooseRecord or stepImage goes through the list's currentRowChanged signal, which fills the
 * table and emits recordChosen. A list row, its record in file_->walk.records and its entry in
 * imageRecords_ share one index, so they must be filled in the same order.
 */
#include "app/transaction_panel.h"

#include "app/transaction_rows.h"
#include "imageio/preview.h"
#include "imageio/transaction.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lorimel {

namespace {

constexpr int kThumbnailSide = 48;

// The length is passed along, so a null byte inside a value does not end the text early.
QString text(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// The longer side becomes `side`: 800 x 400 at 48 gives 48 x 24. A null picture, or a side of 0 or
// less, gives a null image.
QImage record_thumbnail(const QImage &picture, int side) {
    if (picture.isNull() || side <= 0) return {};
    return picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

TransactionPanel::TransactionPanel(QWidget *parent) : QDockWidget("Records", parent) {
    setObjectName("TransactionPanel");
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);

    WarningLabel = new QLabel;
    WarningLabel->setObjectName("TransactionWarningLabel");
    WarningLabel->setWordWrap(true);
    WarningLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    WarningLabel->setStyleSheet("QLabel { color: #9a3412; }");
    WarningLabel->hide();
    layout->addWidget(WarningLabel);

    auto *split = new QSplitter(Qt::Vertical);
    RecordList = new QListWidget;
    RecordList->setObjectName("RecordList");
    RecordList->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    RecordList->setUniformItemSizes(true);
    // The list's keys, and the table's below, reach eventFilter before the widgets handle them.
    RecordList->installEventFilter(this);
    split->addWidget(RecordList);

    auto *fieldsBox = new QWidget;
    auto *fieldsLayout = new QVBoxLayout(fieldsBox);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    FieldTable = new QTableWidget(0, 3);
    FieldTable->setObjectName("FieldTable");
    FieldTable->setHorizontalHeaderLabels({"Tag", "Mnemonic", "Value"});
    FieldTable->verticalHeader()->hide();
    FieldTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FieldTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FieldTable->horizontalHeader()->setStretchLastSection(true);
    FieldTable->setWordWrap(false);
    FieldTable->verticalHeader()->setDefaultSectionSize(FieldTable->fontMetrics().height() + 6);
    FieldTable->installEventFilter(this);
    fieldsLayout->addWidget(FieldTable);
    CopyFieldsButton = new QPushButton("Copy fields");
    CopyFieldsButton->setObjectName("CopyFieldsButton");
    fieldsLayout->addWidget(CopyFieldsButton);
    split->addWidget(fieldsBox);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    setWidget(body);
    body->setMinimumWidth(260);

    thumbnailTimer_ = new QTimer(this);
    // An interval of 0 fires once the waiting events are handled, so the window stays usable
    // between two pictures.
    thumbnailTimer_->setInterval(0);
    connect(thumbnailTimer_, &QTimer::timeout, this, [this] { makeNextThumbnail(); });
    // Row -1 means that no row is current: the table is emptied, but no recordChosen goes out.
    connect(RecordList, &QListWidget::currentRowChanged, this, [this](int row) {
        fillFields(row);
        if (row >= 0) emit recordChosen(row);
    });
    connect(CopyFieldsButton, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(fieldsText()); });
    hide();
}

// `file` must not be null, as it is used without a test. The panel shares its ownership, so the
// records and bytes stay valid while the thumbnails are made.
void TransactionPanel::showTransaction(std::shared_ptr<const imageio::TransactionFile> file, std::int64_t maxPixels) {
    thumbnailTimer_->stop();
    file_ = std::move(file);
    maxPixels_ = maxPixels;
    // Clearing the list could otherwise report a changed row and run the handler in the middle of
    // the rebuild. The table is therefore emptied by hand, and filling the list chooses no record.
    const QSignalBlocker quiet(RecordList);
    RecordList->clear();
    FieldTable->setRowCount(0);

    QStringList warnings;
    for (const std::string &w : file_->walk.warnings) warnings << text(w);
    WarningLabel->setText(warnings.join('\n'));
    WarningLabel->setVisible(!warnings.isEmpty());

    imageRecords_.clear();
    for (const nist::Record &r : file_->walk.records) {
        const nist::ImageDescription d = nist::describe_image(file_->walk, r, file_->bytes);
        imageRecords_.push_back(d.image);
        // Two lines, so the panel can stay narrow: what the record is, then
        // how its picture is stored.
        QString line = QStringLiteral("%1  ").arg(r.position, 3, 10, QChar('0')) + text(record_row_label(r, d));
        const QString dot = QStringLiteral(" \u00b7 ");
        // The second separator becomes a line break: "a · b · c" turns into "a · b" above "c".
        // With one separator or none the search gives -1 and the line stays whole.
        if (const qsizetype second = line.indexOf(dot, line.indexOf(dot) + 1); second > 0)
            line.replace(second, dot.size(), QStringLiteral("\n"));
        if (d.image && d.width > 0 && d.height > 0) line += QStringLiteral(" \u00b7 %1 \u00d7 %2").arg(d.width).arg(d.height);
        auto *item = new QListWidgetItem(line);
        if (d.image) {
            // A transparent icon holds the place, so the row keeps its layout when the thumbnail
            // arrives.
            QPixmap blank(kThumbnailSide, kThumbnailSide);
            blank.fill(Qt::transparent);
            item->setIcon(QIcon(blank));
        }
        RecordList->addItem(item);
    }
    nextThumbnail_ = 0;
    show();
    thumbnailTimer_->start();
}

// Once file_ is null, chosenRecord() and firstShownRecord() answer -1 and stepImage() answers
// false, so no other state needs a reset for them.
void TransactionPanel::clearTransaction() {
    thumbnailTimer_->stop();
    file_.reset();
    imageRecords_.clear();
    const QSignalBlocker quiet(RecordList);
    RecordList->clear();
    FieldTable->setRowCount(0);
    WarningLabel->clear();
    hide();
}

// An index out of range is ignored. Choosing the row that is already current emits nothing, so
// recordChosen is not sent again.
void TransactionPanel::chooseRecord(int index) {
    if (!file_ || index < 0 || index >= RecordList->count()) return;
    RecordList->setCurrentRow(index);
}

int TransactionPanel::chosenRecord() const { return file_ ? RecordList->currentRow() : -1; }

// Prefers the first image record and falls back to record 0, so a file without pictures still has
// fields to show. The answer is -1 with no file or no records.
int TransactionPanel::firstShownRecord() const {
    if (!file_) return -1;
    const int count = static_cast<int>(file_->walk.records.size());
    for (int i = 0; i < count; ++i)
        if (isImageRecord(i)) return i;
    return count > 0 ? 0 : -1;
}

bool TransactionPanel::stepImage(int direction) {
    if (!file_ || direction == 0) return false;
    const int count = static_cast<int>(file_->walk.records.size());
    // With nothing chosen the search starts from -1: a step of 1 looks at record 0 first, while a
    // step of -1 begins at -2 and finds nothing. There is no wrap-around, so past the last picture
    // the choice stays as it is.
    for (int i = chosenRecord() + direction; i >= 0 && i < count; i += direction) {
        if (isImageRecord(i)) {
            chooseRecord(i);
            return true;
        }
    }
    return false;
}

QString TransactionPanel::fieldsText() const {
    const int index = chosenRecord();
    if (index < 0) return {};
    // Built from the record and not read back from the table, whose cells shorten values of more
    // than 200 bytes. With no rows selected all of them are copied.
    std::vector<FieldRow> rows = field_rows(file_->walk.records[static_cast<std::size_t>(index)]);
    QList<int> selected;
    for (const QModelIndex &m : FieldTable->selectionModel()->selectedRows()) selected << m.row();
    if (!selected.isEmpty()) {
        // The selection can come in the order of the clicks; sorting restores the order of the
        // table.
        std::sort(selected.begin(), selected.end());
        std::vector<FieldRow> chosen;
        for (int row : selected)
            if (row >= 0 && static_cast<std::size_t>(row) < rows.size()) chosen.push_back(rows[static_cast<std::size_t>(row)]);
        rows = std::move(chosen);
    }
    return text(field_rows_text(rows));
}

void TransactionPanel::fillFields(int index) {
    // Emptied before the test, so an index of -1 leaves no fields of the previous record behind.
    FieldTable->setRowCount(0);
    if (!file_ || index < 0 || static_cast<std::size_t>(index) >= file_->walk.records.size()) return;
    const std::vector<FieldRow> rows = field_rows(file_->walk.records[static_cast<std::size_t>(index)]);
    FieldTable->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const FieldRow &row = rows[static_cast<std::size_t>(i)];
        // The table takes ownership of the items handed to setItem.
        FieldTable->setItem(i, 0, new QTableWidgetItem(text(row.tag)));
        FieldTable->setItem(i, 1, new QTableWidgetItem(text(row.mnemonic)));
        // Long values (a whole CNT) show their start; the tooltip and a copy
        // give all of it.
        auto *value = new QTableWidgetItem(text(row.value.size() > 200 ? row.value.substr(0, 200) + "\u2026" : row.value));
        value->setToolTip(text(row.value.substr(0, 2000)));
        FieldTable->setItem(i, 2, value);
    }
    // Only the first two columns are fitted, as the value column stretches over the remaining
    // width.
    FieldTable->resizeColumnToContents(0);
    FieldTable->resizeColumnToContents(1);
}

void TransactionPanel::makeNextThumbnail() {
    if (!file_) {
        thumbnailTimer_->stop();
        return;
    }
    const int count = static_cast<int>(file_->walk.records.size());
    while (nextThumbnail_ < count && !isImageRecord(nextThumbnail_)) ++nextThumbnail_;
    // This is the normal end of the work: with no image record left, the timer stops until
    // showTransaction starts it again.
    if (nextThumbnail_ >= count) {
        thumbnailTimer_->stop();
        return;
    }
    // Moved on before decoding, so a record that fails is not tried again on the next tick.
    const int index = nextThumbnail_++;
    imageio::LoadOptions options;
    options.max_pixels = maxPixels_;
    const nist::Record &record = file_->walk.records[static_cast<std::size_t>(index)];
    QImage shown;
    // A WSQ record is rebuilt from its low bands only, at a few times the
    // thumbnail's size: a fraction of a full decode.
    const nist::ImageDescription d = nist::describe_image(file_->walk, record, file_->bytes);
    if (d.encoding == nist::Encoding::Wsq) {
        const std::span<const std::uint8_t> data = file_->data(d);
        imageio::PreviewResult preview = imageio::wsq_preview(data.data(), data.size(), kThumbnailSide, options);
        if (preview.ok()) shown = std::move(preview.image);
    }
    imageio::RecordPicture picture;
    // Reached for the other encodings and for a WSQ preview that failed. `picture` is declared
    // outside so that its reason is still at hand for the tooltip below.
    if (shown.isNull()) {
        picture = imageio::decode_record(*file_, record, options);
        shown = picture.image;
    }
    if (QListWidgetItem *item = RecordList->item(index)) {
        if (!shown.isNull()) {
            // Centred on a square, so rows line up whatever the picture's shape.
            const QImage small = record_thumbnail(shown, kThumbnailSide);
            QPixmap square(kThumbnailSide, kThumbnailSide);
            square.fill(Qt::transparent);
            QPainter painter(&square);
            // A 48 x 24 thumbnail is drawn at 0, 12, which leaves 12 transparent rows above and
            // below it.
            painter.drawImage((kThumbnailSide - small.width()) / 2, (kThumbnailSide - small.height()) / 2, small);
            // The painter has to release the pixmap before the icon takes it.
            painter.end();
            item->setIcon(QIcon(square));
        } else {
            // A record that cannot be decoded keeps its row and can still be chosen; only its icon
            // and tooltip tell of the failure.
            item->setToolTip(text(picture.reason));
            item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        }
    }
}

// Does the remaining thumbnails in one go, without waiting for the event loop. The loop ends
// because each call either moves nextThumbnail_ on or stops the timer; with the timer already
// stopped nothing happens.
void TransactionPanel::finishThumbnails() {
    while (thumbnailTimer_->isActive()) makeNextThumbnail();
}

bool TransactionPanel::eventFilter(QObject *watched, QEvent *event) {
    // In the list too, Page Up and Page Down step through the pictures rather
    // than a page of rows.
    if (watched == RecordList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
            // The key is consumed even when there is no further picture, or the list would scroll
            // by a page at either end.
            stepImage(key == Qt::Key_PageDown ? 1 : -1);
            return true;
        }
    }
    if (watched == FieldTable && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        // Copies the same text as the button does; the table's own handling would take just the
        // current cell as shown.
        QApplication::clipboard()->setText(fieldsText());
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

}  // namespace lorimel
