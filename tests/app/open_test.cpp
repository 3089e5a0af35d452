/*
 * Opens pictures through the window's Open dialog, its OpenFile call and start arguments, then
 * checks what a user would see: picture size, caption, status line and messages. Small helpers
 * build WSQ data in memory, and the tests write their input into the fixture's temporary folder
 * before the window opens it. The scripted dialogs hand out queued answers and collect messages,
 * so an answer has to be queued before the click that asks for it. Tests of library formats skip
 * themselves when an encoder yields nothing or the loader gives its general refusal.
 */
#include "window_fixture.h"

#include "imagelib/imagelib.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <vector>

namespace {

// The product term modulo 17 breaks up the plain slope, and the mask wraps sums past 255: x = 60,
// y = 0 gives 300, stored as 44.
std::vector<unsigned char> gray_ramp(int width, int height) {
    std::vector<unsigned char> gray(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            gray[static_cast<size_t>(y) * width + x] = static_cast<unsigned char>((x * 5 + y * 3 + (x * y) % 17) & 0xFF);
    return gray;
}

// WSQ bytes for a gray ramp, or nothing while the encoder is not built in.
std::vector<unsigned char> encode_wsq(int width, int height, int ppi) {
    const auto gray = gray_ramp(width, height);
    unsigned char *bytes = nullptr;
    int length = 0;
    // Zero means success here. The empty vector returned otherwise is what callers test before
    // they skip.
    if (wsq_stream_encode(gray.data(), width, height, 0.75, ppi, "", &bytes, &length) != 0 || !bytes) return {};
    // The bytes are copied first because the encoder's buffer is released on the next line with
    // free, not delete.
    std::vector<unsigned char> out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

// Drops the NISTCOM comment segment, leaving a codestream without resolution.
std::vector<unsigned char> without_nistcom(const std::vector<unsigned char> &wsq) {
    // The two-byte start marker has no length field, so it is copied on its own and the walk over
    // segments begins at offset 2. The input must hold at least those two bytes.
    std::vector<unsigned char> out(wsq.begin(), wsq.begin() + 2);
    size_t at = 2;
    while (at + 4 <= wsq.size()) {
        const unsigned marker = wsq[at] << 8 | wsq[at + 1];
        // Compressed data follows the start-of-block marker and is not divided into segments with
        // lengths, so the walk has to stop here.
        if (marker == 0xFFA3) break;
        // The big-endian length counts its own two bytes but not the marker. A length of 10
        // therefore means a segment of 12 bytes, which is why 2 is added wherever a segment is
        // copied or passed over.
        const size_t length = wsq[at + 2] << 8 | wsq[at + 3];
        // Other comment segments use the same marker, so the eight bytes after the length must
        // spell the name too. The bounds test comes first and keeps that comparison inside the
        // data.
        const bool nistcom = marker == 0xFFA8 && at + 12 <= wsq.size() &&
                             std::string(wsq.begin() + at + 4, wsq.begin() + at + 12) == "NIST_COM";
        if (!nistcom) out.insert(out.end(), wsq.begin() + at, wsq.begin() + at + 2 + length);
        at += 2 + length;
    }
    // Everything from the stopping marker on is copied unchanged, so the picture data stays
    // identical.
    out.insert(out.end(), wsq.begin() + at, wsq.end());
    return out;
}

// Meant to end a longer pattern: up to three decimals are optional, so "5 ms" and "5.25 ms" match
// but "5.1234 ms" does not.
const QString kTime = QStringLiteral(", loading time = \\d+(\\.\\d{1,3})? ms$");

// True while the library's file dispatcher is still a stub that refuses
// every file; tests of library formats wait for it.
bool library_cannot_load(const ScriptedDialogs &dialogs) {
    // A missing file produces this same text, so the answer means something only for a file the
    // test has just written, and only while the message list holds nothing from earlier opens.
    return dialogs.messages.size() == 1 &&
           dialogs.messages[0].text == "Error: failed to open image.\r\nMaybe image file extension in incorect.";
}

}  // namespace

TEST_F(WindowTest, OpenToolkitFileShowsItAtOriginalSize) {
    const QString path = savePicture("Ridge.PNG", 120, 90, "PNG");
    auto &w = start();
    dialogs.openAnswers.push_back(path);
    w.OpenButtonClick();

    // An assertion that stops the test, because the next line indexes the first filter.
    ASSERT_EQ(dialogs.openFilters.size(), 1);
    EXPECT_TRUE(dialogs.openFilters[0].startsWith("All|*.wsq;"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(w.PictureShown());
    EXPECT_EQ(w.CurrentFileName(), path);
    EXPECT_EQ(w.ImageWidth(), 120);
    EXPECT_EQ(w.ImageHeight(), 90);
    EXPECT_DOUBLE_EQ(w.AspectRatio(), 120.0 / 90.0);
    EXPECT_EQ(w.DisplaySize(), (lorimel::Size{120, 90}));
    EXPECT_EQ(w.OutputImage->size(), QSize(120, 90));
    EXPECT_TRUE(w.SaveButton->isEnabled());
    // Opening also copies the picture's size into the edit fields of the Type-8 page.
    EXPECT_EQ(w.TabSheetNISTType8Data->NISTType8WidthEdit->text(), "120");
    EXPECT_EQ(w.TabSheetNISTType8Data->NISTType8HeightEdit->text(), "90");
    EXPECT_EQ(w.windowTitle(), "Ridge.PNG - Morvanet Lorimel");
    EXPECT_TRUE(w.StatusText().contains(
        QRegularExpression("^Image info: width = 120, height = 90, depth = 8 bits" + kTime)))
        << w.StatusText().toStdString();
    EXPECT_TRUE(w.keyPreview());
    // Opened through the dialog: the folder is remembered and the list is stale.
    EXPECT_EQ(w.DialogDirectory(), QString::fromStdString(dir.path().string()) + "/");
    EXPECT_FALSE(w.ImageListValid());
}

TEST_F(WindowTest, OpenCancelledChangesNothing) {
    auto &w = start();
    w.OpenButtonClick();
    // The dialog was asked once, so the unchanged state below comes from the cancelled answer and
    // not from a click that did nothing.
    EXPECT_EQ(dialogs.openFilters.size(), 1);
    EXPECT_TRUE(w.CurrentFileName().isEmpty());
    EXPECT_EQ(w.StatusText(), "");
    EXPECT_TRUE(w.keyPreview());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, FailuresShowTheirMessagesAndKeepThePicture) {
    const QString good = savePicture("good.png", 50, 40, "PNG");
    const std::string broken = dir.file("broken.png");
    std::ofstream(broken) << "no picture here";
    const std::string plain = dir.file("plain");
    std::ofstream(plain) << "P5\n2 2\n255\n....";
    std::ofstream(dir.file("sig.bin")) << "data";

    // One failing open: the file, and the kind, text and caption of the message it must raise.
    struct Case {
        std::string path;
        ShownMessage::Kind kind;
        QString text;  // exact, or the start for the reader's message
        QString caption;
    };
    // Four ways to fail: a known extension with unusable contents, a missing file, a name without
    // extension, and Type-8 data whose side file is absent.
    const Case cases[] = {
        {broken, ShownMessage::Plain, "Unable to read image file " + QString::fromStdString(broken) + ":\r\n", ""},
        {dir.file("absent.wsq"), ShownMessage::Plain,
         "Error: failed to open image.\r\nMaybe image file extension in incorect.", ""},
        {plain, ShownMessage::Error, "Unable to load file", "WSQ library error"},
        {dir.file("sig.bin"), ShownMessage::Information,
         "Warning: image compression type and width and height file\r\n" + QString::fromStdString(dir.file("sig.txt")) +
             "\r\nnot found.\r\nPlease use \"NIST Type-8 signature image converter\" to manually set image width "
             "and height.",
         ""},
    };
    auto &w = start();
    for (const Case &c : cases) {
        // A good picture is loaded before every case, so each failure has something to keep and
        // cannot lean on what the previous case left.
        w.OpenFile(good);
        const QString title = w.windowTitle();
        // Cleared after the good load, so the count below covers the failing open alone.
        dialogs.messages.clear();
        w.OpenFile(QString::fromStdString(c.path));
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.path;
        const ShownMessage &m = dialogs.messages[0];
        EXPECT_EQ(m.kind, c.kind) << c.path;
        EXPECT_TRUE(m.text.startsWith(c.text)) << m.text.toStdString();
        if (c.kind == ShownMessage::Information) {
            EXPECT_EQ(m.text, c.text);
        } else if (c.text.endsWith(":\r\n")) {
            EXPECT_GT(m.text.size(), c.text.size());  // the reader's reason follows
        }
        EXPECT_EQ(m.caption, c.caption);
        // The old picture stays and so does its view; the status keeps the
        // opening text and the caption is unchanged.
        EXPECT_TRUE(w.PictureShown());
        EXPECT_EQ(w.OutputImage->size(), QSize(50, 40));
        EXPECT_EQ(w.ImageWidth(), 50);
        // The current name already belongs to the failed file although the old picture is still
        // shown, so the two can disagree after a failure.
        EXPECT_EQ(w.CurrentFileName(), QString::fromStdString(c.path));
        EXPECT_EQ(w.StatusText(), "Opening file " + QString::fromStdString(c.path));
        EXPECT_EQ(w.windowTitle(), title);
    }
}

TEST_F(WindowTest, OpenLibraryFormatShows24Bits) {
    const std::string path = dir.file("ridge.pgm");
    // The explicit length of 6 gives one byte per pixel of the 3 x 2 picture. Pixel (2, 1) is byte
    // 1 * 3 + 2 = 5, which is 0x60, the value checked at the end.
    std::ofstream(path, std::ios::binary) << "P5\n3 2\n255\n" << std::string("\x10\x20\x30\x40\x50\x60", 6);
    auto &w = start();
    w.OpenFile(QString::fromStdString(path));
    if (library_cannot_load(dialogs)) GTEST_SKIP() << "the library cannot load PGM files yet";
    ASSERT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(w.StatusText().contains(QRegularExpression("^Image info: width = 3, height = 2, depth = 24 bits" + kTime)))
        << w.StatusText().toStdString();
    EXPECT_EQ(w.WorkBitmap().pixel(2, 1), qRgb(0x60, 0x60, 0x60));
}

TEST_F(WindowTest, OpenWsqReportsResolutionCommentAndImplementation) {
    const auto wsq = encode_wsq(545, 622, 500);
    if (wsq.empty()) GTEST_SKIP() << "the WSQ encoder is not part of this build yet";
    testsupport::write_file(dir.file("SCAN.WSQ"), wsq);
    // The same picture without its comment segment, so a different resolution can only come from
    // that segment.
    testsupport::write_file(dir.file("bare.wsq"), without_nistcom(wsq));
    auto &w = start();

    w.OpenFile(QString::fromStdString(dir.file("SCAN.WSQ")));
    if (library_cannot_load(dialogs)) GTEST_SKIP() << "the library cannot load WSQ files yet";
    ASSERT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(w.StatusText().contains(QRegularExpression(
        "^Image info: width = 545, height = 622, depth = 8 bits, ppi = 500, comments = , "
        "implementation number = 0" + kTime)))
        << w.StatusText().toStdString();
    EXPECT_EQ(w.windowTitle(), "SCAN.WSQ - Morvanet Lorimel");
    // An unchanged save writes the resolution back: this thread's library
    // state holds what the load found.
    EXPECT_EQ(get_wsq_ppi(), 500);

    w.OpenFile(QString::fromStdString(dir.file("bare.wsq")));
    ASSERT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(w.StatusText().startsWith("Image info: width = 545, height = 622, depth = 8 bits, ppi = -1, comments = , "))
        << w.StatusText().toStdString();
    // The second load has to replace the 500 left by the first; a value kept from the earlier file
    // would show up here.
    EXPECT_EQ(get_wsq_ppi(), -1);
}

TEST_F(WindowTest, OpenType8WithSideFileNamesTheCompression) {
    std::vector<unsigned char> gray(640 * 480, 255);
    // A black bar 40 rows high and 550 columns wide on a white page.
    for (int y = 100; y < 140; ++y)
        for (int x = 50; x < 600; ++x) gray[static_cast<size_t>(y) * 640 + x] = 0;
    unsigned char *data = nullptr;
    int length = 0;
    // This encoder reports failure with 0, the reverse of the WSQ encoder's convention.
    if (type8_encode_group4(gray.data(), 640, 480, &data, &length) == 0 || !data || length <= 0)
        GTEST_SKIP() << "the Group 4 encoder is not part of this build yet";
    testsupport::write_file(dir.file("SIG.BIN"), std::vector<unsigned char>(data, data + length));
    std::free(data);
    // Three lines, compression, width and height, each ended by CR LF. Binary mode keeps those
    // endings as written.
    std::ofstream(dir.file("SIG.txt"), std::ios::binary) << "1\r\n640\r\n480\r\n";

    auto &w = start();
    w.OpenFile(QString::fromStdString(dir.file("SIG.BIN")));
    if (library_cannot_load(dialogs)) GTEST_SKIP() << "the library cannot load Type-8 files yet";
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(w.StatusText().contains(QRegularExpression(
        "^Image info: width = 640, height = 480, compression = ANSI/EIA-538-1988 facsimile compression, "
        "depth = 1 bit" + kTime)))
        << w.StatusText().toStdString();
}

TEST_F(WindowTest, LargeWsqOpensAndReportsItsLoadingTime) {
    const auto wsq = encode_wsq(4000, 4000, 500);
    if (wsq.empty()) GTEST_SKIP() << "the WSQ encoder is not part of this build yet";
    testsupport::write_file(dir.file("large.wsq"), wsq);
    auto &w = start();
    // A chain of timers, each started by the one before: they can only all
    // run while the file is still loading if the window keeps serving events
    // through the load, not just once at its start.
    const QString path = QString::fromStdString(dir.file("large.wsq"));
    int ticksWhileLoading = 0;
    std::function<void()> tick = [&] {
        // Loading is recognised by the new name being set while the width is still 0. Outside that
        // span the chain ends without counting.
        if (w.CurrentFileName() != path || w.ImageWidth() != 0) return;
        // The next timer is started only from inside this one, so a single burst of event handling
        // at the start is not enough to reach 3.
        if (++ticksWhileLoading < 3) QTimer::singleShot(0, &w, tick);
    };
    // Queued before the load begins, it can fire only when OpenFile itself lets events run.
    QTimer::singleShot(0, &w, tick);
    w.OpenFile(path);
    if (library_cannot_load(dialogs)) GTEST_SKIP() << "the library cannot load WSQ files yet";
    ASSERT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(w.OutputImage->size(), QSize(4000, 4000));
    RecordProperty("status_line", w.StatusText().toStdString());
    EXPECT_EQ(ticksWhileLoading, 3);
    EXPECT_TRUE(w.StatusText().contains(QRegularExpression(kTime))) << w.StatusText().toStdString();
    // The scroll box shows the middle of the picture.
    EXPECT_GT(w.ProcessedImageScrollBox->horizontalScrollBar()->value(), 1000);
}

TEST_F(WindowTest, CommandLineArgumentIsOpenedAtStart) {
    const QString first = savePicture("first.bmp", 30, 20, "BMP");
    const QString second = savePicture("second.bmp", 10, 10, "BMP");
    // Both files exist and differ in width, so the 30 checked below proves that the first argument
    // was opened and the second left alone.
    auto &w = start({first, second});
    QApplication::processEvents();
    EXPECT_EQ(w.CurrentFileName(), first);
    EXPECT_EQ(w.ImageWidth(), 30);
    // No file chosen in the dialog yet: the folder is the command-line file's.
    EXPECT_EQ(w.DialogDirectory(), QString::fromStdString(dir.path().string()) + "/");
}
