/*
 * Lays out the About page and fills its two read-only text boxes from the line builders. The
 * description is set through SetDescription, while the system information is gathered again on
 * each AboutButtonClick through the stored facts function. The page does not show or hide itself:
 * it emits showRequested and hideRequested and leaves that to whoever is connected. The two free
 * functions at the end supply the page's inputs from the build macros, the system report and the
 * settings file.
 */
#include "app/pages/about_page.h"
#include "app/named.h"

#include "app/ini_file.h"
#include "app/pages/update_check.h"
#include "app/platform/system_info.h"
#include "lorimel_version.h"
#include "wsq/syntax.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorimel {

namespace {

// Creates a text box whose lines are not wrapped. Long paragraphs are read by scrolling sideways,
// so both scroll bars stay visible.
QPlainTextEdit *memo(const char *name) {
    auto *m = named(new QPlainTextEdit, name);
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return m;
}

// The maker's mark, drawn rather than shipped as a picture.
QPixmap maker_logo() {
    QPixmap logo(132, 40);
    // A new pixmap has undefined content; without this fill the corners outside the rounded shape
    // could show garbage.
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    p.drawRoundedRect(logo.rect().adjusted(0, 0, -1, -1), 6, 6);
    QFont font = p.font();
    font.setBold(true);
    // A size in pixels keeps the text in proportion to the fixed 132 by 40 picture whatever the
    // screen's resolution.
    font.setPixelSize(18);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(logo.rect(), Qt::AlignCenter, "Morvanet");
    return logo;
}

}  // namespace

// The facts function is only stored here and first called in AboutButtonClick, so it must not be
// empty by then. AboutMemo stays blank until SetDescription is called.
TAboutPage::TAboutPage(const QString &version, std::function<SystemFacts()> facts, QWidget *parent)
    : QWidget(parent), facts_(std::move(facts)) {
    setObjectName("TabSheetAbout");

    LorimelAboutLabel = named(new QLabel(product_label(version)), "LorimelAboutLabel");
    QFont big = LorimelAboutLabel->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.8);
    LorimelAboutLabel->setFont(big);
    MorvanetLogoImage = named(new QLabel, "MorvanetLogoImage");
    MorvanetLogoImage->setPixmap(maker_logo());
    WSQiconImage = named(new QLabel, "WSQiconImage");
    WSQiconImage->setPixmap(QPixmap(":/lorimel/lorimel.xpm"));
    AboutOkButton = named(new QPushButton("Ok"), "AboutOkButton");

    AboutMemo = memo("AboutMemo");
    SysInfoMemo = memo("SysInfoMemo");
    // Room for eight text lines plus 8 pixels: with a line spacing of 16 that is 136. The block
    // has six lines, which leaves space for the horizontal scroll bar.
    SysInfoMemo->setMaximumHeight(SysInfoMemo->fontMetrics().lineSpacing() * 8 + 8);

    auto *top = new QHBoxLayout;
    top->addWidget(WSQiconImage);
    top->addWidget(LorimelAboutLabel, 1);
    top->addWidget(MorvanetLogoImage);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(AboutOkButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(AboutMemo, 3);
    layout->addWidget(SysInfoMemo, 1);
    layout->addLayout(bottom);

    connect(AboutOkButton, &QPushButton::clicked, this, [this] { AboutOkButtonClick(); });
}

void TAboutPage::SetDescription(const QString &webAddress) {
    AboutMemo->setPlainText(about_description_lines(webAddress).join('\n'));
}

void TAboutPage::AboutButtonClick() {
    SysInfoMemo->clear();
    const QLocale locale;
    // The facts are read at this moment, so the memory figure is current for each opening.
    SysInfoMemo->setPlainText(system_information_lines(facts_(), locale).join('\n'));
    // Emitted last, once the text is complete.
    emit showRequested();
}

void TAboutPage::AboutOkButtonClick() { emit hideRequested(); }

// Build target, date and time are fixed when the program is compiled; the memory, system and
// kernel texts come from the report read on this call.
SystemFacts current_system_facts(const QString &settingsFileName) {
    const SystemReport report = read_system_report();
    SystemFacts f;
    f.implementationNumber = wsq::vendor_implementation_number();
    f.buildTarget = QStringLiteral(LORIMEL_BUILD_TARGET);
    f.buildDate = QStringLiteral(LORIMEL_BUILD_DATE);
    f.buildTime = QStringLiteral(LORIMEL_BUILD_TIME);
    f.settingsFile = settingsFileName;
    f.meminfo = report.meminfo;
    f.osRelease = report.osRelease;
    f.kernelRelease = report.kernelRelease;
    f.wordSize = report.wordSize;
    return f;
}

}  // namespace lorimel

namespace lorimel {

QString read_web_address(const QString &settingsFileName) {
    const QString address = IniFile(settingsFileName).readString("Update", "web_address", QString());
    return address.isEmpty() ? "https://" + read_update_settings(settingsFileName).host + "/" : address;
}

}  // namespace lorimel
