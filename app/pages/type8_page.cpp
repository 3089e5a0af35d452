// The Type-8 page's controls and its open and save flows.
#include "app/pages/type8_page.h"
#include "app/named.h"

#include "app/dialogs.h"
#include "app/format_lists.h"
#include "app/page_host.h"
#include "app/save_choices.h"
#include "imagelib/imagelib.h"
#include "type8/g4_decode.h"
#include "type8/side_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <climits>
#include <vector>

namespace lorimel {

namespace {

// Upper bound for both sides. It keeps width times height at 16,000,000 at most and a packed
// bitmap at 2,000,000 bytes, well inside an int. The messages below spell out 4000 as text, so a
// new bound has to be changed there as well.
constexpr int kMaxSide = 4000;

const char *const kOpenFilter = "Type-8 signature images (*.bin)|*.bin|Any extension (*.*)|*.*|";
// The order of the entries carries meaning: position 1 is uncompressed and position 2 is
// facsimile, one more than the matching index of the compression box. The save handler computes
// the save type from that position.
const char *const kSaveFilter =
    "ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data) (*.bin)|*.bin|"
    "ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression) (*.bin)|*.bin";

// A box's text as a number; anything that is not an integer counts as 0.
int box_value(const QLineEdit *box) {
    // Empty text and text such as "12a" give 0, which is below the allowed range, so acceptSize
    // refuses it without a separate check for bad input.
    bool ok = false;
    const int value = box->text().toInt(&ok);
    return ok ? value : 0;
}

// The decoded block as a 24-bit picture, gray in all three channels.
QImage gray_to_picture(const unsigned char *gray, int width, int height, bool invert) {
    QImage picture(width, height, QImage::Format_RGB888);
    // An image that could not be allocated has no rows to write to. It is returned null, and the
    // caller reports that like a failed decode.
    if (picture.isNull()) return picture;
    for (int y = 0; y < height; ++y) {
        const unsigned char *in = gray + static_cast<size_t>(y) * width;
        uchar *out = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Inverting treats the picture as two-level: 0 becomes 255 and any other value becomes
            // 0, so 200 gives 0 and not 55. Without inversion the value passes unchanged.
            const uchar v = invert ? (in[x] == 0 ? 255 : 0) : in[x];
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
        }
    }
    return picture;
}

}  // namespace

// Decides whether a key may reach a size box. Editing and movement keys pass whatever the box
// holds. A digit passes while there are fewer than four characters, or when a selection is about
// to be replaced: with "4000" in the box, 5 is dropped unless some text is selected. Other keys
// are dropped, letters and the minus sign included. This limits length, not value: "9999" can be
// typed and is left to the range check.
bool type8_size_key_passes(int key, int textLength, bool hasSelection) {
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete: return true;
    default: break;
    }
    if (textLength >= 4 && !hasSelection) return false;
    // The number pad's digits arrive as the same keys with a modifier.
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}

Type8OpenPlan plan_type8_open(int width, int height, int compression, bool autoDetect, long long fileSize) {
    Type8OpenPlan plan;
    // Each row is rounded up to whole bytes before multiplying: a width of 10 takes 2 bytes, so 5
    // rows take 10 bytes. Rounding the total bit count instead would give 7.
    plan.expectedBytes = (static_cast<long long>(width) + 7) / 8 * height;
    plan.compression = compression;
    // Detection replaces the compression passed in, even one read from a side file. A file shorter
    // than the uncompressed size must be compressed: against 10 expected bytes, 9 selects 1 (Group
    // 4), while 10 or more selects 0.
    if (autoDetect) plan.compression = fileSize < plan.expectedBytes ? 1 : 0;
    plan.largerThanExpected = fileSize > plan.expectedBytes;
    return plan;
}

QString type8_size_hint(const QString &which, const QString &text) {
    // An empty box gives no hint, so clearing it to type a new number does not raise a complaint.
    // Opening a file still refuses it, since it then counts as 0.
    if (text.isEmpty()) return QString();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= 1 && value <= kMaxSide) return QString();
    return which + " must be from 1 to 4000";
}

// An empty result means there is nothing to warn about. Missing rows are tested first because they
// say more: 30 of 40 rows gives the row message even when the picture is also blank. The blank
// message is left for data that filled every row with nothing visible.
QString type8_fit_warning(int rows, int height, bool blank) {
    const QString first = QStringLiteral("Warning: width and height do not fit the file's size.\r\n");
    if (rows < height)
        return first + QStringLiteral("The Group 4 data ends after %1 of %2 rows; most probably the width or "
                                      "height is wrong.")
                           .arg(rows)
                           .arg(height);
    if (blank) return first + "The Group 4 data decodes to a blank picture; most probably the width or height is wrong.";
    return QString();
}

Type8Page::Type8Page(PageHost &host, QWidget *parent)
    : QWidget(parent), host_(host), dialogs_(host.hostDialogs()) {
    setObjectName("TabSheetNISTType8Data");
    auto *grid = new QGridLayout(this);
    NISTType8InfoMemo = named(new QPlainTextEdit, "NISTType8InfoMemo");
    NISTType8InfoMemo->setReadOnly(true);
    NISTType8InfoMemo->setEnabled(false);
    NISTType8InfoMemo->setPlainText(
        "ANSI/NIST-ITL 1-2000 Type-8 signature image files do not contain width and height information "
        "inside the file, however without knowing width and height, the image cannot be neither decoded "
        "nor encoded.\n"
        "Please enter manually width and height of the image.\n"
        "ANSI/NIST-ITL 1-2000 Type-8 signature image can be stored can be in two formats:\n"
        "1) Uncompressed scanned binary image data;\n"
        "2) ANSI/EIA-538-1988 facsimile compression.");
    // Zero is outside the allowed range, so a size has to come from the user, a shown picture or a
    // side file before anything can be opened.
    NISTType8WidthEdit = named(new QLineEdit("0"), "NISTType8WidthEdit");
    NISTType8HeightEdit = named(new QLineEdit("0"), "NISTType8HeightEdit");
    // The page sees key presses before the boxes do, which lets eventFilter drop the ones that do
    // not belong in a number.
    NISTType8WidthEdit->installEventFilter(this);
    NISTType8HeightEdit->installEventFilter(this);
    NISTType8ComboBox = named(new QComboBox, "NISTType8ComboBox");
    // The index in this list is used directly as the compression number: 0 is uncompressed and 1
    // is Group 4. Reordering the names would change which decoder runs.
    NISTType8ComboBox->addItems(type8_compression_names());
    NISTType8ComboBox->setCurrentIndex(0);
    NISTType8OpenButton = named(new QPushButton("Open NIST Type-8 signature image"), "NISTType8OpenButton");
    NISTType8SaveButton = named(new QPushButton("Save to NIST Type-8 signature image"), "NISTType8SaveButton");
    NISTType8SaveButton->setEnabled(false);
    NISTType8CloseButton = named(new QPushButton("Close"), "NISTType8CloseButton");
    InputInvertType8ImageCheckBox =
        named(new QCheckBox("Invert colors of opened image"), "InputInvertType8ImageCheckBox");
    OutputInvertType8ImageCheckBox =
        named(new QCheckBox("Invert colors of saved image"), "OutputInvertType8ImageCheckBox");
    DetectCompressionCheckBox =
        named(new QCheckBox("Auto detect compression using file size"), "DetectCompressionCheckBox");
    DetectCompressionCheckBox->setChecked(true);
    NIST8StatusBar = named(new QStatusBar, "NIST8StatusBar");
    NIST8StatusBar->setSizeGripEnabled(false);

    grid->addWidget(NISTType8InfoMemo, 0, 0, 1, 2);
    grid->addWidget(new QLabel("Width"), 1, 0);
    grid->addWidget(NISTType8WidthEdit, 1, 1);
    grid->addWidget(new QLabel("Height"), 2, 0);
    grid->addWidget(NISTType8HeightEdit, 2, 1);
    grid->addWidget(NISTType8ComboBox, 3, 1);
    grid->addWidget(DetectCompressionCheckBox, 4, 1);
    grid->addWidget(InputInvertType8ImageCheckBox, 5, 1);
    grid->addWidget(OutputInvertType8ImageCheckBox, 6, 1);
    grid->addWidget(NISTType8OpenButton, 7, 0);
    grid->addWidget(NISTType8SaveButton, 7, 1);
    grid->addWidget(NISTType8CloseButton, 8, 1, Qt::AlignRight);
    grid->addWidget(NIST8StatusBar, 10, 0, 1, 2);
    // The note needs a few lines; the room left goes below the controls.
    NISTType8InfoMemo->setMaximumHeight(120);
    // Row 9 is left empty to take the spare height, which pushes the status bar in row 10 to the
    // bottom.
    grid->setRowStretch(9, 1);

    connect(NISTType8OpenButton, &QPushButton::clicked, this, [this] { NISTType8OpenButtonClick(); });
    connect(NISTType8SaveButton, &QPushButton::clicked, this, [this] { NISTType8SaveButtonClick(); });
    connect(NISTType8CloseButton, &QPushButton::clicked, this, [this] { NISTType8CloseButtonClick(); });
    // Out-of-range values show as they are typed, not only at the next open.
    connect(NISTType8WidthEdit, &QLineEdit::textEdited, this, [this] { checkTypedSize(NISTType8WidthEdit, "Width"); });
    connect(NISTType8HeightEdit, &QLineEdit::textEdited, this,
            [this] { checkTypedSize(NISTType8HeightEdit, "Height"); });
    // The choice belongs to every Type-8 save, the window's and the converter's.
    connect(OutputInvertType8ImageCheckBox, &QCheckBox::toggled, this,
            [this](bool on) { host_.hostSaveChoices().invertType8 = on; });
}

void Type8Page::ShowPictureSize(int width, int height) {
    NISTType8WidthEdit->setText(QString::number(width));
    NISTType8HeightEdit->setText(QString::number(height));
    // setText does not emit textEdited, so the checks connected to typing would not run; they are
    // called here to refresh the colour and the hint.
    checkTypedSize(NISTType8WidthEdit, "Width");
    checkTypedSize(NISTType8HeightEdit, "Height");
}

// The status bar is shared with other messages, so a valid value clears it only when it shows a
// size hint, recognised by its ending. That ending has to stay the same as the text built in
// type8_size_hint.
void Type8Page::checkTypedSize(QLineEdit *box, const QString &which) {
    const QString hint = type8_size_hint(which, box->text());
    box->setStyleSheet(hint.isEmpty() ? QString() : QStringLiteral("QLineEdit { background: #FFE0E0; }"));
    box->setToolTip(hint);
    if (!hint.isEmpty()) NIST8StatusBar->showMessage(hint);
    else if (NIST8StatusBar->currentMessage().endsWith("must be from 1 to 4000")) NIST8StatusBar->clearMessage();
}

// The Save button is brought up to date each time the page appears, because the host's picture may
// have changed while the page was hidden.
void Type8Page::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    TabSheetNISTType8DataShow();
}

void Type8Page::TabSheetNISTType8DataShow() { NISTType8SaveButton->setEnabled(host_.hostPictureShown()); }

void Type8Page::NISTType8CloseButtonClick() { host_.hostHidePage(this); }

bool Type8Page::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && (watched == NISTType8WidthEdit || watched == NISTType8HeightEdit)) {
        const auto *box = static_cast<QLineEdit *>(watched);
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true from an event filter swallows the event, hence the negation: a key that
        // passes must return false here to reach the box.
        return !type8_size_key_passes(key, static_cast<int>(box->text().size()), box->hasSelectedText());
    }
    return QWidget::eventFilter(watched, event);
}

// Switches the four controls and then the whole page. openFile turns this off at its start, so
// each way out has to turn it on again; when the size is refused, acceptSize does that.
void Type8Page::setFlowControlsEnabled(bool on) {
    NISTType8ComboBox->setEnabled(on);
    NISTType8CloseButton->setEnabled(on);
    NISTType8OpenButton->setEnabled(on);
    NISTType8SaveButton->setEnabled(on);
    setEnabled(on);
}

bool Type8Page::acceptSize(int width, int height) {
    QLineEdit *offending = nullptr;
    // Width is looked at first and only one box is reported, so if both are wrong the height comes
    // up at the next attempt.
    if (width < 1 || width > kMaxSide) offending = NISTType8WidthEdit;
    else if (height < 1 || height > kMaxSide) offending = NISTType8HeightEdit;
    if (!offending) return true;
    offending->setText("0");
    host_.hostMessage("Warning: width and height must be from 1 to 4000");
    // The controls come back on before setFocus, since a disabled box cannot take the keyboard
    // focus.
    setFlowControlsEnabled(true);
    offending->setFocus();
    return false;
}

void Type8Page::NISTType8OpenButtonClick() {
    KeyPreviewOff keys(host_);
    const QString path = dialogs_.openFileName(host_.hostWindow(), kOpenFilter);
    if (path.isEmpty()) return;
    openFile(path);
}

void Type8Page::openFile(const QString &path) {
    setFlowControlsEnabled(false);
    NIST8StatusBar->showMessage("Opening file " + path);
    // Lets the status text be painted before the blocking work starts. The controls are disabled
    // first, so a click handled during this call cannot begin a second open.
    QApplication::processEvents();

    int compression = NISTType8ComboBox->currentIndex();
    const bool autoDetect = DetectCompressionCheckBox->isChecked();
    int width = box_value(NISTType8WidthEdit);
    int height = box_value(NISTType8HeightEdit);

    // Compression, width and height start from the controls, and a readable side file belonging to
    // the image replaces all three.
    const std::string sideFile = type8::side_file_name(path.toStdString());
    if (QFileInfo(QString::fromStdString(sideFile)).isFile()) {
        int c = 0, w = 0, h = 0;
        switch (type8::read_side_file(sideFile, &c, &w, &h)) {
        case type8::SideFileResult::ok:
            compression = c;
            width = w;
            height = h;
            NISTType8WidthEdit->setText(QString::number(width));
            NISTType8HeightEdit->setText(QString::number(height));
            // A number outside the list clears the selection instead of showing a wrong name. With
            // detection off, such a number matches neither decoder below and the open ends with
            // the load error.
            NISTType8ComboBox->setCurrentIndex(c >= 0 && c < NISTType8ComboBox->count() ? c : -1);
            break;
        case type8::SideFileResult::bad_number:
            // Stop here, naming the file to mend, rather than decode with guesses.
            dialogs_.plain(host_.hostWindow(), "Error: image compression type and width and height file\r\n" +
                                         QString::fromStdString(sideFile) + "\r\n" +
                                         "does not hold three numbers, one per line.");
            setFlowControlsEnabled(true);
            NIST8StatusBar->clearMessage();
            return;
        case type8::SideFileResult::missing: break;  // unreadable: the boxes stand
        }
    }
    // This also covers numbers from the side file, which did not pass through the key filter. It
    // must come before the plan and the decoding, which rely on both sides being between 1 and
    // 4000.
    if (!acceptSize(width, height)) {
        NIST8StatusBar->clearMessage();
        return;
    }

    const QFileInfo info(path);
    const long long size = info.isFile() ? info.size() : 0;
    const Type8OpenPlan plan = plan_type8_open(width, height, compression, autoDetect, size);
    if (autoDetect) NISTType8ComboBox->setCurrentIndex(plan.compression);
    if (plan.largerThanExpected)
        host_.hostMessage("Warning: file size larger than expected.\r\n"
                             "Most probably image width or height should be bigger than currently set.");

    QByteArray bytes;
    QFile file(path);
    // The comma expression does the reading inside the condition. readAll can return partial data
    // on an error, so the file's error state decides whether the bytes count as read. The size
    // limit is there because the decoders take an int length.
    const bool read = size <= INT_MAX && file.open(QIODevice::ReadOnly) && (bytes = file.readAll(), true) &&
                      file.error() == QFileDevice::NoError;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned char *gray = nullptr;
    int decodedRows = height;
    if (read && plan.compression == 1) {
        // Data that ends or breaks early leaves white rows behind; counted
        // here, so a width or height that does not fit is named as such.
        std::vector<unsigned char> rows(static_cast<size_t>((static_cast<long long>(width) * height + 7) / 8));
        int length = 0;
        // The data is decoded twice: this pass only supplies the number of rows reached, and the
        // pixels shown come from the second call.
        decodedRows =
            type8::grp4_decompress(data, static_cast<int>(bytes.size()), width, height, rows.data(), &length);
        gray = type8_decode_group4(data, static_cast<int>(bytes.size()), width, height);
    } else if (read && plan.compression == 0 && bytes.size() >= plan.expectedBytes) {
        // Exactly the expected length is passed, so trailing bytes are ignored. A file shorter
        // than that does not get here and leaves gray null, which ends in the load error.
        gray = type8_decode_uncompressed(data, static_cast<int>(plan.expectedBytes), width, height);
    }

    if (plan.compression == 1 && gray) {
        const unsigned char *end = gray + static_cast<size_t>(width) * height;
        // Looks at the decoder's output, where 255 is white, before any inversion, so the invert
        // box has no influence on what counts as blank.
        const bool blank = decodedRows == 0 || std::all_of(gray, end, [](unsigned char v) { return v == 255; });
        if (const QString warning = type8_fit_warning(decodedRows, height, blank); !warning.isEmpty()) {
            // The warning alone does not stop the open: a picture with some rows missing is still
            // shown, and only a blank one returns early.
            host_.hostMessage(warning);
            // A blank picture would only hide the reason; the one shown stays.
            if (blank) {
                setFlowControlsEnabled(true);
                NIST8StatusBar->clearMessage();
                return;
            }
        }
    }
    QImage picture;
    if (gray) picture = gray_to_picture(gray, width, height, InputInvertType8ImageCheckBox->isChecked());
    // Null either because nothing was decoded or because the image could not be allocated. Unlike
    // the blank case above, this removes the picture shown before.
    if (picture.isNull()) {
        host_.hostClearPicture();
        dialogs_.error(host_.hostWindow(), "Unable to load file", "WSQ library error");
    } else {
        host_.hostShowPicture(std::move(picture), path);
        host_.hostStatus(QStringLiteral("Image info: width = %1, height = %2, compression = ")
                               .arg(width)
                               .arg(height) +
                           NISTType8ComboBox->currentText() + ", depth = 1 bit");
    }
    setFlowControlsEnabled(true);
    NIST8StatusBar->clearMessage();
    host_.hostSetTitle(info.fileName());
}

void Type8Page::NISTType8SaveButtonClick() {
    KeyPreviewOff keys(host_);
    // The same suggestion as the window's Save, with the Type-8 extension.
    const QString suggested = host_.hostDialogFileName(".bin");
    const QString folder = suggested.isEmpty() ? QString() : QFileInfo(suggested).absolutePath();
    // The dialog counts filters from 1 and the box counts from 0, so facsimile at index 1
    // preselects filter 2. A box with no selection reports -1, which is raised to 0 and preselects
    // uncompressed.
    int filterIndex = std::max(0, NISTType8ComboBox->currentIndex()) + 1;
    const QString path = dialogs_.saveFileName(host_.hostWindow(), kSaveFilter, folder, suggested, filterIndex);
    if (path.isEmpty()) return;
    // If the index that comes back is neither of the two filters, the compression box decides
    // again, which keeps the sum below at 13 or 14.
    if (filterIndex != 1 && filterIndex != 2) filterIndex = std::max(0, NISTType8ComboBox->currentIndex()) + 1;
    // Filter 1 gives save type 13, uncompressed, and filter 2 gives 14, facsimile. These are the
    // last two of the save types, so the offset has to follow if that list changes.
    host_.hostSaveFile(path, 12 + filterIndex);
}

}  // namespace lorimel
