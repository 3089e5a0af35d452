// The Menu page, shown only in diagnostic mode: buttons for the window's
// commands, the memory-stream demonstration ("WSQ -> Stream", "Stream ->
// WSQ") and the leak tests that repeat the open or save path on one file.
#pragma once

#include "app/dialogs.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lorimel {

class PageHost;

// The leak tests' cycle count: the field read as an integer, 1 when it is not one.
int leak_test_cycle_count(const QString &text);

// The image turned by 180 degrees: R(w-1-x, h-1-y) = G(x, y).
std::vector<unsigned char> turned_half_way(const std::vector<unsigned char> &gray, int width, int height);

class TMenuPage : public QWidget {
    Q_OBJECT
public:
    explicit TMenuPage(PageHost &host, QWidget *parent = nullptr);

    void WSQtoStreamButtonClick();
    void StreamToWSQButtonClick();
    void TestMemoryLeakOpenButtonClick();
    void TestMemoryLeakSaveButtonClick();

    // The gray image the demonstration encodes next; the Type-8 page's open
    // hands its decoded image here too.
    void setDemonstrationImage(std::vector<unsigned char> gray, int width, int height);
    int DemonstrationWidth() const { return demoWidth_; }
    int DemonstrationHeight() const { return demoHeight_; }
    int DemonstrationPpi() const { return demoPpi_; }
    const std::string &DemonstrationComment() const { return demoComment_; }

    QPushButton *OpenButton = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *WSQtoStreamButton = nullptr;
    QPushButton *StreamToWSQButton = nullptr;
    QPushButton *Type8SignatureButton = nullptr;
    QPushButton *ConverterButton = nullptr;
    QPushButton *AboutButton = nullptr;
    QPushButton *CopyButton = nullptr;
    QPushButton *PasteButton = nullptr;
    QPushButton *TestMemoryLeakOpenButton = nullptr;
    QPushButton *TestMemoryLeakSaveButton = nullptr;
    QLabel *TestMemoryLeakLabel = nullptr;
    QLineEdit *TestMemoryLeakEdit = nullptr;
    QCheckBox *NativeFileOpenDialogCheckBox = nullptr;

private:
    void setTestButtonsEnabled(bool on);

    PageHost &host_;
    std::vector<unsigned char> demoGray_;
    int demoWidth_ = 0;
    int demoHeight_ = 0;
    int demoPpi_ = -1;
    std::string demoComment_;
    std::vector<unsigned char> turned_;
};

}  // namespace lorimel
