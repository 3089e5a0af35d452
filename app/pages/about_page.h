// The About page: product name and version, the fixed description and the
// system information, rebuilt each time the page is opened.
#pragma once

#include "app/pages/about_lines.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lorimel {

class TAboutPage : public QWidget {
    Q_OBJECT
public:
    // `facts` gathers the system information at the moment the page opens.
    TAboutPage(const QString &version, std::function<SystemFacts()> facts, QWidget *parent = nullptr);

    // Fills the description; `webAddress` is the maker's site.
    void SetDescription(const QString &webAddress);

    // Rebuilds the system information and asks to be shown.
    void AboutButtonClick();
    void MenuAboutLorimelClick() { AboutButtonClick(); }
    // Asks to be hidden.
    void AboutOkButtonClick();

    QPushButton *AboutOkButton = nullptr;
    QLabel *LorimelAboutLabel = nullptr;
    QLabel *MorvanetLogoImage = nullptr;
    QLabel *WSQiconImage = nullptr;
    QPlainTextEdit *AboutMemo = nullptr;
    QPlainTextEdit *SysInfoMemo = nullptr;

signals:
    void showRequested();
    void hideRequested();

private:
    std::function<SystemFacts()> facts_;
};

// The facts of this build and this machine, for the page above.
SystemFacts current_system_facts(const QString &settingsFileName);

// The maker's web address: "web_address" in section "Update" of the settings
// file, else the update host's home page.
QString read_web_address(const QString &settingsFileName);

}  // namespace lorimel
