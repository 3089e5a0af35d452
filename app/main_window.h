// The viewer's one main window: pages, menus, settings, the open path and the
// Image page's view. Handlers keep the names users of this code know from the
// design (OpenButtonClick, ZoomInSpeedButtonClick, ...); they are spread over
// several source files by concern.
#pragma once

#include "app/dialogs.h"
#include "app/image_document.h"
#include "app/image_list.h"
#include "app/image_view.h"
#include "app/page_host.h"
#include "app/recent_files.h"
#include "app/save_choices.h"
#include "app/view_math.h"
#include "imageio/load.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPair>
#include <QPixmap>
#include <QRect>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace lorimel {

class KeyPreviewFilter;
class FolderWatch;
class IniFile;
class MetadataPanel;
class ConverterPage;
struct ConversionRun;
class Type8Page;
class TAboutPage;
class TMenuPage;
class TWSQpropertiesForm;
class TransactionPanel;
class UpdateCheck;
class ViewTools;

struct StartOptions {
    // Folder that holds Lorimel.ini; empty means the per-user default.
    QString settingsFolder;
    bool useDefaultSettingsFolder = true;
    // Command-line arguments after the program name.
    QStringList arguments;
};

// Screen cursors registered at start.
enum ScreenCursor { HandGrabber = 1, HandGrabberFist = 2, ZoomIn = 3, ZoomOut = 4 };

class TLorimelMainForm : public QMainWindow, public PageHost {
    Q_OBJECT
    // The examiner's view tools (view_tools.*) work on the view's state.
    friend class ViewTools;

public:
    TLorimelMainForm(Dialogs &dialogs, const StartOptions &options, QWidget *parent = nullptr);
    ~TLorimelMainForm() override;

    // Operations other commands build on.
    void OpenFile(const QString &fileName);
    // Opens a file handed over from outside the Open dialog (the command
    // line, a file dropped on the window). Until a file is chosen in the
    // dialog, it also names the folder the arrow keys step through and the
    // name Save suggests.
    void OpenExternalFile(const QString &path);
    // Writes the shown document's picture as save type 1-14, with the facts
    // its file stated (resolution, WSQ values); false (after telling the user
    // why) when nothing was written.
    bool SaveFile(const QString &fileName, int saveType);
    // Runs the WSQ properties dialog, filled from what the shown document's
    // file stated (else the values stored last); stores what it holds and
    // returns true when OK closed it, false (storing nothing) on Cancel.
    bool ShowWSQpropertiesForm();
    // The name Save offers: the file whose picture is shown (after a paste,
    // the file shown last) with the given extension.
    QString SuggestedSaveName(const QString &extension) const;
    // Opens an ANSI/NIST-ITL transaction: the record panel lists its records
    // and the first picture is shown. False (after telling the user why) when
    // nothing could be read.
    bool OpenTransaction(const QString &fileName);
    // Shows record `index` of the open transaction (its picture, or an empty
    // page and the reason when it has none).
    void ShowTransactionRecord(int index);
    void GetListOfImagesInCurrentDirectory();
    // One step through the folder's images (keys, wheel, "<<" and ">>").
    void NavigationStep(NavigationInput input);
    void ZoomImage();
    void RestoreOriginalSize();
    // Makes `document` the shown one, at original size on the Image page, as
    // an open does.
    void DisplayDocument(ImageDocument document);
    // Empties the current picture (0 x 0).
    void ClearImage();
    void ShowStatus(const QString &text) { setStatusText(text); }
    DialogResult MessageDlgEx(const QString &message, DialogButtons buttons = DialogButtons::Ok);

    // Commands.
    void OpenButtonClick();
    void SaveButtonClick();
    void OriginalSizeSpeedButtonClick();
    void FitViewSpeedButtonClick();
    void ZoomInSpeedButtonClick();
    void ZoomOutSpeedButtonClick();
    void MoreLessCornerButtonClick();
    void MenuZoomToolbarClick();
    void MenuItemHelpContentsClick();
    void MenuCheckForWSQUpdatesClick();
    void AboutButtonClick();
    void FormKeyDown(int key);
    void FormMouseWheelDown();
    void FormMouseWheelUp();
    void NextImageButtonClick();
    void PreviousImageButtonClick();

    // Comforts: recent files, full screen, printing, the file information
    // panel, the remembered folders and window placement (comforts.cpp).
    void OpenRecentFile(const QString &path);
    void MenuFullScreenClick();
    void MenuPrintClick();
    // Refills the file information panel from the shown document.
    void UpdateFileInformation();
    // Files appeared in or vanished from a watched folder: the lists follow.
    void FolderContentChanged();
    const QStringList &RecentFileList() const { return recentFiles_.files(); }
    // Where the Open and Save dialogs start.
    QString OpenDialogFolder() const;
    QString SaveDialogFolder() const;
    // The shown file's place among its folder's images: (1-based, count);
    // (0, 0) when it is not listed there.
    QPair<int, int> FolderPosition();

    // Clipboard and the enabling of what depends on it.
    void CopyButtonClick();
    void PasteButtonClick();
    void MenuEditClick();
    void MenuFileClick();
    void TabSheetMenuShow();

    // Zoom factor controls.
    void ZoomTrackBarChange();
    void ZoomEditChange();
    void ZoomEditEnter();
    void ZoomEditExit();
    // Returns true when the key may reach the field.
    bool ZoomEditKeyDown(int key);

    // Pages.
    void ShowPage(QWidget *page);
    void HidePage(QWidget *page);
    bool PictureShown() const { return !view_.rendered.isNull(); }

    // Picture position inside the scroll box (left, top) and its size.
    Point PicturePosition() const;
    Size PictureSize() const;
    Size ScrollBoxSize() const;
    void PlacePicture(Point position);

    // State other commands read.
    bool keyPreview() const { return keyPreview_; }
    void setKeyPreview(bool on) { keyPreview_ = on; }
    const QImage &WorkBitmap() const { return document_.picture; }
    const ImageDocument &Document() const { return document_; }
    const QString &CurrentFileName() const { return currentFileName_; }
    int ImageWidth() const { return view_.imageWidth; }
    int ImageHeight() const { return view_.imageHeight; }
    double AspectRatio() const { return view_.aspectRatio; }
    Size DisplaySize() const { return {view_.displayWidth, view_.displayHeight}; }
    double ZoomStep() const { return view_.zoomStep; }
    bool DebugMode() const { return debugMode_; }
    const QString &SettingsFileName() const { return settingsFileName_; }
    const QString &DialogDirectory() const { return dialogDirectory_; }
    bool ImageListValid() const { return imageListValid_; }
    const QStringList &DirectoryImageList() const { return directoryImageList_; }
    int ImageIndex() const { return imageIndex_; }
    int PreviousImageIndex() const { return previousImageIndex_; }
    const QString &LastDialogFileName() const { return lastDialogFileName_; }
    int SaveFilterIndex() const { return saveChoices_.filterIndex; }
    // A batch run is going on. It converts files of its own and never touches
    // the shown document.
    bool BatchConversionRunning() const { return batchConversionRunning_; }
    const QStringList &InputExtensionGroups() const { return inputExtensionGroups_; }
    QString StatusText() const;
    std::int64_t MaxPixels() const { return maxPixels_; }

    // Controls, named as in the design (also their objectName).
    QMenu *MenuFile = nullptr;
    QAction *MenuOpenImage = nullptr;
    QAction *MenuSaveImage = nullptr;
    QMenu *MenuRecentFiles = nullptr;
    QAction *MenuPrint = nullptr;
    QAction *MenuExit = nullptr;
    QMenu *MenuEdit = nullptr;
    QAction *MenuCopy = nullptr;
    QAction *MenuPaste = nullptr;
    QMenu *MenuView = nullptr;
    QAction *MenuZoomToolbar = nullptr;
    QAction *MenuFileInformation = nullptr;
    QAction *MenuFullScreen = nullptr;
    QMenu *MenuTools = nullptr;
    QAction *MenuFileConverter = nullptr;
    QAction *MenuNISTType8DataConverter = nullptr;
    QMenu *MenuHelp = nullptr;
    QAction *MenuItemHelpContents = nullptr;
    QAction *MenuCheckForWSQUpdates = nullptr;
    QAction *MenuAboutLorimel = nullptr;

    TWSQpropertiesForm *WSQpropertiesForm = nullptr;
    MetadataPanel *FileInformationPanel = nullptr;

    QTabWidget *LorimelPageControl = nullptr;
    QWidget *TabSheetMenu = nullptr;
    QWidget *TabSheetImage = nullptr;
    ConverterPage *TabSheetConverter = nullptr;
    Type8Page *TabSheetNISTType8Data = nullptr;
    QWidget *TabSheetAbout = nullptr;

    // Menu page.
    QPushButton *OpenButton = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *Type8SignatureButton = nullptr;
    QPushButton *ConverterButton = nullptr;
    QPushButton *AboutButton = nullptr;
    QPushButton *CopyButton = nullptr;
    QPushButton *PasteButton = nullptr;
    QCheckBox *NativeFileOpenDialogCheckBox = nullptr;

    // Image page.
    QScrollArea *ProcessedImageScrollBox = nullptr;
    QLabel *OutputImage = nullptr;
    QStatusBar *BottomStatusBar = nullptr;
    QFrame *ZoomPanel = nullptr;
    QPushButton *PreviousImageButton = nullptr;
    QPushButton *NextImageButton = nullptr;
    QToolButton *FitViewSpeedButton = nullptr;
    QToolButton *ZoomInSpeedButton = nullptr;
    QToolButton *ZoomOutSpeedButton = nullptr;
    QToolButton *OriginalSizeSpeedButton = nullptr;
    QLabel *ZoomLabel = nullptr;
    QSlider *ZoomTrackBar = nullptr;
    QLineEdit *ZoomEdit = nullptr;
    QPushButton *MoreLessCornerButton = nullptr;

    // Beside the Image page while a transaction is open.
    TransactionPanel *RecordPanel = nullptr;

    // Pages with their own classes; the diagnostics live on the Menu page.
    TMenuPage *MenuPage = nullptr;
    TAboutPage *AboutPage = nullptr;
    UpdateCheck *UpdateChecker = nullptr;
    // Zoom around the cursor, readout, measuring, view adjustments.
    ViewTools *Tools = nullptr;

    // PageHost: what the pages may ask of the window.
    QWidget *hostWindow() override { return this; }
    Dialogs &hostDialogs() override { return dialogs_; }
    DialogResult hostMessage(const QString &text, DialogButtons buttons) override { return MessageDlgEx(text, buttons); }
    void hostStatus(const QString &text) override { setStatusText(text); }
    void hostShowPicture(QImage picture, const QString &fileName) override;
    void hostPreviewPicture(const QImage &picture) override;
    void hostClearPicture() override { ClearImage(); }
    bool hostPictureShown() const override { return PictureShown(); }
    void hostOpenFile(const QString &fileName) override { OpenFile(fileName); }
    void hostSaveFile(const QString &fileName, int saveType) override { SaveFile(fileName, saveType); }
    QString hostDialogFileName(const QString &extension) const override;
    SaveChoices &hostSaveChoices() override { return saveChoices_; }
    void hostHidePage(QWidget *page) override { HidePage(page); }
    void hostSetKeyPreview(bool on) override { keyPreview_ = on; }
    void hostSetBusy(bool busy) override;
    void hostSetTitle(const QString &fileName) override;
    std::int64_t hostMaxPixels() const override { return maxPixels_; }

    // True while a menu, a dialog, a text field or a list holds the keyboard:
    // the window-level keys are theirs then.
    static bool KeyboardHeldElsewhere();

    // Panning and panel dragging, exposed for the event handlers.
    void OutputImageMouseDown(QPoint screenPos);
    void OutputImageMouseMove(QPoint screenPos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void OutputImageMouseUp();
    void ZoomPanelMouseDown(QObject *sender, QPoint pos);
    void ZoomPanelMouseMove(QObject *sender, QPoint pos);
    void ZoomPanelMouseUp();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Files dropped on the window (drop.cpp).
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Start-up, split by what it builds.
    void FormCreate(const StartOptions &options);
    void buildMenus();
    void buildMenuPage();
    void buildImagePage();
    void buildZoomPanel(QWidget *parent);
    void buildAboutPage();
    void buildTransactionPanel();
    void FormShow();
    void FormClose();
    void readSettings();
    void centreOnScreen();

    // One zoom step in or out, as `request` computes it.
    void zoomStep(ZoomRequest (*request)(Size, Point, Size, double));
    // Renders the current WorkBitmap at w x h into OutputImage.
    void renderView(Size size);
    // Shows WorkBitmap at original size on the Image page, as an open does.
    void showWorkBitmap();
    // The WSQ values a conversion run applies to every file.
    bool askWsqValues(ConversionRun &run);
    void setStatusText(const QString &text);
    void updateCanvasSize();
    void updateCanvasSize(QPoint scroll);
    // The size the view shows the file's picture at 100 % (turned a quarter,
    // its sides swap), also while only its reduced picture is here.
    Size shownPictureSize();
    // Loads the file's own pixels in place of a reduced picture (the view
    // stays as it is, drawn again from them unless `redraw` is false); false,
    // with the reason in the status line, when the file cannot be read again.
    bool ensureFullPicture(bool redraw = true);
    int fittedPreviewSide(const QString &fileName) const;
    // The scroll position the picture was last placed with.
    QPoint canvasScroll_;
    void setZoomSettingsOpen(bool open);
    void connectNavigation();
    void connectSaving();
    void connectClipboard();
    // comforts.cpp
    void buildComforts();
    void readComfortSettings(const IniFile &ini);
    void writeComfortSettings(IniFile &ini);
    void placeWindow();
    void placeNormalWindow();
    void rememberOpened(const QString &file);
    void watchFolders();
    void keepZoomPanelInside();

    Dialogs &dialogs_;
    KeyPreviewFilter *keyFilter_ = nullptr;
    bool keyPreview_ = false;

    // Window state: what is shown and how.
    ImageView view_;
    // The picture on the Image page, its file and that file's facts.
    ImageDocument document_;
    // The file the last open was asked for, whether or not it could be read.
    QString currentFileName_;

    // Program-wide state.
    bool debugMode_ = false;
    // Images above this many pixels are refused ("[Open] max_pixels").
    std::int64_t maxPixels_ = imageio::kDefaultMaxPixels;
    bool batchConversionRunning_ = false;
    QString settingsFolder_;
    QString settingsFileName_;
    QElapsedTimer loadTimer_;
    QString dialogDirectory_;
    QString previousDialogDirectory_;
    QString lastDialogFileName_;
    bool imageListValid_ = false;
    QStringList directoryImageList_;
    int imageIndex_ = 0;
    int previousImageIndex_ = -1;
    QStringList inputExtensionGroups_;
    // A file was chosen in the Open dialog since start.
    bool dialogFileChosen_ = false;
    // Wheel turns not yet worth a whole notch.
    int wheelPending_ = 0;

    // Save: the filter position chosen last time and the Type-8 inversion.
    SaveChoices saveChoices_;

    // Open path.
    QString depthText_;

    // View.
    bool zoomSettingsOpen_ = false;
    bool imageDragging_ = false;
    QPoint imageDragOffset_;
    bool panelDragging_ = false;
    QPoint panelDragStart_;
    bool zoomEditSignalsConnected_ = true;
    bool zoomTrackBarSignalsConnected_ = true;
    QWidget *imageCanvas_ = nullptr;

    // Comforts.
    RecentFiles recentFiles_;
    QString storedOpenFolder_;
    QString storedSaveFolder_;
    QString lastSaveFolder_;
    // The geometry the window was given at start (restored or placed) and
    // whether it was maximised: only a change is written back.
    QRect startGeometry_;
    bool startMaximized_ = false;
    QRect storedGeometry_;
    bool storedMaximized_ = false;
    bool placed_ = false;
    FolderWatch *folderWatch_ = nullptr;
    // The shown file's folder listing, for its position; kept until the
    // folder changes.
    QString positionFolder_;
    QStringList positionList_;
    bool storedShowInformation_ = false;
};

// Cursors made from the program's own pictures.
QCursor screen_cursor(ScreenCursor which);
// One of the program's drawings by its bitmap name ("fit_view.xpm"), as SVG
// when there is one.
QIcon resource_icon(const char *name);

}  // namespace lorimel
