// The Type-8 page: key filter, compression detection by size, and the open
// flow driven through the scripted dialogs.
#include "window_fixture.h"

#include "imagelib/imagelib.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

using lorimel::plan_type8_open;
using lorimel::type8_size_key_passes;

// One key press in a size box: the key, how many characters the box already holds, whether some of
// them are selected, and whether the press may go through.
struct KeyCase {
    int key;
    int length;
    bool selection;
    bool passes;
};

class Type8KeyFilter : public testing::TestWithParam<KeyCase> {};

TEST_P(Type8KeyFilter, AtMostFourDigits) {
    const KeyCase c = GetParam();
    EXPECT_EQ(type8_size_key_passes(c.key, c.length, c.selection), c.passes);
}

// A digit passes at length 3, making four, and is refused at length 4 unless it replaces a
// selection. A letter or a minus is refused even when there is room, while erasing, moving and Tab
// must still work in a full box.
INSTANTIATE_TEST_SUITE_P(Keys, Type8KeyFilter,
                         testing::Values(KeyCase{Qt::Key_5, 3, false, true}, KeyCase{Qt::Key_5, 4, false, false},
                                         KeyCase{Qt::Key_5, 4, true, true}, KeyCase{Qt::Key_A, 0, false, false},
                                         KeyCase{Qt::Key_Minus, 1, false, false},
                                         KeyCase{Qt::Key_Backspace, 4, false, true},
                                         KeyCase{Qt::Key_Delete, 4, false, true}, KeyCase{Qt::Key_Home, 4, false, true},
                                         KeyCase{Qt::Key_End, 4, false, true}, KeyCase{Qt::Key_Left, 4, false, true},
                                         KeyCase{Qt::Key_Right, 4, false, true}, KeyCase{Qt::Key_Tab, 4, false, true}));

TEST(Type8OpenPlan, DetectsCompressionFromTheFileSize) {
    // 17 x 3 pixels: three bytes a row, E = 9.
    EXPECT_EQ(plan_type8_open(17, 3, 1, true, 0).expectedBytes, 9);
    // The arguments are width, height, chosen compression, detection on or off, and file size. The
    // chosen compression is the opposite of the expected one here and in the next two cases, so
    // merely handing it back would fail.
    const auto exact = plan_type8_open(17, 3, 1, true, 9);
    EXPECT_EQ(exact.compression, 0);
    EXPECT_FALSE(exact.largerThanExpected);
    // 8 bytes are fewer than the 9 that uncompressed rows need, so the data can only be
    // compressed, and a short file is no cause for a warning.
    const auto shorter = plan_type8_open(17, 3, 0, true, 8);
    EXPECT_EQ(shorter.compression, 1);
    EXPECT_FALSE(shorter.largerThanExpected);
    // 10 bytes against 9 still count as uncompressed, but with the warning, because the size boxes
    // may be set too small.
    const auto longer = plan_type8_open(17, 3, 1, true, 10);
    EXPECT_EQ(longer.compression, 0);
    EXPECT_TRUE(longer.largerThanExpected);
    // Without detection the chosen compression stands, and a long stream still warns.
    const auto kept = plan_type8_open(17, 3, 1, false, 10);
    EXPECT_EQ(kept.compression, 1);
    EXPECT_TRUE(kept.largerThanExpected);
}

const QString kLarger = QStringLiteral(
    "Warning: file size larger than expected.\r\nMost probably image width or height should be bigger than "
    "currently set.");
const QString kRange = QStringLiteral("Warning: width and height must be from 1 to 4000");

// Packs gray rows into uncompressed Type-8 data (a set bit is white).
std::vector<unsigned char> pack_rows(const std::vector<unsigned char> &gray, int width, int height) {
    unsigned char *data = nullptr;
    int length = 0;
    // The encoder allocates the buffer and returns 1 on success. The caller owns it and releases
    // it with free, so the bytes are copied out first.
    EXPECT_EQ(type8_encode_uncompressed(gray.data(), width, height, &data, &length), 1);
    std::vector<unsigned char> out(data, data + length);
    std::free(data);
    return out;
}

// Gives an empty vector when the encoder refuses the picture instead of failing the test, so
// callers must check for empty before using the stream.
std::vector<unsigned char> group4(const std::vector<unsigned char> &gray, int width, int height) {
    unsigned char *data = nullptr;
    int length = 0;
    if (type8_encode_group4(gray.data(), width, height, &data, &length) != 1 || !data) return {};
    std::vector<unsigned char> out(data, data + length);
    std::free(data);
    return out;
}

// A bar of black on white, so inversion and orientation both show.
std::vector<unsigned char> bar_image(int width, int height) {
    std::vector<unsigned char> gray(static_cast<size_t>(width) * height, 255);
    // The bar fills the left third of the upper half. At 20 x 6 that is columns 0 to 5 of rows 0
    // to 2, so pixel (0, 0) is black and (19, 5) white, and a flipped or inverted picture swaps
    // them.
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 3; ++x) gray[static_cast<size_t>(y) * width + x] = 0;
    return gray;
}

class Type8PageTest : public WindowTest {
protected:
    // Usable only after start(), which makes the window.
    lorimel::Type8Page &page() { return *window->TabSheetNISTType8Data; }

    // setText sends no key events, so these values reach the page without passing the key filter.
    void setBoxes(int width, int height) {
        page().NISTType8WidthEdit->setText(QString::number(width));
        page().NISTType8HeightEdit->setText(QString::number(height));
    }

    QString writeData(const std::string &name, const std::vector<unsigned char> &bytes) {
        testsupport::write_file(dir.file(name), bytes);
        return QString::fromStdString(dir.file(name));
    }

    // The answer has to be queued before the handler runs, since the handler asks for the name
    // during the call and an empty queue reads as a cancel.
    void open(const QString &path) {
        dialogs.openAnswers.push_back(path);
        page().NISTType8OpenButtonClick();
    }

    // The pictures are gray, so the red channel alone gives the shade: 0 is black and 255 white.
    unsigned char pixel(int x, int y) const { return window->WorkBitmap().pixelColor(x, y).red(); }
};

TEST_F(Type8PageTest, OpensUncompressedDataAtExactlyTheExpectedSize) {
    auto &w = start();
    w.ShowPage(w.TabSheetNISTType8Data);
    const auto gray = bar_image(20, 6);
    const QString path = writeData("sig.bin", pack_rows(gray, 20, 6));  // E = 18
    setBoxes(20, 6);
    // Starts from the wrong compression, so that index 0 afterwards can only come from detection.
    page().NISTType8ComboBox->setCurrentIndex(1);
    open(path);

    // The streamed text is evaluated only when the assertion fails, and then there is a first
    // message to read.
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(page().NISTType8ComboBox->currentIndex(), 0);  // detected by size
    ASSERT_EQ(w.WorkBitmap().size(), QSize(20, 6));
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(19, 5), 255);
    EXPECT_EQ(w.StatusText(), "Image info: width = 20, height = 6, compression = Uncompressed scanned binary "
                              "image data, depth = 1 bit");
    EXPECT_EQ(w.windowTitle(), "sig.bin - Morvanet Lorimel");
    EXPECT_EQ(w.LorimelPageControl->currentWidget(), w.TabSheetImage);
    // The page's open leaves the viewer's own file name alone.
    EXPECT_TRUE(w.CurrentFileName().isEmpty());
    // The open has to end with key preview on and the page and its button enabled, or the user
    // could not start another one.
    EXPECT_TRUE(w.keyPreview());
    EXPECT_TRUE(page().NISTType8OpenButton->isEnabled());
    EXPECT_TRUE(page().isEnabled());
    EXPECT_TRUE(page().NIST8StatusBar->currentMessage().isEmpty());
}

TEST_F(Type8PageTest, OneByteMoreWarnsAndDecodesTheFirstExpectedBytes) {
    start();
    auto bytes = pack_rows(bar_image(20, 6), 20, 6);
    // 19 bytes against the expected 18: detection stays with uncompressed, and the extra byte may
    // cause the warning but must not change the picture.
    bytes.push_back(0x00);
    const QString path = writeData("long.bin", bytes);
    setBoxes(20, 6);
    page().InputInvertType8ImageCheckBox->setChecked(true);
    open(path);

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, kLarger);
    ASSERT_EQ(window->WorkBitmap().size(), QSize(20, 6));
    // Inverted on open: the black bar turns white and the white ground black.
    EXPECT_EQ(pixel(0, 0), 255);
    EXPECT_EQ(pixel(19, 5), 0);
}

TEST_F(Type8PageTest, OneByteShortIsTakenAsGroup4OrRefusedWithoutDetection) {
    start();
    auto bytes = pack_rows(bar_image(20, 6), 20, 6);
    // 17 bytes are one fewer than the 18 expected, so detection turns to Group 4.
    bytes.pop_back();
    const QString path = writeData("short.bin", bytes);
    setBoxes(20, 6);
    open(path);
    EXPECT_EQ(page().NISTType8ComboBox->currentIndex(), 1);

    // Only the detected compression matters above. Whatever message the first open gave is
    // dropped, so that the count below belongs to the second open alone.
    dialogs.messages.clear();
    page().DetectCompressionCheckBox->setChecked(false);
    // With detection off, the short data is read as uncompressed and cannot fill the last row, so
    // the open fails.
    page().NISTType8ComboBox->setCurrentIndex(0);
    open(path);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Error);
    EXPECT_EQ(dialogs.messages[0].text, "Unable to load file");
    EXPECT_EQ(dialogs.messages[0].caption, "WSQ library error");
    // A failed open leaves the viewer empty instead of keeping an earlier picture.
    EXPECT_TRUE(window->WorkBitmap().isNull());
    EXPECT_FALSE(window->PictureShown());
    EXPECT_TRUE(page().NISTType8OpenButton->isEnabled());
}

TEST_F(Type8PageTest, LongGroup4StreamWarnsThenDecodesInFull) {
    start();
    // Sparse noise codes longer than its uncompressed size (but within what
    // the encoder accepts).
    const int width = 64, height = 32;
    // 64 / 8 = 8 bytes a row times 32 rows gives 256 bytes.
    const long long expected = width / 8 * height;
    std::vector<unsigned char> gray(width * height);
    std::vector<unsigned char> stream;
    for (int blackPercent = 5; blackPercent <= 50; blackPercent += 5) {
        // Seeding again in each round repeats the same numbers, so only the threshold changes and
        // black pixels are added without moving earlier ones. The standard fixes this generator's
        // output, so the noise is the same on every platform.
        std::mt19937 random(7);
        for (auto &v : gray) v = static_cast<int>(random() % 100) < blackPercent ? 0 : 255;
        stream = group4(gray, width, height);
        // Stops at the first stream longer than 256 bytes. A refused picture gives an empty stream
        // and the loop goes on.
        if (static_cast<long long>(stream.size()) > expected) break;
    }
    // Without a stream above the expected size there is no warning to test, so the case is skipped
    // and not failed.
    if (stream.empty() || static_cast<long long>(stream.size()) <= expected)
        GTEST_SKIP() << "the noise coded to " << stream.size() << " bytes";
    const QString path = writeData("noise.bin", stream);
    setBoxes(width, height);
    // Detection would take a stream longer than expected for uncompressed data, so it has to be
    // off for Group 4 to stand.
    page().DetectCompressionCheckBox->setChecked(false);
    page().NISTType8ComboBox->setCurrentIndex(1);
    open(path);

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, kLarger);
    ASSERT_EQ(window->WorkBitmap().size(), QSize(width, height));
    // Compares every pixel, because a stream cut off at the expected 256 bytes would lose the end
    // of the picture. ASSERT stops at the first difference and so avoids thousands of failure
    // lines.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(pixel(x, y), gray[y * width + x]) << x << "," << y;
}

TEST_F(Type8PageTest, SideFileSetsTheBoxesAndTheStatusLineNamesGroup4) {
    auto &w = start();
    const auto stream = group4(bar_image(400, 200), 400, 200);
    ASSERT_FALSE(stream.empty());
    const QString path = writeData("card.bin", stream);
    // The side file has the data file's name with .txt and holds compression, width and height,
    // one per line. The boxes are left unset, so 400 and 200 can only come from here.
    std::ofstream(dir.file("card.txt"), std::ios::binary) << "1\r\n400\r\n200\r\n";
    // The stream is shorter than the 10000 bytes of uncompressed data, so detection would pick
    // Group 4 by itself and hide whether the side file's 1 was used.
    page().DetectCompressionCheckBox->setChecked(false);
    open(path);

    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(page().NISTType8WidthEdit->text(), "400");
    EXPECT_EQ(page().NISTType8HeightEdit->text(), "200");
    EXPECT_EQ(w.StatusText(), "Image info: width = 400, height = 200, compression = ANSI/EIA-538-1988 facsimile "
                              "compression, depth = 1 bit");
}

TEST_F(Type8PageTest, SizesOutsideTheRangeAreRefusedWidthFirst) {
    start();
    const QString path = writeData("any.bin", std::vector<unsigned char>(10, 0xFF));
    // Both values are outside 1 to 4000, yet a single message is expected and the boxes keep what
    // was typed.
    setBoxes(0, 5000);
    open(path);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, kRange);
    EXPECT_EQ(page().NISTType8WidthEdit->text(), "0");
    EXPECT_EQ(page().NISTType8HeightEdit->text(), "5000");

    dialogs.messages.clear();
    // A side file of two lines leaves the height at 0.
    std::ofstream(dir.file("any.txt"), std::ios::binary) << "0\r\n80\r\n";
    // The same data file now has a side file beside it: compression 0, width 80 and no height. Its
    // values replace the 0 and 5000 in the boxes, and the height of 0 is then refused.
    open(path);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, kRange);
    EXPECT_EQ(page().NISTType8WidthEdit->text(), "80");
    EXPECT_EQ(page().NISTType8HeightEdit->text(), "0");
    EXPECT_TRUE(window->WorkBitmap().isNull());
    EXPECT_TRUE(page().NISTType8OpenButton->isEnabled());
    EXPECT_TRUE(window->keyPreview());
}

TEST_F(Type8PageTest, SideFileWithoutNumbersStopsTheOpenNamingTheFile) {
    start();
    const QString path = writeData("bad.bin", std::vector<unsigned char>(10, 0xFF));
    std::ofstream(dir.file("bad.txt"), std::ios::binary) << "one\r\ntwo\r\nthree\r\n";
    // 80 x 1 pixels need exactly the 10 bytes written, so these boxes alone would let the file
    // open. Only the unreadable side file can stop it.
    setBoxes(80, 1);
    open(path);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Error: image compression type and width and height file\r\n" +
                                            QString::fromStdString(dir.file("bad.txt")) +
                                            "\r\ndoes not hold three numbers, one per line.");
    EXPECT_TRUE(window->WorkBitmap().isNull());
    EXPECT_TRUE(page().isEnabled());
    EXPECT_TRUE(window->keyPreview());
}

TEST_F(Type8PageTest, SaveWritesDataAndSideFileThroughTheWindowsSave) {
    start();
    const QString picture = savePicture("card.png", 40, 20, "PNG");
    // The picture comes in through the window's own Open, as the page saves whatever the viewer is
    // showing.
    dialogs.openAnswers.push_back(picture);
    window->OpenButtonClick();
    ASSERT_EQ(window->WorkBitmap().size(), QSize(40, 20));

    page().NISTType8ComboBox->setCurrentIndex(1);
    page().OutputInvertType8ImageCheckBox->setChecked(true);
    const QString target = QString::fromStdString(dir.file("out.bin"));
    // The answer picks filter 1 although the page is set to Group 4, so the save must follow the
    // filter chosen in the dialog and not the page.
    dialogs.saveAnswers.push_back({target, 1});
    page().NISTType8SaveButtonClick();

    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(dialogs.saveRequests[0].filter,
              "ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data) (*.bin)|*.bin|"
              "ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression) (*.bin)|*.bin");
    // The suggested name is that of the open picture with its extension changed to .bin.
    EXPECT_EQ(dialogs.saveRequests[0].fileName, QString::fromStdString(dir.file("card.bin")));
    // Filter positions count from 1 while the combo box counts from 0, so index 1 asks for filter
    // 2.
    EXPECT_EQ(dialogs.saveRequests[0].filterIndex, 2);
    EXPECT_TRUE(window->keyPreview());
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();

    // The first filter was chosen: uncompressed, 5 bytes a row, inverted.
    std::ifstream side(dir.file("out.txt"), std::ios::binary);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(side)), std::istreambuf_iterator<char>());
    // Compression, width and height in the order the open reads them, so saved data can be opened
    // again without setting the boxes.
    EXPECT_EQ(text, "0\r\n40\r\n20\r\n");
    const auto data = testsupport::read_file(dir.file("out.bin"));
    ASSERT_EQ(data.size(), 100u);
    // The expected data is worked out from the picture on show, so the check does not depend on
    // what savePicture draws.
    std::vector<unsigned char> gray(40 * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) gray[y * 40 + x] = window->WorkBitmap().pixelColor(x, y).red() == 0 ? 255 : 0;
    // Gray values above 128 are white; inverted, only the source's zeros stay white.
    EXPECT_EQ(data, pack_rows(gray, 40, 20));
}

TEST_F(Type8PageTest, SaveIsEnabledOnShowOnlyWithAPicture) {
    auto &w = start();
    w.ShowPage(w.TabSheetNISTType8Data);
    EXPECT_FALSE(page().NISTType8SaveButton->isEnabled());
    w.OpenFile(savePicture("p.bmp", 16, 8, "BMP"));
    // The button's state is settled when the page is shown, so the page is shown again after the
    // picture has been opened.
    w.ShowPage(w.TabSheetNISTType8Data);
    EXPECT_TRUE(page().NISTType8SaveButton->isEnabled());
}

}  // namespace
