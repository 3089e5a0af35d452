/*
 * Runs a dialog that edits a bitrate, a resolution and a comment. The caller fills it through
 * setValues and reads it back through values. In between, an event filter drops unsuitable keys in
 * the two number fields, and each change of the bitrate text refreshes the ratio caption and the
 * size estimate, which also needs the stored pixel count. OK closes the dialog only when
 * wsq_values_refusal finds nothing to object to.
 */
#include "app/wsq_properties.h"
#include "app/named.h"

#include "app/save_choices.h"
#include "app/view_math.h"
#include "imageio/convert.h"

#include <QCheckBox>
#include <cmath>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace lorimel {

namespace {

// Keys that move or delete are tested before the length limit, so a full field can still be
// corrected.
bool editing_key(int key) {
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:  // Tab with Shift
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right: return true;
    default: return false;
    }
}

bool digit_key(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }

// Five characters fill a field; more only replace a selection.
bool field_full(const QString &text, bool hasSelection) { return text.size() > 4 && !hasSelection; }

}  // namespace

// Judges single keys only. Typing 0 passes here, so the range is checked again when OK is pressed.
bool ppi_key_passes(int key, const QString &text, bool hasSelection) {
    if (editing_key(key)) return true;
    if (field_full(text, hasSelection)) return false;
    // A leading minus, for -1: the resolution is unknown.
    if (key == Qt::Key_Minus) return (text.isEmpty() || hasSelection) && !text.contains(u'-');
    return digit_key(key);
}

// Takes the bitrate as bits per pixel: 0.75 over 600000 pixels is 56.25 thousand bytes, shown as
// 56 KB. Tiny results are raised to 1 KB, and 1500 KB is shown as 1.5 MB. The text is empty when
// the pixel count or the bitrate is unusable, as can happen halfway through typing.
QString estimated_size_text(double bitrate, long long pixels) {
    if (pixels <= 0 || !imageio::wsq_bitrate_in_range(bitrate)) return QString();
    const double kilobytes = bitrate * static_cast<double>(pixels) / 8.0 / 1000.0;
    if (kilobytes >= 1000.0)
        return QString::fromUtf8("Estimated size \u2248 ") + QString::number(kilobytes / 1000.0, 'f', 1) + " MB";
    return QString::fromUtf8("Estimated size \u2248 ") + QString::number(std::max(1.0, std::round(kilobytes)), 'f', 0) +
           " KB";
}

// Gives the first objection only, the bitrate before the resolution. An empty result means both
// values are acceptable, and acceptValues relies on that.
QString wsq_values_refusal(const QString &bitrateText, const QString &ppiText, const QLocale &locale) {
    if (!imageio::wsq_bitrate_in_range(read_bitrate(bitrateText, locale)))
        return QStringLiteral("Bitrate must be above 0 and at most 8.");
    if (!imageio::wsq_ppi_in_range(read_ppi(ppiText)))
        return QStringLiteral("Pixels per inch must be from 1 to 99999, or -1 when unknown.");
    return QString();
}

bool bitrate_key_passes(int key, const QString &text, bool hasSelection, QChar decimalSeparator) {
    if (editing_key(key)) return true;
    if (field_full(text, hasSelection)) return false;
    // The keypad's decimal key arrives as the character it types in the
    // keyboard layout (period or comma), so it follows the same rule.
    if (key == Qt::Key_Period || key == Qt::Key_Comma) {
        // Only the locale's own separator passes, and once: where it is a comma, a period is
        // dropped, and so is a second comma in 0,7.
        const QChar typed = key == Qt::Key_Period ? u'.' : u',';
        return typed == decimalSeparator && !text.contains(decimalSeparator);
    }
    return digit_key(key);
}

TWSQpropertiesForm::TWSQpropertiesForm(QWidget *parent) : QDialog(parent) {
    setObjectName("WSQpropertiesForm");
    FormCreate();
}

void TWSQpropertiesForm::FormCreate() {
    setWindowTitle("WSQ properties");
    // The dialog is still hidden, so Qt holds back the resize event. Delivered now, it would reach
    // fitToWidth before the fields exist.
    resize(456, 206);

    // Created in tab order: the OK button first, so Enter confirms at once.
    SaveWSQpropertiesButton = named(new QPushButton("OK", this), "SaveWSQpropertiesButton");
    SaveWSQpropertiesButton->setGeometry(8, 168, 152, 33);
    SaveWSQpropertiesButton->setDefault(true);

    BitrateLabel = named(
        new QLabel(QString::fromUtf8("Bitrate (range approx. 0.75 \u2013 2.25). Bitrate value 0.75 is recommended by FBI."),
                   this),
        "BitrateLabel");
    BitrateLabel->setGeometry(8, 8, 400, 15);
    BitrateEdit = named(new QLineEdit(this), "BitrateEdit");
    BitrateEdit->setGeometry(8, 24, 80, 23);
    CompressionRatioLabel = named(new QLabel("Compression ratio (approximately) is", this), "CompressionRatioLabel");
    // Reaches to the right edge: the caption grows by the ratio it shows.
    CompressionRatioLabel->setGeometry(96, 32, 352, 15);

    ppiLabel = named(new QLabel("Pixels per inch (ppi)", this), "ppiLabel");
    ppiLabel->setGeometry(8, 56, 104, 15);
    ppiEdit = named(new QLineEdit(this), "ppiEdit");
    ppiEdit->setGeometry(8, 72, 80, 23);

    comment_textLabel = named(new QLabel("Comment text", this), "comment_textLabel");
    comment_textLabel->setGeometry(8, 112, 77, 15);
    comment_textEdit = named(new QLineEdit(this), "comment_textEdit");
    comment_textEdit->setGeometry(8, 128, 436, 23);
    RefusalLabel = named(new QLabel(this), "RefusalLabel");
    RefusalLabel->setGeometry(8, 152, 440, 15);
    RefusalLabel->setStyleSheet(QStringLiteral("color: #b00020;"));
    CancelWSQpropertiesButton = named(new QPushButton("Cancel", this), "CancelWSQpropertiesButton");
    CancelWSQpropertiesButton->setGeometry(168, 168, 152, 33);
    UnknownPpiCheckBox = named(new QCheckBox("unknown", this), "UnknownPpiCheckBox");
    UnknownPpiCheckBox->setGeometry(96, 72, 90, 23);
    EstimatedSizeLabel = named(new QLabel(this), "EstimatedSizeLabel");
    EstimatedSizeLabel->setGeometry(192, 72, 256, 23);

    // Labels take the size their text needs in the font in use, and the
    // dialog grows when the first line would not fit its designed width.
    for (QLabel *label : {BitrateLabel, ppiLabel, comment_textLabel}) label->resize(label->sizeHint());
    const int needed = BitrateLabel->x() + BitrateLabel->width() + 8;
    if (needed > width()) resize(needed, height());
    CompressionRatioLabel->resize(CompressionRatioLabel->width(), CompressionRatioLabel->sizeHint().height());
    // Called directly because the resize event of a hidden dialog arrives only when it is shown.
    fitToWidth();

    // Set explicitly because the check box is created after the comment field and Cancel but
    // belongs right behind the resolution.
    setTabOrder(SaveWSQpropertiesButton, BitrateEdit);
    setTabOrder(BitrateEdit, ppiEdit);
    setTabOrder(ppiEdit, UnknownPpiCheckBox);
    setTabOrder(UnknownPpiCheckBox, comment_textEdit);
    setTabOrder(comment_textEdit, CancelWSQpropertiesButton);

    BitrateEdit->installEventFilter(this);
    ppiEdit->installEventFilter(this);
    // textChanged also fires for setText, so values put in by setValues refresh the caption and
    // estimate just as typing does.
    connect(BitrateEdit, &QLineEdit::textChanged, this, [this] { BitrateEditChange(); });
    connect(SaveWSQpropertiesButton, &QPushButton::clicked, this, [this] { SaveWSQpropertiesButtonClick(); });
    connect(CancelWSQpropertiesButton, &QPushButton::clicked, this, [this] { reject(); });
    // Ticking writes -1 and locks the field. Unticking puts in the default only if -1 is still
    // there, so another number survives.
    connect(UnknownPpiCheckBox, &QCheckBox::toggled, this, [this](bool unknown) {
        if (unknown) ppiEdit->setText(QStringLiteral("-1"));
        else if (ppiEdit->text() == QStringLiteral("-1")) ppiEdit->setText(QString::number(kDefaultPpi));
        ppiEdit->setEnabled(!unknown);
    });

    // Centred on the screen, like the main window.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + div0(area.width() - width(), 2), area.top() + div0(area.height() - height(), 2));
    }
}

void TWSQpropertiesForm::BitrateEditChange() {
    CompressionRatioLabel->setText(
        compression_ratio_caption_for(BitrateEdit->text(), CompressionRatioLabel->text()));
    EstimatedSizeLabel->setText(estimated_size_text(read_bitrate(BitrateEdit->text()), pixels_));
}

bool TWSQpropertiesForm::BitrateEditKeyDown(int key) {
    return bitrate_key_passes(key, BitrateEdit->text(), BitrateEdit->hasSelectedText(),
                              QLocale().decimalPoint().front());
}

bool TWSQpropertiesForm::ppiEditKeyDown(int key) {
    return ppi_key_passes(key, ppiEdit->text(), ppiEdit->hasSelectedText());
}

// The order matters. pixels_ is stored before the bitrate text, whose change signal computes the
// estimate from it. The check box is set before the resolution text, because its handler may write
// -1 or the default into that field, and the real value must be written last.
void TWSQpropertiesForm::setValues(const WsqValues &values, long long pixels) {
    RefusalLabel->clear();
    pixels_ = pixels;
    UnknownPpiCheckBox->setChecked(values.ppi == -1);
    ppiEdit->setText(QString::number(values.ppi));
    BitrateEdit->setText(general_float(values.bitrate));
    if (values.bitrate != 0.0) CompressionRatioLabel->setText(compression_ratio_caption(values.bitrate));
    comment_textEdit->setText(values.comment);
    // Set here as well because textChanged stays silent when the text is the same: a new picture
    // with an unchanged bitrate would otherwise keep the old estimate.
    EstimatedSizeLabel->setText(estimated_size_text(values.bitrate, pixels_));
}

// Each number falls back on its own, so a bad bitrate does not discard a good resolution. The
// comment is taken as typed.
WsqValues TWSQpropertiesForm::values(const WsqValues &fallback) const {
    WsqValues v;
    v.bitrate = read_bitrate(BitrateEdit->text());
    if (!imageio::wsq_bitrate_in_range(v.bitrate)) v.bitrate = fallback.bitrate;
    v.ppi = read_ppi(ppiEdit->text());
    if (!imageio::wsq_ppi_in_range(v.ppi)) v.ppi = fallback.ppi;
    v.comment = comment_textEdit->text();
    return v;
}

// Writing the result in either case also clears the message of an earlier failed attempt.
bool TWSQpropertiesForm::acceptValues() {
    const QString why = wsq_values_refusal(BitrateEdit->text(), ppiEdit->text());
    RefusalLabel->setText(why);
    return why.isEmpty();
}

void TWSQpropertiesForm::SaveWSQpropertiesButtonClick() {
    if (acceptValues()) accept();
}



// Returning true swallows the key press before the field sees it. Other events, and keys for other
// widgets, go on to the base class.
bool TWSQpropertiesForm::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && (watched == BitrateEdit || watched == ppiEdit)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool passes = watched == BitrateEdit ? BitrateEditKeyDown(key) : ppiEditKeyDown(key);
        return !passes;
    }
    return QDialog::eventFilter(watched, event);
}

void TWSQpropertiesForm::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    fitToWidth();
}

// The comment field keeps its margins on both sides when the dialog is
// widened, and the ratio caption reaches to the right edge.
void TWSQpropertiesForm::fitToWidth() {
    // The margins reproduce the designed layout: at a width of 456 this gives 436 for the comment,
    // 352 for the ratio caption and 440 for the refusal line. The floor of 80 keeps them usable in
    // a very narrow dialog.
    comment_textEdit->resize(std::max(80, width() - 8 - 12), comment_textEdit->height());
    CompressionRatioLabel->resize(std::max(80, width() - CompressionRatioLabel->x() - 8),
                                  CompressionRatioLabel->height());
    RefusalLabel->resize(std::max(80, width() - RefusalLabel->x() - 8), RefusalLabel->height());
}

}  // namespace lorimel
