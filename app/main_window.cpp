// Start-up, pages, menus, settings and the window-level keyboard.
#include "app/main_window.h"
#include "app/transaction_panel.h"
#include "app/named.h"

#include "app/format_lists.h"
#include "app/eliding_status_bar.h"
#include "app/ini_file.h"
#include "app/pages/converter_page.h"
#include "app/pages/type8_page.h"
#include "app/pages/about_lines.h"
#include "app/pages/about_page.h"
#include "app/pages/menu_page.h"
#include "app/pages/update_check.h"
#include "app/save_choices.h"
#include "app/view_canvas.h"
#include "app/view_tools.h"
#include "app/wsq_properties.h"
#include "lorimel_version.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorimel {

// Hands key presses meant for the main window to FormKeyDown before the
// focused control sees them, while the window's key preview is on.
class KeyPreviewFilter : public QObject {
public:
    // The window is also the QObject parent, so the filter is deleted along with it.
    explicit KeyPreviewFilter(TLorimelMainForm *window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The filter sits on the application and sees the events of all its objects, so the event
        // type is tested first. The widget test drops window-system objects that also receive key
        // events, and makes the cast below valid.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !window_->keyPreview())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // Dialogs are windows of their own, so their key presses pass by untouched.
        if (widget->window() != window_) return false;
        // A key event travels from the focused control up to its parents;
        // look at it once, at its first receiver.
        QWidget *focus = QApplication::focusWidget();
        // When the focus lies outside this window or nowhere, the press counts at the window
        // itself. Without this test, a key that a control ignores would act again at each parent
        // it climbs to.
        const bool first = focus && focus->window() == window_ ? widget == focus : widget == window_;
        if (!first || TLorimelMainForm::KeyboardHeldElsewhere()) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Copy and Paste are matched here because FormKeyDown gets a bare key code and could not
        // tell Ctrl+C from C. Returning true keeps the focused control from handling the same
        // press.
        if (key->matches(QKeySequence::Copy)) {
            window_->CopyButtonClick();
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            window_->PasteButtonClick();
            return true;
        }
        // The code carries no modifiers, so O and Ctrl+O do the same there. Returning false lets
        // the focused control have the key as well.
        window_->FormKeyDown(key->key());
        return false;
    }

private:
    TLorimelMainForm *window_;
};

// Tells whether a popup, a modal dialog or a control with keys of its own has the keyboard. The
// filter then stays out of the way, so an "o" typed into the zoom box does not open a file.
// QAbstractScrollArea also covers Qt's text editors, lists and tables, which derive from it.
bool TLorimelMainForm::KeyboardHeldElsewhere() {
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return true;
    const QWidget *focus = QApplication::focusWidget();
    return focus && (qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QAbstractScrollArea *>(focus) ||
                     qobject_cast<const QComboBox *>(focus) || qobject_cast<const QAbstractSpinBox *>(focus) ||
                     qobject_cast<const QMenuBar *>(focus));
}

namespace {

const char *const kSectionShow = "Show";
const char *const kSectionConverter = "Converter";

}  // namespace

// Drawings come as SVG where there is one, so they stay sharp at any scale
// factor; the bitmap is the fallback.
QIcon resource_icon(const char *name) {
    const QString bitmap = QStringLiteral(":/lorimel/%1").arg(QLatin1String(name));
    // Swaps the extension: "zoom_in_glyph.xpm" is looked up first as
    // ":/lorimel/zoom_in_glyph.svg".
    const QString svg = bitmap.left(bitmap.lastIndexOf(u'.')) + QStringLiteral(".svg");
    if (QFile::exists(svg)) {
        QIcon icon(svg);
        // An SVG file can be present and still give an empty icon when Qt has no plugin to draw
        // it; the bitmap is used then.
        if (!icon.availableSizes().isEmpty() || !icon.pixmap(16, 16).isNull()) return icon;
    }
    return QIcon(bitmap);
}

// The two numbers are the hot spot, the pixel of the drawing that marks the pointer's position. A
// value outside the four cases gives the default cursor.
QCursor screen_cursor(ScreenCursor which) {
    switch (which) {
    case HandGrabber: return QCursor(QPixmap(":/lorimel/hand_grabber.xpm"), 16, 16);
    case HandGrabberFist: return QCursor(QPixmap(":/lorimel/hand_grabber_fist.xpm"), 16, 16);
    case ZoomIn: return QCursor(QPixmap(":/lorimel/zoom_in.xpm"), 14, 14);
    case ZoomOut: return QCursor(QPixmap(":/lorimel/zoom_out.xpm"), 14, 14);
    }
    return QCursor();
}

TLorimelMainForm::TLorimelMainForm(Dialogs &dialogs, const StartOptions &options, QWidget *parent)
    : QMainWindow(parent), dialogs_(dialogs) {
    setObjectName("LorimelMainForm");
    setAcceptDrops(true);
    FormCreate(options);
}

TLorimelMainForm::~TLorimelMainForm() {
    // The filter object lives until the QObject base is destroyed. Taken off the application
    // first, it cannot pass a key press to a window that is half gone.
    qApp->removeEventFilter(keyFilter_);
    // The view tools watch the window's controls; they go while the window
    // is still whole.
    delete Tools;
    Tools = nullptr;
}

// Runs once, from the constructor, in an order that matters: the controls are built first, then
// the starting state is set, then the settings are read into those controls. The view tools come
// last because they work on the finished window.
void TLorimelMainForm::FormCreate(const StartOptions &options) {
    setWindowTitle("Morvanet Lorimel");
    setWindowIcon(resource_icon("lorimel.xpm"));
    resize(644, 629);

    debugMode_ = false;
    buildMenus();
    LorimelPageControl = named(new QTabWidget(this), "LorimelPageControl");
    setCentralWidget(LorimelPageControl);
    // The pages' own layouts must not hold the window above its designed size.
    LorimelPageControl->setMinimumSize(200, 150);
    buildMenuPage();
    buildImagePage();
    TabSheetConverter = new ConverterPage(*this, [this](ConversionRun &run) { return askWsqValues(run); });
    LorimelPageControl->addTab(TabSheetConverter, "Converter");
    TabSheetNISTType8Data = new Type8Page(*this);
    LorimelPageControl->addTab(TabSheetNISTType8Data, "NIST Type-8 image");
    buildAboutPage();
    buildTransactionPanel();
    centreOnScreen();

    // Key preview: every key press of this window reaches FormKeyDown first.
    keyFilter_ = new KeyPreviewFilter(this);
    qApp->installEventFilter(keyFilter_);
    ProcessedImageScrollBox->viewport()->installEventFilter(this);
    keyPreview_ = true;

    batchConversionRunning_ = false;

    dialogDirectory_.clear();
    previousDialogDirectory_.clear();
    imageListValid_ = false;
    directoryImageList_.clear();
    imageIndex_ = 0;
    previousImageIndex_ = -1;
    lastDialogFileName_.clear();

    view_.zoomStep = 1.3;
    // Setting the text and the slider emits their change signals at once. With both flags down,
    // the handlers connected in buildZoomPanel do nothing until the two controls show the same
    // step.
    zoomEditSignalsConnected_ = false;
    zoomTrackBarSignalsConnected_ = false;
    ZoomEdit->setText(general_float(view_.zoomStep));
    ZoomTrackBar->setValue(trackbar_position(view_.zoomStep));
    zoomEditSignalsConnected_ = true;
    zoomTrackBarSignalsConnected_ = true;

    setZoomSettingsOpen(false);
    imageDragging_ = panelDragging_ = false;
    OutputImage->setCursor(screen_cursor(HandGrabber));
    ZoomPanel->setCursor(screen_cursor(HandGrabber));

    settingsFolder_ = options.useDefaultSettingsFolder
                          ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                "/Morvanet/Lorimel/"
                          : options.settingsFolder;
    // The file name is appended directly, so "/tmp/x" must become "/tmp/x/". If the folder is
    // empty or cannot be made, no file name is set, and the settings are then read as defaults and
    // not written on closing.
    if (!settingsFolder_.isEmpty() && !settingsFolder_.endsWith('/')) settingsFolder_ += '/';
    if (!settingsFolder_.isEmpty() && QDir().mkpath(settingsFolder_))
        settingsFileName_ = settingsFolder_ + "Lorimel.ini";
    readSettings();
    document_ = ImageDocument{};
    AboutPage->SetDescription(read_web_address(settingsFileName_));

    for (const auto &group : input_groups()) inputExtensionGroups_ << group.extensions;

    LorimelPageControl->setTabVisible(LorimelPageControl->indexOf(TabSheetNISTType8Data), false);
    LorimelPageControl->setTabVisible(LorimelPageControl->indexOf(TabSheetConverter), false);
    LorimelPageControl->setTabVisible(LorimelPageControl->indexOf(TabSheetAbout), false);
    // Depends on debugMode_, so readSettings has to come before this. The pages are hidden rather
    // than removed, which lets ShowPage bring them back by their pointers.
    LorimelPageControl->setTabVisible(LorimelPageControl->indexOf(TabSheetMenu), debugMode_);
    // Set after the hiding, because Qt picks another tab by itself when the current one is hidden.
    LorimelPageControl->setCurrentWidget(TabSheetImage);
    NativeFileOpenDialogCheckBox->hide();

    loadTimer_.invalidate();

    UpdateChecker = new UpdateCheck(dialogs_, this, read_update_settings(settingsFileName_),
                                    QStringLiteral(LORIMEL_VERSION), this);
    BottomStatusBar->addPermanentWidget(UpdateChecker->statusLabel());

    WSQpropertiesForm = new TWSQpropertiesForm(this);
    connectNavigation();
    connectSaving();
    connectClipboard();
    buildComforts();
    // Gets the whole window, so all controls must exist by now. The destructor undoes this in
    // reverse and deletes the tools before the controls.
    Tools = new ViewTools(*this);

    // The first argument is opened once the window is on screen, so that the
    // original-size view measures the real page.
    if (!options.arguments.isEmpty()) {
        const QString first = options.arguments.first();
        // A zero timer fires when the event loop runs, after main has called show. The name is
        // captured by value because the local string is gone by then.
        QTimer::singleShot(0, this, [this, first] { OpenExternalFile(first); });
    }
}

void TLorimelMainForm::buildMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName("MenuMain");
    // The captions keep their words; "&" marks the Alt mnemonic.
    MenuFile = named(bar->addMenu("&File"), "MenuFile");
    MenuOpenImage = named(MenuFile->addAction("&Open Image"), "MenuOpenImage");
    MenuSaveImage = named(MenuFile->addAction("&Save Image"), "MenuSaveImage");
    MenuExit = named(MenuFile->addAction("E&xit"), "MenuExit");
    MenuEdit = named(bar->addMenu("&Edit"), "MenuEdit");
    MenuCopy = named(MenuEdit->addAction("&Copy"), "MenuCopy");
    MenuPaste = named(MenuEdit->addAction("&Paste"), "MenuPaste");
    MenuView = named(bar->addMenu("&View"), "MenuView");
    MenuZoomToolbar = named(MenuView->addAction("Show &zoom toolbar"), "MenuZoomToolbar");
    MenuZoomToolbar->setCheckable(true);
    MenuTools = named(bar->addMenu("&Tools"), "MenuTools");
    MenuFileConverter = named(MenuTools->addAction("&File format converter"), "MenuFileConverter");
    MenuNISTType8DataConverter =
        named(MenuTools->addAction("&NIST Type-8 signature image converter"), "MenuNISTType8DataConverter");
    MenuHelp = named(bar->addMenu("&Help"), "MenuHelp");
    MenuItemHelpContents = named(MenuHelp->addAction("Help &contents"), "MenuItemHelpContents");
    MenuCheckForWSQUpdates = named(MenuHelp->addAction("Check for &updates"), "MenuCheckForWSQUpdates");
    MenuAboutLorimel = named(MenuHelp->addAction("&About Lorimel"), "MenuAboutLorimel");
    // The window's own keys do these; the menus only show them. Bound to the
    // menu alone, the shortcut acts only while that menu is open.
    const std::pair<QAction *, QKeySequence> shown[] = {
        {MenuOpenImage, QKeySequence(Qt::Key_O)},         {MenuSaveImage, QKeySequence(Qt::Key_S)},
        {MenuCopy, QKeySequence(QKeySequence::Copy)},     {MenuPaste, QKeySequence(QKeySequence::Paste)},
        {MenuItemHelpContents, QKeySequence(Qt::Key_F1)},
    };
    for (const auto &[action, keys] : shown) {
        action->setShortcut(keys);
        // Without this context the plain O and S shortcuts would be live in the whole window and
        // compete with the key preview.
        action->setShortcutContext(Qt::WidgetShortcut);
    }

    connect(MenuOpenImage, &QAction::triggered, this, [this] { OpenButtonClick(); });
    connect(MenuExit, &QAction::triggered, this, [this] { close(); });
    connect(MenuZoomToolbar, &QAction::triggered, this, [this] { MenuZoomToolbarClick(); });
    // The lambda reads the page pointer at the click, not now, so the menus can be built before
    // the pages exist.
    connect(MenuFileConverter, &QAction::triggered, this, [this] { ShowPage(TabSheetConverter); });
    connect(MenuNISTType8DataConverter, &QAction::triggered, this, [this] { ShowPage(TabSheetNISTType8Data); });
    connect(MenuItemHelpContents, &QAction::triggered, this, [this] { MenuItemHelpContentsClick(); });
    connect(MenuCheckForWSQUpdates, &QAction::triggered, this, [this] { MenuCheckForWSQUpdatesClick(); });
    connect(MenuAboutLorimel, &QAction::triggered, this, [this] { AboutButtonClick(); });
}

void TLorimelMainForm::buildMenuPage() {
    MenuPage = new TMenuPage(*this);
    TabSheetMenu = MenuPage;
    // These members are second names for the page's own buttons, so that the rest of the window
    // can reach them directly; the page keeps the controls.
    OpenButton = MenuPage->OpenButton;
    SaveButton = MenuPage->SaveButton;
    Type8SignatureButton = MenuPage->Type8SignatureButton;
    ConverterButton = MenuPage->ConverterButton;
    AboutButton = MenuPage->AboutButton;
    CopyButton = MenuPage->CopyButton;
    PasteButton = MenuPage->PasteButton;
    NativeFileOpenDialogCheckBox = MenuPage->NativeFileOpenDialogCheckBox;
    LorimelPageControl->addTab(TabSheetMenu, "Menu");

    connect(OpenButton, &QPushButton::clicked, this, [this] { OpenButtonClick(); });
    connect(Type8SignatureButton, &QPushButton::clicked, this, [this] { ShowPage(TabSheetNISTType8Data); });
    connect(ConverterButton, &QPushButton::clicked, this, [this] { ShowPage(TabSheetConverter); });
    connect(AboutButton, &QPushButton::clicked, this, [this] { AboutButtonClick(); });
}

void TLorimelMainForm::buildImagePage() {
    TabSheetImage = named(new QWidget, "TabSheetImage");
    auto *layout = new QVBoxLayout(TabSheetImage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ProcessedImageScrollBox = named(new QScrollArea, "ProcessedImageScrollBox");
    // The canvas keeps the size it is given instead of following the viewport, so scroll bars
    // appear once it is larger than the visible area.
    ProcessedImageScrollBox->setWidgetResizable(false);
    ProcessedImageScrollBox->setFrameShape(QFrame::NoFrame);
    imageCanvas_ = new QWidget;
    imageCanvas_->setObjectName("ProcessedImageScrollBoxCanvas");
    OutputImage = named(new ViewCanvas(imageCanvas_), "OutputImage");
    OutputImage->setScaledContents(false);
    OutputImage->move(0, 0);
    OutputImage->resize(0, 0);
    // Sends the picture's events through this window's eventFilter; the scroll box's viewport is
    // hooked up the same way in FormCreate.
    OutputImage->installEventFilter(this);
    ProcessedImageScrollBox->setWidget(imageCanvas_);
    layout->addWidget(ProcessedImageScrollBox, 1);
    BottomStatusBar = named(new ElidingStatusBar, "BottomStatusBar");
    BottomStatusBar->setSizeGripEnabled(false);
    layout->addWidget(BottomStatusBar);
    // The panel is a child of the page but not part of its layout, so it floats over the picture.
    // Built after the scroll box, it starts on top of it.
    buildZoomPanel(TabSheetImage);
    LorimelPageControl->addTab(TabSheetImage, "Image");
    // The range changes with the size of the viewport or the canvas, which makes it a signal to
    // recompute the canvas.
    connect(ProcessedImageScrollBox->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { updateCanvasSize(); });
}

void TLorimelMainForm::buildZoomPanel(QWidget *parent) {
    ZoomPanel = named(new QFrame(parent), "ZoomPanel");
    ZoomPanel->setFrameShape(QFrame::StyledPanel);
    ZoomPanel->setGeometry(368, 264, 160, 168);
    // Opaque: over a print's ridges a see-through panel's glyphs vanish.
    ZoomPanel->setAutoFillBackground(true);
    ZoomPanel->installEventFilter(this);
    // Stays hidden until readSettings applies the stored choice.
    ZoomPanel->hide();

    PreviousImageButton = named(new QPushButton("<<", ZoomPanel), "PreviousImageButton");
    PreviousImageButton->setGeometry(0, 0, 65, 33);
    PreviousImageButton->setToolTip("Previous image");
    NextImageButton = named(new QPushButton(">>", ZoomPanel), "NextImageButton");
    NextImageButton->setGeometry(80, 0, 65, 33);
    NextImageButton->setToolTip("Next image");

    // The four buttons share row, size and style and differ in name, hint, icon and left edge. The
    // tool tip carries the wording, as the buttons show just an icon.
    auto speed = [&](const char *name, const char *hint, const char *glyph, int left) {
        auto *b = named(new QToolButton(ZoomPanel), name);
        b->setGeometry(left, 48, 32, 32);
        b->setToolTip(hint);
        b->setIcon(resource_icon(glyph));
        b->setAutoRaise(true);
        return b;
    };
    FitViewSpeedButton = speed("FitViewSpeedButton", "Fit view", "fit_view.xpm", 0);
    ZoomInSpeedButton = speed("ZoomInSpeedButton", "Zoom in", "zoom_in_glyph.xpm", 42);
    ZoomOutSpeedButton = speed("ZoomOutSpeedButton", "Zoom out", "zoom_out_glyph.xpm", 80);
    OriginalSizeSpeedButton = speed("OriginalSizeSpeedButton", "Original size", "original_size.xpm", 120);

    ZoomLabel = named(new QLabel("Zoom scale", ZoomPanel), "ZoomLabel");
    ZoomLabel->move(2, 88);
    ZoomLabel->adjustSize();
    ZoomLabel->installEventFilter(this);
    ZoomTrackBar = named(new QSlider(Qt::Horizontal, ZoomPanel), "ZoomTrackBar");
    ZoomTrackBar->setRange(1, 10);
    ZoomTrackBar->setGeometry(8, 104, 137, 34);
    ZoomTrackBar->setTickPosition(QSlider::TicksBelow);
    ZoomEdit = named(new QLineEdit(ZoomPanel), "ZoomEdit");
    ZoomEdit->setGeometry(8, 136, 56, 23);
    ZoomEdit->installEventFilter(this);
    MoreLessCornerButton = named(new QPushButton("More", ZoomPanel), "MoreLessCornerButton");
    MoreLessCornerButton->setGeometry(80, 136, 75, 30);

    connect(FitViewSpeedButton, &QToolButton::clicked, this, [this] { FitViewSpeedButtonClick(); });
    connect(ZoomInSpeedButton, &QToolButton::clicked, this, [this] { ZoomInSpeedButtonClick(); });
    connect(ZoomOutSpeedButton, &QToolButton::clicked, this, [this] { ZoomOutSpeedButtonClick(); });
    connect(OriginalSizeSpeedButton, &QToolButton::clicked, this, [this] { OriginalSizeSpeedButtonClick(); });
    connect(MoreLessCornerButton, &QPushButton::clicked, this, [this] { MoreLessCornerButtonClick(); });
    // Connected after the range is set: moving the minimum to 1 lifts the slider from 0 and emits
    // a change that must not reach the handler. The flag is tested at each signal, so code can set
    // the slider without running the handler.
    connect(ZoomTrackBar, &QSlider::valueChanged, this, [this] {
        if (zoomTrackBarSignalsConnected_) ZoomTrackBarChange();
    });
    connect(ZoomEdit, &QLineEdit::textChanged, this, [this] {
        if (zoomEditSignalsConnected_) ZoomEditChange();
    });
}

void TLorimelMainForm::buildAboutPage() {
    // The facts are collected through a callback when the page asks for them. The settings file's
    // name is not known yet at this point, as FormCreate works it out after the pages are built.
    AboutPage = new TAboutPage(QStringLiteral(LORIMEL_VERSION),
                               [this] { return current_system_facts(settingsFileName_); });
    TabSheetAbout = AboutPage;
    LorimelPageControl->addTab(TabSheetAbout, "About");
    // The page asks by signal to be shown or hidden, and the window, which holds the tab control,
    // carries it out.
    connect(AboutPage, &TAboutPage::showRequested, this, [this] { ShowPage(TabSheetAbout); });
    connect(AboutPage, &TAboutPage::hideRequested, this, [this] { HidePage(TabSheetAbout); });
}

void TLorimelMainForm::AboutButtonClick() { AboutPage->AboutButtonClick(); }

void TLorimelMainForm::MenuCheckForWSQUpdatesClick() { UpdateChecker->MenuCheckForWSQUpdatesClick(); }

void TLorimelMainForm::ShowPage(QWidget *page) {
    // Unhides the tab before selecting it. For a page that is open already, this just brings it to
    // the front.
    LorimelPageControl->setTabVisible(LorimelPageControl->indexOf(page), true);
    LorimelPageControl->setCurrentWidget(page);
}

void TLorimelMainForm::HidePage(QWidget *page) {
    // Hides the tab but keeps the widget, so the page comes back in the state it was left in.
    LorimelPageControl->setTabVisible(LorimelPageControl->indexOf(page), false);
}

// Inside the screen's available area at any scale factor; a remembered
// geometry is restored instead on the first showing (comforts.cpp).
void TLorimelMainForm::centreOnScreen() { placeWindow(); }

void TLorimelMainForm::readSettings() {
    const IniFile ini(settingsFileName_);
    if (!ini.refusal().isEmpty())
        QTimer::singleShot(0, this, [this, text = ini.refusal()] { dialogs_.error(this, text, "Lorimel"); });
    MenuZoomToolbar->setChecked(ini.readBool(kSectionShow, "show_zoom_toolbar", false));
    ZoomPanel->setVisible(MenuZoomToolbar->isChecked());
    TabSheetConverter->ReadSettings(ini);
    readComfortSettings(ini);
    debugMode_ = ini.readBool(kSectionConverter, "debug_Lorimel", false);
    bool limitOk = false;
    const qlonglong limit = ini.readString("Open", "max_pixels", QString()).toLongLong(&limitOk);
    // An absent, empty or malformed number such as "12x" leaves limitOk false, and zero or less is
    // turned down here; maxPixels_ then keeps the value it had.
    if (limitOk && limit > 0) maxPixels_ = limit;
}

void TLorimelMainForm::FormShow() { centreOnScreen(); }

// Reads the file anew instead of using the state from the start, so entries changed on disk in the
// meantime are kept.
void TLorimelMainForm::FormClose() {
    if (settingsFileName_.isEmpty()) return;
    IniFile ini(settingsFileName_);
    auto keepBool = [&](const char *section, const char *key, bool value) {
        // Each write replaces the whole file, so an unchanged value is skipped. An absent key
        // reads as false, so a false value is not added to the file either.
        if (ini.readBool(section, key, false) != value) ini.writeBool(section, key, value);
    };
    keepBool(kSectionShow, "show_zoom_toolbar", MenuZoomToolbar->isChecked());
    TabSheetConverter->WriteSettings(ini);
    writeComfortSettings(ini);
    // Saving sets the permissions too, but a run that changes nothing saves nothing; this call
    // covers that case.
    keep_owner_only(settingsFileName_);
}

void TLorimelMainForm::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Placing the window then would move it from where the user left it.
    if (!event->spontaneous()) FormShow();
}

void TLorimelMainForm::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    RestoreOriginalSize();
}

void TLorimelMainForm::closeEvent(QCloseEvent *event) {
    // The Exit entry and Escape both end in close(), as the title bar's button does, so this one
    // place stores the settings for all of them.
    FormClose();
    event->accept();
}

// The action toggles its own check mark; the panel follows it.
void TLorimelMainForm::MenuZoomToolbarClick() {
    ZoomPanel->setVisible(MenuZoomToolbar->isChecked());
    // The panel floats outside the layout, so it has to be lifted above the other children of its
    // page.
    if (ZoomPanel->isVisible()) ZoomPanel->raise();
}

DialogResult TLorimelMainForm::MessageDlgEx(const QString &message, DialogButtons buttons) {
    return dialogs_.information(this, message, buttons);
}

void TLorimelMainForm::FormKeyDown(int key) {
    // A handler below may open a dialog with an event loop of its own. With the preview off, key
    // presses arriving meanwhile cannot enter this method a second time.
    keyPreview_ = false;
    // Whatever happens below, the keyboard keeps reaching this handler.
    struct Restore {
        TLorimelMainForm *w;
        // A destructor does this, so the early returns below switch the preview back on as well.
        ~Restore() { w->keyPreview_ = true; }
    } restore{this};

    // Handled before the page test, so Escape works on each page; the keys below act on the Image
    // page alone.
    if (key == Qt::Key_Escape) {
        // Full screen is left first; closing from there would surprise.
        if (isFullScreen()) MenuFullScreenClick();
        else close();
        return;
    }
    if (LorimelPageControl->currentWidget() != TabSheetImage) return;
    switch (key) {
    case Qt::Key_O: OpenButtonClick(); break;
    case Qt::Key_S:
        if (PictureShown()) SaveButtonClick();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter maximises just a window in its normal state. From maximised, minimised or full
        // screen it goes back to normal, so it also leaves full screen.
        if ((windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) == 0)
            showMaximized();
        else
            showNormal();
        break;
    case Qt::Key_F1:
    case Qt::Key_Help: MenuItemHelpContentsClick(); break;
    case Qt::Key_Home: NavigationStep(NavigationInput::First); break;
    case Qt::Key_End: NavigationStep(NavigationInput::Last); break;
    case Qt::Key_PageUp:
        // In a transaction: its previous picture; else the folder's.
        if (RecordPanel->active()) RecordPanel->stepImage(-1);
        else NavigationStep(NavigationInput::Previous);
        break;
    case Qt::Key_PageDown:
        if (RecordPanel->active()) RecordPanel->stepImage(1);
        else NavigationStep(NavigationInput::Next);
        break;
    // Unlike Page Up and Page Down, the arrow keys step through the folder even while a
    // transaction is open, which leaves a way out to the next file.
    case Qt::Key_Left: NavigationStep(NavigationInput::Previous); break;
    case Qt::Key_Right: NavigationStep(NavigationInput::Next); break;
    default: break;
    }
}

}  // namespace lorimel
