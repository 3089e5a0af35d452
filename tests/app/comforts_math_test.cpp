// The arithmetic behind the window's comforts, without a screen: window and
// panel placement, print scale, the folder list after a change, the recent
// files, the file information rows and the Type-8 page's size checks.
#include "app/folder_watch.h"
#include "app/ini_file.h"
#include "app/key_help.h"
#include "app/metadata_panel.h"
#include "app/pages/converter_page.h"
#include "app/pages/type8_page.h"
#include "app/print_view.h"
#include "app/recent_files.h"
#include "app/window_placement.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>

namespace {

using lorimel::place_window;

// The wanted and expected rectangles exclude the window frame, whose margins lie outside them. The
// text in what is printed when a case fails.
struct PlaceCase {
    const char *what;
    QRect available;
    QRect wanted;
    QMargins frame;
    QSize minimum;
    bool centre;
    QRect expected;
};

// Instantiated tests get the prefix "Cases/", so they form a suite apart from the plain
// TEST(WindowPlacement, ...) cases below.
class WindowPlacement : public testing::TestWithParam<PlaceCase> {};

TEST_P(WindowPlacement, StaysInsideTheAvailableArea) {
    const PlaceCase &c = GetParam();
    const QRect placed = place_window(c.available, c.wanted, c.frame, c.minimum, c.centre);
    EXPECT_EQ(placed, c.expected) << c.what;
    // A minimum larger than the screen cannot be contained, so containment is checked just where
    // the minimum fits. A default QSize() is -1 x -1 and passes this condition.
    if (c.minimum.width() <= c.available.width() && c.minimum.height() <= c.available.height()) {
        EXPECT_TRUE(c.available.contains(placed.marginsAdded(c.frame))) << c.what;
    }
}

// Left 2, top 20, right 2, bottom 2: the frame adds 4 to the width and 22 to the height, and the
// 20 at the top is the title bar.
const QMargins kFrame(2, 20, 2, 2);

// The frame counts in each sum. Centred: 644 + 4 = 648 leaves 632 of 1280, half is 316, plus the
// left margin gives 318; vertically 1024 - 651 = 373, half is 186, plus 20 gives 206. Shrunk: 640
// - 4 = 636 and 500 - 22 = 478, starting at y = 12 + 20 = 32. Moved back: x = 1280 - 2 - 700 = 578
// and y = 1024 - 2 - 500 = 522. When the minimum does not fit, the overflow goes to the right and
// bottom.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlacement,
    testing::Values(
        PlaceCase{"designed size centred on a large screen", QRect(0, 0, 1280, 1024), QRect(0, 0, 644, 629), kFrame,
                  QSize(200, 150), true, QRect(318, 206, 644, 629)},
        // QT_SCALE_FACTOR=2 on 1280 x 1024 with a 24-pixel panel at the top:
        // 640 x 500 logical pixels, where 644 x 629 used to hang off the top.
        PlaceCase{"scale factor 2 shrinks to fit", QRect(0, 12, 640, 500), QRect(0, 0, 644, 629), kFrame,
                  QSize(200, 150), true, QRect(2, 32, 636, 478)},
        PlaceCase{"restored position kept", QRect(0, 0, 1280, 1024), QRect(100, 80, 700, 500), kFrame, QSize(),
                  false, QRect(100, 80, 700, 500)},
        PlaceCase{"restored off the right and bottom moves back", QRect(0, 0, 1280, 1024),
                  QRect(1000, 900, 700, 500), kFrame, QSize(), false, QRect(578, 522, 700, 500)},
        PlaceCase{"restored above the top shows the title bar", QRect(0, 30, 1280, 994), QRect(50, -40, 400, 300),
                  kFrame, QSize(), false, QRect(50, 50, 400, 300)},
        PlaceCase{"second screen to the left", QRect(-1920, 0, 1920, 1080), QRect(-1500, 100, 800, 600), kFrame,
                  QSize(), false, QRect(-1500, 100, 800, 600)},
        PlaceCase{"minimum larger than the screen keeps the title bar", QRect(0, 0, 300, 200),
                  QRect(0, 0, 644, 629), kFrame, QSize(400, 300), true, QRect(2, 20, 400, 300)}));

// The result is a top left corner; the size is left alone. At 368 a width of 160 would overrun
// 400, so x becomes 400 - 160 = 240, and likewise y becomes 300 - 168 = 132. A rectangle larger
// than the area is pinned to the area's top left. The last case has an area that starts at y = 20,
// which shows that the area's own origin is respected and that x stays put when just y is wrong.
TEST(WindowPlacement, KeepInsideMovesAsLittleAsPossible) {
    const QRect area(0, 0, 400, 300);
    EXPECT_EQ(lorimel::keep_inside(area, QRect(10, 10, 160, 120)), QPoint(10, 10));
    EXPECT_EQ(lorimel::keep_inside(area, QRect(368, 264, 160, 168)), QPoint(240, 132));
    EXPECT_EQ(lorimel::keep_inside(area, QRect(-30, -5, 160, 120)), QPoint(0, 0));
    EXPECT_EQ(lorimel::keep_inside(area, QRect(100, 100, 500, 400)), QPoint(0, 0));
    EXPECT_EQ(lorimel::keep_inside(QRect(0, 20, 400, 300), QRect(300, 0, 50, 50)), QPoint(300, 20));
}

// Touching the screen is not enough. At x = 1250 about 30 pixels of a 600 pixel window remain on a
// 1280 wide screen, and that counts as out of reach. At y = 1100 the title bar, 20 pixels higher,
// still lies below the bottom edge at 1024.
TEST(WindowPlacement, RemembersOnlyReachableGeometry) {
    const QRect screen(0, 0, 1280, 1024);
    EXPECT_TRUE(lorimel::title_bar_reachable(screen, QRect(100, 100, 600, 400), kFrame));
    EXPECT_FALSE(lorimel::title_bar_reachable(screen, QRect(3000, 100, 600, 400), kFrame));
    EXPECT_FALSE(lorimel::title_bar_reachable(screen, QRect(1250, 100, 600, 400), kFrame));
    EXPECT_FALSE(lorimel::title_bar_reachable(screen, QRect(100, 1100, 600, 400), kFrame));
}

// ppi belongs to the picture and dpi to the printer. The page and the target are both in device
// pixels.
struct PrintCase {
    const char *what;
    QSize picture;
    int ppi;
    int dpi;
    QRectF page;
    bool fit;
    QRectF target;
    bool trueScale;
    bool clipped;
};

class PrintScale : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintScale, InchOfFingerIsInchOfPaper) {
    const PrintCase &c = GetParam();
    const lorimel::PrintPlacement p = lorimel::print_placement(c.picture, c.ppi, c.dpi, c.page, c.fit);
    EXPECT_EQ(p.target, c.target) << c.what;
    EXPECT_EQ(p.trueScale, c.trueScale) << c.what;
    EXPECT_EQ(p.clipped, c.clipped) << c.what;
}

// A4 at 600 dpi: 4961 x 7016 device pixels; a printable area with margins.
const QRectF kPage(100, 100, 4800, 6800);

// Fitting takes the smaller of the two scales: 4800 / 800 = 6 beats 6800 / 750, so the height is
// 750 x 6 = 4500 and y is 100 + (6800 - 4500) / 2 = 1250. A resolution of 0 is fitted even though
// fit is false: 6800 / 1500 makes 750 into 3400. At true size 4000 pixels at 300 ppi become 8000,
// and centring gives x = 100 + (4800 - 8000) / 2 = -1500, so the target starts outside the page
// and clipped is set. An empty picture gives an empty target with both flags false.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintScale,
    testing::Values(
        // 800 x 750 at 500 ppi is 1.6 x 1.5 inches: 960 x 900 at 600 dpi.
        PrintCase{"true size", QSize(800, 750), 500, 600, kPage, false, QRectF(2020, 3050, 960, 900), true, false},
        PrintCase{"true size at 1200 dpi", QSize(800, 750), 500, 1200, QRectF(0, 0, 9600, 13600), false,
                  QRectF(3840, 5900, 1920, 1800), true, false},
        PrintCase{"fit to page fills the width", QSize(800, 750), 500, 600, kPage, true,
                  QRectF(100, 1250, 4800, 4500), false, false},
        PrintCase{"no resolution is fitted", QSize(750, 1500), 0, 600, kPage, false,
                  QRectF(800, 100, 3400, 6800), false, false},
        PrintCase{"larger than the page is centred and cut", QSize(4000, 4000), 300, 600, kPage, false,
                  QRectF(-1500, -500, 8000, 8000), true, true},
        PrintCase{"nothing to print", QSize(), 500, 600, kPage, false, QRectF(), false, false}));

// The note depends on trueScale and on the resolution, where 0 supplies the reason for fitting.
TEST(PrintScale, NoteSaysHowItIsPrinted) {
    lorimel::PrintPlacement p;
    p.trueScale = true;
    EXPECT_EQ(lorimel::print_note(p, 500), "true size at 500 ppi");
    p.trueScale = false;
    EXPECT_EQ(lorimel::print_note(p, 0), "fitted to the page (the file states no resolution)");
}

// index is the shown file's place in the list before the change, and expected is its place
// afterwards, or -1 when the new list is empty.
struct RefreshCase {
    const char *what;
    QStringList before;
    int index;
    QStringList after;
    int expected;
};

class FolderRefresh : public testing::TestWithParam<RefreshCase> {};

TEST_P(FolderRefresh, KeepsThePlaceOfTheShownFile) {
    const RefreshCase &c = GetParam();
    EXPECT_EQ(lorimel::index_after_refresh(c.before, c.index, c.after), c.expected) << c.what;
}

// A file that still exists is found again by name. If it vanished, the place goes to the entry
// before it: with "b" gone from a, b, c the result is 0, so a step forward reaches "c". Before the
// first entry this wraps round to the last, hence 1 in the list b, c. An index past the old list
// also ends on the last entry.
INSTANTIATE_TEST_SUITE_P(Cases, FolderRefresh,
                         testing::Values(RefreshCase{"file added before", {"b", "c"}, 1, {"a", "b", "c"}, 2},
                                         RefreshCase{"file added after", {"a", "b"}, 1, {"a", "b", "c"}, 1},
                                         RefreshCase{"shown file vanished", {"a", "b", "c"}, 1, {"a", "c"}, 0},
                                         RefreshCase{"first file vanished", {"a", "b", "c"}, 0, {"b", "c"}, 1},
                                         RefreshCase{"all vanished", {"a", "b"}, 1, {}, -1},
                                         RefreshCase{"index beyond the list", {"a"}, 5, {"a", "b"}, 1}));

// Twelve opens leave files 11 down to 2, since the two oldest drop off. Opening file 5 again moves
// it to the front without adding a second entry or pushing another out.
TEST(RecentFiles, NewestFirstOnceAndTen) {
    QStringList list;
    for (int i = 0; i < 12; ++i) list = lorimel::recent_after_open(list, QString("/s/%1.wsq").arg(i));
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), "/s/11.wsq");
    EXPECT_EQ(list.last(), "/s/2.wsq");
    list = lorimel::recent_after_open(list, "/s/5.wsq");
    EXPECT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), "/s/5.wsq");
    EXPECT_EQ(list.count("/s/5.wsq"), 1);
    // A single ampersand marks the mnemonic in menu text, so the one in the folder name is
    // doubled. The mnemonics run from 1 to 9, and the tenth entry takes 0.
    EXPECT_EQ(lorimel::recent_entry_text(0, "/data/R&D/left.wsq"), "&1 left.wsq  (/data/R&&D)");
    EXPECT_TRUE(lorimel::recent_entry_text(9, "/a.wsq").startsWith("&0 "));
}

TEST(RecentFiles, WrittenOnlyWhenChanged) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Lorimel.ini");
    const std::string original = "[Recent]\r\nfile1=/a.wsq\r\nfile2=/b.png\r\n";
    std::ofstream(path, std::ios::binary) << original;
    lorimel::IniFile ini(QString::fromStdString(path));
    lorimel::RecentFiles recent;
    recent.read(ini);
    EXPECT_EQ(recent.files(), QStringList({"/a.wsq", "/b.png"}));
    recent.write(ini);
    // Nothing has been added yet, so the write must leave the file as it was, byte for byte,
    // including its CR LF endings.
    EXPECT_EQ(testsupport::read_file(path), std::vector<unsigned char>(original.begin(), original.end()));
    recent.add("/b.png");
    recent.write(ini);
    lorimel::RecentFiles again;
    // Read through a fresh IniFile, so the new order is proved to be on disk and not just in
    // memory.
    again.read(lorimel::IniFile(QString::fromStdString(path)));
    EXPECT_EQ(again.files(), QStringList({"/b.png", "/a.wsq"}));
}

TEST(FileInformation, RatioSizeAndRows) {
    // 800 x 750 gray bytes in a 56,250-byte file: 10.7 : 1.
    EXPECT_EQ(lorimel::compression_ratio_text(800, 750, 8, 56250), "10.7 : 1");
    // A file size of 0 gives no text, which avoids dividing by it; the same goes for a resolution
    // of 0 below.
    EXPECT_EQ(lorimel::compression_ratio_text(800, 750, 8, 0), "");
    EXPECT_EQ(lorimel::physical_size_text(500, 1000, 500), "25.4 x 50.8 mm (1.00 x 2.00 in)");
    EXPECT_EQ(lorimel::physical_size_text(500, 1000, 0), "");

    lorimel::FileInformation info;
    info.fileName = "/cards/left thumb.png";
    info.format = "WSQ";
    // The format found in the content differs from the one the name suggests, which adds "(named
    // as PNG)" to the Format row.
    info.namedFormat = "PNG";
    info.fileSize = 56250;
    info.width = 800;
    info.height = 750;
    info.bitsPerPixel = 8;
    info.depth = "8 bits";
    info.ppi = 500;
    info.position = 3;
    info.count = 12;
    info.wsq = true;
    // An empty value still gets a row, so its copied line ends in a tab.
    info.nistcom = {{"NIST_COM", "9"}, {"PIX_WIDTH", "800"}, {"PPI", "500"}, {"COLORSPACE", ""}};
    const QList<lorimel::InfoRow> rows = lorimel::file_information_rows(info);
    const QString text = lorimel::rows_as_text(rows);
    // Whole lines are compared, in no particular order. 56250 / 1024 gives 54.9 KB, and 800 pixels
    // at 500 ppi are 1.60 in, or 40.6 mm.
    for (const char *line : {"File\tleft thumb.png", "Folder\t/cards", "Position in folder\t3 / 12",
                             "Format\tWSQ (named as PNG)", "File size\t56250 bytes (54.9 KB)",
                             "Picture\t800 x 750 pixels", "Compression ratio\t10.7 : 1", "Resolution\t500 ppi",
                             "Print size\t40.6 x 38.1 mm (1.60 x 1.50 in)", "NISTCOM NIST_COM\t9",
                             "NISTCOM PIX_WIDTH\t800", "NISTCOM PPI\t500", "NISTCOM COLORSPACE\t"})
        EXPECT_TRUE(text.split('\n').contains(QString(line))) << line << "\n" << text.toStdString();

    // With just the dimensions set, the position row is left out, while the resolution row stays
    // and says that the file states none.
    info = {};
    info.width = 10;
    info.height = 10;
    const QString pasted = lorimel::rows_as_text(lorimel::file_information_rows(info));
    EXPECT_TRUE(pasted.contains("Resolution\tnot stated by the file")) << pasted.toStdString();
    EXPECT_FALSE(pasted.contains("Position")) << pasted.toStdString();
}

TEST(KeyHelp, ListsEveryKey) {
    const QString text = lorimel::key_help_text();
    // The commas in "O," and "S," matter: a bare letter would be found inside ordinary words.
    for (const char *key : {"O,", "S,", "Ctrl+P", "Ctrl+C", "Ctrl+V", "Home", "End", "Page Down", "Page Up",
                            "Right", "Left", "wheel", "Ctrl++", "Ctrl+-", "Ctrl+0", "Ctrl+1", "Shift+wheel",
                            "Middle-drag", "Escape", "Enter", "F11", "F1", "Ctrl+I", "Alt+F", "Compare"})
        EXPECT_TRUE(text.contains(QString(key))) << key;
}

// An empty field draws no complaint, since the user may not have typed yet. The limits 1 and 4000
// are themselves accepted.
TEST(Type8Page, SizeHintsAsTyped) {
    EXPECT_EQ(lorimel::type8_size_hint("Width", ""), "");
    EXPECT_EQ(lorimel::type8_size_hint("Width", "1"), "");
    EXPECT_EQ(lorimel::type8_size_hint("Width", "4000"), "");
    EXPECT_EQ(lorimel::type8_size_hint("Width", "0"), "Width must be from 1 to 4000");
    EXPECT_EQ(lorimel::type8_size_hint("Height", "4001"), "Height must be from 1 to 4000");
    EXPECT_EQ(lorimel::type8_fit_warning(480, 480, false), "");
    // The third argument says that the picture came out blank. When the rows also stop short, the
    // message about the rows takes precedence.
    EXPECT_TRUE(lorimel::type8_fit_warning(0, 480, true).contains("ends after 0 of 480 rows"));
    EXPECT_TRUE(lorimel::type8_fit_warning(480, 480, true).contains("decodes to a blank picture"));
}

// The result ends in a slash. An empty text falls to the second argument, and if that is empty
// too, to the third. For /no/such/place the nearest existing folder would be the root, which is
// passed over in favour of the second argument.
TEST(ConverterPage, ChooserStartsAtTheTypedFolder) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("scans/left"));
    const QString base = QString::fromStdString(dir.path().string());
    EXPECT_EQ(lorimel::chooser_start(base + "/scans/left", "/r/", "/home/u"), base + "/scans/left/");
    // Not there yet (an output folder to be made): the nearest folder that is.
    EXPECT_EQ(lorimel::chooser_start(base + "/scans/left_out/new", "/r/", "/home/u"), base + "/scans/");
    EXPECT_EQ(lorimel::chooser_start("", "/r/", "/home/u"), "/r/");
    EXPECT_EQ(lorimel::chooser_start("", "", "/home/u"), "/home/u/");
    EXPECT_EQ(lorimel::chooser_start("/no/such/place", "/r/", "/home/u"), "/r/");
}

}  // namespace
