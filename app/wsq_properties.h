// The WSQ properties dialog: bitrate, resolution and comment for the next WSQ
// save, with an estimate of the compression ratio. The main window fills it
// from the library, runs it modally and stores what it holds afterwards,
// however it was closed.
#pragma once

#include <QChar>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lorimel {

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void fitToWidth();
};

}  // namespace lorimel
