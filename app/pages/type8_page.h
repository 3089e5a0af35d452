// The "NIST Type-8 image" page: the user states width, height and compression
// of a Type-8 data block (the data carries none of them), opens such a file
// into the viewer, and saves the viewer's image as Type-8 data.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace lorimel {

class Dialogs;
class PageHost;

// Width and height boxes take at most four digits; editing and moving keys
// always pass. True when `key` (a Qt::Key) may reach the box.
bool type8_size_key_passes(int key, int textLength, bool hasSelection);

// What the open flow makes of the page's boxes and the file: the compression
// to decode with and whether the "larger than expected" warning is due.
struct Type8OpenPlan {
    long long expectedBytes = 0;  // E = ceil(width / 8) x height
    int compression = 0;
    bool largerThanExpected = false;
};
Type8OpenPlan plan_type8_open(int width, int height, int compression, bool autoDetect, long long fileSize);

// What the page says while a width or height is typed: empty for a value
// from 1 to 4000 (or an empty box), else why it will be refused. `which` is
// "Width" or "Height".
QString type8_size_hint(const QString &which, const QString &text);

// The warning due when Group 4 data ran out (or broke) after `rows` of
// `height` rows, or decoded to a picture without a single black pixel
// (`blank`): the width and height do not fit the file. Empty otherwise.
QString type8_fit_warning(int rows, int height, bool blank);

class Type8Page : public QWidget {
    Q_OBJECT
public:
    explicit Type8Page(PageHost &host, QWidget *parent = nullptr);

    void NISTType8OpenButtonClick();
    void NISTType8SaveButtonClick();
    void NISTType8CloseButtonClick();
    void TabSheetNISTType8DataShow();
    // The window shows a picture of this size: the boxes take it, ready for a save.
    void ShowPictureSize(int width, int height);

    QLineEdit *NISTType8WidthEdit = nullptr;
    QLineEdit *NISTType8HeightEdit = nullptr;
    QComboBox *NISTType8ComboBox = nullptr;
    QPushButton *NISTType8OpenButton = nullptr;
    QPushButton *NISTType8SaveButton = nullptr;
    QPushButton *NISTType8CloseButton = nullptr;
    QCheckBox *InputInvertType8ImageCheckBox = nullptr;
    QCheckBox *OutputInvertType8ImageCheckBox = nullptr;
    QCheckBox *DetectCompressionCheckBox = nullptr;
    QStatusBar *NIST8StatusBar = nullptr;
    QPlainTextEdit *NISTType8InfoMemo = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setFlowControlsEnabled(bool on);
    // Rejects a width or height outside 1-4000; true when both are in range.
    bool acceptSize(int width, int height);
    void openFile(const QString &path);
    // Marks a box whose typed value is out of range and says why.
    void checkTypedSize(QLineEdit *box, const QString &which);

    PageHost &host_;
    Dialogs &dialogs_;
};

}  // namespace lorimel
