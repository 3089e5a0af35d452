/*
 * Starts the main window against a scratch settings folder and checks what it reads at start,
 * which tabs it shows and what it writes on close. A test that needs settings puts the file in
 * place before start(), because the window reads it while starting. The test then works the
 * controls as a user would and calls close(), the point at which changed values reach the file.
 * Comparisons after close() cover the whole text, so a value rewritten without need fails as
 * surely as a lost one.
 */
#include "app/format_lists.h"
#include "window_fixture.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QComboBox>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>

#include <filesystem>

namespace {

std::string text_of(const std::string &path) {
    const auto bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Creates the parent folders first, since the settings folder need not exist before the window has
// started.
void put(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// A hidden page stays in the tab control, so being found there does not mean it shows. For a page
// that is not in the control, indexOf gives -1 and isTabVisible(-1) is false, so it counts as
// hidden too.
bool tab_visible(lorimel::TLorimelMainForm &w, QWidget *page) {
    return w.LorimelPageControl->isTabVisible(w.LorimelPageControl->indexOf(page));
}

}  // namespace

TEST_F(WindowTest, FirstStartShowsTheEmptyImagePage) {
    auto &w = start();
    EXPECT_EQ(w.windowTitle(), "Morvanet Lorimel");
    EXPECT_EQ(w.size(), QSize(644, 629));
    EXPECT_EQ(w.LorimelPageControl->currentWidget(), w.TabSheetImage);
    EXPECT_TRUE(tab_visible(w, w.TabSheetImage));
    // The menu tab is among the hidden ones because debug_Lorimel is not set here;
    // ReadsSettingsAndShowsMenuTabInDebugMode covers the other case.
    for (QWidget *hidden : std::initializer_list<QWidget *>{w.TabSheetMenu, w.TabSheetConverter,
                            w.TabSheetNISTType8Data, w.TabSheetAbout})
        EXPECT_FALSE(tab_visible(w, hidden)) << hidden->objectName().toStdString();
    EXPECT_FALSE(w.ZoomPanel->isVisible());
    EXPECT_FALSE(w.MenuZoomToolbar->isChecked());
    EXPECT_FALSE(w.SaveButton->isEnabled());
    EXPECT_FALSE(w.TabSheetNISTType8Data->NISTType8SaveButton->isEnabled());
    EXPECT_FALSE(w.PictureShown());
    EXPECT_EQ(w.StatusText(), "");
    EXPECT_EQ(w.ZoomEdit->text(), "1.3");
    EXPECT_EQ(w.ZoomTrackBar->value(), 3);
    EXPECT_EQ(w.TabSheetNISTType8Data->NISTType8WidthEdit->text(), "0");
    EXPECT_EQ(w.TabSheetNISTType8Data->NISTType8ComboBox->currentText(), "Uncompressed scanned binary image data");
    EXPECT_TRUE(w.keyPreview());

    // Format lists in their fixed order.
    EXPECT_EQ(w.TabSheetConverter->InputFileFormatsCheckListBox->count(), 21);
    // "All" takes row 0, so the list has one row more than there are extension groups, and row n
    // belongs to group n - 1: JPG is row 4 here and group 3 below.
    EXPECT_EQ(w.TabSheetConverter->InputFileFormatsCheckListBox->item(0)->text(), "All");
    EXPECT_EQ(w.TabSheetConverter->InputFileFormatsCheckListBox->item(4)->text(), "JPG - Joint Photographic Experts Group");
    EXPECT_EQ(w.InputExtensionGroups().at(3), "jpg;jpeg");
    EXPECT_EQ(w.InputExtensionGroups().size(), 20);
    EXPECT_EQ(w.TabSheetConverter->OutputFileTypeComboBox->count(), 14);
    EXPECT_EQ(w.TabSheetConverter->OutputFileTypeComboBox->currentIndex(), 0);
    QStringList outputExtensions;
    for (const auto &type : lorimel::output_types()) outputExtensions << type.extension;
    // The order matters as well as the content: the last two types share .bin, so only their
    // position tells them apart.
    EXPECT_EQ(outputExtensions.join(' '), ".wsq .bmp .tif .png .jpg .rgb .tga .jp2 .jpc .pbm .pgm .ppm .bin .bin");

    // The settings folder exists; the file only appears once a value changes.
    EXPECT_TRUE(QFileInfo(settingsFolder()).isDir());
    EXPECT_EQ(w.SettingsFileName(), QString::fromStdString(settingsFile()));
    w.close();
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(WindowTest, ReadsSettingsAndShowsMenuTabInDebugMode) {
    // Commas, quotes and inner spaces belong to the value and must come through unchanged, with no
    // quoting or splitting.
    put(settingsFile(), "[Show]\r\nshow_zoom_toolbar=1\r\n[Converter]\r\ninclude_subdirectories=1\r\n"
                        "input_directory=C:\\in, \"quoted\"\r\noutput_directory=/out dir\r\ndebug_Lorimel=1\r\n");
    auto &w = start();
    EXPECT_TRUE(w.DebugMode());
    EXPECT_TRUE(tab_visible(w, w.TabSheetMenu));
    EXPECT_EQ(w.LorimelPageControl->currentWidget(), w.TabSheetImage);
    EXPECT_TRUE(w.MenuZoomToolbar->isChecked());
    EXPECT_TRUE(w.ZoomPanel->isVisible());
    EXPECT_TRUE(w.TabSheetConverter->IncludeSubdirectoriesCheckBox->isChecked());
    EXPECT_EQ(w.TabSheetConverter->InputDirectoryNameEdit->text(), "C:\\in, \"quoted\"");
    EXPECT_EQ(w.TabSheetConverter->OutputDirectoryNameEdit->text(), "/out dir");
}

TEST_F(WindowTest, CloseWithoutChangesLeavesTheFileAlone) {
    // The comment, the spaces around "=", the "yes" and the blank line would not survive a file
    // written afresh, so equality proves that nothing was written.
    const std::string original = "; kept\r\n[Converter]\r\ndebug_Lorimel=1\r\ninput_directory = a,b\r\n"
                                 "include_subdirectories=yes\r\n\r\n[Show]\r\nshow_zoom_toolbar=0\r\n";
    put(settingsFile(), original);
    auto &w = start();
    w.close();
    EXPECT_EQ(text_of(settingsFile()), original);
}

TEST_F(WindowTest, CloseWritesChangedValuesOnly) {
    put(settingsFile(), "[Converter]\r\ndebug_Lorimel=1\r\ninput_directory=old\r\n");
    auto &w = start();
    // The toolbar starts hidden without a setting, so one trigger turns it on and makes
    // show_zoom_toolbar a changed value.
    w.MenuZoomToolbar->trigger();
    EXPECT_TRUE(w.ZoomPanel->isVisible());
    w.TabSheetConverter->InputDirectoryNameEdit->setText("/new, with \"quotes\"");
    w.TabSheetConverter->IncludeSubdirectoriesCheckBox->setChecked(true);
    w.close();
    // A changed key is replaced where it stands, a new key goes to the end of its section, and a
    // new section follows after a blank line. The untouched output directory gets no line.
    EXPECT_EQ(text_of(settingsFile()),
              "[Converter]\r\ndebug_Lorimel=1\r\ninput_directory=/new, with \"quotes\"\r\n"
              "include_subdirectories=1\r\n\r\n[Show]\r\nshow_zoom_toolbar=1\r\n");
}

TEST_F(WindowTest, UnusableSettingsFolderMeansDefaultsAndNoFile) {
    put(dir.file("config"), "a file where the folder should be");
    auto &w = start();
    EXPECT_TRUE(w.SettingsFileName().isEmpty());
    // Changes a value so that close() has something to save; with an empty settings file name it
    // must drop the change and leave the blocking file in place.
    w.MenuZoomToolbar->trigger();
    w.close();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("config")));
}

TEST_F(WindowTest, PagesShowAndHideThroughTheirCommands) {
    auto &w = start();
    w.MenuFileConverter->trigger();
    EXPECT_EQ(w.LorimelPageControl->currentWidget(), w.TabSheetConverter);
    w.TabSheetConverter->CloseCoverterButton->click();
    EXPECT_FALSE(tab_visible(w, w.TabSheetConverter));
    w.MenuNISTType8DataConverter->trigger();
    EXPECT_EQ(w.LorimelPageControl->currentWidget(), w.TabSheetNISTType8Data);
    w.TabSheetNISTType8Data->NISTType8CloseButton->click();
    EXPECT_FALSE(tab_visible(w, w.TabSheetNISTType8Data));
    EXPECT_EQ(w.LorimelPageControl->currentWidget(), w.TabSheetImage);
}
