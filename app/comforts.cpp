// The comforts of the window: recent files, remembered folders and window
// geometry, full screen, printing, the file information panel with the
// folder watch, the key help, and keeping the window and the zoom panel
// where they can be seen.
#include "app/main_window.h"

#include "app/folder_watch.h"
#include "app/format_lists.h"
#include "app/image_list.h"
#include "app/ini_file.h"
#include "app/key_help.h"
#include "app/metadata_panel.h"
#include "app/pages/about_lines.h"
#include "app/print_view.h"
#include "app/window_placement.h"
#include "imageio/load.h"
#include "imageio/nistcom_fields.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <functional>

namespace lorimel {

namespace {

const char *const kWindow = "Window";
const char *const kFolders = "Folders";
const char *const kShow = "Show";

// A missing key and text that is no whole number both read as 0, which readComfortSettings takes
// as "no stored size" for the width and height.
int read_int(const IniFile &ini, const char *section, const char *key) {
    bool ok = false;
    const int value = ini.readString(section, key, QString()).toInt(&ok);
    return ok ? value : 0;
}

// Writes only on a difference, so a session that changed nothing leaves the settings as they were.
// An empty value for a missing key counts as equal and is not written.
void keep_string(IniFile &ini, const char *section, const char *key, const QString &value) {
    if (ini.readString(section, key, QString()) != value) ini.writeString(section, key, value);
}

// An empty folder stays empty: with a slash added it would name the root folder instead of "none".
QString with_separator(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder;
}

// Resizing the picture area, and moving or resizing the panel, keep the
// zoom panel inside the area.
class ResizeWatch : public QObject {
public:
    ResizeWatch(QObject *parent, std::function<void()> onResize) : QObject(parent), onResize_(std::move(onResize)) {}

protected:
    // Returning false lets the watched widget still get its event; the filter just listens.
    // onResize_ is called without a test, so it must not be empty.
    bool eventFilter(QObject *, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show) onResize_();
        return false;
    }

private:
    std::function<void()> onResize_;
};

// The two long spellings are folded into the short ones, so "a.jpeg" and "a.jpg" give the same
// format name in the information panel.
QString format_of_extension(const QString &fileName) {
    const QString ext = imageio::file_extension(fileName).mid(1).toUpper();
    if (ext == "JPEG") return "JPG";
    if (ext == "TIFF") return "TIF";
    return ext;
}

}  // namespace

// Needs the menus, the scroll box and the zoom panel to exist already, and readComfortSettings to
// have run, since the stored visibility, geometry and maximised flag are applied here.
void TLorimelMainForm::buildComforts() {
    // File menu: recent files after Open, Print before Exit.
    MenuRecentFiles = new QMenu("Open &Recent", this);
    MenuRecentFiles->setObjectName("MenuRecentFiles");
    MenuFile->insertMenu(MenuSaveImage, MenuRecentFiles);
    // The menu is filled anew each time it opens, so changes to recentFiles_ need no update here.
    connect(MenuRecentFiles, &QMenu::aboutToShow, this, [this] {
        MenuRecentFiles->clear();
        const QStringList &files = recentFiles_.files();
        for (int i = 0; i < files.size(); ++i) {
            QAction *a = MenuRecentFiles->addAction(recent_entry_text(i, files[i]));
            a->setToolTip(files[i]);
            // The path is captured by value: OpenRecentFile changes the list while it runs, and a
            // reference into it could dangle.
            connect(a, &QAction::triggered, this, [this, path = files[i]] { OpenRecentFile(path); });
        }
        if (files.isEmpty()) MenuRecentFiles->addAction("(none yet)")->setEnabled(false);
        MenuRecentFiles->addSeparator();
        QAction *clear = MenuRecentFiles->addAction("&Clear the list");
        clear->setEnabled(!files.isEmpty());
        connect(clear, &QAction::triggered, this, [this] { recentFiles_.clear(); });
    });
    MenuPrint = new QAction("&Print...", this);
    MenuPrint->setObjectName("MenuPrint");
    MenuPrint->setShortcut(QKeySequence::Print);
    // Both inserts go in front of Exit, so the order becomes Print, separator, Exit.
    MenuFile->insertAction(MenuExit, MenuPrint);
    MenuFile->insertSeparator(MenuExit);
    connect(MenuPrint, &QAction::triggered, this, [this] { MenuPrintClick(); });
    connect(MenuFile, &QMenu::aboutToShow, this, [this] { MenuPrint->setEnabled(PictureShown()); });

    // View menu: the information panel and full screen.
    FileInformationPanel = new MetadataPanel(this);
    addDockWidget(Qt::RightDockWidgetArea, FileInformationPanel);
    // Set before visibilityChanged is connected below, so this does not trigger
    // UpdateFileInformation while folderWatch_ is still missing.
    FileInformationPanel->setVisible(storedShowInformation_);
    // The dock widget's own action: its check mark follows the panel, also when the user closes
    // the panel by its title bar.
    MenuFileInformation = FileInformationPanel->toggleViewAction();
    MenuFileInformation->setObjectName("MenuFileInformation");
    MenuFileInformation->setText("File &information");
    MenuFileInformation->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    MenuView->addAction(MenuFileInformation);
    // UpdateFileInformation skips a hidden panel, so the contents may be out of date when it
    // appears and are filled in now.
    connect(FileInformationPanel, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        if (shown) UpdateFileInformation();
    });
    MenuFullScreen = new QAction("&Full screen", this);
    MenuFullScreen->setObjectName("MenuFullScreen");
    MenuFullScreen->setCheckable(true);
    MenuFullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    MenuView->addSeparator();
    MenuView->addAction(MenuFullScreen);
    // Connected to triggered, not toggled, so the setChecked call in MenuFullScreenClick does not
    // start the handler again.
    connect(MenuFullScreen, &QAction::triggered, this, [this] { MenuFullScreenClick(); });

    // Has to exist before the first UpdateFileInformation, because watchFolders uses it without a
    // test.
    folderWatch_ = new FolderWatch(this);
    connect(folderWatch_, &FolderWatch::changed, this, [this] { FolderContentChanged(); });

    // The viewport, not the scroll box: it is resized after the box lays out
    // its scroll bars, and its size is the area to keep to.
    ProcessedImageScrollBox->viewport()->installEventFilter(new ResizeWatch(this, [this] { keepZoomPanelInside(); }));
    ZoomPanel->installEventFilter(new ResizeWatch(this, [this] { keepZoomPanelInside(); }));

    // While the window is not yet visible this moves it but leaves placed_ false, so a later
    // placeWindow on the visible window tries the stored place again.
    if (storedGeometry_.isValid()) placeWindow();
    // Comes after the placing, so the stored rectangle is what the window returns to when it is no
    // longer maximised.
    if (storedMaximized_) setWindowState(windowState() | Qt::WindowMaximized);
}

void TLorimelMainForm::readComfortSettings(const IniFile &ini) {
    recentFiles_.read(ini);
    storedOpenFolder_ = ini.readString(kFolders, "last_open_folder", QString());
    storedSaveFolder_ = ini.readString(kFolders, "last_save_folder", QString());
    const QRect geometry(read_int(ini, kWindow, "left"), read_int(ini, kWindow, "top"),
                         read_int(ini, kWindow, "width"), read_int(ini, kWindow, "height"));
    // A width or height of zero or less becomes a null rectangle, so a later isValid() is enough
    // to tell whether a place was stored.
    storedGeometry_ = geometry.width() > 0 && geometry.height() > 0 ? geometry : QRect();
    storedMaximized_ = ini.readBool(kWindow, "maximized", false);
    storedShowInformation_ = ini.readBool(kShow, "show_file_information", false);
}

void TLorimelMainForm::writeComfortSettings(IniFile &ini) {
    recentFiles_.write(ini);
    // An empty folder means none was used in this session; the one kept from an earlier session
    // then stays in the file.
    if (!dialogDirectory_.isEmpty()) keep_string(ini, kFolders, "last_open_folder", dialogDirectory_);
    if (!lastSaveFolder_.isEmpty()) keep_string(ini, kFolders, "last_save_folder", lastSaveFolder_);
    if (ini.readBool(kShow, "show_file_information", false) != FileInformationPanel->isVisible())
        ini.writeBool(kShow, "show_file_information", FileInformationPanel->isVisible());
    // The window's place is written only once the user moved, resized or
    // maximised it, so a start and a close leave the file as it was.
    const bool maximized = isMaximized() || (isFullScreen() && startMaximized_);
    // When maximised or in full screen, geometry() is about the size of the screen; the rectangle
    // worth keeping is the one to return to.
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    // Without placed_ there is no start geometry to compare with, so nothing can be said about
    // what the user changed.
    if (!placed_ || (normal == startGeometry_ && maximized == startMaximized_)) return;
    // If no normal rectangle is known, the old numbers stay, but the maximised flag below is still
    // brought up to date.
    if (normal.isValid()) {
        keep_string(ini, kWindow, "left", QString::number(normal.left()));
        keep_string(ini, kWindow, "top", QString::number(normal.top()));
        keep_string(ini, kWindow, "width", QString::number(normal.width()));
        keep_string(ini, kWindow, "height", QString::number(normal.height()));
    }
    if (ini.readBool(kWindow, "maximized", false) != maximized) ini.writeBool(kWindow, "maximized", maximized);
}

// May be called repeatedly. The first call on a visible window also records the starting state,
// which writeComfortSettings compares with at the end.
void TLorimelMainForm::placeWindow() {
    // Must run before placed_ is set: placeNormalWindow uses the stored geometry only while
    // placed_ is false.
    if (!isMaximized() && !isFullScreen()) placeNormalWindow();
    if (!placed_ && isVisible()) {
        placed_ = true;
        startGeometry_ = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
        startMaximized_ = storedMaximized_;
        // Once framed, look again: the real frame may be taller than assumed.
        QTimer::singleShot(300, this, [this] {
            // In the 300 ms the window may have been maximised or gone to full screen, where its
            // size is not ours to set.
            if (isMaximized() || isFullScreen() || !screen()) return;
            const QRect available = screen()->availableGeometry();
            if (available.contains(frameGeometry())) return;
            const QRect outer = frameGeometry(), inner = geometry();
            // The real frame is the gap between the outer and inner rectangle. An outer one at
            // (100, 100) of 808 x 638 and an inner one at (104, 130) of 800 x 604 give 4 left, 30
            // top, 4 right and 4 bottom.
            const QMargins real(inner.left() - outer.left(), inner.top() - outer.top(),
                                outer.right() - inner.right(), outer.bottom() - inner.bottom());
            setGeometry(place_window(available, inner, real, minimumSize(), false));
            // This correction counts as part of the start; otherwise closing would take it for a
            // move by the user and write it.
            startGeometry_ = geometry();
        });
    }
}

void TLorimelMainForm::placeNormalWindow() {
    // The stored place is used for the start alone; later calls work from where the window is now.
    const bool restoring = !placed_ && storedGeometry_.isValid();
    QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    // Picks the screen holding the middle of the stored rectangle. If that screen is gone,
    // screenAt gives null and the current screen stays the target.
    if (restoring)
        if (QScreen *at = QGuiApplication::screenAt(storedGeometry_.center())) target = at;
    if (!target) return;
    const QRect available = target->availableGeometry();
    // Before the window manager has framed the window its frame is unknown;
    // a title bar and thin borders are assumed.
    QMargins frame(4, 30, 4, 4);
    // The two rectangles differ once the window has a frame, and then the measured margins replace
    // the assumed ones.
    if (isVisible() && frameGeometry() != geometry()) {
        const QRect outer = frameGeometry(), inner = geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    // A stored place whose title bar could not be grabbed is dropped, as the user could not drag
    // the window back; the current position and size are used instead.
    const bool restore = restoring && title_bar_reachable(available, storedGeometry_, frame);
    const QRect wanted = restore ? storedGeometry_ : QRect(pos(), size());
    setGeometry(place_window(available, wanted, frame, minimumSize(), !restore));
}

void TLorimelMainForm::keepZoomPanelInside() {
    // Event filters can call this at times when one of the two widgets is not there.
    if (!ZoomPanel || !ProcessedImageScrollBox) return;
    QWidget *viewport = ProcessedImageScrollBox->viewport();
    // The viewport is mapped into the coordinates of TabSheetImage, so it can be compared with the
    // geometry of the zoom panel.
    const QRect area(viewport->mapTo(TabSheetImage, QPoint(0, 0)), viewport->size());
    // Before the first layout there is no area to keep to, and moving the panel would lose its
    // place.
    if (area.isEmpty()) return;
    const QPoint corner = keep_inside(area, ZoomPanel->geometry());
    // move() sends a Move event, which comes back here through the ResizeWatch on the panel; the
    // test ends that round, because the second time the corner already matches.
    if (corner != ZoomPanel->pos()) ZoomPanel->move(corner);
}

// --- files ---

void TLorimelMainForm::rememberOpened(const QString &file) {
    if (PictureShown() && document_.fileName == file) recentFiles_.add(file);
}

// path must not refer into the list of recentFiles_, which may change before the last use here.
void TLorimelMainForm::OpenRecentFile(const QString &path) {
    // isFile also turns down a folder that now has the name of the old file.
    if (!QFileInfo(path).isFile()) {
        MessageDlgEx("The file\r\n" + path + "\r\nno longer exists; it is taken off the list of recent files.");
        recentFiles_.remove(path);
        return;
    }
    // As if chosen in the Open dialog: its folder is the one to step through.
    dialogDirectory_ = with_separator(QFileInfo(path).absolutePath());
    // The image list belongs to one folder, so it is given up when the folder differs and kept for
    // another file of the same folder.
    if (previousDialogDirectory_ != dialogDirectory_) imageListValid_ = false;
    previousDialogDirectory_ = dialogDirectory_;
    lastDialogFileName_ = path;
    dialogFileChosen_ = true;
    OpenFile(path);
    // Follows OpenFile, because rememberOpened compares the file now shown with the path; a file
    // that failed to open is not added.
    rememberOpened(path);
}

// This session's folder wins. The stored one is from an earlier run and may have been removed
// since, so it is checked; an empty result means no preference.
QString TLorimelMainForm::OpenDialogFolder() const {
    if (!dialogDirectory_.isEmpty()) return dialogDirectory_;
    if (!storedOpenFolder_.isEmpty() && QFileInfo(storedOpenFolder_).isDir()) return storedOpenFolder_;
    return QString();
}

// Same order as OpenDialogFolder but with its own folders, so saving elsewhere does not change
// where Open starts.
QString TLorimelMainForm::SaveDialogFolder() const {
    if (!lastSaveFolder_.isEmpty()) return lastSaveFolder_;
    if (!storedSaveFolder_.isEmpty() && QFileInfo(storedSaveFolder_).isDir()) return storedSaveFolder_;
    return QString();
}

// --- window ---

void TLorimelMainForm::MenuFullScreenClick() {
    // The maximised flag stays under the full-screen one, so leaving full
    // screen gives back the state before it.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
    // Choosing the item has already flipped its check mark; this sets it to the state the window
    // really has.
    MenuFullScreen->setChecked(isFullScreen());
}

void TLorimelMainForm::MenuPrintClick() {
    // Checked here as well as in the File menu, because the shortcut can arrive without that menu
    // having been opened.
    if (!PictureShown() || !ensureFullPicture()) return;
    const QString title = document_.fileName.isEmpty() ? QStringLiteral("Lorimel")
                                                       : QFileInfo(document_.fileName).fileName();
    print_with_preview(dialogs_, this, document_.picture, document_.facts.ppi, title);
}

void TLorimelMainForm::MenuItemHelpContentsClick() {
    KeyHelpDialog help(help_contents_text(), this);
    // Room for the table, but never larger than the screen.
    if (const QScreen *s = screen()) {
        // With 1920 x 1040 available the room is 1880 x 960, so a dialog of 2000 x 700 becomes
        // 1880 x 700: each side is limited on its own.
        const QSize room = s->availableGeometry().size() - QSize(40, 80);
        help.resize(help.size().boundedTo(room));
    }
    dialogs_.runModal(help);
}

// --- file information and the folder watch ---

QPair<int, int> TLorimelMainForm::FolderPosition() {
    if (document_.fileName.isEmpty()) return {0, 0};
    const QString folder = with_separator(QFileInfo(document_.fileName).absolutePath());
    // The listing is kept until the folder differs or FolderContentChanged clears positionFolder_,
    // so repeated updates do not read the folder again.
    if (folder != positionFolder_) {
        positionFolder_ = folder;
        positionList_ = list_folder_images(folder, searched_extensions(inputExtensionGroups_));
    }
    const qsizetype at = positionList_.indexOf(document_.fileName);
    if (at < 0) return {0, static_cast<int>(positionList_.size())};
    return {static_cast<int>(at) + 1, static_cast<int>(positionList_.size())};
}

// Two folders matter: the dialog's, which the stepping list is read from, and that of the shown
// file, which FolderPosition counts in.
void TLorimelMainForm::watchFolders() {
    QStringList folders{dialogDirectory_};
    if (!document_.fileName.isEmpty()) folders << QFileInfo(document_.fileName).absolutePath();
    folderWatch_->watch(folders);
}

void TLorimelMainForm::UpdateFileInformation() {
    if (!FileInformationPanel) return;
    // Comes before the visibility test, because a folder change also refreshes the stepping list,
    // which is needed with the panel hidden.
    watchFolders();
    if (!FileInformationPanel->isVisible()) return;
    if (document_.empty()) {
        FileInformationPanel->clearInformation();
        return;
    }
    FileInformation info;
    info.width = document_.size().width();
    info.height = document_.size().height();
    // As the information line names it: the file's depth, not the 24-bit
    // picture it was copied into.
    info.depth = document_.kind == imageio::FileKind::Wsq     ? QStringLiteral("8 bits")
                 : document_.kind == imageio::FileKind::Type8 ? QStringLiteral("1 bit")
                                                              : imageio::depth_text(document_.picture);
    info.ppi = document_.facts.ppi;
    // A pasted picture can still carry the name of the file shown before it, so the name alone
    // does not prove that the facts belong to this picture.
    if (!document_.pasted && !document_.fileName.isEmpty()) {
        info.fileName = document_.fileName;
        const QFileInfo file(document_.fileName);
        if (file.isFile()) info.fileSize = file.size();
        const QString named = format_of_extension(document_.fileName);
        // The format found in the content wins over the extension. A file "a.jpg" with contentName
        // "PNG" shows PNG as its format and JPG as the named one.
        info.format = document_.contentName.isEmpty() ? named : document_.contentName;
        if (!document_.contentName.isEmpty()) info.namedFormat = named;
        const auto [position, count] = FolderPosition();
        info.position = position;
        info.count = count;
    }
    const bool wsq = document_.kind == imageio::FileKind::Wsq;
    const bool type8 = document_.kind == imageio::FileKind::Type8;
    // The kind of file is asked before the picture, because the picture in memory can be deeper
    // than the file.
    info.bitsPerPixel = type8 ? 1 : (wsq || document_.picture.isGrayscale()) ? 8 : 24;
    if (wsq) {
        info.wsq = true;
        info.wsqComment = QString::fromStdString(document_.facts.wsq_comment);
        info.implementationNumber = document_.facts.wsq_implementation_number;
        for (const auto &[name, value] :
             imageio::nistcom_fields_of_file(QFile::encodeName(document_.fileName).toStdString()))
            info.nistcom.append({QString::fromStdString(name), QString::fromStdString(value)});
    }
    FileInformationPanel->showInformation(info);
}

void TLorimelMainForm::FolderContentChanged() {
    // Makes the next FolderPosition read the folder again, even if the name of the folder is the
    // same.
    positionFolder_.clear();
    // A list that is not valid holds nothing worth carrying over, so it is left alone.
    if (imageListValid_) {
        const QStringList before = directoryImageList_;
        const QStringList after = list_folder_images(dialogDirectory_, searched_extensions(inputExtensionGroups_));
        if (after != before) {
            const bool currentGone = imageIndex_ >= 0 && imageIndex_ < before.size() &&
                                     !after.contains(before[imageIndex_]);
            const int index = index_after_refresh(before, imageIndex_, after);
            // The previous image is followed by name, since its number may shift: with a, b, c, d
            // and d as previous, removing b moves it from 3 to 2. It becomes -1 if it is gone, was
            // out of range, or the current image itself has vanished.
            const int previous = currentGone || previousImageIndex_ < 0 || previousImageIndex_ >= before.size() ||
                                         !after.contains(before[previousImageIndex_])
                                     ? -1
                                     : static_cast<int>(after.indexOf(before[previousImageIndex_]));
            directoryImageList_ = after;
            // A negative result becomes 0, so 0 does not prove that the list has an entry.
            imageIndex_ = std::max(0, index);
            previousImageIndex_ = previous;
        }
    }
    // Last, so the panel reads its position after the cached listing was dropped.
    UpdateFileInformation();
}

}  // namespace lorimel
