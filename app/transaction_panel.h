// The record panel beside the picture while an ANSI/NIST-ITL transaction is
// open: one row per record (a thumbnail for image records), the chosen
// record's fields, and the faults the walk recovered from. It holds the
// transaction; the window shows the picture of the record chosen here.
#pragma once

#include "imageio/transaction_file.h"

#include <QDockWidget>
#include <QImage>

#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;

namespace lorimel {

class TransactionPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit TransactionPanel(QWidget *parent = nullptr);

    // Lists the records of `file` (readable) and starts making thumbnails;
    // nothing is chosen yet.
    void showTransaction(std::shared_ptr<const imageio::TransactionFile> file, std::int64_t maxPixels);
    // Forgets the transaction and hides the panel.
    void clearTransaction();
    bool active() const { return file_ != nullptr; }
    const imageio::TransactionFile *file() const { return file_.get(); }

    // Chooses record `index` (position in the file minus one); emits
    // recordChosen when it changes.
    void chooseRecord(int index);
    int chosenRecord() const;
    // The first image record, or the first record when none holds a picture.
    int firstShownRecord() const;
    // Chooses the next (+1) or previous (-1) image record after the chosen
    // one; false when there is none that way.
    bool stepImage(int direction);
    // The chosen record's fields as text, one "tag TAB mnemonic TAB value"
    // line each (the selected rows only when some are selected).
    QString fieldsText() const;

    // Makes every thumbnail now instead of one per turn of the event loop.
    void finishThumbnails();

    QLabel *WarningLabel = nullptr;
    QListWidget *RecordList = nullptr;
    QTableWidget *FieldTable = nullptr;
    QPushButton *CopyFieldsButton = nullptr;

signals:
    void recordChosen(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillFields(int index);
    void makeNextThumbnail();
    bool isImageRecord(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < imageRecords_.size() &&
               imageRecords_[static_cast<std::size_t>(index)];
    }

    std::shared_ptr<const imageio::TransactionFile> file_;
    // Whether each record holds a picture, worked out once when listed.
    std::vector<bool> imageRecords_;
    std::int64_t maxPixels_ = 0;
    QTimer *thumbnailTimer_ = nullptr;
    int nextThumbnail_ = 0;
};

// A picture scaled to fit `side` x `side` with an area filter, for the
// record list.
QImage record_thumbnail(const QImage &picture, int side);

}  // namespace lorimel
