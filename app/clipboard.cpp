// Copying the current image to the system clipboard and pasting one from it,
// and the menu items and buttons that follow what there is to copy or paste.
#include "app/main_window.h"

#include "imageio/load.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>

namespace lorimel {

namespace {

bool clipboard_has_image() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

}  // namespace

void TLorimelMainForm::connectClipboard() {
    connect(CopyButton, &QPushButton::clicked, this, [this] { CopyButtonClick(); });
    connect(PasteButton, &QPushButton::clicked, this, [this] { PasteButtonClick(); });
    connect(MenuCopy, &QAction::triggered, this, [this] { CopyButtonClick(); });
    connect(MenuPaste, &QAction::triggered, this, [this] { PasteButtonClick(); });
    connect(MenuEdit, &QMenu::aboutToShow, this, [this] { MenuEditClick(); });
    connect(MenuFile, &QMenu::aboutToShow, this, [this] { MenuFileClick(); });
    connect(LorimelPageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (LorimelPageControl->widget(index) == TabSheetMenu) TabSheetMenuShow();
    });
    // Ctrl+C and Ctrl+V reach the handlers through the key preview, and only
    // when no text field or list holds the keyboard: there they copy text.
}

void TLorimelMainForm::CopyButtonClick() {
    if (!PictureShown() || !ensureFullPicture()) return;
    // The clipboard keeps its own copy.
    QGuiApplication::clipboard()->setImage(document_.picture.copy());
    PasteButton->setEnabled(true);
}

void TLorimelMainForm::PasteButtonClick() {
    if (!clipboard_has_image()) return;
    const QImage pasted = QGuiApplication::clipboard()->image();
    if (pasted.isNull()) return;
    // The pasted picture states no facts; the file name stays the one shown
    // last, for Save's suggestion.
    document_ = document_without_facts(pasted, document_.fileName);
    document_.pasted = true;
    view_.showOriginal(document_.picture.width(), document_.picture.height());
    renderView({view_.imageWidth, view_.imageHeight});
    OutputImage->update();
    depthText_ = imageio::depth_text(document_.picture);
    // ":=" here, unlike the line an open writes.
    setStatusText(QStringLiteral("Image info: width = %1, height = %2, depth := %3")
                      .arg(view_.imageWidth)
                      .arg(view_.imageHeight)
                      .arg(depthText_));
    RestoreOriginalSize();
    LorimelPageControl->setCurrentWidget(TabSheetImage);
    UpdateFileInformation();
}

void TLorimelMainForm::MenuEditClick() {
    MenuPaste->setEnabled(clipboard_has_image());
    MenuCopy->setEnabled(PictureShown());
}

void TLorimelMainForm::MenuFileClick() { MenuSaveImage->setEnabled(PictureShown()); }

void TLorimelMainForm::TabSheetMenuShow() {
    PasteButton->setEnabled(clipboard_has_image());
    CopyButton->setEnabled(PictureShown());
}

}  // namespace lorimel
