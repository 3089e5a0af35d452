// Stepping through the images of one folder: the list, the keys' and the
// wheel's steps, the "<<" and ">>" buttons, and opening a file from outside
// the Open dialog.
#include "app/main_window.h"

#include "imageio/transaction_file.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>

namespace lorimel {

void TLorimelMainForm::connectNavigation() {
    // The arrow keys, Page Up/Down, Home and End step through the folder.
    // Nothing on the way may act on them as well: a focused tab bar would
    // switch pages (hidden ones included), a focused scroll box would scroll.
    LorimelPageControl->setFocusPolicy(Qt::NoFocus);
    LorimelPageControl->tabBar()->setFocusPolicy(Qt::NoFocus);
    ProcessedImageScrollBox->setFocusPolicy(Qt::NoFocus);
    connect(NextImageButton, &QPushButton::clicked, this, [this] { NextImageButtonClick(); });
    connect(PreviousImageButton, &QPushButton::clicked, this, [this] { PreviousImageButtonClick(); });
}

void TLorimelMainForm::OpenExternalFile(const QString &path) {
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Until the user picks a file in the Open dialog, the file opened from
    // outside stands for it: "lorimel scan.wsq" then Right shows the next
    // image of scan.wsq's folder.
    if (!dialogFileChosen_) {
        dialogDirectory_ = QFileInfo(file).absolutePath();
        if (!dialogDirectory_.endsWith(u'/')) dialogDirectory_ += u'/';
        if (previousDialogDirectory_ != dialogDirectory_) imageListValid_ = false;
        previousDialogDirectory_ = dialogDirectory_;
        lastDialogFileName_ = file;
    }
    OpenFile(file);
    rememberOpened(file);
}

void TLorimelMainForm::GetListOfImagesInCurrentDirectory() {
    imageIndex_ = 0;
    previousImageIndex_ = -1;
    QStringList extensions = searched_extensions(inputExtensionGroups_);
    for (const std::string &e : imageio::transaction_extensions()) extensions << QString::fromStdString(e);
    directoryImageList_ = list_folder_images(dialogDirectory_, extensions);
    const qsizetype found = directoryImageList_.indexOf(lastDialogFileName_);
    if (found >= 0) imageIndex_ = static_cast<int>(found);
    imageListValid_ = true;
}

void TLorimelMainForm::NavigationStep(NavigationInput input) {
    if (!imageListValid_) GetListOfImagesInCurrentDirectory();
    const int count = static_cast<int>(directoryImageList_.size());
    if (count < 2) return;
    imageIndex_ = navigate_index(input, imageIndex_, count);
    const bool moved = imageIndex_ != previousImageIndex_;
    // Recorded before opening: OpenFile lets queued events run, and a step
    // taken meanwhile starts from here.
    previousImageIndex_ = imageIndex_;
    if (moved) OpenFile(directoryImageList_[imageIndex_]);
}

void TLorimelMainForm::FormMouseWheelDown() {
    if (LorimelPageControl->currentWidget() != TabSheetImage) return;
    NavigationStep(NavigationInput::Next);
}

void TLorimelMainForm::FormMouseWheelUp() {
    if (LorimelPageControl->currentWidget() != TabSheetImage) return;
    NavigationStep(NavigationInput::Previous);
}

void TLorimelMainForm::NextImageButtonClick() { FormKeyDown(Qt::Key_Right); }

void TLorimelMainForm::PreviousImageButtonClick() { FormKeyDown(Qt::Key_Left); }

// Wheel turns over the window that no control took for itself (the scroll
// box hands its own over too).
void TLorimelMainForm::wheelEvent(QWheelEvent *event) {
    for (int n = wheel_notches(wheelPending_, event->angleDelta().y()); n != 0; n += n > 0 ? -1 : 1) {
        if (n > 0)
            FormMouseWheelUp();
        else
            FormMouseWheelDown();
    }
    event->accept();
}

}  // namespace lorimel
