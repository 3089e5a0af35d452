/*
 * Tests the page that decodes a WSQ file into memory, turns the picture by 180 degrees and encodes
 * it again, and that also repeats opening and saving a chosen number of times. The stream tests
 * run in the full window with scripted dialog answers: one button loads the picture and enables
 * the other, which writes the result. That result is decoded here with the library itself and
 * compared with the source. The repeat tests build the page alone on a recording host, so they can
 * count the requests it makes.
 */
#include "app/pages/menu_page.h"
#include "imagelib/imagelib.h"
#include "app/save_choices.h"
#include "page_test_support.h"
#include "recording_host.h"
#include "support/fingerprint.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Bytes = std::vector<unsigned char>;

// An owned copy of what the decoder returns, so tests need not manage its buffers. A status of 1
// means success here, whereas the encoder reports success with 0.
struct Decoded {
    int status = 0;
    Bytes gray;
    int width = 0, height = 0, ppi = 0;
    std::string comment;
};

// The library hands over buffers that the caller must release with free. They are copied first and
// then freed; a pointer left null gives an empty field, and free accepts null.
Decoded decode(const Bytes &bytes) {
    Decoded d;
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    d.status = wsq_stream_decode(bytes.data(), static_cast<int>(bytes.size()), &gray, &d.width, &d.height, &d.ppi,
                                 &comment);
    if (gray) d.gray.assign(gray, gray + static_cast<size_t>(d.width) * static_cast<size_t>(d.height));
    if (comment) d.comment = comment;
    std::free(gray);
    std::free(comment);
    return d;
}

// A 500 x 600 fingerprint-like WSQ file whose top-left corner is light and
// bottom-right corner dark, so a turn by 180 degrees shows.
std::string write_source(const testsupport::TempDir &dir) {
    const int w = 500, h = 600;
    Bytes gray = testsupport::fingerprint_image(w, h);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Each pass sets a pixel and its opposite: (0, 0) is index 0 and its partner (499,
            // 599) is index 299999. Blocks of 64 x 64 keep the corner pixels well inside a flat
            // area, where lossy coding changes them little.
            gray[static_cast<size_t>(y) * w + x] = 220;
            gray[static_cast<size_t>(h - 1 - y) * w + (w - 1 - x)] = 30;
        }
    unsigned char *bytes = nullptr;
    int length = 0;
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. The 500 ppi and the
    // comment "source" are what the page must report after loading.
    EXPECT_EQ(wsq_stream_encode(gray.data(), w, h, 0.75, 500, "source", &bytes, &length), 0);
    testsupport::write_file(dir.file("source.wsq"), Bytes(bytes, bytes + length));
    std::free(bytes);
    return dir.file("source.wsq");
}

// A half turn reverses the pixel order: index i moves to 5 - i here. The 4 at column 0, row 1
// lands at column 2, row 0.
TEST(TurnTest, EveryPixelLandsOppositeThroughTheCentre) {
    const Bytes g = {1, 2, 3, 4, 5, 6};  // 3 x 2
    EXPECT_EQ(lorimel::turned_half_way(g, 3, 2), (Bytes{6, 5, 4, 3, 2, 1}));
}

class StreamDemoTest : public PageTest {};

// Follows one picture through both buttons. The first loads it and enables the second, so the
// order of the clicks matters.
TEST_F(StreamDemoTest, TurnsA500x600ImageAndWritesItWithTheFixedParameters) {
    writeSettings("[Converter]\ndebug_Lorimel=1\n");
    auto &w = start();
    lorimel::TMenuPage &page = *w.MenuPage;
    EXPECT_EQ(page.objectName(), "TabSheetMenu");
    EXPECT_FALSE(page.StreamToWSQButton->isEnabled());

    const std::string source = write_source(dir);
    dialogs.openAnswers = {QString::fromStdString(source)};
    page.WSQtoStreamButton->click();
    // Asserted before the list is indexed, so a missing message ends the test instead of reading
    // past the end.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Tarnwick");
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("WSQ file was loaded into memory stream and decompressed"));
    EXPECT_EQ(dialogs.openFilters.last(), "FBI Wavelet Scalar Quantization (*.wsq)|*.wsq");
    EXPECT_TRUE(page.StreamToWSQButton->isEnabled());
    EXPECT_TRUE(w.SaveButton->isEnabled());
    EXPECT_EQ(w.OutputImage->pixmap().size(), QSize(500, 600));
    EXPECT_EQ(w.CurrentFileName(), "");  // the viewer's own image is untouched
    EXPECT_EQ(page.DemonstrationPpi(), 500);
    EXPECT_EQ(page.DemonstrationComment(), "source");

    dialogs.saveAnswers = {QString::fromStdString(dir.file("turned"))};  // ".wsq" is added
    page.StreamToWSQButton->click();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].caption, "Tarnwick");
    EXPECT_TRUE(dialogs.messages[1].text.startsWith("Memory stream was compressed into another memory stream"));
    EXPECT_EQ(dialogs.saveFilters.last(), "WSQ Files (*.wsq)|*.wsq");

    // The source file is decoded again to get the values the page started from. The painted 220
    // and 30 have already been through one lossy pass and may differ.
    const Decoded src = decode(testsupport::read_file(source));
    const Decoded out = decode(testsupport::read_file(dir.file("turned.wsq")));
    ASSERT_EQ(out.status, 1);
    EXPECT_EQ(out.width, 500);
    EXPECT_EQ(out.height, 600);
    EXPECT_EQ(out.ppi, 500);
    // The comment is a fixed one and is not carried over from the source file, whose comment was
    // "source".
    EXPECT_EQ(out.comment, "Morvanet");
    // The source's last pixel, which the half turn brings to index 0 of the output.
    const int corner = src.gray[599 * 500 + 499];
    // A second lossy pass may move a value by a step or two, never towards the light corner.
    EXPECT_NEAR(out.gray[0], corner, 2);
    EXPECT_NEAR(out.gray[599 * 500 + 499], src.gray[0], 2);
}

// Loading and encoding fail separately, each with its own error message. The encoding half relies
// on the failed load having left no picture behind.
TEST_F(StreamDemoTest, ABadFileOrAFailedEncodeSaysSoAndWritesNothing) {
    auto &w = start();
    lorimel::TMenuPage &page = *w.MenuPage;
    testsupport::write_file(dir.file("bad.wsq"), Bytes{0xFF, 0xA0, 0x00, 0x01, 0x02});
    dialogs.openAnswers = {QString::fromStdString(dir.file("bad.wsq"))};
    page.WSQtoStreamButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Error);
    EXPECT_EQ(dialogs.messages[0].text, "Unable to load file");
    EXPECT_EQ(dialogs.messages[0].caption, "WSQ library error");
    EXPECT_FALSE(page.StreamToWSQButton->isEnabled());

    // Nothing decoded yet: the encoder has no image and no file appears.
    dialogs.saveAnswers = {QString::fromStdString(dir.file("out.wsq"))};
    // The handler is called directly because click() does nothing on a disabled button, and the
    // failed load has left this one disabled.
    page.StreamToWSQButtonClick();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].kind, ShownMessage::Error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wsq")));
}

// The viewer's pixel limit holds for the stream demonstration too, decided
// from the frame header before anything is decoded.
TEST_F(StreamDemoTest, AnImageAboveTheViewersPixelLimitIsRefusedFromItsHeader) {
    // 500 x 600 is 300000 pixels, above the 200000 set here; the message gives both as 0.3 and 0.2
    // Mpixel. The setting is written before the window starts.
    writeSettings("[Open]\nmax_pixels=200000\n");
    auto &w = start();
    lorimel::TMenuPage &page = *w.MenuPage;
    dialogs.openAnswers = {QString::fromStdString(write_source(dir))};  // 500 x 600
    page.WSQtoStreamButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The refusal is a plain message in the viewer's wording, unlike the library error shown for a
    // broken file.
    EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Plain);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Unable to open image file "));
    EXPECT_TRUE(dialogs.messages[0].text.endsWith(
        ":\r\nthe image is 500 x 600 pixels (0.3 Mpixel), above the limit of 0.2 Mpixel"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_FALSE(page.StreamToWSQButton->isEnabled());
    EXPECT_FALSE(w.SaveButton->isEnabled());
}

struct CycleCase {
    const char *field;
    int cycles;
};

class LeakTestCycles : public testing::TestWithParam<CycleCase> {
protected:
    // Qt needs an application object before the first widget is created, and this fixture does not
    // use the window fixture that the stream tests have.
    void SetUp() override { test_application(); }
};

// The page on its own, with a host that counts what the tests ask of the window.
TEST_P(LeakTestCycles, RunsTheCountPlusOne) {
    RecordingDialogs dialogs;
    RecordingHost host(dialogs);
    lorimel::TMenuPage page(host);
    page.TestMemoryLeakEdit->setText(GetParam().field);

    // One answer is queued for the whole run, yet each cycle must open "a.png".
    dialogs.openAnswers = {"a.png"};
    page.TestMemoryLeakOpenButton->click();
    EXPECT_EQ(host.opened, std::vector<QString>(static_cast<size_t>(GetParam().cycles), "a.png"));

    dialogs.saveAnswers = {"b"};
    dialogs.saveFilterIndexAnswer = 2;
    page.TestMemoryLeakSaveButton->click();
    // The name "b" gains ".wsq" even though the second filter was chosen, and that filter index
    // reaches the host unchanged on each cycle.
    EXPECT_EQ(host.saved, (std::vector<std::pair<QString, int>>(static_cast<size_t>(GetParam().cycles), {"b.wsq", 2})));
    EXPECT_EQ(dialogs.saveFilters.last(), lorimel::save_filter_string());

    // One closing message per run, however many cycles it had, and both buttons are usable again
    // afterwards.
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].text, "Memory leak test (opening) finished.");
    EXPECT_EQ(dialogs.messages[1].text, "Memory leak test (saving) finished.");
    EXPECT_TRUE(page.TestMemoryLeakOpenButton->isEnabled());
    EXPECT_TRUE(page.TestMemoryLeakSaveButton->isEnabled());
}

// The cycles are the number in the field plus one, so "0" gives 1 and "10" gives 11. Text that is
// not a number, or none, counts as 1 and gives 2.
INSTANTIATE_TEST_SUITE_P(Table, LeakTestCycles,
                         testing::Values(CycleCase{"0", 1}, CycleCase{"10", 11}, CycleCase{"ten", 2},
                                         CycleCase{"", 2}));

// No answer is queued, which stands for a cancelled dialog: nothing is opened, but the finishing
// message still comes.
TEST(LeakTestCancel, StillEndsWithTheMessage) {
    test_application();
    RecordingDialogs dialogs;
    RecordingHost host(dialogs);
    lorimel::TMenuPage page(host);
    page.TestMemoryLeakOpenButton->click();
    EXPECT_TRUE(host.opened.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Memory leak test (opening) finished.");
    EXPECT_EQ(dialogs.openFilters.last().left(4), "All|");
}

}  // namespace
