// The WSQ properties dialog: bitrate, resolution and comment for the next WSQ
// save, with an estimate of the compression ratio and of the file's size. The
// main window fills it, runs it modally and, when OK closed it, stores what it
// holds; Cancel, Escape and the close box leave everything as it was.
#pragma once

#include <QChar>
#include <QLocale>
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lorimel {

// What the dialog holds: the encoder's bitrate, resolution and comment.
struct WsqValues {
    double bitrate = 0.75;
    int ppi = 500;
    QString comment;
};

// Why the fields cannot be taken as they stand ("Bitrate must be above 0 and
// at most 8."), or empty when they can. Text that is not a number is taken as
// the default (0.75, 500) and is no reason to refuse.
QString wsq_values_refusal(const QString &bitrateText, const QString &ppiText, const QLocale &locale = QLocale());

// "Estimated size ≈ 225 KB": bitrate x pixels / 8 bytes (1 KB = 1000 bytes);
// empty without pixels or with a bitrate out of range.
QString estimated_size_text(double bitrate, long long pixels);

// Key filters of the two number fields. `key` is a Qt::Key value; true when
// the key may reach the field. Editing keys always pass; at five characters
// nothing else does unless part of the text is selected (it is being
// replaced); digits pass; the bitrate field also takes one decimal separator,
// the locale's own.
bool ppi_key_passes(int key, const QString &text, bool hasSelection);
bool bitrate_key_passes(int key, const QString &text, bool hasSelection, QChar decimalSeparator);

class TWSQpropertiesForm : public QDialog {
    Q_OBJECT
public:
    explicit TWSQpropertiesForm(QWidget *parent = nullptr);

    // Fills the fields; the ratio caption and the size estimate (for a
    // picture of `pixels` pixels; none for 0) follow the bitrate.
    void setValues(const WsqValues &values, long long pixels = 0);
    // The fields as numbers (the defaults for text that is not a number); a
    // value out of range gives `fallback`'s.
    WsqValues values(const WsqValues &fallback) const;

    void BitrateEditChange();
    bool BitrateEditKeyDown(int key);
    bool ppiEditKeyDown(int key);
    void SaveWSQpropertiesButtonClick();

    // Controls, named as in the design (also their objectName).
    QLabel *BitrateLabel = nullptr;
    QLineEdit *BitrateEdit = nullptr;
    QLabel *CompressionRatioLabel = nullptr;
    QLabel *ppiLabel = nullptr;
    QLineEdit *ppiEdit = nullptr;
    QLabel *comment_textLabel = nullptr;
    QLineEdit *comment_textEdit = nullptr;
    QPushButton *SaveWSQpropertiesButton = nullptr;
    // Cancel (also Escape and the close box): nothing is saved.
    QPushButton *CancelWSQpropertiesButton = nullptr;
    // Resolution unknown: the file states -1.
    QCheckBox *UnknownPpiCheckBox = nullptr;
    QLabel *EstimatedSizeLabel = nullptr;
    // Why OK did not close the dialog: a value out of range.
    QLabel *RefusalLabel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void fitToWidth();
    // True when the fields may be taken; otherwise says why in RefusalLabel.
    bool acceptValues();
    long long pixels_ = 0;
};

}  // namespace lorimel
